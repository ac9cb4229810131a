#include "app/grid/GridDragImage.hpp"

#include <algorithm>
#include <array>

namespace quillmarsh {

namespace {

struct Offset {
    double dx;  // of the side
    double dy;  // of the side, upward
    double degrees;
};

constexpr std::array<Offset, 3> pileOffsets{{{0, 0, 0}, {0.055, 0.03, 7}, {-0.05, 0.045, -11}}};

}  // namespace

GridDragImageLayout GridDragImageLayout::make(double cellSide,
                                              const std::vector<std::pair<int, int>>& sizes,
                                              std::int64_t totalCount) {
    GridDragImageLayout layout;
    layout.side = std::clamp(cellSide, 64.0, 256.0);
    const double side = layout.side;
    layout.canvas = side + 2 * std::max(side * 0.18, 30.0);
    layout.cornerRadius = std::max(side * 0.035, 3.0);
    const double centre = layout.canvas / 2;
    for (std::size_t k = 0; k < std::min<std::size_t>(sizes.size(), pileOffsets.size()); ++k) {
        const auto [width, height] = sizes[k];
        if (width <= 0 || height <= 0) continue;
        const double scale = std::min(side / width, side / height);
        const double w = width * scale, h = height * scale;
        const Offset& offset = pileOffsets[k];
        const double x = centre + offset.dx * side;
        const double y = centre - offset.dy * side;
        layout.prints.push_back({k, {x - w / 2, y - h / 2, w, h}, offset.degrees});
    }
    if (totalCount > 1) {
        layout.hasBadge = true;
        Badge& badge = layout.badge;
        badge.diameter = std::clamp(side * 0.34, 24.0, 42.0);
        const double inset = side / 2 - badge.diameter * 0.18;
        badge.centre = {centre + inset, centre - inset};
        badge.text = totalCount < 1000 ? std::to_string(totalCount) : "999+";
        const std::size_t length = badge.text.size();
        badge.fontSize = badge.diameter * (length <= 2 ? 0.46 : length == 3 ? 0.36 : 0.3);
    }
    return layout;
}

GridDragImageLayout::FolderPreviewPlace GridDragImageLayout::folderPreviewPlace(double width,
                                                                                double height) {
    const double side = std::min(height * 0.69 - height * 0.16, width * 0.66);
    // The bottom edge, measured upward from the icon's bottom.
    const double bottom = height * 0.16 + (height * 0.53 - side) / 2;
    return {{width * 0.07, height - bottom - side, side, side}, side * 0.06};
}

}  // namespace quillmarsh
