// One frame of the grid: lattice, section headers and every drawn cell with
// its picture, name strip, marks, stars, label corner and frames.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/grid/GridController.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Colours are ARGB with alpha in the top byte. For example, 0xB2000000 is black at 178/255, about
// 70% opaque.
constexpr GridColor latticeColor = 0xFF3A3A3A;
constexpr GridColor titleColor = 0xFFB2B2B2;
constexpr GridColor countColor = 0xFF808080;
constexpr GridColor separatorColor = 0xFF4E4E4E;
constexpr GridColor tileColor = 0xFF242424;
constexpr GridColor unreadableColor = 0xFF9A9A9A;
constexpr GridColor folderGlyphColor = 0xFF5C6068;
constexpr GridColor stripColor = 0xB2000000;
constexpr GridColor white = 0xFFFFFFFF;
constexpr GridColor aliasNameColor = 0xFF969696;
constexpr GridColor starColor = 0xFFFFCC00;
constexpr GridColor accentColor = 0xFFC66633;
constexpr GridColor editColor = 0xFFFFB300;
constexpr GridColor missingColor = 0xFFFF453A;
constexpr GridColor maskColor = 0xFFFF2D55;
constexpr GridColor webColor = 0xFF409CFF;
constexpr GridColor webDimColor = 0x40409CFF;
constexpr GridColor badgeBackColor = 0xD23C3C3C;
constexpr GridColor questionColor = 0xFFC8C8C8;
constexpr GridColor peopleColor = 0xFFD2D2D2;
constexpr GridColor aliasBoxColor = 0xFF121212;
constexpr GridColor hdrColor = 0xFFEBEBEB;
constexpr GridColor black = 0xFF000000;
constexpr GridColor edgeColor = 0x6E000000;
constexpr GridColor missingFrameColor = 0xFF660000;

// Blends position and size separately: t = 0 gives `a`, t = 1 gives `b`. Zoom and transition
// frames pass the eased progress as t.
GridRect lerp(const GridRect& a, const GridRect& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
            a.height + (b.height - a.height) * t};
}

// Scales each colour channel to 32% and forces full alpha, so a bright type colour becomes a dark
// pill behind text of that same colour. A channel of 255 becomes 81, since the cast drops the
// fraction of 81.6.
GridColor dimmedPillColor(GridColor c) {
    const auto part = [&](int shift) {
        return static_cast<GridColor>(static_cast<double>((c >> shift) & 0xFF) * 0.32) << shift;
    };
    return 0xFF000000 | part(16) | part(8) | part(0);
}

// A 10-point star, the first point straight up.
std::vector<GridPoint> starPoints(GridPoint c, double outer) {
    std::vector<GridPoint> points;
    for (int k = 0; k < 10; ++k) {
        // Steps of 36 degrees starting at -90; y grows downwards, so the first point is at the
        // top. Even k are tips at `outer`, odd k are notches at 0.45 of it.
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = k % 2 == 0 ? outer : 0.45 * outer;
        points.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)});
    }
    return points;
}

// A six-point folder outline centred in `r`, with its top edge stepping up by 0.15 of the height
// between 38% and 48% of the width. In an area 100 wide it is 60 by 43.2.
std::vector<GridPoint> folderGlyph(const GridRect& r) {
    const double w = 0.6 * r.width, h = 0.72 * w;
    const double x0 = r.centre().x - w / 2, y0 = r.centre().y - h / 2;
    return {{x0, y0 + 0.15 * h}, {x0 + 0.38 * w, y0 + 0.15 * h},
            {x0 + 0.48 * w, y0}, {x0 + w, y0},
            {x0 + w, y0 + h},    {x0, y0 + h}};
}

// Scales a w by h box to fit `area`, up or down, keeping its proportions and centring it. For
// example, 300 by 200 in a 100 by 100 area becomes 100 by 66.7, starting 16.7 down. A size that
// isn't positive gives the whole area, which also avoids dividing by zero.
GridRect fitted(double w, double h, const GridRect& area) {
    if (w <= 0 || h <= 0) return area;
    const double s = std::min(area.width / w, area.height / h);
    return {area.centre().x - w * s / 2, area.centre().y - h * s / 2, w * s, h * s};
}

// The folder picture of a folder without a picture of its own: fitted, then
// shrunk to 0.82 about its centre.
GridRect shrunkPlaceholderRect(const GridTexture& placeholder, const GridRect& area) {
    const GridRect p = fitted(placeholder.width(), placeholder.height(), area);
    const GridPoint c = p.centre();
    // 0.41 is half of 0.82, which keeps the centre in place.
    return {c.x - p.width * 0.41, c.y - p.height * 0.41, p.width * 0.82, p.height * 0.82};
}

}  // namespace

// The margin is 2% of the cell's width on all four sides, so a cell 200 wide leaves 4 points
// around its picture.
GridRect gridPictureArea(const GridRect& cell) {
    return cell.insetBy(0.02 * cell.width);
}

// Returns the rectangle of the picture before it is turned; the caller passes the rotation along
// with it. A 300 by 200 picture with one turn in a 100 by 100 area has a turned box of 200 by 300,
// fitted to 66.7 by 100. The scale is then 1/3 and the result is 100 by 66.7, which covers the
// fitted box once rotated about its centre.
GridRect gridPictureRect(double width, double height, double turns, const GridRect& area) {
    // A picture turned by quarter turns is fitted by its turned box.
    const double radians = turns * std::numbers::pi / 2;
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    const GridRect box = fitted(c * width + s * height, s * width + c * height, area);
    // The floor of 1 keeps an empty picture from dividing by zero; its rectangle then comes out
    // with no size.
    const double scale = box.width / std::max(c * width + s * height, 1.0);
    const GridPoint centre = box.centre();
    return {centre.x - width * scale / 2, centre.y - height * scale / 2, width * scale,
            height * scale};
}

// The op for a picture in a square cell at the origin, without rotation. It uses the same area and
// fitting as drawCellPicture, so a picture prepared ahead at rest has the size that a frame asks
// for.
GridDrawOp gridRestingPictureOp(GridTextureRef picture, double side) {
    GridDrawOp op;
    op.shape = GridDrawOp::Shape::image;
    op.role = GridDrawRole::picture;
    op.color = white;
    // The size is read before `picture` is moved into the op below.
    op.rect = gridPictureRect(picture->width(), picture->height(), 0,
                              gridPictureArea({0, 0, side, side}));
    op.image = std::move(picture);
    return op;
}

namespace {

// Builds one frame into a draw list.
class Frame {
public:
    // Holds a reference to the list, which must outlive the frame. `cell` is stamped on each op
    // added from now on, until setCell changes it; -1 marks ops that belong to no cell.
    Frame(GridDrawList& list, std::int64_t cell) : list_(list), cell_(cell) {}
    void setCell(std::int64_t cell) { cell_ = cell; }

    // Appends an op with the fields that all shapes share and returns it for the caller to fill
    // in. The helpers below finish with that reference before they add another op. Ops are painted
    // in list order, so later calls land on top.
    GridDrawOp& add(GridDrawOp::Shape shape, GridDrawRole role, GridColor color) {
        GridDrawOp& op = list_.ops.emplace_back();
        op.shape = shape;
        op.role = role;
        op.color = color;
        op.cell = cell_;
        return op;
    }
    void rect(GridDrawRole role, GridRect r, GridColor color) {
        add(GridDrawOp::Shape::rect, role, color).rect = r;
    }
    void roundRect(GridDrawRole role, GridRect r, double radius, GridColor color,
                   double stroke = 0) {
        GridDrawOp& op = add(GridDrawOp::Shape::roundRect, role, color);
        op.rect = r;
        op.radius = radius;
        op.strokeWidth = stroke;
    }
    // The bounding square goes into `rect` as well as the radius, so the centre is found from the
    // rectangle. A stroke of 0 means a filled circle, as it does for the other shapes here.
    void circle(GridDrawRole role, GridPoint c, double r, GridColor color, double stroke = 0) {
        GridDrawOp& op = add(GridDrawOp::Shape::circle, role, color);
        op.rect = {c.x - r, c.y - r, 2 * r, 2 * r};
        op.radius = r;
        op.strokeWidth = stroke;
    }
    void line(GridDrawRole role, GridPoint a, GridPoint b, GridColor color, double width,
              bool antialias = true, bool roundCap = false) {
        GridDrawOp& op = add(GridDrawOp::Shape::line, role, color);
        op.points = {a, b};
        op.strokeWidth = width;
        op.antialias = antialias;
        op.roundCap = roundCap;
    }
    void polygon(GridDrawRole role, std::vector<GridPoint> points, GridColor color,
                 double stroke = 0) {
        GridDrawOp& op = add(GridDrawOp::Shape::polygon, role, color);
        op.points = std::move(points);
        op.strokeWidth = stroke;
    }
    void text(GridDrawRole role, std::string s, GridPoint origin, GridFontRole font, double size,
              GridColor color) {
        GridDrawOp& op = add(GridDrawOp::Shape::text, role, color);
        op.text = std::move(s);
        op.origin = origin;
        op.font = font;
        op.fontSize = size;
    }
    // The op's colour is white because the picture brings its own. `rotation` is in degrees, as
    // drawCellPicture passes quarter turns times 90. `crop` fills `dest` instead of stretching to
    // it.
    void image(GridDrawRole role, GridTextureRef picture, GridRect dest, double rotation = 0,
               double opacity = 1, double clipRadius = 0, bool crop = false) {
        GridDrawOp& op = add(GridDrawOp::Shape::image, role, white);
        op.image = std::move(picture);
        op.rect = dest;
        op.rotation = rotation;
        op.opacity = opacity;
        op.clipRadius = clipRadius;
        op.cropToFill = crop;
    }
    // Starts a group that fades as one, so overlapping parts of a cell don't show through each
    // other. The opacity is rounded to steps of 1/255: 0.5 becomes 128/255. Each call needs a
    // matching endLayer.
    void layer(double opacity) {
        add(GridDrawOp::Shape::beginLayer, GridDrawRole::background, 0).opacity =
            std::round(opacity * 255) / 255;
    }
    void endLayer() { add(GridDrawOp::Shape::endLayer, GridDrawRole::background, 0); }

private:
    GridDrawList& list_;
    std::int64_t cell_;
};

// Over the tile of a photo whose picture cannot be made: a ringed "!",
// "Can't be read" beneath it and, where the cell has room, why (wrapped at
// its words to the cell's width, as many lines as end above `bottom`, the
// name strip's top or the tile's bottom), all scaled with the cell.
void drawUnreadable(Frame& frame, const GridFontMetrics& fonts, const GridRect& area, double bottom,
                    const std::string& reason) {
    const std::string words = platform::L10n::text("Can't be read", "Can't be read");
    const GridPoint c = area.centre();
    // The sizes follow the area within limits. At a width of 200 the ring's radius is 18 and the
    // text size 13; a very small cell still gets a ring of 7.
    const double ring = std::clamp(0.09 * area.width, 7.0, 22.0);
    const double size = std::clamp(0.065 * area.width, 8.0, 15.0);
    const GridPoint mark{c.x, c.y - 0.6 * ring};
    frame.circle(GridDrawRole::unreadable, mark, ring, unreadableColor, 1.5);
    const double bang = fonts.advance("!", GridFontRole::header, 1.2 * ring);
    frame.text(GridDrawRole::unreadable, "!", {mark.x - bang / 2, mark.y + 0.42 * ring},
               GridFontRole::header, 1.2 * ring, unreadableColor);
    const double width = fonts.advance(words, GridFontRole::body, size);
    // The ring and its mark have been added by now, so a narrow cell keeps those and goes without
    // both the words and the reason.
    if (width > area.width - 8) return;  // too small a cell for the words
    const double baseline = mark.y + ring + 6 + size;
    frame.text(GridDrawRole::unreadable, words, {c.x - width / 2, baseline}, GridFontRole::body,
               size, unreadableColor);
    const double small = std::max(0.85 * size, 8.0);
    const double leading = 1.4 * small;
    const double descent = fonts.extents(GridFontRole::body, small).descent;
    // Counts the whole lines that fit between the baseline and `bottom`, leaving the last line's
    // descent above it. With bottom 300, descent 3, baseline 250 and leading 15, 47 / 15 gives 3
    // lines. Negative room gives a count below 1, which returns.
    const int room = int(std::floor((bottom - descent - baseline) / leading));
    if (reason.empty() || room < 1) return;
    double y = baseline;
    for (const std::string& line :
         wrapAtWords(reason, fonts, GridFontRole::body, small, area.width - 8, room)) {
        y += leading;
        const double lineWidth = fonts.advance(line, GridFontRole::body, small);
        frame.text(GridDrawRole::unreadable, line, {c.x - lineWidth / 2, y}, GridFontRole::body,
                   small, unreadableColor);
    }
}

}  // namespace

// Derives the sizes of name, strip, pill and stars from one cell width, so that they grow
// together. Below labelMinCell the name and strip are fixed at 10 and 16; above it they scale
// within limits. A name font of 15, for example, gives a strip of 27, a pill font of 11.4 and a
// baseline 7.56 above the cell's bottom. The pill font doesn't go under 8.
MGGridLabelMetrics MGGridLabelMetrics::forCellWidth(double w) {
    MGGridLabelMetrics m;
    if (w < labelMinCell) {
        m.nameFont = 10;
        m.stripHeight = 16;
    } else {
        m.nameFont = std::clamp(0.068 * w, 10.5, 16.0);
        m.stripHeight = 1.8 * m.nameFont;
    }
    m.pillFont = std::max(0.76 * m.nameFont, 8.0);
    m.pillHeight = 1.38 * m.pillFont;
    m.baselineInset = 0.28 * m.stripHeight;
    m.starRadius = std::clamp(0.032 * w, 4.5, 7.5);
    return m;
}

// Lays out six slots, the clear mark and five stars, or returns none for a cell under 110 wide. At
// a width of 200 the radius is 5.6 and the gap 4.2, so the pitch is 15.4 and the row is 6 * 15.4 -
// 4.2 = 88.2 wide. `strip` is the height taken by the name strip, 0 without one.
std::optional<MGRatingRow> ratingRowFor(const GridRect& cell, double strip) {
    const double w = cell.width;
    if (w < 110) return std::nullopt;
    MGRatingRow row;
    row.radius = std::clamp(0.028 * w, 5.5, 9.0);
    const double gap = std::max(0.75 * row.radius, 3.0);
    row.pitch = 2 * row.radius + gap;
    // Six pitches hold one gap too many, so the last is taken off.
    row.width = 6 * row.pitch - gap;
    if (row.width > w - 10) return std::nullopt;
    row.originX = cell.x + 8;
    row.centerY = cell.bottom() - strip - 13;
    return row;
}

// A `cell` of -2 matches ops of every cell, while -1 matches those added outside any cell. The
// pointers refer into `ops` and are good until the list changes.
std::vector<const GridDrawOp*> GridDrawList::find(GridDrawRole role, std::int64_t cell) const {
    std::vector<const GridDrawOp*> found;
    for (const GridDrawOp& op : ops)
        if (op.role == role && (cell == -2 || op.cell == cell)) found.push_back(&op);
    return found;
}

// Shortens text in the middle, keeping its start and end around "…". A binary search looks for the
// largest number of UTF-16 units to keep that still fits, and cuts fall on grapheme boundaries so
// no character is split. For "abcdefghij" the first try keeps 4 units, "ab…ij"; if that fits the
// next keeps 7, "abcd…hij". When even "…" is too wide it is returned anyway.
std::string ellipsize(const std::string& text, const GridFontMetrics& fonts, GridFontRole role,
                      double size, double maxWidth) {
    if (text.empty() || fonts.advance(text, role, size) <= maxWidth) return text;
    // Cluster boundaries in UTF-16 units and bytes.
    const std::vector<std::string> clusters = platform::Text::graphemeClusters(text);
    // Both tables start at 0 and gain one entry per cluster, so the same index gives a boundary in
    // units and in bytes.
    std::vector<std::size_t> units{0}, bytes{0};
    for (const std::string& c : clusters) {
        std::size_t u = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const auto b = static_cast<unsigned char>(c[i]);
            // Continuation bytes add nothing. A lead byte from 0xF0 up starts a four-byte
            // character, which takes two UTF-16 units; other lead bytes count one.
            if ((b & 0xC0) != 0x80) u += b >= 0xF0 ? 2 : 1;
        }
        units.push_back(units.back() + u);
        bytes.push_back(bytes.back() + c.size());
    }
    const std::int64_t length = static_cast<std::int64_t>(units.back());
    // The cluster boundary at or after / at or before a unit index, as a byte offset.
    const auto byteAtOrAfter = [&](std::int64_t unit) {
        const auto it =
            std::lower_bound(units.begin(), units.end(), static_cast<std::size_t>(unit));
        return bytes[static_cast<std::size_t>(it - units.begin())];
    };
    const auto byteAtOrBefore = [&](std::int64_t unit) {
        const auto it =
            std::upper_bound(units.begin(), units.end(), static_cast<std::size_t>(unit));
        // The entry before the first larger one is the boundary wanted. `units` starts with 0, so
        // there is one for any unit from 0 up.
        return bytes[static_cast<std::size_t>(it - units.begin() - 1)];
    };
    const std::string ellipsis = "…";
    std::string best = ellipsis;
    std::int64_t lo = 0, hi = length - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        // An odd count gives the extra unit to the head: 7 units split into 4 and 3.
        const std::int64_t headUnits = (mid + 1) / 2;
        const std::size_t headEnd = lo + hi < 2 || headUnits == 0 ? 0 : byteAtOrAfter(headUnits);
        const std::int64_t tailUnits = mid - headUnits;
        const std::size_t tailStart =
            tailUnits <= 0 ? text.size() : byteAtOrBefore(length - tailUnits);
        // Rounding to cluster boundaries widens both parts, so in a text of long clusters they can
        // overlap. The tail is then dropped, or characters would appear twice.
        const std::string candidate =
            tailStart < headEnd ? text.substr(0, headEnd) + ellipsis
                                : text.substr(0, headEnd) + ellipsis + text.substr(tailStart);
        if (fonts.advance(candidate, role, size) <= maxWidth) {
            best = candidate;
            lo = mid + 1;
        } else if (lo + hi > 1) {
            hi = mid - 1;
        } else {
            break;
        }
    }
    return best;
}

// Fills lines greedily with whole words, at most `maxLines` of them. Runs of spaces count as one
// break, and a word too wide for a line by itself is shortened in the middle. Empty text or a
// `maxLines` below 1 gives no lines.
std::vector<std::string> wrapAtWords(const std::string& text, const GridFontMetrics& fonts,
                                     GridFontRole role, double size, double maxWidth,
                                     int maxLines) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        // The last word has no space after it; min turns npos into the text's end.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    const auto fits = [&](const std::string& line) {
        return fonts.advance(line, role, size) <= maxWidth;
    };
    std::vector<std::string> lines;
    std::size_t next = 0;
    while (next < words.size() && int(lines.size()) < maxLines) {
        // The first word is taken without a test, so each line uses up at least one word and the
        // loop ends even at a tiny width.
        std::string line = words[next++];
        if (!fits(line)) line = ellipsize(line, fonts, role, size, maxWidth);
        while (next < words.size() && fits(line + ' ' + words[next])) line += ' ' + words[next++];
        lines.push_back(std::move(line));
    }
    if (next == words.size() || lines.empty()) return lines;
    // Words left over: the last line says so after its last whole word that
    // leaves room for "…".
    std::string& last = lines.back();
    // Drops words from the end until "…" fits: "cannot open the" becomes "cannot open…" if the
    // longer form is too wide.
    while (!fits(last + "…")) {
        const std::size_t space = last.rfind(' ');
        if (space == std::string::npos) return lines;  // one shortened word already
        last.resize(space);
    }
    last += "…";
    return lines;
}

// A file's label loses an extension of up to five characters, so "IMG_1.jpeg" shows as "IMG_1"
// while "notes.backup" stays whole. A leading dot isn't taken as the start of an extension. A
// folder keeps its full name and gains its count, as in "Trip · 12"; a negative count means not
// counted yet and adds nothing.
std::string gridLabelText(const MGGridItem& item) {
    std::string label = item.name;
    if (!item.isFolder) {
        const std::size_t dot = label.rfind('.');
        if (dot != std::string::npos && dot > 0 && label.size() - dot - 1 <= 5) label.resize(dot);
    } else if (item.subCount >= 0) {
        label += " · " + std::to_string(item.subCount);
    }
    return label;
}

// What every step of one frame reads: the list being built and the frame's
// animation state, sizes and label metrics.
struct GridController::FramePass {
    FramePass(GridDrawList& list, const GridFontMetrics& fontMetrics)
        : frame(list, -1), fonts(fontMetrics), scale(list.scale) {}

    // Rounds to whole device pixels. At a scale of 2, 10.3 becomes 10.5. Hairlines need this
    // because they are drawn one device pixel wide without antialiasing.
    double snap(double v) const { return std::round(v * scale) / scale; }

    Frame frame;
    const GridFontMetrics& fonts;
    double scale;
    double viewW = 0, viewH = 0;
    bool zoomFrame = false;
    bool transitionFrame = false;
    double eased = 1;
    int desired = 0;  // pixel size of the pictures asked for
    // Neither zooming nor in a layout transition: the painter may draw the
    // cells' pictures ahead at their resting size.
    bool atRest = false;
    MGGridLabelMetrics metrics;
    double hdrWidth = 0;
    bool bigCells = false;
};

// One drawn cell: its item, where it stands this frame and its picture area.
struct GridController::FrameCell {
    std::int64_t index = 0;
    const MGGridItem* item = nullptr;
    GridRect r;
    double w = 0;
    GridRect area;
};

// Builds the frame from back to front: lattice, headers, the cells in index order, then items on
// their way out. Within a cell the picture comes first and the frames last, so marks and frames
// stay visible over it. With no items the list holds just its size and scale.
GridDrawList GridController::buildFrame(const GridFontMetrics& fonts) {
    GridDrawList list;
    list.width = layout_.viewWidth;
    list.height = layout_.viewHeight;
    list.scale = backingScale();
    if (items_.empty()) return list;
    // The memo is indexed by cell, so it has to match the item count before drawNameStrip reads
    // it.
    if (labelMemo_.size() != items_.size()) labelMemo_.assign(items_.size(), LabelMemo{});
    FramePass pass(list, fonts);
    beginFramePass(pass);
    // Set at rest alone, since cell sizes change from frame to frame during a zoom.
    if (pass.atRest) list.restingCell = layout_.thumb;
    drawLattice(pass);
    drawSectionHeaders(pass);
    const auto [first, last] = cellsToDraw(pass);
    for (std::int64_t i = first; i <= last; ++i) {
        pass.frame.setCell(i);
        double opacity = 1;
        const std::optional<FrameCell> cell = placeCell(pass, i, opacity);
        // Leaves before a layer is opened, which keeps beginLayer and endLayer paired.
        if (!cell) continue;
        // An opaque cell goes without the cost of a layer.
        const bool layered = opacity < 0.999;
        if (layered) pass.frame.layer(opacity);
        drawCellPicture(pass, *cell);
        drawCellBadges(pass, *cell);
        drawNameStrip(pass, *cell);
        drawMarks(pass, *cell);
        drawStars(pass, *cell);
        drawLabelAndFrames(pass, *cell);
        if (layered) pass.frame.endLayer();
    }
    drawExitingItems(pass);
    return list;
}

// Settles what the whole frame agrees on. A zoom takes precedence over a layout transition.
// Metrics and picture size follow the width in between: zooming from 100 to 200 at eased 0.25 uses
// 125. `bigCells` follows the layout's own size instead, so strips don't switch on or off as the
// animated width passes the limit.
void GridController::beginFramePass(FramePass& pass) const {
    pass.viewW = layout_.viewWidth;
    pass.viewH = layout_.viewHeight;
    // placeCell indexes zoomStartRects_ by item, so a zoom whose rectangles no longer match the
    // items is drawn as a frame without zoom.
    pass.zoomFrame = zoomActive_ && zoomStartRects_.size() == items_.size();
    pass.transitionFrame = !pass.zoomFrame && layoutAnimActive_;
    pass.eased = pass.zoomFrame ? zoomEased_ : pass.transitionFrame ? layoutAnimEased_ : 1;
    const double thumb =
        pass.zoomFrame ? zoomFrom_ + (zoomTarget_ - zoomFrom_) * pass.eased : layout_.thumb;
    pass.desired = ThumbnailStore::desiredPixelSize(thumb, pass.scale);
    pass.metrics = MGGridLabelMetrics::forCellWidth(thumb);
    pass.hdrWidth = pass.fonts.advance("HDR", GridFontRole::body, pass.metrics.pillFont);
    pass.bigCells = layout_.thumb >= MGGridLabelMetrics::labelMinCell;
    pass.atRest = !pass.zoomFrame && !pass.transitionFrame;
}

void GridController::drawLattice(FramePass& pass) const {
    if (pass.zoomFrame) {
        // The old and new lattices cross-fade, each at its own size and scroll. At eased 0.25 the
        // old one has alpha 0.75 and the new one 0.25.
        drawLatticeOf(pass, layout_.layout, zoomFrom_, zoomFromScroll_, 1 - pass.eased);
        drawLatticeOf(pass, zoomToLayout_, zoomTarget_, zoomToScroll_, pass.eased);
    } else {
        drawLatticeOf(pass, layout_.layout, layout_.thumb, layout_.scroll, 1);
    }
}

// Draws the cell borders of one layout, section by section, skipping what lies outside the view.
// Cells under 56 get no lattice, nor does an alpha that would round to next to nothing.
void GridController::drawLatticeOf(FramePass& pass, const MGSectionLayout& l, double size,
                                   double scroll, double alpha) {
    if (size < 56 || alpha <= 0.004 || l.cols < 1) return;
    const double viewW = pass.viewW, viewH = pass.viewH, scale = pass.scale;
    const auto a = static_cast<GridColor>(std::clamp(alpha, 0.0, 1.0) * 255);
    // Replaces the alpha byte of latticeColor: an alpha of 0.5 gives 127.
    const GridColor color = (a << 24) | (latticeColor & 0xFFFFFF);
    const double p = size + gridSpacing;
    for (std::size_t s = 0; s < l.start.size(); ++s) {
        const std::int64_t n = l.rowsOf(s);
        if (n < 1) continue;
        const double u = l.headerTop(s, p) + l.header - 6 - scroll;
        const double v = u + static_cast<double>(n) * p;
        if (v < -1 || u > viewH + 1) continue;
        // A section of n rows needs n + 1 lines, hence <=; the columns below work the same way.
        for (std::int64_t j = 0; j <= n; ++j) {
            const double y = u + static_cast<double>(j) * p;
            if (y < -1 || y > viewH + 1) continue;
            pass.frame.line(GridDrawRole::lattice, {0, pass.snap(y)}, {viewW, pass.snap(y)}, color,
                            1 / scale, false);
        }
        // Vertical lines are cut to the view. The test leaves out a section whose cut range is
        // empty, which would otherwise give lines running backwards.
        if (std::max(u, 0.0) < std::min(v, viewH)) {
            for (std::int64_t j = 0; j <= l.cols; ++j) {
                const double x = pass.snap(6 + static_cast<double>(j) * p);
                pass.frame.line(GridDrawRole::lattice, {x, std::max(u, 0.0)},
                                {x, std::min(v, viewH)}, color, 1 / scale, false);
            }
        }
    }
}

void GridController::drawSectionHeaders(FramePass& pass) const {
    const MGSectionLayout& l = layout_.layout;
    // Titles are looked up by section index, so headers wait until there is one title for each
    // section.
    if (l.header <= 0 || sectionTitles_.size() != l.start.size()) return;
    Frame& frame = pass.frame;
    const GridFontMetrics& fonts = pass.fonts;
    const double viewW = pass.viewW;
    const GridFontExtents e = fonts.extents(GridFontRole::header, 12);
    const double b = 12 - (e.ascent + e.descent) / 2;
    for (std::size_t i = 0; i < l.start.size(); ++i) {
        double y = l.headerTop(i, layout_.pitch()) - layout_.scroll;
        // During a zoom each header moves from its place in the old layout to that in the new one.
        // Layouts with different numbers of sections can't be paired up, and the headers then stay
        // at their current place.
        if (pass.zoomFrame && zoomToLayout_.start.size() == l.start.size()) {
            const double from = l.headerTop(i, zoomFrom_ + gridSpacing) - zoomFromScroll_;
            const double to = zoomToLayout_.headerTop(i, zoomTarget_ + gridSpacing) - zoomToScroll_;
            y = from + (to - from) * pass.eased;
        }
        if (y + 30 < 0 || y > pass.viewH) continue;
        const std::string count = platform::L10n::decimal(static_cast<double>(l.count[i]), 0);
        const double countWidth = fonts.advance(count, GridFontRole::header, 12);
        const double countX = viewW - 14 - countWidth;
        frame.text(GridDrawRole::sectionCount, count, {countX, y + b}, GridFontRole::header, 12,
                   countColor);
        // The count is placed first, as the title gets what is left. The title starts at 14 and
        // may be countX - 30 wide, so it ends at least 16 before the count. max keeps a narrow
        // view from passing a negative width.
        frame.text(GridDrawRole::sectionTitle,
                   ellipsize(sectionTitles_[i], fonts, GridFontRole::header, 12,
                             std::max(countX - 30, 0.0)),
                   {14, y + b}, GridFontRole::header, 12, titleColor);
        const double ly = pass.snap(y + 24);
        frame.line(GridDrawRole::sectionSeparator, {6, ly}, {viewW - 6, ly}, separatorColor,
                   1 / pass.scale, false);
    }
}

// At rest this returns the visible range and tells the delegate when it differs from the last one
// reported. While animating it returns all items, because cells may be passing through from either
// layout; placeCell then drops those outside the view. The delegate hears nothing until the
// animation is over.
std::pair<std::int64_t, std::int64_t> GridController::cellsToDraw(const FramePass& pass) {
    std::int64_t first = 0, last = static_cast<std::int64_t>(items_.size()) - 1;
    if (!pass.zoomFrame && !pass.transitionFrame) {
        std::tie(first, last) = layout_.visibleRange();
        if (first != reportedFirst_ || last != reportedLast_) {
            reportedFirst_ = first;
            reportedLast_ = last;
            if (delegate_ &&
                (delegate_->implements() & MGSkiaGridViewDelegate::visibleRangeChangedCall))
                delegate_->visibleRangeChanged(first, last);
        }
    }
    return {first, last};
}

// Finds where the cell stands this frame, or none when it lies above or below the view. In a
// transition, an item known from the old layout slides from there to its new place. A new one
// appears at its final place and fades in through `opacity`, which is otherwise left as the caller
// set it.
std::optional<GridController::FrameCell> GridController::placeCell(const FramePass& pass,
                                                                   std::int64_t i,
                                                                   double& opacity) const {
    const MGGridItem& item = items_[i];
    GridRect r = layout_.cellRect(i);
    if (pass.zoomFrame) {
        r = lerp(zoomStartRects_[i], zoomEndRect(i), pass.eased);
    } else if (pass.transitionFrame) {
        if (auto it = layoutAnimOldRects_.find(item.itemID); it != layoutAnimOldRects_.end())
            r = lerp(it->second, r, pass.eased);
        else
            opacity = pass.eased;
    }
    if (r.bottom() < 0 || r.y > pass.viewH) return std::nullopt;
    return FrameCell{i, &item, r, r.width, gridPictureArea(r)};
}

void GridController::drawCellPicture(FramePass& pass, const FrameCell& cell) {
    Frame& frame = pass.frame;
    const MGGridItem& item = *cell.item;
    const GridRect& area = cell.area;
    // Folders ask for a fixed 256 whatever the zoom; photos ask for the size worked out for this
    // frame.
    const ThumbnailStore::Lookup picture =
        store_->imageFor(item, item.isFolder ? 256 : pass.desired, true);
    if (item.isFolder && picture.image && folderPlaceholder_) {
        const GridRect p = fitted(folderPlaceholder_->width(), folderPlaceholder_->height(), area);
        frame.image(GridDrawRole::placeholder, folderPlaceholder_, p);
        // Sets the preview as a square on the front of the folder picture, between 31% and 84% of
        // its height. For a folder picture of 200 by 160, the side is min(132, 84.8) = 84.8,
        // starting 14 from the left and 49.6 from the top.
        const double s = std::min(0.66 * p.width, 0.53 * p.height);
        const double top = p.y + 0.31 * p.height, bottom = p.y + 0.84 * p.height;
        frame.image(GridDrawRole::picture, picture.image,
                    {p.x + 0.07 * p.width, (top + bottom) / 2 - s / 2, s, s}, 0, 0.9, 0.06 * s);
    } else if (picture.image) {
        // Turns not yet part of the cached picture are applied while drawing. The rectangle takes
        // them into account, so a picture turned on its side still stays inside the area.
        const double turns = store_->pendingTurns(item, picture);
        frame.image(GridDrawRole::picture, picture.image,
                    gridPictureRect(picture.image->width(), picture.image->height(), turns, area),
                    turns * 90);
    } else if (item.isFolder && folderPlaceholder_) {
        frame.image(GridDrawRole::placeholder, folderPlaceholder_,
                    shrunkPlaceholderRect(*folderPlaceholder_, area));
    } else if (item.isFolder) {
        frame.polygon(GridDrawRole::folderGlyph, folderGlyph(area), folderGlyphColor);
    } else {
        frame.roundRect(GridDrawRole::placeholder, area, 4, tileColor);
        // `tried` may be null. Only an entry marked failed gets the unreadable mark; a picture
        // still to come shows the bare tile.
        const MGThumb* tried = store_->entry(ThumbnailStore::key(item.url, pass.desired));
        const double bottom =
            pass.bigCells ? std::min(area.bottom(), cell.r.bottom() - pass.metrics.stripHeight)
                          : area.bottom();
        if (tried && tried->failed)
            drawUnreadable(frame, pass.fonts, area, bottom, tried->failureReason);
    }
}

void GridController::drawCellBadges(FramePass& pass, const FrameCell& cell) {
    Frame& frame = pass.frame;
    const MGGridItem& item = *cell.item;
    const GridRect& r = cell.r;
    // A negative subCount means the folder hasn't been counted, shown by a "?" in the top right
    // corner.
    if (item.isFolder && item.subCount < 0) {
        const GridPoint c{r.right() - 18, r.y + 18};
        frame.circle(GridDrawRole::uncountedBadge, c, 8, badgeBackColor);
        const double qw = pass.fonts.advance("?", GridFontRole::body, 11);
        frame.text(GridDrawRole::uncountedBadge, "?", {c.x - qw / 2, c.y + 4}, GridFontRole::body,
                   11, questionColor);
    }
    if (item.isFolder && item.isSharedFolder) {
        const GridPoint c{r.x + 19, r.y + 19};
        frame.circle(GridDrawRole::sharedBadge, c, 9, badgeBackColor);
        frame.circle(GridDrawRole::sharedBadge, {c.x + 2.2, c.y - 2.4}, 2.5, peopleColor);
        frame.circle(GridDrawRole::sharedBadge, {c.x - 2.6, c.y - 1.8}, 3, peopleColor);
        frame.roundRect(GridDrawRole::sharedBadge, {c.x - 0.4, c.y + 0.6, 5.8, 4}, 2, peopleColor);
        frame.roundRect(GridDrawRole::sharedBadge, {c.x - 6, c.y + 1.4, 6.8, 4}, 2.2, peopleColor);
    }
    if (showsAliasBadge(item, r)) {
        // The box ends 10 above the name strip. With a strip of 24 it runs from 68 to 34 above the
        // cell's bottom.
        const GridRect box{r.x + 8, r.bottom() - pass.metrics.stripHeight - 44, 46, 34};
        frame.rect(GridDrawRole::aliasBadge, box, aliasBoxColor);
        MGGridItem origin;
        origin.url = *item.aliasOriginURL;
        origin.itemID = item.itemID;
        if (const auto p = store_->imageFor(origin, 256, true); p.image)
            frame.image(GridDrawRole::aliasBadge, p.image, box, 0, 1, 0, true);
        frame.roundRect(GridDrawRole::aliasBadge, box, 0, white, 1.5);
    }
}

// Draws the strip with the name, file type and HDR mark centred as one group. Photos have a strip
// in big cells; folders have one at any size, since their name isn't shown elsewhere in the cell.
void GridController::drawNameStrip(FramePass& pass, const FrameCell& cell) {
    const MGGridItem& item = *cell.item;
    if (!pass.bigCells && !item.isFolder) return;
    Frame& frame = pass.frame;
    const GridFontMetrics& fonts = pass.fonts;
    const MGGridLabelMetrics& metrics = pass.metrics;
    const GridRect& r = cell.r;
    const double w = cell.w;
    frame.rect(GridDrawRole::nameStrip,
               {r.x, r.bottom() - metrics.stripHeight, w, metrics.stripHeight}, stripColor);
    const std::string fileType = item.isFolder ? std::string() : item.fileType;
    const double pillWidth =
        fileType.empty() ? 0 : fonts.advance(fileType, GridFontRole::body, metrics.pillFont) + 8;
    // Room set aside right of the name. With a type pill 30 wide and "HDR" 20 wide it is 36 + 33 =
    // 69, so a cell of 200 leaves 200 - 8 - 69 = 123 for the name.
    double reserved = fileType.empty() ? 0 : pillWidth + 6;
    if (!fileType.empty() && item.isHDR) reserved += pass.hdrWidth + 8 + 5;
    const double m = std::max(w - 8 - reserved, 24.0);
    LabelMemo& memo = labelMemo_[static_cast<std::size_t>(cell.index)];
    // Shortening measures the text many times, so the result is kept per cell. At rest the width
    // stays the same and the memo is reused; during a zoom the width changes and the label is
    // worked out again.
    if (memo.maxWidth != m || memo.fontSize != metrics.nameFont || memo.subCount != item.subCount) {
        memo.text = ellipsize(gridLabelText(item), fonts, GridFontRole::body, metrics.nameFont, m);
        memo.textWidth = fonts.advance(memo.text, GridFontRole::body, metrics.nameFont);
        memo.maxWidth = m;
        memo.fontSize = metrics.nameFont;
        memo.subCount = item.subCount;
    }
    // Half of the group's full width lies left of the centre. A name 100 wide with 69 reserved
    // starts 84.5 left of it.
    const double labelX = r.centre().x - (reserved + memo.textWidth) / 2;
    const double baseline = r.bottom() - metrics.baselineInset;
    frame.text(GridDrawRole::name, memo.text, {labelX, baseline}, GridFontRole::body,
               metrics.nameFont, item.isAlias ? aliasNameColor : white);
    if (fileType.empty()) return;
    const double pillX = labelX + memo.textWidth + 6;
    const double stripMid = r.bottom() - metrics.stripHeight / 2;
    // The name's width has a floor of 24, so in a narrow cell the group can be wider than the
    // cell. Pills that would cross the right edge are then left out.
    if (pillX + pillWidth <= r.right() - 2) {
        frame.roundRect(GridDrawRole::fileTypePill,
                        {pillX, stripMid - metrics.pillHeight / 2, pillWidth, metrics.pillHeight},
                        metrics.pillHeight / 2, dimmedPillColor(item.fileTypeColor));
        const double tw = pillWidth - 8;
        frame.text(GridDrawRole::fileTypePill, fileType,
                   {pillX + (pillWidth - tw) / 2, stripMid + 0.31 * metrics.pillFont},
                   GridFontRole::body, metrics.pillFont, item.fileTypeColor);
    }
    if (item.isHDR) {
        const double hx = pillX + pillWidth + 5;
        if (hx + pass.hdrWidth + 8 <= r.right() - 4) {
            frame.roundRect(
                GridDrawRole::hdrPill,
                {hx, stripMid - metrics.pillHeight / 2, pass.hdrWidth + 8, metrics.pillHeight}, 3,
                hdrColor);
            frame.text(GridDrawRole::hdrPill, "HDR", {hx + 4, stripMid + 0.31 * metrics.pillFont},
                       GridFontRole::body, metrics.pillFont, black);
        }
    }
}

// Places the small marks so that they don't cover one another: state dots from the top left, the
// web dot at the bottom left, type and edit marks at the bottom right. Below labelMinCell the
// latter are plain dots; from there on they become a pill and a badge.
void GridController::drawMarks(FramePass& pass, const FrameCell& cell) const {
    Frame& frame = pass.frame;
    const MGGridItem& item = *cell.item;
    const MGGridLabelMetrics& metrics = pass.metrics;
    const GridRect& r = cell.r;
    const double w = cell.w;
    const bool bigCells = pass.bigCells;
    if (!item.isFolder && w >= 48) {
        // `x0` moves right past each mark drawn, so those present close up without holes. A dot
        // takes 11, its 7 plus a gap of 4: with both the missing and mask dots, their centres lie
        // 9.5 and 20.5 from the left.
        double x0 = r.x + 6;
        if (item.isOriginalMissing) {
            frame.circle(GridDrawRole::missingDot, {x0 + 3.5, r.y + 6 + 3.5}, 3.5, missingColor);
            x0 += 11;
        }
        if (item.isPreviewOnly) {
            const double R = MGGridBadgeMetrics::downloadBadgeRadius;
            const GridPoint c{x0 + R, r.y + 6 + R};
            frame.circle(GridDrawRole::downloadBadge, c, R, MGGridBadgeMetrics::downloadBadgeARGB);
            frame.circle(GridDrawRole::downloadBadge, c, R, edgeColor, 1);
            const double sw = std::max(0.24 * R, 1.4);
            frame.line(GridDrawRole::downloadBadge, {c.x, c.y - R / 2}, {c.x, c.y + R / 2}, white,
                       sw, true, true);
            frame.line(GridDrawRole::downloadBadge, {c.x - 0.34 * R, c.y + R / 2 - 0.34 * R},
                       {c.x, c.y + R / 2}, white, sw, true, true);
            frame.line(GridDrawRole::downloadBadge, {c.x + 0.34 * R, c.y + R / 2 - 0.34 * R},
                       {c.x, c.y + R / 2}, white, sw, true, true);
            x0 += 2 * R + 4;
        }
        if (item.hasMask)
            frame.circle(GridDrawRole::maskDot, {x0 + 3.5, r.y + 6 + 3.5}, 3.5, maskColor);
        // In big cells the low marks move up by the strip's height so that they stay clear of the
        // name.
        const double lowY = bigCells ? r.bottom() - 9.5 - metrics.stripHeight : r.bottom() - 9.5;
        // While uploading, the dot alternates between bright and dim with the blink phase; once
        // published and not uploading, it stays bright.
        if (item.isWebPublished || item.isWebUploading)
            frame.circle(GridDrawRole::webDot, {r.x + 9.5, lowY}, 3.5,
                         item.isWebUploading && !webUploadBlinkPhase_ ? webDimColor : webColor);
        if (w < MGGridLabelMetrics::labelMinCell) {
            double x = r.right() - 9.5;
            if (!item.fileType.empty()) {
                frame.circle(GridDrawRole::fileTypeDot, {x, lowY}, 3.5, item.fileTypeColor);
                x -= 11;
            }
            if (item.editsMask != 0) frame.circle(GridDrawRole::editDot, {x, lowY}, 3.5, editColor);
        }
    }
    double smallPillLeft = -1;
    // `bigCells` comes from the layout and `w` from this frame, so this holds while a zoom carries
    // small cells past labelMinCell. The type then has its own pill, as there is no strip to hold
    // it.
    const bool smallPill = !bigCells && !item.isFolder && !item.fileType.empty() &&
                           w >= MGGridLabelMetrics::labelMinCell;
    if (smallPill) {
        const double tw = pass.fonts.advance(item.fileType, GridFontRole::body, 9);
        const GridRect pill{r.right() - 6 - (tw + 10), r.bottom() - 20, tw + 10, 14};
        smallPillLeft = pill.x;
        frame.roundRect(GridDrawRole::fileTypePill, pill, 7, item.fileTypeColor);
        frame.text(GridDrawRole::fileTypePill, item.fileType, {pill.x + 5, pill.bottom() - 4},
                   GridFontRole::body, 9, white);
    }
    if (item.editsMask != 0 && !item.isFolder && w >= MGGridLabelMetrics::labelMinCell) {
        // The badge stands 13 left of the pill, or of the cell's edge without one, which leaves 6
        // beside its radius of 7. Its centre is 13 above the bottom or the strip, level with the
        // pill's middle.
        const GridPoint c{smallPillLeft >= 0 ? smallPillLeft - 13 : r.right() - 13,
                          (bigCells ? r.bottom() - 20 - metrics.stripHeight : r.bottom() - 20) + 7};
        frame.circle(GridDrawRole::editBadge, c, 7, editColor);
        // Three lines, each with a knob further right than the one above.
        constexpr double offsets[] = {-2.94, 0, 2.94};
        constexpr double dots[] = {-2.695, 0, 2.695};
        for (int k = 0; k < 3; ++k) {
            frame.line(GridDrawRole::editBadge, {c.x - 3.85, c.y + offsets[k]},
                       {c.x + 3.85, c.y + offsets[k]}, black, 1.1, true, true);
            frame.circle(GridDrawRole::editBadge, {c.x + dots[k], c.y + offsets[k]}, 1.3, black);
        }
    }
}

// The cell under the pointer gets the full row for setting a rating, unless it is a folder,
// read-only or too small for the row. In those cases, and for the other cells, the stars of the
// current rating are shown, if it has one.
void GridController::drawStars(FramePass& pass, const FrameCell& cell) const {
    Frame& frame = pass.frame;
    const MGGridItem& item = *cell.item;
    const GridRect& r = cell.r;
    std::optional<MGRatingRow> hoverRow;
    if (ratingHoverID_ == item.itemID && !item.isFolder && !item.isReadOnly)
        hoverRow = ratingRowFor(r, pass.bigCells ? pass.metrics.stripHeight : 0);
    if (hoverRow) {
        const MGRatingRow& row = *hoverRow;
        frame.roundRect(
            GridDrawRole::ratingRow,
            {row.originX - 6, row.centerY - row.radius - 5, row.width + 12, 2 * row.radius + 10},
            row.radius + 5, 0xBE000000);
        const GridPoint c0{row.originX + row.radius, row.centerY};
        // The clear mark is brighter when there is no rating, which shows it as the current
        // choice.
        const GridColor clearColor = item.rating > 0 ? 0xFF969696 : 0xFFDCDCDC;
        const double cr = 0.82 * row.radius;
        frame.circle(GridDrawRole::ratingRow, c0, cr, clearColor, std::max(0.2 * row.radius, 1.1));
        // 0.7071 is the sine of 45 degrees, so the slash ends on the circle itself.
        frame.line(GridDrawRole::ratingRow, {c0.x - cr * 0.7071, c0.y + cr * 0.7071},
                   {c0.x + cr * 0.7071, c0.y - cr * 0.7071}, clearColor,
                   std::max(0.2 * row.radius, 1.1));
        for (int k = 1; k <= 5; ++k) {
            // Slot 0 is the clear mark, so star k stands k pitches to its right.
            const GridPoint c{row.originX + row.radius + k * row.pitch, row.centerY};
            if (k <= item.rating)
                frame.polygon(GridDrawRole::star, starPoints(c, row.radius), starColor);
            else
                frame.polygon(GridDrawRole::ratingRow, starPoints(c, row.radius), 0xFF8C8C8C,
                              std::max(0.16 * row.radius, 1.0));
        }
    } else if (item.rating > 0) {
        // A rating over 5 is drawn as 5 stars. Three stars of radius 6 give a width of 3 * 12 + 2
        // * 2 = 40, with centres 14 left of the middle, on it and 14 right of it.
        const auto n = static_cast<double>(std::min<std::int64_t>(item.rating, 5));
        const double sr = pass.metrics.starRadius;
        const double W = n * 2 * sr + (n - 1) * 2;
        const double y =
            pass.bigCells ? r.bottom() - pass.metrics.stripHeight - 8 : r.bottom() - 10;
        const double cx = r.centre().x;
        frame.roundRect(GridDrawRole::starBackground,
                        {cx - W / 2 - 4, y - sr - 3, W + 8, 2 * sr + 6}, 3, stripColor);
        for (int k = 0; k < static_cast<int>(n); ++k)
            frame.polygon(GridDrawRole::star,
                          starPoints({cx - W / 2 + sr + k * (2 * sr + 2), y}, sr), starColor);
    }
}

void GridController::drawLabelAndFrames(FramePass& pass, const FrameCell& cell) const {
    Frame& frame = pass.frame;
    const MGGridItem& item = *cell.item;
    const GridRect& r = cell.r;
    const double w = cell.w;
    if (item.labelColor && !item.isFolder) {
        // The corner is 18% of the width, at least 14 and at most 40, but not over 35% of a small
        // cell. Widths of 30, 100 and 300 give 10.5, 18 and 40.
        const double s = std::min(std::min(0.35 * w, 40.0), std::max(0.18 * w, 14.0));
        if (s > 3) {
            frame.polygon(GridDrawRole::labelCorner,
                          {{r.right() - s, r.y}, {r.right(), r.y}, {r.right(), r.y + s}},
                          *item.labelColor);
            frame.line(GridDrawRole::labelCorner, {r.right() - s, r.y}, {r.right(), r.y + s},
                       edgeColor, 1.2);
        }
    }
    if (item.isOriginalMissing && !item.isFolder)
        frame.roundRect(GridDrawRole::missingFrame, r.insetBy(1.5), 4, missingFrameColor, 3);
    // The three frames use different insets, so a selected item whose original is missing still
    // shows both. The selection frame reaches outside the cell, the others lie within it.
    if (isSelected(item.itemID))
        frame.roundRect(GridDrawRole::selectionFrame, r.insetBy(-2.5), 6, accentColor, 4);
    // The drop target is kept as an index, while the selection goes by item ID.
    if (cell.index == xmpDropIndex_ && !item.isFolder)
        frame.roundRect(GridDrawRole::dropFrame, r.insetBy(3), 6, editColor, 3);
}

// Items that left, fading out where they were.
void GridController::drawExitingItems(FramePass& pass) {
    // Fades with 1 - eased, the reverse of arriving cells, and stops once hardly anything would
    // show.
    if (!pass.transitionFrame || 1 - pass.eased <= 0.004) return;
    Frame& frame = pass.frame;
    // These items have no index in the current list; without this, their ops would carry the
    // number of the last cell drawn.
    frame.setCell(-1);
    for (const MGGridItem& item : layoutAnimExiting_) {
        const auto it = layoutAnimOldRects_.find(item.itemID);
        // Without an old rectangle there is no place to fade out from.
        if (it == layoutAnimOldRects_.end()) continue;
        const GridRect r = it->second;
        if (r.bottom() < 0 || r.y > pass.viewH) continue;
        frame.layer(1 - pass.eased);
        const GridRect area = gridPictureArea(r);
        const auto picture = store_->imageFor(item, item.isFolder ? 256 : pass.desired, false);
        if (picture.image)
            frame.image(GridDrawRole::exiting, picture.image,
                        fitted(picture.image->width(), picture.image->height(), area));
        else if (item.isFolder && folderPlaceholder_)
            frame.image(GridDrawRole::exiting, folderPlaceholder_,
                        shrunkPlaceholderRect(*folderPlaceholder_, area));
        else if (item.isFolder)
            frame.polygon(GridDrawRole::exiting, folderGlyph(area), folderGlyphColor);
        else
            frame.roundRect(GridDrawRole::exiting, area, 4, tileColor);
        frame.endLayer();
    }
}

}  // namespace quillmarsh
