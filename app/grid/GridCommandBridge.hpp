// The grid's commands without its view: observes the menu's colour-label,
// rotation, export and conversion notifications, takes the grid's rating and
// colour-label keys, and carries each out on the selection through the browser actions, writing on
// its queue (the global user-initiated one by default). Made, observed and
// called on the main thread; the host's parts are called there too, except
// the window's log, also called on the write queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/filecommands/BrowserActions.hpp"
#include "app/grid/GridCommandHost.hpp"
#include "app/grid/GridCommands.hpp"
#include "app/grid/GridKeys.hpp"
#include "app/grid/MGGridItem.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace platform {
class NotificationCenter;
}

namespace quillmarsh {

class MultiResolutionCache;

class GridCommandBridge final : public GridCommands {
public:
    // The window's parts the commands reach; each must outlive the bridge
    // and the writes it started.
    struct Host {
        GridCommandSelection& selection;
        GridCommandFolder& folder;
        GridCommandWindow& window;
        // The menu's exports and conversion; none: not observed.
        GridSelectionCommands* selectionCommands = nullptr;
        // The image cache whose turn writes the orientation and turns the
        // cached levels, and which renders a reset image's levels again;
        // none: the shared one.
        std::shared_ptr<MultiResolutionCache> imageCache = nullptr;
    };

    // Observes from now until destruction. The writes run one after another,
    // in the order of the keys and clicks (by default on the queue the
    // viewers' writes share): two quick rating keys never land the first one
    // last.
    GridCommandBridge(platform::NotificationCenter& center, Host host,
                      platform::DispatchQueue writeQueue = browserSidecarWriteQueue());
    GridCommandBridge(const GridCommandBridge&) = delete;
    GridCommandBridge& operator=(const GridCommandBridge&) = delete;

    // A top-row digit key (matched by the key, not the typed text; Shift is
    // allowed) without Control, Alt or Meta: the selection gets the rating,
    // or the key's label (taken off again when every selected image has it);
    // Control-"[" and Control-"]" turn it a quarter to the left or right;
    // Backslash, with any modifiers, moves the selected image to the Trash; F2
    // renames the selected image. While sibling documents show, these keys
    // are taken and do nothing. Answers whether the key was one of them.
    bool handleKey(const GridKeyPress& key) override;

    void setRating(int rating);
    // The rating of these images (a click in one image's rating row).
    void setRating(int rating, std::vector<platform::URL> images) override;
    // The context menu's rating of the clicked image alone, unless a
    // read-only share refuses: written by the rating service on the write
    // queue, which keeps its own undo step; a failure is only logged.
    void rateFromMenu(int rating, const platform::URL& image);
    void setColorLabel(std::optional<XMPColorLabel> label);
    void setColorLabel(std::optional<XMPColorLabel> label,
                       std::vector<platform::URL> images) override;
    void toggleColorLabel(XMPColorLabel label);
    void rotate(RotationDirection direction);
    // While the folder it was given for is open, unless a read-only share
    // refuses: the thumbnails turn at once, then each image is turned by the
    // image cache on its rotation queue, all in one undo step committed on
    // a utility queue once the last turn ended; a failed turn is turned back on the grid and the
    // first failure of the command is shown in a warning.
    void rotate(RotationDirection direction, std::vector<platform::URL> images);
    // While the folder it was given for is open and, for more than one
    // photo, once the user agreed:
    // deletes the sidecars that belong to each selected image alone (never
    // one a RAW twin or a copy shares) in one undo step, unless one lies in a
    // read-only share. Main thread, as the deletions; answers how many went.
    std::size_t resetXMPMetadata();
    // The sidecars a reset of `image` deletes.
    static std::vector<platform::URL> ownSidecars(const platform::URL& image);

    // "DuplicateSelectedImages": an alias of each selected image beside it,
    // with a copy of its sidecar, made on the write queue while the folder
    // the command was given for is still open; one undo step trashes them.
    void duplicateSelectionAsAliases();

    // The selected image with the sidecars and mask that are its own alone,
    // else the selected folder, to the Trash on the write queue, with no undo
    // step (the Trash gives them back). Then the image after the trashed one (else the
    // one before) is selected, or the selection cleared; a file that cannot
    // go is named in a warning and the selection stays.
    void moveSelectionToTrash();
    // The image selected once `removed` are gone: the first one after the
    // last removed one, else the nearest before it; none when none is left.
    static std::optional<platform::URL> neighbourAfterRemoval(
        const std::vector<platform::URL>& images, const std::vector<platform::URL>& removed);
    // A photo's companions a Trash takes along: not those another image of
    // the folder shares.
    static std::vector<platform::URL> ownCompanions(const platform::URL& image);

private:
    // Hands the selection to the command whenever E is posted; none: not observed.
    template <class E>
    void observeSelectionCommand(
        platform::NotificationCenter& center,
        void (GridSelectionCommands::*command)(const std::vector<platform::URL>&));
    std::shared_ptr<MultiResolutionCache> imageCache() const;
    // Runs the action on the queue over the selection taken now.
    void write(std::string what,
               std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);
    void writeTo(std::vector<platform::URL> images, std::string what,
                 std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);
    // True when the images lie in a read-only share: the folder is shown
    // again as stored and nothing is written.
    bool refusedByReadOnlyShare(const std::vector<platform::URL>& images, std::string_view what);
    // Runs `action` on the write queue over the images still on disk; a photo
    // missing from a folder that is there counts as not written.
    void queueWrite(std::vector<platform::URL> images, std::string what,
                    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);
    static bool vanishedFromItsFolder(const platform::URL& image);

    // The window's log and what a failed write does (the cells built again
    // from the folder, a warning with its message and text) for work on the
    // write queue: each runs on the main queue, and only while the bridge
    // (and with it the window it serves) lives.
    std::function<void(std::string)> windowLog() const;
    std::function<void(std::string, std::string)> writeFailed() const;

    Host host_;
    platform::DispatchQueue writeQueue_;
    std::vector<platform::Subscription> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
