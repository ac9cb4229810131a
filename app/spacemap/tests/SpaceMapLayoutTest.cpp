/*
 * Pins the layout's geometry with exact coordinates: weights split a rectangle, folders in a scene
 * become frames or tiles, and points or focus paths are looked up in the result. Scenes are built
 * in memory with entry and rootOf, and relayout fills the frames and tiles that the lookups read.
 * Tiles refer to their scene entry by pointer, so a scene whose tiles are read stays in a local.
 * One layout object is reused across calls, each replacing the previous result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/spacemap/SpaceMapLayout.hpp"

namespace quillmarsh {
namespace {

using LayoutRect = SpaceMapRect;

// Rectangles are left, top, right, bottom. For {1, 1, 2} in 4 × 2 the areas are 2, 2 and 4: the
// first item alone makes a column 1 × 2, ratio 2; with the second the column is 2 wide and both
// are 2 × 1, still ratio 2, so it joins. The third gets the 2 × 2 left over. For {3, 1} the strip
// is 1.5 tall and the 0.5 left is too thin to use.
TEST(SpaceMapLayout, SquarifiedSplitGoldenTable) {
    struct Case {
        const char* what;
        std::vector<double> weights;
        LayoutRect rect;
        std::vector<LayoutRect> expected;
    } cases[] = {
        {"a wide rectangle takes a column", {1, 1}, {0, 0, 4, 2}, {{0, 0, 2, 2}, {2, 0, 4, 2}}},
        {"an equal worst ratio joins the row",
         {1, 1, 2},
         {0, 0, 4, 2},
         {{0, 0, 2, 1}, {0, 1, 2, 2}, {2, 0, 4, 2}}},
        {"a square takes a strip; a sliver of 0.5 stops",
         {3, 1},
         {0, 0, 2, 2},
         {{0, 0, 2, 1.5f}, {}}},
        {"a zero weight after the row gets nothing", {1, 0}, {0, 0, 2, 2}, {{0, 0, 2, 2}, {}}},
        {"a zero weight first joins the next", {0, 1}, {0, 0, 2, 2}, {{0, 0, 0, 2}, {0, 0, 2, 2}}},
        {"no weight", {0, 0}, {0, 0, 2, 2}, {{}, {}}},
        {"too thin", {1}, {0, 0, 0.5f, 9}, {{}}},
        {"offset", {1}, {1, 1, 3.5f, 2.5f}, {{1, 1, 3.5f, 2.5f}}},
    };
    for (const auto& c : cases) {
        const auto split = squarifiedSplit(c.weights, c.rect);
        // Items without room still get an empty rectangle, so results stay aligned with the
        // weights; the assertion also guards the indexing below.
        ASSERT_EQ(split.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i], c.expected[i])
                << c.what << " item " << i << ": " << split[i].left << "," << split[i].top << ","
                << split[i].right << "," << split[i].bottom;
        }
    }
}

// Containment is strict and goes by whole path components: a path is not inside itself, with or
// without a trailing slash on the outer one, and "/a/bc" shares only letters with "/a/b". An empty
// outer path contains nothing.
TEST(SpaceMapLayout, PathContainment) {
    struct Case {
        const char *inner, *outer;
        bool inside;
    } cases[] = {{"/a/b/c", "/a/b", true}, {"/a/b/c", "/", true},    {"/x", "/", true},
                 {"/a/bc", "/a/b", false}, {"/a/b", "/a/b", false},  {"/a", "", false},
                 {"/a/b", "/a/b/", false}, {"/a/b/c", "/a/b/", true}};
    for (const auto& c : cases)
        EXPECT_EQ(isInsidePath(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;
}

SpaceMapSceneEntry entry(std::string path, std::uint64_t bytes, bool isDir,
                         std::vector<SpaceMapSceneEntry> children = {}) {
    SpaceMapSceneEntry e;
    // The name must be cut out before the path is moved from on the next line.
    e.name = path.substr(path.find_last_of('/') + 1);
    e.path = std::move(path);
    e.bytes = bytes;
    e.isDir = isDir;
    e.family = isDir ? 6 : 5;
    e.children = std::move(children);
    return e;
}

// The root's own path stays empty; it contributes its children and gets no frame of its own.
SpaceMapSceneEntry rootOf(std::vector<SpaceMapSceneEntry> children) {
    SpaceMapSceneEntry root;
    root.children = std::move(children);
    return root;
}

TEST(SpaceMapLayout, FramesTilesAndDrops) {
    SpaceMapLayout layout;
    layout.relayout(rootOf({}), 100, 100, SpaceMapLayoutOptions::normal());
    EXPECT_TRUE(layout.frames.empty());
    EXPECT_TRUE(layout.tiles.empty());

    // Normal mode: the top folder is a frame, its subfolder a tile; the
    // root is inset by one point.
    const auto nested = rootOf({entry(
        "/r/a", 100, true,
        {entry("/r/a/b", 60, true, {entry("/r/a/b/x", 60, false)}), entry("/r/a/f", 40, false)})});
    // The area less the inset is 100 × 50. Inside the frame 98 points of width remain, and 60 % of
    // them is 58.8, so the first tile would end at 60.8; the edge lands on the whole point 61.
    layout.relayout(nested, 102, 52, SpaceMapLayoutOptions::normal());
    ASSERT_EQ(layout.frames.size(), 1u);
    EXPECT_EQ(layout.frames[0].rect, (LayoutRect{1, 1, 101, 51}));
    EXPECT_EQ(layout.frames[0].captionRect, (LayoutRect{1, 1, 101, 20}));
    ASSERT_EQ(layout.tiles.size(), 2u);
    EXPECT_EQ(layout.tiles[0].entry->path, "/r/a/b");
    // Inner area: left 2, top 20, right 100, bottom 50; 60 % of it.
    EXPECT_EQ(layout.tiles[0].rect, (LayoutRect{2, 20, 61, 50}));
    // Overview opens the subfolder too.
    layout.relayout(nested, 102, 52, SpaceMapLayoutOptions::overview("/r/a"));
    EXPECT_EQ(layout.frames.size(), 2u);

    // Overview keeps a 39-point folder a tile; normal mode frames it.
    const auto narrow = rootOf({entry("/r/n", 10, true, {entry("/r/n/x", 10, false)})});
    // A width of 41 less one point on both sides leaves the folder 39.
    layout.relayout(narrow, 41, 100, SpaceMapLayoutOptions::overview(""));
    EXPECT_EQ(layout.frames.size(), 0u);
    EXPECT_EQ(layout.tiles.size(), 1u);
    layout.relayout(narrow, 41, 100, SpaceMapLayoutOptions::normal());
    EXPECT_EQ(layout.frames.size(), 1u);

    // A frame 20 points tall: caption 19, no room inside.
    layout.relayout(narrow, 100, 22, SpaceMapLayoutOptions::normal());
    ASSERT_EQ(layout.frames.size(), 1u);
    EXPECT_EQ(layout.frames[0].captionRect.height(), 19);
    EXPECT_TRUE(layout.tiles.empty());

    // A sliver is dropped, unless it is a folder on the focus path; an empty
    // file still has weight 1.
    const auto slivers = rootOf({entry("/r/big", 10'000'000, false), entry("/r/tiny", 1, true),
                                 entry("/r/empty", 0, false)});
    layout.relayout(slivers, 100, 100, SpaceMapLayoutOptions::normal());
    EXPECT_EQ(layout.tiles.size(), 1u);
    // The focus need not exist in the scene: its ancestor "/r/tiny" is kept and grown to at least
    // one point a side. The empty file, with the same weight but off the focus path, is still
    // dropped.
    layout.relayout(slivers, 100, 100, SpaceMapLayoutOptions::overview("/r/tiny/deeper"));
    ASSERT_EQ(layout.tiles.size(), 2u);
    EXPECT_EQ(layout.tiles[1].entry->path, "/r/tiny");
    EXPECT_GE(layout.tiles[1].rect.width(), 1);
    EXPECT_GE(layout.tiles[1].rect.height(), 1);
    EXPECT_EQ(layout.findFocusRect("/r/tiny/deeper"), layout.tiles[1].rect);
}

TEST(SpaceMapLayout, HitTestsAtEdgesAndFocusSearch) {
    const auto scene =
        rootOf({entry("/r/a", 50, true, {entry("/r/a/x", 50, false)}), entry("/r/f", 50, false)});
    SpaceMapLayout layout;
    layout.relayout(scene, 102, 52, SpaceMapLayoutOptions::normal());
    // The folder's frame on the left half, the file's tile on the right.
    ASSERT_EQ(layout.frames.size(), 1u);
    const auto frame = layout.frames[0].rect;
    EXPECT_EQ(frame, (LayoutRect{1, 1, 51, 51}));
    // Rectangles include their left and top edges and exclude right and bottom ones, so x = 51
    // belongs to the file's tile and not to the frame ending there, and y = 51 hits nothing. The
    // caption ends at y = 20, between the probes at 19.5 and 20.5.
    struct Case {
        double x, y;
        const char* tile;  // nullptr: none
        bool frame, caption;
    } cases[] = {
        {1, 1, nullptr, true, true},         {50.99, 19.5, nullptr, true, true},
        {50.99, 20.5, nullptr, true, false}, {51, 1, "/r/f", false, false},
        {1, 51, nullptr, false, false},      {0.99, 10, nullptr, false, false},
        {10, 30, "/r/a/x", true, false},     {100.99, 50.99, "/r/f", false, false},
        {101, 10, nullptr, false, false},
    };
    for (const auto& c : cases) {
        const auto* tile = layout.tileAt(c.x, c.y);
        EXPECT_EQ(tile ? tile->entry->path : "(none)", c.tile ? c.tile : "(none)")
            << c.x << "," << c.y;
        EXPECT_EQ(layout.frameAt(c.x, c.y) != nullptr, c.frame) << c.x << "," << c.y;
        EXPECT_EQ(layout.frameCaptionAt(c.x, c.y) != nullptr, c.caption) << c.x << "," << c.y;
    }
    EXPECT_EQ(layout.findFocusRect("/r/a"), frame);
    EXPECT_EQ(layout.findFocusRect("/r/a/x"), layout.tileAt(10, 30)->rect);
    // A path that was not laid out falls back to its closest ancestor that was; with no such
    // ancestor there is no value.
    EXPECT_EQ(layout.findFocusRect("/r/a/zz/y"), frame);
    EXPECT_FALSE(layout.findFocusRect(""));
    EXPECT_FALSE(layout.findFocusRect("/elsewhere"));
}

// Sizes, names and deeper children may change without changing the signature. A top-level folder
// flag, the order of the entries and their number do change it.
TEST(SpaceMapLayout, SignatureFollowsTopLevelPathsAndFolderFlagsOnly) {
    const std::vector<SpaceMapSceneEntry> base{entry("/r/a", 1, true), entry("/r/b", 2, false)};
    auto resized = base;
    resized[0].bytes = 99;
    resized[1].name = "other";
    resized[0].children.push_back(entry("/r/a/x", 1, false));
    EXPECT_EQ(spaceMapSceneSignature(base), spaceMapSceneSignature(resized));
    auto flag = base;
    flag[1].isDir = true;
    EXPECT_NE(spaceMapSceneSignature(base), spaceMapSceneSignature(flag));
    const std::vector<SpaceMapSceneEntry> swapped{base[1], base[0]};
    EXPECT_NE(spaceMapSceneSignature(base), spaceMapSceneSignature(swapped));
    EXPECT_NE(spaceMapSceneSignature({}), spaceMapSceneSignature(std::span(base).first(1)));
}

}  // namespace
}  // namespace quillmarsh
