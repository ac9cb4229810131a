// What GridCommandBridge needs from the window that shows the grid, in three
// parts: the selection, the folder shown and the window itself, plus the
// menu's selection commands it carries out. Each default is what a bridge
// without that part does. Called on the main thread (but for the log).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/grid/MGGridItem.hpp"
#include "platform/URL.hpp"
#include "platform/UndoManager.hpp"

namespace quillmarsh {

// The selection a command acts on and where it leaves it.
class GridCommandSelection {
public:
    virtual ~GridCommandSelection() = default;

    // The images a command acts on, in selection order.
    virtual std::vector<platform::URL> images() const = 0;
    // The selected folder, trashed when no image is selected.
    virtual std::optional<platform::URL> folder() const { return std::nullopt; }
    // The selected image, which F2 renames.
    virtual std::optional<platform::URL> image() const { return std::nullopt; }
    // Selects the image left in place of trashed ones, or clears the
    // selection (none).
    virtual void selectAfterRemoval(const std::optional<platform::URL>& /*image*/) {}
};

// The folder the grid shows and its cells.
class GridCommandFolder {
public:
    virtual ~GridCommandFolder() = default;

    // After a command's writes, on the main queue (the folder's refresh),
    // also after a written rating or label.
    virtual void written() {}
    // After writes refused for a read-only share, and after a rating or label
    // that could not be written: the cells shown at once are built again
    // from the folder.
    virtual void refused() { written(); }
    // The folder's images in grid order, where a trashed image's neighbour is
    // found; none: the selection is not moved.
    virtual std::optional<std::vector<platform::URL>> folderImages() const { return std::nullopt; }
    // True while the grid shows a sibling application's documents: their
    // rating, label, rename, turn and Trash keys do nothing.
    virtual bool showsSiblingDocuments() const { return false; }
    // True for a shared folder's photo whose file has not arrived yet: its
    // rating and label are written all the same, to travel with its sidecar.
    virtual bool isRemotePlaceholder(const platform::URL& /*image*/) const { return false; }
    // The images about to be turned by quarter turns (clockwise positive),
    // and those about to get a colour label (none: taken off): their cells
    // show it before it is written.
    virtual void turning(const std::vector<platform::URL>& /*images*/, int /*quarterTurns*/) {}
    virtual void showingLabel(const std::vector<platform::URL>& /*images*/,
                              std::optional<GridColor> /*color*/) {}
};

// The window: its alerts, whether it is the active one, the rename sheet and
// the session log.
class GridCommandWindow {
public:
    virtual ~GridCommandWindow() = default;

    // Asks the user; true for `accept`. By default nothing is trashed or reset.
    virtual bool confirm(const std::string& message, const std::string& text,
                         const std::string& accept, const std::string& cancel);
    // A modal warning: the message and its informative text.
    virtual void warn(const std::string& message, const std::string& text);
    // True while the grid's window is the active one; posted rotations act
    // only then.
    virtual bool isKeyWindow() const { return true; }
    // True while another view (the full-screen picture) takes the posted
    // rotation commands.
    virtual bool rotationTakenElsewhere() const { return false; }
    // True when the images lie in a read-only share (the user is told):
    // nothing is written to them.
    virtual bool refusesReadOnlyShare(const std::vector<platform::URL>& images,
                                      std::string_view what);
    // Renames the image (F2).
    virtual void rename(const platform::URL& image);
    // One line of the session log; by default the buffered logger's. Also
    // called on the bridge's write queue.
    virtual void log(const std::string& line);
    // The undo manager of the window that holds the grid, on which browser
    // gestures are registered while the bridge lives; none: no undo.
    virtual std::shared_ptr<platform::UndoManager> undoManager() const { return nullptr; }
};

// The menu's exports and conversion, given the selection whatever it holds
// (the commands beep on none).
class GridSelectionCommands {
public:
    virtual ~GridSelectionCommands() = default;

    virtual void exportRecognizedTags(const std::vector<platform::URL>& images) = 0;
    virtual void exportPeople(const std::vector<platform::URL>& images) = 0;
    virtual void convertImages(const std::vector<platform::URL>& images) = 0;
};

}  // namespace quillmarsh
