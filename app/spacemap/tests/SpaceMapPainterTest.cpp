/*
 * Checks the list of drawing operations the painter returns, without a canvas. Tests place tiles
 * in a layout by hand, paint with fixed font metrics so that text widths are exact, and pick out
 * operations of one kind with opsOf. Colours, body sizes and tooltip positions are then compared
 * as numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/spacemap/SpaceMapPainter.hpp"

namespace quillmarsh {
namespace {

// Six points a character (code point), ascent -9, descent 3.
struct FixedMetrics : SpaceMapFontMetrics {
    float width(SpaceMapFont, std::string_view text) const override {
        float n = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "é"
        // count once, 6 points.
        for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
        return n * 6;
    }
    float ascent(SpaceMapFont) const override { return -9; }
    float descent(SpaceMapFont) const override { return 3; }
};

SpaceMapSceneEntry file(std::string path, int family) {
    SpaceMapSceneEntry e;
    e.path = path;
    e.name = path.substr(path.find_last_of('/') + 1);
    e.bytes = 1;
    e.family = family;
    e.sizeText = "1 byte";
    return e;
}

template <class Op>
std::vector<Op> opsOf(const SpaceMapDrawList& list) {
    std::vector<Op> out;
    for (const auto& op : list)
        if (const auto* o = std::get_if<Op>(&op)) out.push_back(*o);
    return out;
}

// The tile holds a pointer to the entry, which must stay alive during the call. Thumbnails are
// reported as available for any entry, so a missing one comes from the painter's own rules.
SpaceMapDrawList paintOneTile(const SpaceMapSceneEntry& e, SpaceMapRect rect,
                              SpaceMapPaintState state = {}) {
    SpaceMapLayout layout;
    layout.tiles.push_back({rect, &e});
    state.hasThumbnail = [](const SpaceMapSceneEntry&) { return true; };
    return paintSpaceMapScene(layout, state, FixedMetrics{});
}

TEST(SpaceMapPainter, TileBodiesGradientsAndThumbnails) {
    const auto raw = file("/r/a.CR2", 0);
    const auto gradient =
        opsOf<SpaceMapDraw::GradientRoundRect>(paintOneTile(raw, {0, 0, 100, 100}));
    ASSERT_EQ(gradient.size(), 1u);
    // Compared channel by channel: the gradient darkens from start to end, and even its start is
    // darker than the family colour.
    for (int shift : {16, 8, 0}) {
        const auto from = (gradient[0].from >> shift) & 0xFF, to = (gradient[0].to >> shift) & 0xFF;
        const auto family = (0xFF5B7FB8u >> shift) & 0xFF;
        EXPECT_GT(from, to);
        EXPECT_LT(from, family);
    }
    // The body is 3 points smaller than the tile but at least 1, so 4 and 1 both give 1. A
    // thumbnail needs a body of 60: a tile of 62 gives 59 and misses it.
    struct Case {
        float side;
        float body;
        bool thumbnail;
    } cases[] = {{1, 1, false}, {4, 1, false}, {10, 7, false}, {62, 59, false}, {63, 60, true}};
    for (const auto& c : cases) {
        const auto list = paintOneTile(raw, {0, 0, c.side, c.side});
        const auto body = opsOf<SpaceMapDraw::GradientRoundRect>(list);
        ASSERT_EQ(body.size(), 1u) << c.side;
        EXPECT_FLOAT_EQ(body[0].rect.width(), c.body) << c.side;
        EXPECT_EQ(opsOf<SpaceMapDraw::Thumbnail>(list).size(), c.thumbnail ? 1u : 0u) << c.side;
    }
    EXPECT_TRUE(opsOf<SpaceMapDraw::Thumbnail>(paintOneTile(file("/r/v.mov", 3), {0, 0, 300, 300}))
                    .empty());
}

TEST(SpaceMapPainter, SelectionInsideATileMarksTheTile) {
    auto folder = file("/r/f", 6);
    folder.isDir = true;
    SpaceMapPaintState state;
    state.selectedPath = "/r/f/deep/x.jpg";
    const auto list = paintOneTile(folder, {0, 0, 100, 100}, state);
    const auto body = opsOf<SpaceMapDraw::GradientRoundRect>(list);
    // Level 3: the accent mixed in at 0.9.
    const std::uint32_t accent = 0xFFC66633;
    // Red is 198 × 0.9 + 36 × 0.1 = 181.8, cut to 181; then 0.93 × 181 + 17.85 = 186.18, cut to
    // 186. Both cuts matter for an exact match.
    const auto red = static_cast<int>(((accent >> 16) & 0xFF) * 0.9f + 36 * 0.1f);
    EXPECT_EQ(static_cast<int>((body[0].from >> 16) & 0xFF),
              static_cast<int>(0.93f * red + 17.85f));
}

TEST(SpaceMapPainter, TooltipFlipsAtEdgesAndEllipsisKeepsCharacters) {
    const auto e = file("/r/a.jpg", 2);
    SpaceMapLayout layout;
    layout.tiles.push_back({{0, 0, 200, 100}, &e});
    SpaceMapPaintState state;
    state.bounds = {0, 0, 200, 100};
    state.hoverText = "0123456789";  // 60 points: box 72 × 20
    // The box sits 12 right of and 16 below the pointer. At x = 190 it would end at 274, past 200,
    // so it flips to 190 - 12 - 72 = 106. At y = 95 it would end at 131, past 100, so it goes 10
    // above: 95 - 10 - 20 = 65.
    struct Case {
        float x, y, left, top;
    } cases[] = {{10, 10, 22, 26}, {190, 10, 106, 26}, {10, 95, 22, 65}, {2, 2, 14, 18}};
    for (const auto& c : cases) {
        state.hoverX = c.x;
        state.hoverY = c.y;
        const auto boxes =
            opsOf<SpaceMapDraw::FillRoundRect>(paintSpaceMapOverlay(layout, state, FixedMetrics{}));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rect.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(boxes[0].rect.top, c.top) << c.x << "," << c.y;
    }
    FixedMetrics m;
    // A text exactly as wide as the limit is kept. In 24 points three characters and the ellipsis
    // fit, in 7 the ellipsis alone, in 0 nothing.
    EXPECT_EQ(ellipsize(m, SpaceMapFont::name, "abc", 18), "abc");
    EXPECT_EQ(ellipsize(m, SpaceMapFont::name, "ab\xc3\xa9\xc3\xa9x", 24), "ab\xc3\xa9…");
    EXPECT_EQ(ellipsize(m, SpaceMapFont::name, "\xe6\x97\xa5\xe6\x9c\xac", 7), "…");
    EXPECT_EQ(ellipsize(m, SpaceMapFont::name, "abc", 0), "");
}

}  // namespace
}  // namespace quillmarsh
