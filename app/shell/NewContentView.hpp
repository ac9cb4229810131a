// The main window's behaviour: the state its columns share (scroll offset,
// inspector, full-screen viewer, editor shield), the menu commands it carries
// out, restoring the last folder, selection and scroll offset, drops, the bulk
// paste of develop settings and the cache boost around the full-screen viewer.
// Main thread only; the Qt window draws this state and forwards events to it.
// Widths are points.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/publishing/PublishDestination.hpp"
#include "app/publishing/ShareAlert.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace platform {
class UserDefaults;
class NotificationCenter;
}  // namespace platform

namespace quillmarsh {

class FolderManager;
class SelectionManager;

// Where "Edit Image…" sends the selected image.
enum class EditDestination { thisProgram, otherApplication };

// The confirmation of a paste onto several photos.
struct BulkPasteQuestion {
    std::string message;
    std::string informativeText;
    std::string confirmTitle;
    std::string cancelTitle;
    std::string suppressionTitle;
};
struct BulkPasteAnswer {
    bool paste = false;
    bool dontAskAgain = false;
};

// Said when Show in File Manager could neither have the file shown nor its
// folder opened; `reason` is the platform's description.
ShareAlert revealFailedAlert(const platform::URL& file, const std::string& reason);

// What the window reaches beyond the folder manager and the selection. The
// program fills them with the shared services (NewContentViewServices.cpp);
// tests pass fakes. An empty hook does nothing.
struct NewContentViewServices {
    std::function<void()> alertSound;
    // One line on standard output.
    std::function<void(const std::string&)> console;
    // The selection a command acts on, in selection order.
    std::function<std::vector<platform::URL>()> actionSelection;
    // The develop clipboard.
    std::function<bool()> developClipboardHasPayload;
    std::function<void(const platform::URL&)> copyRawSettings;
    // Writes the clipboard's payload onto the photos as one undoable gesture;
    // false when the clipboard was empty by then.
    std::function<bool(const std::vector<platform::URL>&)> pasteDevelopSettings;
    std::function<void()> presentPasteSpecial;
    std::function<BulkPasteAnswer(const BulkPasteQuestion&)> confirmBulkPaste;
    // Publishing.
    std::function<void(const std::vector<platform::URL>&, PublishDestination)> presentPublishWindow;
    std::function<void(const std::vector<platform::URL>&)> openPublishedPage;
    std::function<void(const std::vector<platform::URL>&)> quickWebPublishToggle;
    std::function<void()> showPublishedGalleries;
    // The file manager shows the folder with this file selected, else the
    // folder opens; `failed` gets, on the main queue, why neither happened.
    std::function<void(const platform::URL&, std::function<void(const std::string&)> failed)>
        revealInFileManager;
    // An alert over the window.
    std::function<void(const ShareAlert&)> presentAlert;
    // Editing.
    std::function<EditDestination(const platform::URL&)> editDestination;
    std::function<void(const platform::URL&)> editInThisProgram;
    std::function<void(const std::vector<platform::URL>&)> openWithChosenApplication;
    // The external editor of a modified double-click.
    std::function<void(const platform::URL&)> openInExternalEditor;
    std::function<void()> showXMPDataWindow;
    // The image cache.
    std::function<void(const platform::URL&, std::vector<MultiResolutionCache::Resolution>,
                       MultiResolutionCache::Lane, int priorityBoost, bool force,
                       MultiResolutionCache::LevelsCompletion)>
        requestLevels;
    std::function<void(const std::string&)> bufferedLog;

    // The shared services of the program.
    static NewContentViewServices standard();
};

// Frame of the inspector column for a window width.
struct InspectorFrame {
    double minimum = 250;
    double ideal = 300;
    double maximum = 360;
};

class NewContentView : public std::enable_shared_from_this<NewContentView> {
public:
    static constexpr double minimumInspectorWidth = 250;

    // Reads the stored widths; observes nothing until `attach`.
    static std::shared_ptr<NewContentView> create(FolderManager& folders,
                                                  SelectionManager& selection,
                                                  platform::UserDefaults& defaults,
                                                  platform::NotificationCenter& center,
                                                  NewContentViewServices services);
    // Over the shared folder manager, selection, defaults and center.
    static std::shared_ptr<NewContentView> createStandard();

    // Subscribes to the command notifications and the folder manager's state.
    // Every reaction fires on a change only, never for the value at attach.
    void attach();
    // The content was shown for the first time: reopens the last folder.
    void contentAppeared();

    // ---- View state ----
    platform::Published<double> scrollOffset{0.0};
    platform::Published<bool> showCacheLog{true};
    platform::Published<int> openEditors{0};
    platform::Published<bool> showFullscreen{false};
    platform::Published<bool> disableAutoScroll{false};
    bool isInitialLaunch() const { return isInitialLaunch_; }

    double thumbnailSize() const;
    void setThumbnailSize(double size);
    double inspectorWidth() const;
    double inspectorIdealWidth() const { return inspectorIdealWidth_; }
    // Column frame for the window's width.
    InspectorFrame inspectorFrame(double windowWidth) const;
    // The inspector measured its own width; 250 or more is stored.
    void inspectorWidthChanged(double width);
    // The inspector is shown (again): it starts at the stored width.
    void inspectorShown();
    // Clicks on the window are swallowed while an editor window is open.
    bool editorShieldShown() const { return openEditors.get() > 0; }

    // The images the full-screen viewer pages through.
    std::vector<ImageFile> fullscreenImages() const;

    // ---- Actions the window forwards ----
    // Double-click on an image: the full-screen viewer, or with `alternate`
    // (the Option/Alt modifier) the external editor; the image becomes the
    // selected one on the main queue's next turn.
    void openImage(const ImageFile& image, bool alternate);
    // Space in the grid.
    void spacePressed();
    void handleDroppedURL(const platform::URL& url);
    void pasteRawSettings();
    // Selection restoration helpers, also used on their own.
    void autoSelectFirstItem();
    bool hasValidSelection() const;
    void boostNeighbourCaches(const ImageFile& image);

    // ---- The command handlers ----
    // Carries out the command notification of that name; others do nothing.
    void handleCommand(std::string_view name);

private:
    using CommandHandler = void (NewContentView::*)();
    struct CommandRoute {
        using Observe = platform::Subscription (*)(platform::NotificationCenter&,
                                                   std::function<void()>);
        std::string_view notification;
        CommandHandler handler;
        Observe observe;

        // A route for the notification E.
        template <platform::NotificationEvent E>
        static constexpr CommandRoute to(CommandHandler handler) {
            return {E::name, handler,
                    [](platform::NotificationCenter& center, std::function<void()> run) {
                        return center.observe<E>([run = std::move(run)](const E&) { run(); });
                    }};
        }
    };
    // Every notification the view observes, with its handler.
    static std::span<const CommandRoute> commandRoutes();

    NewContentView(FolderManager& folders, SelectionManager& selection,
                   platform::UserDefaults& defaults, platform::NotificationCenter& center,
                   NewContentViewServices services);

    void print(const std::string& line) const;
    void beep() const;
    // Runs `step` on the main queue after `delay` seconds while the view lives.
    void later(double delay, std::function<void(NewContentView&)> step);

    void scanCompleted();
    void directoryChanged(const std::optional<std::string>& path);
    void selectFirstItem();
    void scrollOffsetChanged(double value);
    void leaveDocumentsAndCollections(bool takingOver);
    void fullscreenChanged(bool shown);
    void selectedImageChanged(const std::optional<platform::URL>& url);
    void editorOpened();
    void editorClosed();
    void copyRawSettings();
    void pasteRawSettingsSpecial();
    void publishPhotosOnline();
    void publishPublicWebGallery();
    void publish(PublishDestination destination);
    void openPublishedWebPage();
    void quickWebPublishToggle();
    void showPublishedGalleries();
    void showXMPData();
    void openEditWindow();
    void showInFinder();
    std::vector<platform::URL> actionSelection() const;

    FolderManager& folders_;
    SelectionManager& selection_;
    platform::UserDefaults& defaults_;
    platform::NotificationCenter& center_;
    NewContentViewServices services_;

    double inspectorIdealWidth_ = ShellDefaults::inspectorWidth.defaultValue;
    bool isInitialLaunch_ = true;
    std::uint64_t scrollSaveGeneration_ = 0;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
