// What the grid's view hands to the window that shows it: opening items, the
// window's keys, the context menus and the drops. Each default is what a
// view without a window does. Called on the main thread only.
#pragma once

#include <optional>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/grid/GridContextMenu.hpp"
#include "app/grid/GridKeys.hpp"
#include "app/grid/MGGridItem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class GridViewHost {
public:
    virtual ~GridViewHost() = default;

    // A double-click, Return or Control-Down on an image, with the modifiers
    // held; on a folder.
    virtual void openImage(const ImageFile& /*image*/, GridModifiers /*modifiers*/) {}
    virtual void openFolder(const platform::URL& /*folder*/) {}
    // Alt-click on a listed image that is not read-only.
    virtual void altClickImage(const platform::URL& /*image*/) {}
    // Space on an item that can be previewed.
    virtual void space() {}
    // Backspace and Control-Up.
    virtual void goToParent() {}

    // The sibling application's document a grid URL stands for.
    virtual std::optional<SuiteCatalogEntry> suiteEntry(const platform::URL& /*url*/) const {
        return std::nullopt;
    }
    // Opens a sibling application's document; false when nothing could.
    virtual bool openSuiteDocument(const SuiteCatalogEntry& /*entry*/) { return false; }

    // The context menu of a right-clicked item; none shows no menu. A
    // submenu is filled as it opens; a chosen item is carried out.
    virtual std::optional<GridMenu> menuForItem(const MGGridItem& /*item*/) { return std::nullopt; }
    virtual void refillMenu(GridMenu& /*menu*/) {}
    virtual void performMenuItem(const GridMenuItem& /*item*/) {}

    // True while the view takes drops: a sidecar dropped on an image's cell,
    // and files dragged in from elsewhere.
    virtual bool takesDrops() const { return false; }
    virtual void dropXMPFile(const platform::URL& /*sidecar*/, const MGGridItem& /*item*/) {}
    virtual void dropFiles(const std::vector<platform::URL>& /*urls*/) {}
};

}  // namespace quillmarsh
