/*
 * Turns a finished layout and a paint state into lists of draw commands; nothing is drawn here.
 * The scene pass emits the background, the frames from outer to inner, then the tiles, so later
 * commands cover earlier ones. The overlay pass makes a separate list with the hover outline, the
 * mark of the current item and the tip. Both set up a Painter and resolve the selection before
 * asking for an item's level, because levels compare whole paths with what the scene shows.
 */
#include "app/spacemap/SpaceMapPainter.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

constexpr std::string_view kEllipsis = "…";

// Expects 0 to 255, as a larger value would spill into the next channel. grey(36) is 0xFF242424.
std::uint32_t grey(int g) {
    const auto c = static_cast<std::uint32_t>(g);
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

int channel(std::uint32_t color, int shift) {
    return static_cast<int>((color >> shift) & 0xFF);
}

// Applies f to red, green and blue and makes the result opaque. f must stay within 0 to 255, since
// its result is cut to an integer and shifted without a clamp.
std::uint32_t mapChannels(std::uint32_t color, auto&& f) {
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0})
        out |= static_cast<std::uint32_t>(
                   static_cast<int>(f(static_cast<float>(channel(color, shift)))))
               << shift;
    return out;
}

// f = 0 gives a and f = 1 gives b; the alpha of both is ignored. Channels 36 and 91 at 0.42 give
// 20.88 + 38.22 = 59.1, stored as 59.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, float f) {
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const float v = static_cast<float>(channel(a, shift)) * (1 - f) +
                        static_cast<float>(channel(b, shift)) * f;
        out |= static_cast<std::uint32_t>(static_cast<int>(v)) << shift;
    }
    return out;
}

// Strength of the accent colour for a selection level: 3 selected, 2 current, 1 a folder around
// the current item, otherwise none.
float tint(int level) {
    switch (level) {
        case 3:
            return 0.90f;
        case 2:
            return 0.75f;
        case 1:
            return 0.30f;
        default:
            return 0;
    }
}

// Takes up to 1.5 points off each side but leaves at least one point of any cell that had it:
// width 10 becomes 7, width 2 becomes 1.
SpaceMapRect inset(const SpaceMapRect& r) {
    const float kx = std::min(std::max((r.width() - 1) / 2, 0.0f), 1.5f);
    const float ky = std::min(std::max((r.height() - 1) / 2, 0.0f), 1.5f);
    return {r.left + kx, r.top + ky, r.right - kx, r.bottom - ky};
}

// Lives for one paint call. The layout and metrics are held by reference, while the state is a
// copy because resolving the selection rewrites its path.
struct Painter {
    const SpaceMapLayout& layout;
    SpaceMapPaintState state;
    const SpaceMapFontMetrics& metrics;
    std::set<std::string> selectedSet;
    SpaceMapDrawList out;

    // Finds the shown item with the longest path that equals p or contains it. With a frame "/p"
    // and a tile "/p/a", the path "/p/a/x.jpg" resolves to "/p/a". A path that nothing shown
    // covers comes back as it is.
    std::string resolve(const std::string& p) const {
        if (p.empty()) return p;
        const std::string* best = nullptr;
        auto consider = [&](const SpaceMapSceneEntry& e) {
            if (e.path == p || (e.isDir && isInsidePath(p, e.path)))
                if (!best || e.path.size() > best->size()) best = &e.path;
        };
        for (const auto& f : layout.frames) consider(*f.entry);
        for (const auto& t : layout.tiles) consider(*t.entry);
        return best ? *best : p;
    }

    // A selection deep inside an item the scene shows whole marks that item.
    void resolveSelection() {
        state.selectedPath = resolve(state.selectedPath);
        // The set merges selections that end up at the same item, such as two files in one folder
        // tile.
        for (const auto& q : state.extraSelected)
            if (auto r = resolve(q); !r.empty()) selectedSet.insert(std::move(r));
    }

    int level(const SpaceMapSceneEntry& e) const {
        return spaceMapSelectionLevel(e, state.selectedPath, selectedSet, state.currentPath);
    }

    void label(SpaceMapFont font, std::string_view text, std::uint32_t color, float x, float y,
               float maxWidth) {
        if (maxWidth <= 2 || text.empty()) return;
        out.push_back(
            SpaceMapDraw::Text{font, ellipsize(metrics, font, text, maxWidth), color, x, y});
    }

    void frame(const SpaceMapFrame& frame) {
        const int lv = level(*frame.entry);
        const float f = tint(lv);
        const auto i = inset(frame.rect);
        if (i.width() <= 0 || i.height() <= 0) return;
        const float radius = std::min(std::min(i.width(), i.height()) * 0.25f, 6.0f);
        // Deeper frames are lighter, up to depth 3: depth 0 gives grey 36, depth 3 gives 0.934 *
        // 36 + 0.066 * 255 = 50.4, so 50.
        const float l = static_cast<float>(std::min(frame.depth, 3)) * 0.022f;
        const int g = static_cast<int>((1 - l) * 36 + l * 255);
        // The body takes 0.39 of the tint the caption gets, so a marked folder stands out mainly
        // by its caption.
        out.push_back(SpaceMapDraw::FillRoundRect{
            i, radius, f > 0 ? mix(grey(g), state.accentColor, 0.39f * f) : grey(g)});
        const std::uint32_t stroke =
            lv == 3 ? state.accentColor
                    : (lv > 0 ? mix(grey(58), state.accentColor, f) : 0xFF3A3A3Au);
        out.push_back(SpaceMapDraw::StrokeRoundRect{i, radius, 1, stroke});
        // The strip is measured from the inset frame, not from the layout's caption rectangle, and
        // ends early when the frame is lower than a caption.
        const SpaceMapRect c{i.left, i.top, i.right,
                             std::min(i.bottom, i.top + kSpaceMapCaptionHeight)};
        // The clip fits the square strip to the rounded corners. It needs the Restore below, or
        // all later commands would be clipped too.
        out.push_back(SpaceMapDraw::ClipRoundRect{i, radius});
        if (f > 0)
            out.push_back(SpaceMapDraw::FillRect{
                c, lv == 3 ? state.accentColor : mix(grey(g), state.accentColor, f)});
        out.push_back(
            SpaceMapDraw::FillRect{{c.left, c.bottom - 1, c.right, c.bottom}, 0xFF3A3A3A});
        out.push_back(SpaceMapDraw::Restore{});
        const std::string text =
            frame.entry->name + " · " +
            (frame.entry->pending ? std::string(kEllipsis) : frame.entry->sizeText);
        // Levels 2 and 3 give white text, level 1 with its tint of 0.30 a light grey, and unmarked
        // frames a darker grey.
        const std::uint32_t color = f >= 0.4f ? 0xFFFFFFFF : (f > 0 ? 0xFFC9C9C9 : 0xFF9E9E9E);
        label(SpaceMapFont::caption, text, color, c.left + 6, c.top + 13, c.width() - 12);
    }

    void tile(const SpaceMapTile& tile) {
        const auto& e = *tile.entry;
        const int lv = level(e);
        const float f = tint(lv);
        const auto i = inset(tile.rect);
        if (i.width() <= 0 || i.height() <= 0) return;
        const float radius = std::min(std::min(i.width(), i.height()) * 0.25f, 4.0f);
        // The thumbnail's side is 0.4 of the shorter side in whole points, so the minimum of 24
        // needs about 60 points.
        const float side = std::floor(std::min(i.width(), i.height()) * 0.4f);
        // The callback comes last, after the test that it is set, so it runs just for tiles whose
        // kind and size allow a thumbnail.
        const bool thumb = !e.isDir && e.family >= 0 && e.family <= 2 && side >= 24 &&
                           state.hasThumbnail && state.hasThumbnail(e);
        const std::uint32_t base = spaceMapFamilyColor(e);
        // A marked tile takes the accent colour in place of its family colour, not on top of it.
        const std::uint32_t c =
            lv > 0 ? mix(grey(36), state.accentColor, f) : mix(grey(36), base, 0.42f);
        // The first colour moves 7% towards white (0.07 * 255 = 17.85), so 255 stays about 255 and
        // the channel range holds; the second is 12% darker.
        out.push_back(SpaceMapDraw::GradientRoundRect{
            i, radius, mapChannels(c, [](float v) { return 0.93f * v + 17.85f; }),
            mapChannels(c, [](float v) { return 0.88f * v; })});
        if (thumb) {
            // The margin grows with the picture but is at least 3: a side of 40 gives 6.4, rounded
            // to 6.
            const float m = std::max(std::round(side * 0.16f), 3.0f);
            const SpaceMapRect box{i.right - m - side, i.bottom - m - side, i.right - m,
                                   i.bottom - m};
            out.push_back(SpaceMapDraw::Thumbnail{&e, box, std::min(side * 0.25f, 3.0f)});
        }
        // Smaller tiles get no text. The dark strip lies over the gradient, and over any part of a
        // thumbnail that reaches it, so that both lines stay readable.
        if (i.width() >= 54 && i.height() >= 26) {
            out.push_back(SpaceMapDraw::ClipRoundRect{i, radius});
            out.push_back(SpaceMapDraw::FillRect{
                {i.left, i.top, i.right, i.top + std::min(i.height(), 27.0f)}, 0x73000000});
            out.push_back(SpaceMapDraw::Restore{});
            label(SpaceMapFont::name, e.name, 0xFFFFFFFF, i.left + 4, i.top + 14, i.width() - 8);
            label(SpaceMapFont::size, e.pending ? std::string(kEllipsis) : e.sizeText, 0xBFFFFFFF,
                  i.left + 4, i.top + 25, i.width() - 8);
        }
    }
};

}  // namespace

// Shortens from the end one character at a time and measures each candidate with its ellipsis. If
// nothing fits, the ellipsis alone is returned even when it is wider than maxWidth; a width of
// zero or less gives an empty string.
std::string ellipsize(const std::function<float(std::string_view)>& width, std::string_view text,
                      float maxWidth) {
    if (maxWidth <= 0) return {};
    if (width(text) <= maxWidth) return std::string(text);
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split: for
        // "é", bytes C3 A9, the cut goes before C3.
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        std::string candidate = std::string(text.substr(0, end)) + std::string(kEllipsis);
        if (width(candidate) <= maxWidth) return candidate;
    }
    return std::string(kEllipsis);
}

std::string ellipsize(const SpaceMapFontMetrics& metrics, SpaceMapFont font, std::string_view text,
                      float maxWidth) {
    return ellipsize([&](std::string_view t) { return metrics.width(font, t); }, text, maxWidth);
}

// Repeats the kind and size conditions of Painter::tile without asking whether a thumbnail exists.
// Change both together, or the two will disagree about which tiles take one.
bool spaceMapTileTakesThumbnail(const SpaceMapTile& tile) {
    const auto& e = *tile.entry;
    const auto i = inset(tile.rect);
    return !e.isDir && e.family >= 0 && e.family <= 2 &&
           std::floor(std::min(i.width(), i.height()) * 0.4f) >= 24;
}

std::uint32_t spaceMapFamilyColor(const SpaceMapSceneEntry& entry) {
    if (entry.isDir) return 0xFF737373;
    switch (entry.family) {
        case 0:
            return 0xFF5B7FB8;
        case 1:
            return 0xFF7F6BB3;
        case 2:
            return 0xFF4F9C86;
        case 3:
            return 0xFFB8635B;
        case 4:
            return 0xFF6F6F75;
        case 6:
            return 0xFF737373;
        // Covers 5 and any number not listed above.
        default:
            return 0xFF8C7F5C;
    }
}

// The strongest mark wins: an item that is both selected and current gets 3. Level 1 is for
// folders that contain the current path at any depth.
int spaceMapSelectionLevel(const SpaceMapSceneEntry& entry, const std::string& selectedPath,
                           const std::set<std::string>& selectedSet,
                           const std::string& currentPath) {
    if ((!selectedPath.empty() && selectedPath == entry.path) || selectedSet.contains(entry.path))
        return 3;
    if (currentPath.empty()) return 0;
    if (currentPath == entry.path) return 2;
    if (entry.isDir && isInsidePath(currentPath, entry.path)) return 1;
    return 0;
}

SpaceMapDrawList paintSpaceMapScene(const SpaceMapLayout& layout, const SpaceMapPaintState& state,
                                    const SpaceMapFontMetrics& metrics) {
    Painter p{layout, state, metrics, {}, {}};
    // Must come before any frame or tile is painted, as their levels read the resolved paths.
    p.resolveSelection();
    if (state.fillBackground)
        p.out.push_back(SpaceMapDraw::FillRect{state.bounds, kSpaceMapBackground});
    for (const auto& f : layout.frames) p.frame(f);
    // With nothing laid out, the list holds at most the background and the message, centred by its
    // measured width.
    if (layout.frames.empty() && layout.tiles.empty()) {
        if (!state.emptyText.empty()) {
            const auto& b = state.bounds;
            const float w = metrics.width(SpaceMapFont::name, state.emptyText);
            p.label(SpaceMapFont::name, state.emptyText, 0xFF9E9E9E, (b.left + b.right) / 2 - w / 2,
                    (b.top + b.bottom) / 2, b.width());
        }
        // The move is written out because out is a member of a local, which a plain return would
        // copy.
        return std::move(p.out);
    }
    for (const auto& t : layout.tiles) p.tile(t);
    return std::move(p.out);
}

SpaceMapDrawList paintSpaceMapOverlay(const SpaceMapLayout& layout, const SpaceMapPaintState& state,
                                      const SpaceMapFontMetrics& metrics) {
    Painter p{layout, state, metrics, {}, {}};
    p.resolveSelection();
    if (state.hovered) {
        for (const auto& t : layout.tiles) {
            // Compared by address, so the hovered entry must belong to the same scene tree as the
            // layout. A selected tile gets no hover outline, and frames are not looked at.
            if (t.entry != state.hovered || p.level(*t.entry) == 3) continue;
            const auto i = inset(t.rect);
            if (i.width() > 0 && i.height() > 0)
                p.out.push_back(SpaceMapDraw::StrokeRoundRect{
                    i, std::min(std::min(i.width(), i.height()) * 0.25f, 4.0f), 1, 0x66FFFFFF});
        }
    }
    if (!state.currentPath.empty()) {
        std::optional<SpaceMapRect> r;
        // The first exact match counts, frames before tiles. A current item hidden inside a folder
        // tile gets no outline here; its folder shows level 1 in the scene pass.
        for (const auto& f : layout.frames)
            if (!r && f.entry->path == state.currentPath) r = f.rect;
        for (const auto& t : layout.tiles)
            if (!r && t.entry->path == state.currentPath) r = t.rect;
        if (r) {
            const float w = r->width(), h = r->height();
            p.out.push_back(SpaceMapDraw::StrokeRoundRect{
                {r->left + 1, r->top + 1, r->right - 1, r->bottom - 1},
                std::min(std::min(w, h) * 0.25f, 6.0f),
                2,
                state.accentColor});
            // In a cell this small the outline is hard to see, so a 12 × 12 badge is centred on
            // it, which may reach over the neighbours.
            if (w < 14 || h < 14) {
                const double cx = (static_cast<double>(r->left) + r->right) / 2,
                             cy = (static_cast<double>(r->top) + r->bottom) / 2;
                const SpaceMapRect badge{static_cast<float>(cx - 6), static_cast<float>(cy - 6),
                                         static_cast<float>(cx + 6), static_cast<float>(cy + 6)};
                p.out.push_back(SpaceMapDraw::FillRoundRect{badge, 3, state.accentColor});
                p.out.push_back(SpaceMapDraw::StrokeRoundRect{badge, 3, 1, 0xE6FFFFFF});
            }
        }
    }
    if (!state.hoverText.empty()) {
        const float tw = metrics.width(SpaceMapFont::tip, state.hoverText);
        const float a = metrics.ascent(SpaceMapFont::tip), d = metrics.descent(SpaceMapFont::tip);
        // The ascent is taken as negative, upwards from the baseline: -10 and a descent of 3 give
        // a box 13 + 8 = 21 high, with the baseline 14 below its top.
        const float bw = std::ceil(tw) + 12, bh = std::ceil(d - a) + 8;
        float left = state.hoverX + 12, top = state.hoverY + 16;
        // The tip moves to the other side of the pointer when it would pass the edge. With the
        // right bound at 200, the pointer at 150 and a width of 60, 162 + 60 exceeds 196, so left
        // becomes 78.
        if (left + bw > state.bounds.right - 4) left = state.hoverX - bw - 12;
        if (top + bh > state.bounds.bottom - 4) top = state.hoverY - bh - 10;
        // Done last, so a tip too large for either side keeps its top left corner in view and runs
        // over at the right or bottom.
        left = std::max(left, 4.0f);
        top = std::max(top, 4.0f);
        const SpaceMapRect box{left, top, left + bw, top + bh};
        p.out.push_back(SpaceMapDraw::FillRoundRect{box, 4, 0xEB0F0F0F});
        p.out.push_back(SpaceMapDraw::StrokeRoundRect{box, 4, 1, 0x2EFFFFFF});
        // bw - 12 is the text width rounded up, so the tip is not shortened.
        p.label(SpaceMapFont::tip, state.hoverText, 0xFFFFFFFF, left + 6, top + 4 - a, bw - 12);
    }
    return std::move(p.out);
}

}  // namespace quillmarsh
