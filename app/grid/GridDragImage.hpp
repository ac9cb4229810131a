// The geometry of the picture a drag out of the grid carries: up to three
// pictures stacked like a loose pile of prints (the first on top) and, for
// more than one item, a round count badge. Points with y growing downward on
// a square canvas. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/grid/MGGridItem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct GridDragImageLayout {
    struct Print {
        std::size_t picture = 0;  // its place among the pictures: its place in the pile
        GridRect rect;            // the fitted picture before turning, centred on its place
        double degrees = 0;       // counter-clockwise
    };
    struct Badge {
        GridPoint centre;
        double diameter = 0;
        std::string text;
        double fontSize = 0;  // bold
    };

    double canvas = 0;  // side of the square canvas
    double side = 0;    // the box each picture is fitted into
    double cornerRadius = 0;
    // Front first; the painter draws them from the last to the first.
    std::vector<Print> prints;
    bool hasBadge = false;
    Badge badge;

    static constexpr GridColor badgeColor = 0xFFC66633;

    // `sizes` are the pictures' pixel sizes (width, height), front first, at
    // most three used; a picture with no area gets no print and leaves its
    // place in the pile empty.
    static GridDragImageLayout make(double cellSide, const std::vector<std::pair<int, int>>& sizes,
                                    std::int64_t totalCount);

    // Where a folder's preview lies on its icon of width × height (y down);
    // drawn clipped to a rounded rectangle at 90 % opacity.
    struct FolderPreviewPlace {
        GridRect rect;
        double cornerRadius = 0;
    };
    static FolderPreviewPlace folderPreviewPlace(double width, double height);
    static constexpr double folderPreviewOpacity = 0.9;
};

}  // namespace quillmarsh
