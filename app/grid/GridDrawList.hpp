// One frame of the grid as a list of drawing operations in points (y down),
// in painting order, each tagged with the cell it belongs to and what it is,
// so that tests read a frame without pixels; the font measurements the frame
// builder needs; and the grid's size tables. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/grid/GridTexture.hpp"
#include "app/grid/MGGridItem.hpp"

namespace quillmarsh {

enum class GridFontRole { body, header };

struct GridFontExtents {
    double ascent = 0;   // negative: above the baseline
    double descent = 0;  // positive
};

// Text measurement for the frame; the widget's answers come from the fonts it
// draws with.
class GridFontMetrics {
public:
    virtual ~GridFontMetrics() = default;
    virtual double advance(std::string_view utf8, GridFontRole role, double size) const = 0;
    virtual GridFontExtents extents(GridFontRole role, double size) const = 0;
};

// Sizes that grow with the cell.
struct MGGridLabelMetrics {
    static constexpr double labelMinCell = 120;
    double nameFont = 10;
    double stripHeight = 16;
    double pillFont = 8;
    double pillHeight = 11.04;
    double baselineInset = 4.48;
    double starRadius = 4.5;

    static MGGridLabelMetrics forCellWidth(double width);
};

struct MGGridBadgeMetrics {
    static constexpr double downloadBadgeRadius = 6;
    static constexpr GridColor downloadBadgeARGB = 0xFFFF453A;
};

struct MGRatingRow {
    double radius = 0;
    double pitch = 0;
    double originX = 0;
    double centerY = 0;
    double width = 0;
};

// The row under a hovered cell of `cell` with a name strip of `strip`; none
// when the cell is too narrow.
std::optional<MGRatingRow> ratingRowFor(const GridRect& cell, double strip);

// What an operation draws, for tests and accessibility reads.
enum class GridDrawRole {
    background,
    lattice,
    sectionTitle,
    sectionCount,
    sectionSeparator,
    picture,
    placeholder,
    unreadable,  // the mark and words of a photo whose picture cannot be made
    folderGlyph,
    uncountedBadge,
    sharedBadge,
    aliasBadge,
    nameStrip,
    name,
    fileTypePill,
    hdrPill,
    missingDot,
    downloadBadge,
    maskDot,
    webDot,
    fileTypeDot,
    editDot,
    editBadge,
    starBackground,
    star,
    ratingRow,
    labelCorner,
    missingFrame,
    selectionFrame,
    dropFrame,
    exiting,
};

struct GridDrawOp {
    enum class Shape { rect, roundRect, circle, line, polygon, text, image, beginLayer, endLayer };
    Shape shape = Shape::rect;
    GridDrawRole role = GridDrawRole::background;
    std::int64_t cell = -1;  // the item index, -1 for the frame's own parts
    GridColor color = 0;
    GridRect rect;           // rect, roundRect, image destination; circle bounds
    double radius = 0;       // corner radius; circle radius
    double strokeWidth = 0;  // 0: filled
    bool antialias = true;
    bool roundCap = false;
    std::vector<GridPoint> points;  // line (two), polygon
    std::string text;
    GridFontRole font = GridFontRole::body;
    double fontSize = 0;
    GridPoint origin;  // text baseline start
    GridTextureRef image;
    double rotation = 0;      // degrees clockwise about the rect's centre
    double opacity = 1;       // image and layer
    double clipRadius = 0;    // image: rounded clip of the destination
    bool cropToFill = false;  // image: centre-crop instead of the stretched rect
};

struct GridDrawList {
    double width = 0;
    double height = 0;
    double scale = 1;
    double restingCell =
        0;  // the cells' side while they are at rest (no zoom or transition), else 0
    GridColor clear = 0xFF1A1A1A;
    std::vector<GridDrawOp> ops;

    std::vector<const GridDrawOp*> find(GridDrawRole role, std::int64_t cell = -2) const;
};

// A cell's picture area; where a picture of `width` x `height` turned by
// `turns` quarters stands in it; and the op of an upright picture in a cell at
// rest of `side` points whose top left is the origin.
GridRect gridPictureArea(const GridRect& cell);
GridRect gridPictureRect(double width, double height, double turns, const GridRect& area);
GridDrawOp gridRestingPictureOp(GridTextureRef picture, double side);

// Middle truncation on user-perceived characters: head + "…" + tail, the
// longest that fits `maxWidth`; "…" alone when nothing else fits.
std::string ellipsize(const std::string& text, const GridFontMetrics& fonts, GridFontRole role,
                      double size, double maxWidth);
// The text broken at spaces into at most `maxLines` lines that fit
// `maxWidth`; what does not fit ends the last line as "…" after a whole
// word. A word wider than a line is shortened by ellipsize.
std::vector<std::string> wrapAtWords(const std::string& text, const GridFontMetrics& fonts,
                                     GridFontRole role, double size, double maxWidth, int maxLines);

// The name under the thumbnail: a short extension (up to 5 bytes, not a
// leading dot) removed from images, " · N" appended to counted folders.
std::string gridLabelText(const MGGridItem& item);

}  // namespace quillmarsh
