#include "app/grid/GridAccessibility.hpp"

#include <algorithm>
#include <cstdlib>

#include "app/grid/GridController.hpp"
#include "app/grid/GridItemBuilder.hpp"

namespace quillmarsh {

namespace {

int channel(GridColor color, int shift) {
    return static_cast<int>((color >> shift) & 0xFF);
}

}  // namespace

GridAccessibility::GridAccessibility(GridController& grid,
                                     std::function<void(const MGGridItem&)> open)
    : grid_(grid), open_(std::move(open)) {}

std::pair<std::int64_t, std::int64_t> GridAccessibility::visibleRange() const {
    const auto count = static_cast<std::int64_t>(grid_.items().size());
    if (count == 0 || grid_.layout().columns() < 1) return {0, 0};
    const auto [first, last] = grid_.layout().visibleRange();
    return {first, std::max<std::int64_t>(std::min(last + 1, count) - first, 0)};
}

std::vector<std::shared_ptr<GridAXCell>> GridAccessibility::cells() {
    const auto [first, length] = visibleRange();
    std::unordered_map<std::string, std::shared_ptr<GridAXCell>> kept;
    std::vector<std::shared_ptr<GridAXCell>> out;
    for (std::int64_t i = first; i < first + length; ++i) {
        const std::string& id = grid_.items()[i].itemID;
        auto it = cells_.find(id);
        auto cell = it != cells_.end() ? it->second : std::make_shared<GridAXCell>(GridAXCell{id});
        kept.emplace(id, cell);
        out.push_back(std::move(cell));
    }
    cells_ = std::move(kept);
    return out;
}

std::shared_ptr<GridAXCell> GridAccessibility::cellForSelection() {
    const auto& focused = grid_.selectedItemID();
    if (!focused) return nullptr;
    for (auto& cell : cells())
        if (cell->itemID == *focused) return cell;
    return nullptr;
}

const MGGridItem* GridAccessibility::item(const GridAXCell& cell) const {
    const std::int64_t index = grid_.indexOf(cell.itemID);
    return index < 0 ? nullptr : &grid_.items()[index];
}

bool GridAccessibility::isFolder(const GridAXCell& cell) const {
    const MGGridItem* found = item(cell);
    return found && found->isFolder;
}

std::string GridAccessibility::label(const MGGridItem& item) {
    return item.isFolder ? "Folder " + item.name : item.name;
}

std::string GridAccessibility::label(const GridAXCell& cell) const {
    const MGGridItem* found = item(cell);
    return found ? label(*found) : std::string();
}

std::string GridAccessibility::colorLabelWord(GridColor color) {
    for (XMPColorLabel label : XMPColorLabel::allCases) {
        const GridColor system = gridLabelColor(label);
        bool near = true;
        for (int shift : {16, 8, 0})
            near = near && std::abs(channel(color, shift) - channel(system, shift)) <= 40;
        if (near) {
            std::string word(label.rawValue());
            word[0] = static_cast<char>(word[0] - 'A' + 'a');
            return word + " label";
        }
    }
    return "colour label";
}

std::optional<std::string> GridAccessibility::value(const MGGridItem& item) {
    std::vector<std::string> words;
    if (item.isFolder) {
        if (item.subCount >= 0) words.push_back(std::to_string(item.subCount) + " items");
        if (item.isSharedFolder) words.push_back("shared");
    } else {
        if (!item.fileType.empty()) words.push_back(item.fileType);
        if (item.rating > 0) words.push_back(std::to_string(item.rating) + " stars");
        if (item.labelColor) words.push_back(colorLabelWord(*item.labelColor));
        const std::pair<bool, const char*> flags[] = {
            {item.hasEdits, "edited"},
            {item.isAlias, "alias"},
            {item.isHDR, "HDR"},
            {item.isWebPublished, "published online"},
            {item.isOriginalMissing, "original not on this device"},
            {item.isPreviewOnly, "preview only, original not downloaded"},
        };
        for (const auto& [set, word] : flags)
            if (set) words.emplace_back(word);
    }
    if (words.empty()) return std::nullopt;
    std::string joined = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) joined += ", " + words[i];
    return joined;
}

std::optional<std::string> GridAccessibility::value(const GridAXCell& cell) const {
    const MGGridItem* found = item(cell);
    return found ? value(*found) : std::nullopt;
}

bool GridAccessibility::isSelected(const GridAXCell& cell) const {
    // With a multiple selection only its members count, not the focus alone.
    if (!item(cell)) return false;
    const std::vector<std::string> selected = grid_.selectedItemIDs();
    return std::ranges::find(selected, cell.itemID) != selected.end();
}

GridRect GridAccessibility::frame(const GridAXCell& cell) const {
    const std::int64_t index = grid_.indexOf(cell.itemID);
    if (index < 0) return {};
    const GridRect rect = grid_.cellRect(index);
    const GridLayout& layout = grid_.layout();
    const double x = std::max(rect.x, 0.0), y = std::max(rect.y, 0.0);
    const double right = std::min(rect.right(), layout.viewWidth);
    const double bottom = std::min(rect.bottom(), layout.viewHeight);
    if (right <= x || bottom <= y) return {};
    return {x, y, right - x, bottom - y};
}

void GridAccessibility::select(std::int64_t index) {
    grid_.noteInteraction();
    grid_.selectIndex(index, true);
    grid_.ensureSelectionVisible();
}

bool GridAccessibility::press(const GridAXCell& cell) {
    const std::int64_t index = grid_.indexOf(cell.itemID);
    if (index < 0) return false;
    select(index);
    return true;
}

bool GridAccessibility::confirm(const GridAXCell& cell) {
    const std::int64_t index = grid_.indexOf(cell.itemID);
    if (index < 0) return false;
    select(index);
    if (open_) open_(grid_.items()[index]);
    return true;
}

}  // namespace quillmarsh
