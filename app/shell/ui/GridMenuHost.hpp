// The grid's context menu, its commands, its rename and its drops, wired to
// the program's services; the main window's grid reaches them through the
// window. Main thread
// only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class FolderManager;
class GridCommandBridge;
class GridContextMenuBuilder;
class GridDrops;
class GridHistoryCommands;
class GridMenuCommands;
class GridRename;
class SelectionManager;
class SkiaGridView;
struct GridMenu;
struct GridMenuItem;
struct MGGridItem;

// A modal warning with the buttons in order (the last one cancels); the
// index of the one pressed.
std::size_t chooseWarning(QWidget* parent, const std::string& message, const std::string& text,
                          const std::vector<std::string>& buttons);
// A modal warning with the two buttons; true for `accept`.
bool askWarning(QWidget* parent, const std::string& message, const std::string& text,
                const std::string& accept, const std::string& cancel);
// A modal informational alert with one "OK".
void inform(QWidget* parent, const std::string& message, const std::string& text);

// "Export Recognized Tags to XMP" on the photos, with its dialogs over
// `parent`; the folder is refreshed after the writes.
void exportRecognizedTags(QWidget* parent, const std::vector<platform::URL>& photos,
                          FolderManager& folders);
// "Export People to XMP" on the photos, the same way.
void exportPeople(QWidget* parent, const std::vector<platform::URL>& photos,
                  FolderManager& folders);
// "Convert…" on the photos, the same way.
void convertImages(QWidget* parent, const std::vector<platform::URL>& photos,
                   FolderManager& folders);

class GridMenuHost {
public:
    // Everything handed in must outlive the host.
    GridMenuHost(SkiaGridView& grid, GridCommandBridge& bridge, FolderManager& folders,
                 SelectionManager& selection);
    ~GridMenuHost();

    // The rename dialog of F2 and "Rename…".
    void rename(const platform::URL& photo);
    // The grid's context menu of an item, a submenu filled as it opens and
    // a chosen item carried out.
    GridMenu menuForItem(const MGGridItem& item) const;
    void refillMenu(GridMenu& menu) const;
    void performMenuItem(const GridMenuItem& item);
    // A sidecar dropped on an image's cell; files dragged in from elsewhere.
    void dropXMPFile(const platform::URL& sidecar, const MGGridItem& item);
    void dropFiles(const std::vector<platform::URL>& urls);
    // Alt-click on a writable image: the external editor.
    void altClickImage(const platform::URL& image);

private:
    std::unique_ptr<GridContextMenuBuilder> builder_;
    std::unique_ptr<GridMenuCommands> commands_;
    std::shared_ptr<GridRename> rename_;
    std::unique_ptr<GridDrops> drops_;
    std::unique_ptr<GridHistoryCommands> history_;
    QPointer<SkiaGridView> grid_;
};

}  // namespace quillmarsh
