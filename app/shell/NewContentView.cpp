/*
 * Drives the browser window's root view: it listens to the folder model, the selection and menu
 * notifications, and turns their changes into navigation, scrolling, selection and calls to the
 * injected services. The attach step makes the subscriptions; from then on most work arrives
 * through them and is often put off to a later main-queue turn by one helper that holds the view
 * weakly. Launch restoration, scroll resets and automatic selection are coordinated through the
 * initial-launch flag and the folder model's folderToSelect. Service hooks may be empty, and the
 * code tests them before calling.
 */
#include "app/shell/NewContentView.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/MenuCommands.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace quillmarsh {

namespace {

// For log lines: a missing URL reads "nil", a present one its last path component.
std::string nameOrNil(const std::optional<platform::URL>& url) {
    return url ? url->lastPathComponent() : std::string("nil");
}

// A number in its default decimal form, always with a fraction: "300.0", "412.5".
std::string decimalText(double value) {
    // 300 may format as "300", which holds none of the four characters and gains ".0". "1e+20",
    // "inf" and "nan" each hold one of them and stay as they are.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// The view has to be owned by a shared_ptr, because the deferred steps and subscriptions take
// weak_from_this(). The folder, selection, defaults and center objects are kept by reference and
// must outlive the view.
std::shared_ptr<NewContentView> NewContentView::create(FolderManager& folders,
                                                       SelectionManager& selection,
                                                       platform::UserDefaults& defaults,
                                                       platform::NotificationCenter& center,
                                                       NewContentViewServices services) {
    return std::shared_ptr<NewContentView>(
        new NewContentView(folders, selection, defaults, center, std::move(services)));
}

std::shared_ptr<NewContentView> NewContentView::createStandard() {
    return create(FolderManager::shared(), SelectionManager::shared(),
                  platform::UserDefaults::standard(), platform::NotificationCenter::defaultCenter(),
                  NewContentViewServices::standard());
}

NewContentView::NewContentView(FolderManager& folders, SelectionManager& selection,
                               platform::UserDefaults& defaults,
                               platform::NotificationCenter& center,
                               NewContentViewServices services)
    : folders_(folders),
      selection_(selection),
      defaults_(defaults),
      center_(center),
      services_(std::move(services)) {
    // A stored width below the minimum is ignored, and the ideal width keeps its initial value.
    // Subscribing is left to attach(), since weak_from_this() gives nothing usable inside a
    // constructor.
    const double stored = defaults_.value(ShellDefaults::inspectorWidth);
    if (stored >= minimumInspectorWidth) inspectorIdealWidth_ = stored;
}

void NewContentView::print(const std::string& line) const {
    if (services_.console) services_.console(line);
}

void NewContentView::beep() const {
    if (services_.alertSound) services_.alertSound();
}

// Runs the step on the main queue, unless the view has been destroyed by then. The step receives
// the live view as its argument, so callers need not capture `this`, which could dangle.
void NewContentView::later(double delay, std::function<void(NewContentView&)> step) {
    std::weak_ptr<NewContentView> weak = weak_from_this();
    auto run = [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    };
    // Zero does not mean at once: the step still waits for a later turn of the main queue, after
    // the current code has returned.
    if (delay <= 0) {
        platform::DispatchQueue::main().async(std::move(run));
    } else {
        platform::DispatchQueue::main().asyncAfter(delay, std::move(run));
    }
}

// ---- Subscriptions ----

namespace {

// Subscribes `handler` to the changes of `project(value)`: it runs for a value
// whose projection differs from the one before, starting from the projection at
// the time of subscribing, and never for a value set again unchanged.
template <typename T, typename Project, typename Handler>
platform::Subscription onChange(std::weak_ptr<NewContentView> weak,
                                platform::Published<T>& published, Project project, Handler handler,
                                bool deliverOnMain) {
    using Key = std::decay_t<std::invoke_result_t<Project, const T&>>;
    // The last projection lives behind a shared pointer, so copies of the subscriber compare
    // against one and the same value.
    auto last = std::make_shared<Key>(published.read(project));
    return published.subscribe(
        [weak, last, project, handler](const T& value) {
            Key now = project(value);
            // The new projection is stored before the handler runs. A handler that sets the same
            // value again is thus compared with the new state and does not trigger itself
            // endlessly.
            if (now == *last) return;
            *last = std::move(now);
            if (auto self = weak.lock()) handler(*self, *last);
        },
        {.skipCurrent = true, .deliverOnMain = deliverOnMain});
}

// The projection for values compared whole.
constexpr auto itself = [](const auto& value) { return value; };

}  // namespace

// Needs a view already owned by a shared_ptr. Clearing the old subscriptions first keeps a second
// call from making each reaction run twice.
void NewContentView::attach() {
    subscriptions_.clear();
    std::weak_ptr<NewContentView> weak = weak_from_this();
    // Reactions on the main queue; those taken at once see a value set on the
    // main thread at the moment it was set.
    auto onMainChange = [this, weak](auto& published, auto project, auto handler) {
        subscriptions_.push_back(onChange(weak, published, project, handler, true));
    };
    // Used where the handler must read other state, such as showFullscreen or the selection, as it
    // stands at the time of the change. On the main queue it could already have moved on.
    auto onImmediateChange = [this, weak](auto& published, auto project, auto handler) {
        subscriptions_.push_back(onChange(weak, published, project, handler, false));
    };

    for (const CommandRoute& route : commandRoutes()) {
        subscriptions_.push_back(
            route.observe(center_, [weak, handler = route.handler] {
                // The raw pointer is taken because shared_ptr has no ->* operator; `self` keeps
                // the view alive during the call.
                if (auto self = weak.lock()) (self.get()->*handler)();
            }));
    }

    onMainChange(folders_.scanID, itself,
                 [](NewContentView& v, const platform::UUID&) { v.scanCompleted(); });
    // Compared by path, so setting a different URL object with the same path does not count as a
    // change of folder and leaves scroll offset and selection alone.
    onMainChange(
        folders_.currentDirectory,
        [](const std::optional<platform::URL>& url) -> std::optional<std::string> {
            if (!url) return std::nullopt;
            return url->path();
        },
        [](NewContentView& v, const std::optional<std::string>& path) {
            v.directoryChanged(path);
        });
    // The booster sees the viewer's state at the moment the selection moved.
    onImmediateChange(showFullscreen, itself,
                      [](NewContentView& v, bool shown) { v.fullscreenChanged(shown); });
    onImmediateChange(selection_.selectedImageURL, itself,
                      [](NewContentView& v, const std::optional<platform::URL>& url) {
                          v.selectedImageChanged(url);
                      });
    // Reduced to whether any type is selected. Going from one selected type to two keeps the
    // projection true and causes no reaction; going from none to one does.
    onMainChange(
        folders_.catalogTypes,
        [](const std::vector<FileTypeFilter>& types) {
            return std::ranges::any_of(types, &FileTypeFilter::isSelected);
        },
        [](NewContentView& v, bool selected) { v.leaveDocumentsAndCollections(selected); });
    onMainChange(
        folders_.searchResults,
        [](const std::optional<SearchResultSet>& results) { return results.has_value(); },
        [](NewContentView& v, bool present) { v.leaveDocumentsAndCollections(present); });
    // The reset waits one more main-queue turn after the change is delivered. It applies both when
    // a key is set and when it is cleared, as does the collection's reset below.
    onMainChange(folders_.openSuiteAppKey, itself, [](NewContentView& v, const auto&) {
        v.later(0, [](NewContentView& w) { w.scrollOffset.set(0); });
    });
    onMainChange(folders_.openZelkoCollection, itself, [](NewContentView& v, const auto&) {
        v.later(0, [](NewContentView& w) { w.scrollOffset.set(0); });
    });
    onMainChange(folders_.folderToSelect, itself,
                 [](NewContentView& v, const std::optional<platform::URL>& url) {
                     v.print("🔔 folderToSelect changed to: '" + nameOrNil(url) + "'");
                 });
    onMainChange(scrollOffset, itself,
                 [](NewContentView& v, double value) { v.scrollOffsetChanged(value); });
}

void NewContentView::contentAppeared() {
    // A folder this start was asked to open is navigated to after this, on
    // the main queue: it is the one shown.
    later(0, [](NewContentView& v) { v.folders_.restoreLastDirectory(); });
}

// ---- Widths and sizes ----

double NewContentView::thumbnailSize() const {
    return defaults_.value(CacheDefaults::thumbnailSize);
}

// Goes straight to the defaults and keeps no copy in the view; thumbnailSize() reads it back from
// there.
void NewContentView::setThumbnailSize(double size) {
    defaults_.set(CacheDefaults::thumbnailSize.key(), platform::Value(size));
}

double NewContentView::inspectorWidth() const {
    return defaults_.value(ShellDefaults::inspectorWidth);
}

// The ideal width comes from inspectorIdealWidth_, not from the stored width. Saving a new width
// therefore does not change the ideal until inspectorShown() takes it over.
InspectorFrame NewContentView::inspectorFrame(double windowWidth) const {
    InspectorFrame frame;
    frame.minimum = minimumInspectorWidth;
    // A window 1000 wide allows 600. One 500 wide would give 300, so the floor of 360 applies; the
    // floor governs below a window width of 600.
    frame.maximum = std::max(0.6 * windowWidth, 360.0);
    // The minimum is applied first and the maximum last, so the maximum wins should the two ever
    // conflict.
    frame.ideal = std::min(frame.maximum, std::max(inspectorIdealWidth_, minimumInspectorWidth));
    return frame;
}

// Widths under the minimum are not saved, so a passing narrow layout cannot replace the user's
// width.
void NewContentView::inspectorWidthChanged(double width) {
    if (width < minimumInspectorWidth) return;
    const std::string key = ShellDefaults::inspectorWidth.key();
    // An equal width is skipped only if a value is present under the key. inspectorWidth() can
    // also answer with the default, and a width equal to that default is still written the first
    // time.
    if (width == inspectorWidth() && defaults_.object(key)) return;
    defaults_.set(key, platform::Value(width));
}

void NewContentView::inspectorShown() {
    inspectorIdealWidth_ = inspectorWidth();
}

// Returns a copy, so filtering leaves the folder's list untouched. Without placeholder URLs the
// copy is returned without a pass over the images.
std::vector<ImageFile> NewContentView::fullscreenImages() const {
    std::vector<ImageFile> images = folders_.allImages.get();
    if (folders_.remotePlaceholderURLs().empty()) return images;
    std::erase_if(images, [](const ImageFile& image) { return image.isRemotePlaceholder; });
    return images;
}

// ---- Opening, Space, drops ----

ShareAlert revealFailedAlert(const platform::URL& file, const std::string& reason) {
    std::string informative = reason;
    // Capitalises an ASCII lower-case first letter, because the reason becomes a sentence: "access
    // denied" turns into "Access denied" and gets its full stop below. Other first characters,
    // such as digits or non-ASCII letters, stay unchanged.
    if (!informative.empty() && informative[0] >= 'a' && informative[0] <= 'z')
        informative[0] = char(informative[0] - 'a' + 'A');
    return {.style = ShareAlert::Style::warning,
            .message = platform::L10n::format(
                platform::L10n::text("reveal.failed", "“%@” can't be shown in the file manager"),
                file.lastPathComponent()),
            .informative = informative + ".",
            .buttons = {{platform::L10n::text("OK", "OK"), ShareAlertButton::Role::normal, true}}};
}

// The selection moves one main-queue turn later, while the viewer flag is set at once. The
// fullscreen reaction may thus still see the earlier selection; when the selection then changes,
// selectedImageChanged() requests the caches for the image just opened.
void NewContentView::openImage(const ImageFile& image, bool alternate) {
    later(0, [url = image.url](NewContentView& v) { v.selection_.selectImage(url); });
    // The alternate way selects the image as well, but hands the file to the external editor and
    // leaves the viewer closed.
    if (alternate) {
        if (services_.openInExternalEditor)
            services_.openInExternalEditor(image.url.standardized());
        return;
    }
    showFullscreen.set(true);
}

void NewContentView::spacePressed() {
    if (selection_.selectedImageFile()) showFullscreen.set(true);
}

void NewContentView::handleDroppedURL(const platform::URL& url) {
    print("📂 handleDroppedURL called: " + url.lastPathComponent() + ", addToSidebar: false");
    print("📍 Full path: " + url.path());
    platform::URL resolved = url.standardized();
    print("🔗 Resolved URL: " + resolved.path());
    std::error_code error;
    // The error_code overload reports a failure instead of throwing. It follows symbolic links, so
    // a link to a folder is handled as a folder.
    auto status = std::filesystem::status(resolved.path(), error);
    if (error || !std::filesystem::exists(status)) {
        print("❌ File doesn't exist at path: " + resolved.path());
        return;
    }
    bool isDirectory = std::filesystem::is_directory(status);
    print(std::string("📊 File exists. IsDirectory: ") + (isDirectory ? "true" : "false"));
    if (isDirectory) {
        print("✅ It's a folder, navigating to: " + resolved.path());
        // Search and type filter are cleared before navigating, so that the dropped folder is
        // shown and not a result list.
        folders_.clearSearch();
        folders_.clearCatalogTypeSelection();
        folders_.navigateTo(resolved);
        return;
    }
    platform::URL parent = resolved.deletingLastPathComponent();
    print("📁 It's a file. Parent folder: " + parent.path());
    print("✅ It's a file, navigating to parent folder: " + parent.path());
    folders_.clearSearch();
    folders_.clearCatalogTypeSelection();
    folders_.navigateTo(parent);
    // The reveal comes after the navigation, since the file belongs to the parent folder just
    // opened.
    selection_.reveal(resolved);
}

// ---- Commands ----

std::span<const NewContentView::CommandRoute> NewContentView::commandRoutes() {
    using Editor = cameraraw::RawEditWindowController;
    // One table serves both attach(), which observes each entry on the center, and
    // handleCommand(), which finds an entry by name. A new command needs an entry here to be
    // reached either way.
    static constexpr CommandRoute routes[] = {
        CommandRoute::to<Editor::RawEditorOpened>(&NewContentView::editorOpened),
        CommandRoute::to<Editor::RawEditorClosed>(&NewContentView::editorClosed),
        CommandRoute::to<PublishPhotosOnline>(&NewContentView::publishPhotosOnline),
        CommandRoute::to<QuickWebPublishToggle>(&NewContentView::quickWebPublishToggle),
        CommandRoute::to<OpenPublishedWebPage>(&NewContentView::openPublishedWebPage),
        CommandRoute::to<PublishPublicWebGallery>(&NewContentView::publishPublicWebGallery),
        CommandRoute::to<ShowPublishedGalleries>(&NewContentView::showPublishedGalleries),
        CommandRoute::to<ShowXMPData>(&NewContentView::showXMPData),
        CommandRoute::to<ShowInFinder>(&NewContentView::showInFinder),
        CommandRoute::to<OpenEditWindow>(&NewContentView::openEditWindow),
        CommandRoute::to<CopyRawSettings>(&NewContentView::copyRawSettings),
        CommandRoute::to<PasteRawSettings>(&NewContentView::pasteRawSettings),
        CommandRoute::to<PasteRawSettingsSpecial>(&NewContentView::pasteRawSettingsSpecial),
    };
    return routes;
}

void NewContentView::handleCommand(std::string_view name) {
    const auto routes = commandRoutes();
    const auto it = std::ranges::find(routes, name, &CommandRoute::notification);
    // A name without a route is ignored.
    if (it != routes.end()) (this->*(it->handler))();
}

std::vector<platform::URL> NewContentView::actionSelection() const {
    // Without the hook the selection counts as empty, so pasting and publishing answer with the
    // alert sound.
    return services_.actionSelection ? services_.actionSelection() : std::vector<platform::URL>{};
}

void NewContentView::editorOpened() {
    openEditors.set(openEditors.get() + 1);
}

void NewContentView::editorClosed() {
    // The count stops at zero: a close notice without a counted open gives max(0, 0 - 1) = 0, so
    // the next open still counts as one.
    openEditors.set(std::max(0, openEditors.get() - 1));
}

// Copies from the single selected image, whereas the paste commands work on the whole action
// selection.
void NewContentView::copyRawSettings() {
    auto image = selection_.selectedImageFile();
    if (!image) return beep();
    if (services_.copyRawSettings) services_.copyRawSettings(image->url);
}

void NewContentView::pasteRawSettingsSpecial() {
    if (actionSelection().empty()) return beep();
    // A missing hook is treated like an empty clipboard: the alert sounds and no panel opens.
    if (!services_.developClipboardHasPayload || !services_.developClipboardHasPayload()) {
        return beep();
    }
    if (services_.presentPasteSpecial) services_.presentPasteSpecial();
}

// The web item posts "PublishPhotosOnline", the cloud item the other.
void NewContentView::publishPhotosOnline() {
    publish(PublishDestination::publicWeb);
}

void NewContentView::publishPublicWebGallery() {
    publish(PublishDestination::iCloudShare);
}

// Shared by both publish commands, which differ in destination only. The window gets the selection
// as it was when the command arrived.
void NewContentView::publish(PublishDestination destination) {
    auto urls = actionSelection();
    if (urls.empty()) return beep();
    if (services_.presentPublishWindow) services_.presentPublishWindow(urls, destination);
}

void NewContentView::openPublishedWebPage() {
    // An empty selection is passed on without an alert sound; dealing with it is left to the
    // service. The quick toggle below does the same.
    if (services_.openPublishedPage) services_.openPublishedPage(actionSelection());
}

void NewContentView::quickWebPublishToggle() {
    if (services_.quickWebPublishToggle) services_.quickWebPublishToggle(actionSelection());
}

void NewContentView::showPublishedGalleries() {
    if (services_.showPublishedGalleries) services_.showPublishedGalleries();
}

void NewContentView::showXMPData() {
    if (selection_.selectedImageFile() && services_.showXMPDataWindow) {
        services_.showXMPDataWindow();
    }
}

void NewContentView::showInFinder() {
    auto image = selection_.selectedImageFile();
    if (!image || !services_.revealInFileManager) return;
    // The callback captures copies of the alert hook and the URL instead of the view, so a failure
    // reported late can still be shown after the view is gone.
    services_.revealInFileManager(
        image->url, [alert = services_.presentAlert, url = image->url](const std::string& why) {
            if (alert) alert(revealFailedAlert(url, why));
        });
}

void NewContentView::openEditWindow() {
    // While a suite app key is open the command is refused with a sound, whatever is selected. A
    // missing image, by contrast, ends it silently.
    if (folders_.openSuiteAppKey.get()) return beep();
    auto image = selection_.selectedImageFile();
    if (!image) return;
    // Without a destination hook the image is edited in this program. Any other destination goes
    // to the chosen application.
    EditDestination destination = services_.editDestination ? services_.editDestination(image->url)
                                                            : EditDestination::thisProgram;
    if (destination == EditDestination::thisProgram) {
        if (services_.editInThisProgram) services_.editInThisProgram(image->url);
    } else if (services_.openWithChosenApplication) {
        services_.openWithChosenApplication({image->url});
    }
}

// The URLs are taken before the question is asked, so the paste goes to the photos that were
// counted in it, even if the selection changes meanwhile.
void NewContentView::pasteRawSettings() {
    auto urls = actionSelection();
    if (urls.empty()) return beep();
    auto hasPayload = [this] {
        return services_.developClipboardHasPayload && services_.developClipboardHasPayload();
    };
    if (!hasPayload()) return beep();
    std::size_t n = urls.size();
    // One photo is pasted without asking; from two on the question appears, unless it has been
    // switched off.
    if (n >= 2 && !defaults_.value(ShellDefaults::skipBulkPasteConfirmation)) {
        const std::string count =
            platform::L10n::format(platform::L10n::text("%lld photos", "%lld photos"), n);
        BulkPasteQuestion question{
            platform::L10n::format(platform::L10n::text("Paste the copied develop onto %@?",
                                                        "Paste the copied develop onto %@?"),
                                   count),
            platform::L10n::text(
                "The develop settings already in their sidecars will be replaced.",
                "The develop settings already in their sidecars will be replaced."),
            platform::L10n::text("Paste", "Paste"), platform::L10n::text("Cancel", "Cancel"),
            platform::L10n::text("Don’t ask again", "Don’t ask again")};
        BulkPasteAnswer answer =
            services_.confirmBulkPaste ? services_.confirmBulkPaste(question) : BulkPasteAnswer{};
        // Leaving here on a refusal also means that "Don't ask again" is remembered only together
        // with a confirmed paste.
        if (!answer.paste) return;
        if (answer.dontAskAgain)
            defaults_.set(ShellDefaults::skipBulkPasteConfirmation.key(), platform::Value(true));
    }
    // The clipboard may have changed while the alert was up.
    if (!hasPayload()) return;
    if (services_.pasteDevelopSettings) services_.pasteDevelopSettings(urls);
}

// ---- Restoration ----

void NewContentView::scanCompleted() {
    print("🔄 scanID changed");
    // The selection is validated before anything else, so the steps after it do not build on an
    // item the new listing no longer has.
    later(0, [](NewContentView& v) {
        v.selection_.validateSelection();
        // Ends both paths, the launch and later scans. It releases folderToSelect after a short
        // delay, which lets autoSelectFirstItem() act again.
        auto finish = [](NewContentView& w) {
            auto target = w.folders_.folderToSelect.get();
            if (!target) return;
            w.print("   → Scan completed, resetting folderToSelect '" +
                    target->lastPathComponent() + "' to nil");
            w.later(0.05, [](NewContentView& x) { x.folders_.folderToSelect.set(std::nullopt); });
        };
        if (!v.isInitialLaunch_) return finish(v);
        v.print("   → Initial launch, restoring state...");
        // Cleared before the delayed steps start, so a second scan finishing in between takes the
        // short path and does not restore twice.
        v.isInitialLaunch_ = false;
        // The delays add up: 0.2 s to the scroll offset, 0.05 s to the selection, 0.1 s until
        // auto-scroll returns, 0.35 s in all. A folderToSelect still set is cleared 0.05 s after
        // that.
        v.later(0.2, [finish](NewContentView& w) {
            const double saved = w.defaults_.value(FolderDefaults::lastScrollOffset);
            if (saved > 0) {
                w.print("   → Restoring scroll offset: " + decimalText(saved));
                w.scrollOffset.set(saved);
            }
            // Held on while the selection is restored, so that selecting an item does not scroll
            // away from the offset just set.
            w.disableAutoScroll.set(true);
            w.later(0.05, [finish](NewContentView& x) {
                // A selected image wins over a selected folder; with neither, the first item is
                // chosen. A folder is restored by way of folderToSelect, which finish() later
                // clears.
                if (x.selection_.selectedImageFile()) {
                    x.print("✅ Selection restored from SelectionManager");
                } else if (auto folder = x.selection_.selectedFolderURL.get(); !folder) {
                    x.print("   → No saved selection, calling autoSelectFirstItem");
                    x.autoSelectFirstItem();
                } else {
                    x.folders_.folderToSelect.set(folder);
                    x.print("✅ Restored selected folder: " + folder->lastPathComponent());
                }
                x.later(0.1, [finish](NewContentView& y) {
                    y.disableAutoScroll.set(false);
                    y.print("   → State restoration complete, re-enabled auto-scroll");
                    finish(y);
                });
            });
        });
    });
}

void NewContentView::directoryChanged(const std::optional<std::string>& path) {
    print("📂 currentDirectory changed to: '" + path.value_or("nil") + "'");
    // Deferred, so the flags and folderToSelect are read as they stand a turn later and not in the
    // middle of a navigation.
    later(0, [](NewContentView& v) {
        // At launch the offset is left alone, because scanCompleted() is going to restore the
        // saved one.
        if (v.isInitialLaunch_) {
            v.print("   → Skipping scroll reset on initial launch");
        } else {
            v.scrollOffset.set(0);
        }
        auto target = v.folders_.folderToSelect.get();
        v.print("   → folderToSelect = '" + nameOrNil(target) + "'");
        // A pending target has precedence: choosing the first item here would take the selection
        // away from the folder about to be selected.
        if (target) {
            v.print("   → NOT calling autoSelectFirstItem because folderToSelect is set");
        } else if (v.isInitialLaunch_ && v.folders_.isScanning.get()) {
            // What is listed is not yet the folder's listing: the restored
            // selection is judged when the first scan completes.
            v.print("   → NOT calling autoSelectFirstItem: the folder is still being listed");
        } else {
            v.print("   → Calling autoSelectFirstItem from currentDirectory change");
            v.autoSelectFirstItem();
        }
    });
}

// Selects the first item only if nothing better exists. The order matters: a pending
// folderToSelect is respected even with an empty list, and only then does an empty list clear the
// selection.
void NewContentView::autoSelectFirstItem() {
    print("🔍 autoSelectFirstItem called");
    if (auto target = folders_.folderToSelect.get()) {
        print("   → Skipping: folderToSelect is set to '" + target->lastPathComponent() + "'");
        return;
    }
    if (folders_.currentItems.get().empty()) {
        print("   → No items available, clearing selection");
        selection_.clearSelection();
        return;
    }
    bool valid = hasValidSelection();
    print(std::string("   → hasValidSelection = ") + (valid ? "true" : "false"));
    if (valid) {
        print("   → Current selection is valid, keeping it");
        return;
    }
    // By the time this runs the list may have changed, so selectFirstItem() reads it again and
    // repeats the test for emptiness.
    later(0, [](NewContentView& v) { v.selectFirstItem(); });
}

// True only for a selected image whose id is in the folder's current images. A selected folder
// alone gives false.
bool NewContentView::hasValidSelection() const {
    auto selected = selection_.selectedImageFile();
    if (!selected) return false;
    auto images = folders_.allImages.get();
    return std::any_of(images.begin(), images.end(),
                       [&](const ImageFile& image) { return image.id == selected->id; });
}

void NewContentView::selectFirstItem() {
    auto items = folders_.currentItems.get();
    if (items.empty()) {
        print("   → No items to select");
        selection_.clearSelection();
        return;
    }
    const BrowserItem& first = items.front();
    if (const ImageFile* image = first.asImage()) {
        print("   → Selecting first image: '" + image->url.lastPathComponent() + "'");
        selection_.selectImage(image->url);
    } else if (const BrowserItem::Folder* folder = first.asFolder()) {
        print("   → Selecting first folder: '" + folder->url.lastPathComponent() + "'");
        selection_.selectFolder(folder->url);
        // Marking the folder as the target also makes autoSelectFirstItem() leave it alone until a
        // completed scan resets the mark.
        folders_.folderToSelect.set(folder->url);
    }
}

void NewContentView::scrollOffsetChanged(double value) {
    // Saves the offset once scrolling has rested for half a second. If 10, 20 and 30 arrive in
    // quick succession as generations 1, 2 and 3, the first two steps find the counter at 3 and
    // give up, and 30 alone is stored.
    std::uint64_t generation = ++scrollSaveGeneration_;
    later(0.5, [generation, value](NewContentView& v) {
        if (generation != v.scrollSaveGeneration_) return;
        v.defaults_.set(FolderDefaults::lastScrollOffset.key(), platform::Value(value));
    });
}

void NewContentView::leaveDocumentsAndCollections(bool takingOver) {
    // The subscriptions also report the change back to false, when a filter or search ends;
    // nothing is closed then.
    if (!takingOver) return;
    folders_.setOpenSuiteAppKey(std::nullopt);
    folders_.setOpenZelkoCollection(std::nullopt);
}

// ---- Full screen ----

void NewContentView::fullscreenChanged(bool shown) {
    // Closing the viewer hands the keyboard back to the grid by notification; opening it prepares
    // the caches around the selected image.
    if (!shown) {
        print("🔑 Fullscreen closed, posting notification to restore grid focus");
        center_.post(RestoreGridFocus{});
        return;
    }
    if (auto image = selection_.selectedImageFile()) boostNeighbourCaches(*image);
}

void NewContentView::selectedImageChanged(const std::optional<platform::URL>& url) {
    // Moving the selection in the grid, with the viewer closed, requests nothing.
    if (!showFullscreen.get() || !url) return;
    if (auto image = selection_.selectedImageFile()) boostNeighbourCaches(*image);
}

void NewContentView::boostNeighbourCaches(const ImageFile& image) {
    // The hooks are copied because the work below runs on a background queue, perhaps after the
    // view is gone; it must not touch members.
    auto request = services_.requestLevels;
    auto log = services_.bufferedLog;
    if (!request) return;
    // Only the neighbours' addresses leave the folder's list: a step of the
    // viewer copies no image records.
    bool found = false;
    std::optional<platform::URL> previous, next;
    folders_.allImages.read([&](const std::vector<ImageFile>& images) {
        const auto at = std::find_if(images.begin(), images.end(),
                                     [&](const ImageFile& other) { return other.id == image.id; });
        if (at == images.end()) return;
        found = true;
        // At either end of the list the missing neighbour stays empty and is not requested. With
        // images A, B, C and A shown, only B follows as next.
        if (at != images.begin()) previous = std::prev(at)->url;
        if (std::next(at) != images.end()) next = std::next(at)->url;
    });
    if (!found) return;
    platform::DispatchQueue::global(platform::QoS::utility).async([image, previous, next, request,
                                                                   log] {
        using R = MultiResolutionCache::Resolution;
        std::vector<R> levels{R::small, R::medium, R::large};
        auto lane = MultiResolutionCache::Lane::visible;
        auto say = [log](const std::string& line) {
            if (log) log(line);
        };
        // The neighbours are requested from this completion, at 500 against 1000, so they do not
        // compete with the image on screen. They wait until its request has reported back.
        request(image.url, levels, lane, 1000, false,
                [=](const std::map<R, platform::URL>& produced) {
                    say(fmt::format("⚡ HIGH PRIORITY: Generated {} caches for current image",
                                    produced.size()));
                    if (previous) {
                        request(*previous, levels, lane, 500, false, [say](const auto&) {
                            say("← MEDIUM PRIORITY: Generated caches for previous image");
                        });
                    }
                    if (next) {
                        request(*next, levels, lane, 500, false, [say](const auto&) {
                            say("→ MEDIUM PRIORITY: Generated caches for next image");
                        });
                    }
                });
    });
}

}  // namespace quillmarsh
