// What the grid tells assistive technology: the view is a list whose
// children are its visible cells, each with a role, a label, a value, a
// frame and a selection state, and which can be pressed (select) or
// confirmed (open). An element stays the same object while its cell stays
// in view. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/grid/MGGridItem.hpp"

namespace quillmarsh {

class GridController;

// One visible cell; the view's accessibility layer wraps it.
struct GridAXCell {
    std::string itemID;
};

class GridAccessibility {
public:
    // `grid` must outlive the model; `open` opens an item (no modifiers).
    GridAccessibility(GridController& grid, std::function<void(const MGGridItem&)> open);

    static constexpr const char* viewLabel = "Thumbnails";
    static constexpr const char* openActionName = "Open";

    // (first index, count) of the cells exposed.
    std::pair<std::int64_t, std::int64_t> visibleRange() const;
    // The visible cells in index order; elements of cells that left the view are dropped.
    std::vector<std::shared_ptr<GridAXCell>> cells();
    std::shared_ptr<GridAXCell> cellForSelection();

    const MGGridItem* item(const GridAXCell& cell) const;
    bool isFolder(const GridAXCell& cell) const;
    std::string label(const GridAXCell& cell) const;
    std::optional<std::string> value(const GridAXCell& cell) const;
    bool isSelected(const GridAXCell& cell) const;
    // The cell's visible part in view points; empty when it is out of view.
    GridRect frame(const GridAXCell& cell) const;
    bool press(const GridAXCell& cell);
    bool confirm(const GridAXCell& cell);

    static std::string label(const MGGridItem& item);
    static std::optional<std::string> value(const MGGridItem& item);
    // "red label" … "purple label" for a colour within 40 of a system
    // label colour in each channel, else "colour label".
    static std::string colorLabelWord(GridColor color);

private:
    void select(std::int64_t index);

    GridController& grid_;
    std::function<void(const MGGridItem&)> open_;
    std::unordered_map<std::string, std::shared_ptr<GridAXCell>> cells_;
};

}  // namespace quillmarsh
