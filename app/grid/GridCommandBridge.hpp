// The grid's commands without its view: observes the menu's colour-label,
// rotation, export and conversion notifications, takes the grid's rating and
// colour-label keys, and carries each out on the selection through the browser actions, writing on
// its queue (the global user-initiated one by default). Made, observed and
// called on the main thread; its hooks run there too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/filecommands/BrowserActions.hpp"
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
    struct Hooks {
        // The images a command acts on, in selection order.
        std::function<std::vector<platform::URL>()> selection;
        // After a command's writes, on the main queue (the folder's refresh);
        // for ratings and labels only when a write failed.
        std::function<void()> written;
        // After writes refused for a read-only share: the cells shown at once
        // are built again from the folder (absent: `written`).
        std::function<void()> refused;
        // One line of the session log.
        std::function<void(const std::string&)> log;
        // The selected folder, trashed when no image is selected.
        std::function<std::optional<platform::URL>()> selectedFolder;
        // The images about to get a colour label (none: taken off), shown
        // before it is written.
        std::function<void(const std::vector<platform::URL>&, std::optional<GridColor>)>
            showingLabel;
        // The images about to be turned by quarter turns (clockwise positive).
        std::function<void(const std::vector<platform::URL>&, int quarterTurns)> turning;
        // Asks the user; true for `accept`. Absent: nothing is trashed or reset.
        std::function<bool(const std::string& message, const std::string& text,
                           const std::string& accept, const std::string& cancel)>
            confirm;
        // The image cache whose turn writes the orientation and turns the
        // cached levels; absent: the shared one.
        std::function<std::shared_ptr<MultiResolutionCache>()> imageCache;
        // Stops the writes to photos of read-only shares.
        GridReadOnlyShareCheck readOnlyShare;
        // The image's cached levels are rendered again.
        std::function<void(const platform::URL&)> invalidateCache;
        // The selected image, and its rename (F2).
        std::function<std::optional<platform::URL>()> selectedImage;
        std::function<void(const platform::URL&)> rename;
        // True while another view (the full-screen picture) takes the
        // posted rotation commands.
        std::function<bool()> rotationTakenElsewhere;
        // True while the grid's window is the active one; posted rotations
        // act only then. Absent: always.
        std::function<bool()> isKeyWindow;
        // A modal warning: the message and its informative text.
        std::function<void(const std::string& message, const std::string& text)> warn;
        // The folder's images in grid order, where a trashed image's
        // neighbour is found; absent: the selection is not moved.
        std::function<std::vector<platform::URL>()> folderImages;
        // Selects the image left in place of trashed ones, or clears the
        // selection (none).
        std::function<void(const std::optional<platform::URL>&)> selectAfterRemoval;
        // True while the grid shows a sibling application's documents: their
        // rating, label, rename, turn and Trash keys do nothing.
        std::function<bool()> showsSiblingDocuments;
        // The menu's exports and conversion, given the selection whatever it
        // holds (the commands beep on none); absent: not observed.
        using Command = std::function<void(const std::vector<platform::URL>&)>;
        Command exportRecognizedTags;
        Command exportPeople;
        Command convertImages;
    };

    // Observes from now until destruction.
    GridCommandBridge(platform::NotificationCenter& center, Hooks hooks,
                      platform::DispatchQueue writeQueue =
                          platform::DispatchQueue::global(platform::QoS::userInitiated));
    GridCommandBridge(const GridCommandBridge&) = delete;
    GridCommandBridge& operator=(const GridCommandBridge&) = delete;

    // A top-row digit key (matched by the key, not the typed text; Shift is
    // allowed) without Control, Alt or Meta: the selection gets the rating,
    // or the key's label (taken off again when every selected image has it);
    // Control-"[" and Control-"]" turn it a quarter to the left or right;
    // Backslash, with any modifiers, moves the selection to the Trash; F2
    // renames the selected image. While sibling documents show, these keys
    // are taken and do nothing. Answers whether the key was one of them.
    bool handleKey(const GridKeyPress& key) override;

    void setRating(int rating);
    // The rating of these images (a click in one image's rating row).
    void setRating(int rating, std::vector<platform::URL> images) override;
    void setColorLabel(std::optional<XMPColorLabel> label);
    void setColorLabel(std::optional<XMPColorLabel> label,
                       std::vector<platform::URL> images) override;
    void toggleColorLabel(XMPColorLabel label);
    void rotate(RotationDirection direction);
    // While the folder it was given for is open, unless a read-only share
    // refuses: the thumbnails turn at once, then each image is turned by the
    // image cache on its rotation queue, all in one undo step committed on
    // the main thread; a failed turn is turned back on the grid and the
    // first failure of the command is shown in a warning.
    void rotate(RotationDirection direction, std::vector<platform::URL> images);
    // While the folder it was given for is open and once the user agreed:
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

    // The selected images with the sidecars and mask that are theirs alone,
    // else the selected folder once the user agrees, to the Trash on the
    // write queue; one undo step brings them back. Then the image after the
    // last trashed one (else the one before) is selected, or the selection
    // cleared; a file that cannot go is named in a warning and the selection
    // stays.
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
    void observeSelectionCommand(platform::NotificationCenter& center,
                                 const Hooks::Command& command);
    // Runs the action on the queue over the selection taken now.
    void write(std::string what,
               std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);
    void writeTo(std::vector<platform::URL> images, std::string what,
                 std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);
    // True when the images lie in a read-only share: the folder is shown
    // again as stored and nothing is written.
    bool refusedByReadOnlyShare(const std::vector<platform::URL>& images, std::string_view what);
    void queueWrite(std::vector<platform::URL> images, std::string what,
                    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action);

    Hooks hooks_;
    platform::DispatchQueue writeQueue_;
    std::vector<platform::Subscription> observers_;
};

}  // namespace quillmarsh
