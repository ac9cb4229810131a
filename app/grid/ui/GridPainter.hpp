// Paints the grid's draw lists with QPainter and measures text with the fonts
// it paints with: DejaVu Sans for the body, DejaVu Sans Bold for the headers
// (installed by scripts/deps, so measurements match on every machine). Sizes
// are points, which are device-independent pixels here. Main thread, or any
// thread when painting into a QImage.
#pragma once

#include <QFont>
#include <map>
#include <utility>

#include "app/grid/GridDrawList.hpp"

class QPainter;

namespace quillmarsh {

class GridPainterFonts final : public GridFontMetrics {
public:
    double advance(std::string_view utf8, GridFontRole role, double size) const override;
    GridFontExtents extents(GridFontRole role, double size) const override;
    const QFont& font(GridFontRole role, double size) const;

private:
    mutable std::map<std::pair<int, double>, QFont> fonts_;
};

// Paints `list` with the painter's current transform at points; clears first.
void paintGridDrawList(QPainter& painter, const GridDrawList& list, const GridPainterFonts& fonts);

}  // namespace quillmarsh
