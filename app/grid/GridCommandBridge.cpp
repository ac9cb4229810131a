#include "app/grid/GridCommandBridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "platform/AlertSound.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"
#include "platform/Trash.hpp"

namespace quillmarsh {

namespace {

// Why a photo gone from its folder since it was listed is not written.
constexpr std::string_view noLongerThere = "it is no longer there";

template <class Table>
auto findKey(const Table& table, char digit) -> decltype(&table[0].second) {
    const auto it = std::ranges::find(table, digit, [](const auto& row) { return row.first; });
    return it == table.end() ? nullptr : &it->second;
}

// The other browsable images of the image's folder whose stem is the
// image's stem or `base`: those that may share its sidecars.
std::vector<std::filesystem::path> namesakes(const std::filesystem::path& file,
                                             const std::string& base) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(file.parent_path(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path other = it->path();
        const std::string otherStem = other.stem().string();
        if (other != file && (otherStem == file.stem().string() || otherStem == base) &&
            isBrowsableImageFile(platform::URL::fileURL(other.string())))
            found.push_back(other);
    }
    return found;
}

}  // namespace

GridCommandBridge::GridCommandBridge(platform::NotificationCenter& center, Host host,
                                     platform::DispatchQueue writeQueue)
    : host_(std::move(host)), writeQueue_(std::move(writeQueue)) {
    // Browser gestures go on this grid's window's undo stack, replacing any
    // earlier grid's; once the bridge is gone there is none.
    BrowserUndo::shared().setUndoManagerProvider(
        [alive = std::weak_ptr<bool>(alive_),
         window = &host_.window]() -> std::shared_ptr<platform::UndoManager> {
            if (alive.expired()) return nullptr;
            return window->undoManager();
        });
    observers_.push_back(center.observe<SetColorLabel>(
        [this](const SetColorLabel& event) { setColorLabel(event.label); }));
    observers_.push_back(
        center.observe<ResetXMPMetadata>([this](const ResetXMPMetadata&) { resetXMPMetadata(); }));
    observers_.push_back(center.observe<DuplicateSelectedImages>(
        [this](const DuplicateSelectedImages&) { duplicateSelectionAsAliases(); }));
    observers_.push_back(center.observe<RotateImage>([this](const RotateImage& event) {
        if (host_.window.rotationTakenElsewhere() || !host_.window.isKeyWindow()) return;
        rotate(event.direction);
    }));
    observeSelectionCommand<ExportRecognizedTags>(center,
                                                  &GridSelectionCommands::exportRecognizedTags);
    observeSelectionCommand<ExportPeopleXMP>(center, &GridSelectionCommands::exportPeople);
    observeSelectionCommand<ConvertImages>(center, &GridSelectionCommands::convertImages);
}

template <class E>
void GridCommandBridge::observeSelectionCommand(
    platform::NotificationCenter& center,
    void (GridSelectionCommands::*command)(const std::vector<platform::URL>&)) {
    GridSelectionCommands* commands = host_.selectionCommands;
    if (!commands) return;
    observers_.push_back(
        center.observe<E>([commands, command, &selection = host_.selection](const E&) {
            (commands->*command)(selection.images());
        }));
}

std::shared_ptr<MultiResolutionCache> GridCommandBridge::imageCache() const {
    return host_.imageCache ? host_.imageCache : MultiResolutionCache::sharedPointer();
}

bool GridCommandBridge::handleKey(const GridKeyPress& key) {
    const std::optional<char> digit = topRowDigit(key);
    const int* rating = digit ? findKey(gridRatingKeys, *digit) : nullptr;
    const XMPColorLabel* label = digit ? findKey(gridColorLabelKeys, *digit) : nullptr;
    const bool plain = !key.hasCommandModifiers();
    // Control stands for Command: Control-"]" and Control-"[" turn the selection.
    const bool turn =
        key.control && (key.key == GridKey::bracketLeft || key.key == GridKey::bracketRight);
    // A sibling application's documents are neither rated, labelled, renamed,
    // turned nor trashed from here.
    if (host_.folder.showsSiblingDocuments() &&
        ((plain && (rating || label || key.key == GridKey::f2)) || key.key == GridKey::backslash ||
         turn))
        return true;
    if (turn) {
        rotate(key.key == GridKey::bracketRight ? RotationDirection::clockwise
                                                : RotationDirection::counterClockwise);
        return true;
    }
    if (plain && rating) {
        setRating(*rating);
        return true;
    }
    if (plain && label) {
        toggleColorLabel(*label);
        return true;
    }
    if (key.key == GridKey::backslash) {
        moveSelectionToTrash();
        return true;
    }
    if (plain && key.key == GridKey::f2) {
        if (const auto image = host_.selection.image())
            host_.window.rename(*image);
        else
            platform::playAlertSound();
        return true;
    }
    return false;
}

void GridCommandBridge::setRating(int rating) {
    write("rating", [rating](const std::vector<platform::URL>& images) {
        return quillmarsh::setRating(rating, images);
    });
}

void GridCommandBridge::setRating(int rating, std::vector<platform::URL> images) {
    writeTo(std::move(images), "rating", [rating](const std::vector<platform::URL>& targets) {
        return quillmarsh::setRating(rating, targets);
    });
}

void GridCommandBridge::rateFromMenu(int rating, const platform::URL& image) {
    if (refusedByReadOnlyShare({image}, "rating")) return;
    writeQueue_.async([rating, image, log = windowLog(), alive = std::weak_ptr<bool>(alive_),
                       folder = &host_.folder,
                       placeholder = host_.folder.isRemotePlaceholder(image)] {
        if (!placeholder && vanishedFromItsFolder(image))
            return log("❌ Error setting rating: " + image.lastPathComponent() + ": " +
                       std::string(noLongerThere));
        if (const auto rated = XMPRatingService::shared().setRating(rating, image); !rated)
            return log("❌ Error setting rating: " + rated.error().description());
        platform::DispatchQueue::main().async([alive, folder] {
            if (!alive.expired()) folder->written();
        });
    });
}

void GridCommandBridge::setColorLabel(std::optional<XMPColorLabel> label) {
    setColorLabel(label, host_.selection.images());
}

void GridCommandBridge::setColorLabel(std::optional<XMPColorLabel> label,
                                      std::vector<platform::URL> images) {
    if (images.empty() || refusedByReadOnlyShare(images, "color label")) return;
    host_.folder.showingLabel(images, label ? std::optional(gridLabelColor(*label)) : std::nullopt);
    queueWrite(std::move(images), "color label",
               [label](const std::vector<platform::URL>& targets) {
                   return quillmarsh::setColorLabel(label, targets);
               });
}

void GridCommandBridge::toggleColorLabel(XMPColorLabel label) {
    std::vector<platform::URL> images = host_.selection.images();
    // Read here, so that the grid shows the label before it is written.
    const std::optional<XMPColorLabel> toggled =
        toggledColorLabel(label, images, XMPRatingService::shared());
    setColorLabel(toggled, std::move(images));
}

void GridCommandBridge::rotate(RotationDirection direction) {
    rotate(direction, host_.selection.images());
}

void GridCommandBridge::rotate(RotationDirection direction, std::vector<platform::URL> images) {
    if (images.empty() || !FolderCommandScope("Rotate", images).stillApplies() ||
        refusedByReadOnlyShare(images, "rotation"))
        return;
    const int quarterTurns = direction == RotationDirection::clockwise ? 1 : -1;
    host_.folder.turning(images, quarterTurns);
    // Shared by the command's turns; the last one to end commits the undo step.
    struct Command {
        std::size_t remaining;
        bool failureShown = false;
        std::shared_ptr<SidecarUndoTransaction> transaction;
    };
    auto command = std::make_shared<Command>(Command{
        images.size(), false,
        SidecarUndoHook::newTransaction(platform::L10n::text(rotateActionName, rotateActionName))});
    const std::weak_ptr<MultiResolutionCache> cache = imageCache();
    for (const platform::URL& image : images) {
        // On the main thread, as the cache calls it.
        auto ended = [command, image, quarterTurns,
                      host = host_](const std::optional<std::string>& error) {
            if (error) {
                host.window.log("❌ Error rotating image: " + *error);
                host.folder.turning({image}, -quarterTurns);
                if (!command->failureShown) {
                    command->failureShown = true;
                    host.window.warn(platform::L10n::text("Rotation Failed", "Rotation Failed"),
                                     "Could not rotate image: " + *error);
                }
            }
            if (--command->remaining > 0) return;
            // Committing reads the turned sidecars and keeps their snapshots.
            if (command->transaction)
                platform::DispatchQueue::global(platform::QoS::utility)
                    .async([transaction = command->transaction] { transaction->commit(); });
            host.folder.written();
        };
        MultiResolutionCache::rotationQueue().async(
            [cache, image, quarterTurns, transaction = command->transaction, ended] {
                if (vanishedFromItsFolder(image))
                    return platform::DispatchQueue::main().async([ended, image] {
                        ended(image.lastPathComponent() + ": " + std::string(noLongerThere));
                    });
                const auto turning = cache.lock();
                if (!turning)
                    return platform::DispatchQueue::main().async(
                        [ended] { ended("the image cache is gone"); });
                turning->turnImage(
                    image, transaction, quarterTurns,
                    [ended](const XMPWriterResult<XMPOrientation>& turned) {
                        ended(turned ? std::nullopt : std::optional(turned.error().description()));
                    });
            });
    }
}

std::vector<platform::URL> GridCommandBridge::ownSidecars(const platform::URL& image) {
    const std::filesystem::path file = image.path();
    const std::string stem = file.stem().string();
    // Another image of the folder with the same base name shares "<base>.xmp".
    const bool twin = std::ranges::any_of(
        namesakes(file, stem), [&](const auto& other) { return other.stem() == file.stem(); });
    std::vector<platform::URL> own;
    for (const platform::URL& sidecar :
         XMPRatingService::shared().xmpManager().allSidecarURLs(image)) {
        const std::string name = sidecar.lastPathComponent();
        const std::string lower = platform::Text::lowercased(name);
        const auto is = [&](std::string_view ownBase, std::string_view extension) {
            return platform::Text::lowercased(
                       platform::FileFacts::sidecarName(ownBase, extension)) == lower;
        };
        const bool named = is(file.filename().string(), "xmp");
        const bool base = !twin && std::ranges::any_of(platform::FileFacts::sidecarExtensions,
                                                       [&](auto ext) { return is(stem, ext); });
        if (named || base) own.push_back(sidecar);
    }
    return own;
}

std::size_t GridCommandBridge::resetXMPMetadata() {
    std::vector<platform::URL> images = host_.selection.images();
    if (images.empty()) {
        platform::playAlertSound();
        return 0;
    }
    if (!FolderCommandScope("Reset XMP Metadata", images).stillApplies()) return 0;
    using platform::L10n;
    // One photo is reset without a question: Undo puts its sidecars back.
    if (images.size() > 1) {
        const std::string what = L10n::format(L10n::text("%lld photos", "%lld photos"),
                                              static_cast<long long>(images.size()));
        const std::string message = L10n::format(
            L10n::text("Reset the XMP metadata of %@?", "Reset the XMP metadata of %@?"), what);
        const std::string text = L10n::text(
            "Their .xmp sidecars will be deleted: rating, label, crop and every develop setting go "
            "back to the original. Edit ▸ Undo (⌘Z) puts them back.",
            "Their .xmp sidecars will be deleted: rating, label, crop and every develop setting go "
            "back to the original. Edit ▸ Undo (Ctrl+Z) puts them back.");
        if (!host_.window.confirm(message, text, L10n::text("Reset", "Reset"),
                                  L10n::text("Cancel", "Cancel")))
            return 0;
    }
    if (host_.window.refusesReadOnlyShare(images, "XMP reset")) return 0;

    auto transaction = BrowserUndo::shared().makeTransaction(
        L10n::text("Reset XMP Metadata", "Reset XMP Metadata"));
    const std::string details =
        images.size() > 1 ? "selection of " + std::to_string(images.size()) : std::string();
    std::size_t deleted = 0;
    for (const platform::URL& image : images) {
        const std::vector<platform::URL> sidecars = ownSidecars(image);
        if (!sidecars.empty()) transaction->snapshotSidecar(image);
        std::error_code error;
        for (const platform::URL& sidecar : sidecars) {
            if (std::filesystem::remove(sidecar.path(), error))
                ++deleted;
            else if (error)
                break;
        }
        if (error) {
            host_.window.log("❌ Failed to delete XMP files: " + error.message());
            continue;
        }
        XMPSidecarManager::forgetMemo(image);
        if (const auto cache = imageCache()) cache->invalidateCache(image, true, false);
        XMPOperationsLogger::shared().log("RESET_XMP", image.lastPathComponent(), details);
        platform::NotificationCenter::defaultCenter().post(XMPMetadataReset{image});
    }
    transaction->commit();
    host_.window.log(fmt::format("🧹 RESET XMP: {} foto, {} file di sidecar cancellati",
                                 images.size(), deleted));
    host_.folder.written();
    return deleted;
}

void GridCommandBridge::duplicateSelectionAsAliases() {
    std::vector<platform::URL> images = host_.selection.images();
    if (images.empty()) return platform::playAlertSound();
    const std::string details =
        images.size() > 1 ? "selection of " + std::to_string(images.size()) : std::string();
    for (const platform::URL& image : images)
        XMPOperationsLogger::shared().log("DUPLICATE_ALIAS", image.lastPathComponent(), details);
    auto scope = std::make_shared<FolderCommandScope>("Duplicate (Alias)", images);
    writeQueue_.async([images = std::move(images), scope, log = windowLog()] {
        bool applies = false;
        platform::DispatchQueue::main().sync([&] { applies = scope->stillApplies(); });
        if (!applies) return;
        std::vector<platform::URL> created;
        for (const platform::URL& image : images) {
            auto alias = cameraraw::createAliasFile(image);
            if (!alias) {
                log("⚠️ duplicate failed for " + image.lastPathComponent() + ": " +
                    alias.error());
                continue;
            }
            // The copy takes the photo's develop settings along; a failed copy is no failure.
            const platform::URL sidecar = XMPWriter::sidecarURL(image);
            std::error_code error;
            if (std::filesystem::exists(sidecar.path(), error))
                std::filesystem::copy_file(sidecar.path(),
                                           XMPWriter::defaultSidecarURL(alias->url).path(), error);
            created.push_back(alias->url);
            log("🔗 alias: " + image.lastPathComponent() + " → " + alias->url.lastPathComponent());
        }
        if (created.empty()) return;
        platform::DispatchQueue::main().async([created = std::move(created)] {
            BrowserUndo::shared().registerCreatedFiles(
                created, platform::L10n::text("Duplicate", "Duplicate"));
        });
    });
}

std::optional<platform::URL> GridCommandBridge::neighbourAfterRemoval(
    const std::vector<platform::URL>& images, const std::vector<platform::URL>& removed) {
    const auto gone = [&](const platform::URL& url) {
        return std::ranges::find(removed, url) != removed.end();
    };
    const auto last = std::find_if(images.rbegin(), images.rend(), gone);
    if (last == images.rend()) return std::nullopt;
    if (const auto after = std::find_if_not(last.base(), images.end(), gone); after != images.end())
        return *after;
    if (const auto before = std::find_if_not(last, images.rend(), gone); before != images.rend())
        return *before;
    return std::nullopt;
}

std::vector<platform::URL> GridCommandBridge::ownCompanions(const platform::URL& image) {
    const std::filesystem::path file = image.path();
    const std::string base = XMPSidecarManager::sidecarBaseName(image);
    bool sharedStem = false;
    bool sharedBase = false;
    for (const std::filesystem::path& other : namesakes(file, base)) {
        sharedStem = sharedStem || other.stem() == file.stem();
        sharedBase = sharedBase || XMPSidecarManager::sidecarBaseName(
                                       platform::URL::fileURL(other.string())) == base;
    }
    std::vector<platform::URL> own;
    for (const auto& companion : FileRenameService::companions(image))
        if (!(companion.isMask ? sharedStem : sharedBase)) own.push_back(companion.url);
    return own;
}

void GridCommandBridge::moveSelectionToTrash() {
    std::vector<platform::URL> items;
    std::optional<platform::URL> neighbour;
    bool folderItem = false;
    if (const std::optional<platform::URL> image = host_.selection.image()) {
        if (const auto listed = host_.folder.folderImages()) {
            // An image the folder does not list is not trashed from here.
            if (std::ranges::find(*listed, *image) == listed->end()) return;
            neighbour = neighbourAfterRemoval(*listed, {*image});
        }
        items.push_back(*image);
    } else if (const std::optional<platform::URL> folder = host_.selection.folder()) {
        items.push_back(*folder);
        folderItem = true;
    } else {
        return;
    }
    writeQueue_.async([items = std::move(items), folderItem, neighbour, host = host_] {
        std::vector<std::string> failures;
        bool anyTrashed = false;
        for (const platform::URL& url : items) {
            // Read before the photo goes: the companions are found beside it.
            const std::vector<platform::URL> companions =
                folderItem ? std::vector<platform::URL>{} : ownCompanions(url);
            if (auto place = platform::Trash::trashItem(url.path()); !place) {
                failures.push_back("Could not move '" + url.lastPathComponent() +
                                   "' to trash: " + place.error().description());
                continue;
            }
            anyTrashed = true;
            for (const platform::URL& companion : companions)
                (void)platform::Trash::trashItem(companion.path());  // their errors are ignored
        }
        // Alerts and the selection belong to the main thread.
        platform::DispatchQueue::main().async(
            [failures = std::move(failures), neighbour, anyTrashed, host] {
                for (const std::string& failure : failures)
                    host.window.warn(
                        platform::L10n::text("Unable to Move to Trash", "Unable to Move to Trash"),
                        failure);
                if (failures.empty()) host.selection.selectAfterRemoval(neighbour);
                if (anyTrashed) host.folder.written();
            });
    });
}

void GridCommandBridge::write(
    std::string what,
    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action) {
    writeTo(host_.selection.images(), std::move(what), std::move(action));
}

void GridCommandBridge::writeTo(
    std::vector<platform::URL> images, std::string what,
    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action) {
    if (images.empty() || refusedByReadOnlyShare(images, what)) return;
    queueWrite(std::move(images), std::move(what), std::move(action));
}

bool GridCommandBridge::refusedByReadOnlyShare(const std::vector<platform::URL>& images,
                                               std::string_view what) {
    if (!host_.window.refusesReadOnlyShare(images, what)) return false;
    // The stars or labels shown at once go back to the stored ones.
    host_.folder.refused();
    return true;
}

bool GridCommandBridge::vanishedFromItsFolder(const platform::URL& image) {
    // A folder that is gone may lie on an unplugged disk, whose sidecars are
    // kept elsewhere.
    const std::filesystem::path file = image.path();
    return !platform::FileSystem::exists(file) &&
           platform::FileSystem::isDirectory(file.parent_path()) &&
           !XMPSidecarRedirect::resolvedSidecarURL(image);
}

void GridCommandBridge::queueWrite(
    std::vector<platform::URL> images, std::string what,
    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action) {
    std::unordered_set<platform::URL> placeholders;
    for (const platform::URL& image : images)
        if (host_.folder.isRemotePlaceholder(image)) placeholders.insert(image);
    writeQueue_.async([images = std::move(images), what = std::move(what),
                       action = std::move(action), failed = writeFailed(), log = windowLog(),
                       alive = std::weak_ptr<bool>(alive_), folder = &host_.folder,
                       placeholders = std::move(placeholders)] {
        // A photo renamed or removed since the grid listed it gets no sidecar
        // of its own beside the file that is gone; a shared photo yet to
        // arrive does.
        std::vector<platform::URL> present;
        std::vector<std::string> vanished;
        for (const platform::URL& image : images) {
            if (!placeholders.contains(image) && vanishedFromItsFolder(image))
                vanished.push_back(image.lastPathComponent() + ": " + std::string(noLongerThere));
            else
                present.push_back(image);
        }
        BrowserActionResult result = action(present);
        if (!vanished.empty()) {
            BrowserActionError missing = result ? BrowserActionError{} : result.error();
            missing.failures.insert(missing.failures.end(), vanished.begin(), vanished.end());
            result = std::unexpected(std::move(missing));
        }
        // Written: the folder is read again, so the cells show what the
        // sidecars hold now.
        if (result)
            return platform::DispatchQueue::main().async([alive, folder] {
                if (!alive.expired()) folder->written();
            });
        const BrowserActionError& error = result.error();
        if (error.kind == BrowserActionError::Kind::writeFailed)
            for (const std::string& failure : error.failures)
                log("❌ Error setting " + what + " for " + failure);
        else
            log("❌ Error setting " + what + ": " + error.description());
        failed(platform::L10n::format(
                   platform::L10n::text("grid.write.failed.title", "The %@ was not saved"), what),
               error.description());
    });
}

std::function<void(std::string)> GridCommandBridge::windowLog() const {
    return [alive = std::weak_ptr<bool>(alive_), window = &host_.window](std::string line) {
        platform::DispatchQueue::main().async([alive, window, line = std::move(line)] {
            if (!alive.expired()) window->log(line);
        });
    };
}

std::function<void(std::string, std::string)> GridCommandBridge::writeFailed() const {
    return [alive = std::weak_ptr<bool>(alive_), folder = &host_.folder, window = &host_.window](
               std::string message, std::string text) {
        platform::DispatchQueue::main().async(
            [alive, folder, window, message = std::move(message), text = std::move(text)] {
                if (alive.expired()) return;
                // The cells shown at once go back to the stored marks, as
                // after a refused write, and the user is told.
                folder->refused();
                window->warn(message, text);
            });
    };
}

}  // namespace quillmarsh
