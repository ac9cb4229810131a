/*
 * Checks the treemap scene's state without drawing it: transitions between folders, layout, hover
 * and the context menu. sceneOf() supplies a small fixed tree, and show() hands one folder's
 * entries to the scene and then lays them out, since the laid-out tiles are what the next
 * transition starts from. Transitions run on the test clock and so advance when a test moves it.
 * The callbacks for changes and pruning merely count, and tests compare the counts before and
 * after a step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapScene.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Kind = SpaceMapTransitionKind;

SpaceMapSceneEntry sceneFile(std::string path, std::uint64_t bytes) {
    return testing::scenePhoto(std::move(path), bytes);
}

// A folder's bytes are the sum of its direct children, whose own figures already include what lies
// below them: photos of 600 and 300 give 900. The sum is taken before the children are moved into
// the entry.
SpaceMapSceneEntry sceneFolder(std::string path, std::vector<SpaceMapSceneEntry> children) {
    SpaceMapSceneEntry e = sceneFile(std::move(path), 0);
    e.isDir = true;
    e.family = 6;
    for (const auto& c : children) e.bytes += c.bytes;
    e.children = std::move(children);
    return e;
}

// /r holds a (two photos), b (one) and a photo; each folder's scene is its children.
SpaceMapSceneEntry sceneOf(const std::string& path, std::uint64_t scale = 1) {
    // The scale multiplies x.jpg alone, so it shifts the proportions instead of growing
    // everything. At 1 the folder a has 900 of the root's 1500 bytes; at 5 it has 3300 of 3900.
    if (path == "/r/a") return sceneFolder("", {sceneFile("/r/a/x.jpg", 600 * scale), sceneFile("/r/a/y.jpg", 300)});
    if (path == "/r/b") return sceneFolder("", {sceneFile("/r/b/z.jpg", 400)});
    if (path == "/r/empty") return sceneFolder("", {});
    // Other paths get the root's entries, the empty path included, so a switch from /r to ""
    // changes the path and not the content.
    auto root = sceneFolder("", {sceneOf("/r/a", scale), sceneOf("/r/b", scale), sceneFile("/r/f.jpg", 200)});
    // A scene's own entry has no path. As children of the root the two folders need one, because
    // findFocusRect() looks them up by it.
    root.children[0].path = "/r/a";
    root.children[0].name = "a";
    root.children[1].path = "/r/b";
    root.children[1].name = "b";
    return root;
}

// The scene is declared last because its callbacks use the flag and counters above, which must
// outlive it. Motion is asked for through a callback, so a test can switch the flag at any time.
struct SpaceMapSceneTest : ::testing::Test {
    platform::testing::TestTimeScope time;
    bool reduceMotion = false;
    int changes = 0, prunes = 0;
    SpaceMapScene scene{{.reduceMotion = [this] { return reduceMotion; },
                         .changed = [this] { ++changes; },
                         .prune = [this] { ++prunes; }}};

    void show(const std::string& path, std::int64_t variant = 0, std::uint64_t scale = 1) {
        scene.setEntries(sceneOf(path, scale), path, variant);
        scene.layout();  // as a render does
    }
};

TEST_F(SpaceMapSceneTest, ChoosesTheTransitionByWhereTheNewFolderLies) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool overview, reduce;
        float width;
        Kind kind;
    };
    // The rows for overview, reduced motion and the narrow view repeat the first row's move from
    // /r to /r/a. What turns its zoom into something else can therefore be just the one value that
    // differs.
    const Case cases[] = {
        {"into a shown subfolder", "/r", "/r/a", false, false, 400, Kind::zoomIn},
        {"out to the parent", "/r/a", "/r", false, false, 400, Kind::zoomOut},
        {"to a sibling", "/r/a", "/r/b", false, false, 400, Kind::crossFade},
        {"overview", "/r", "/r/a", true, false, 400, Kind::crossFade},
        {"reduce motion", "/r", "/r/a", false, true, 400, Kind::crossFade},
        {"a view of 8 pt", "/r", "/r/a", false, false, 8, Kind::none},
        {"from an empty scene", "/r/empty", "/r", false, false, 400, Kind::none},
        {"to the empty folder path", "/r", "", false, false, 400, Kind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene of its own for each row, since the first entries a scene receives are shown
        // without a transition. The change and prune callbacks are left empty, which the scene has
        // to accept.
        SpaceMapScene s({.reduceMotion = [&] { return c.reduce; }, .changed = {}, .prune = {}});
        s.setSize(c.width, 300);
        s.setOverview(c.overview);
        EXPECT_EQ(s.transitionCount(), 0u);
        s.setEntries(sceneOf(c.from), c.from);
        s.layout();
        EXPECT_FALSE(s.transitioning()) << "the first scene shows at once";
        // No layout() follows this call: the kind of transition and the kept old layout must be
        // settled by setEntries() itself.
        s.setEntries(sceneOf(c.to), c.to);
        EXPECT_EQ(s.transition().kind, c.kind);
        // The old layout is kept for as long as a transition has to draw it. Without a transition
        // there must be none.
        EXPECT_EQ(s.previousLayout() != nullptr, c.kind != Kind::none);
    }
}

TEST_F(SpaceMapSceneTest, ZoomInGrowsTheEnteredFolderToTheViewAndEndsOnTheClock) {
    scene.setSize(400, 300);
    show("/r");
    // Copied, because the next show() replaces the layout this rectangle belongs to.
    const auto focus = *scene.layout().findFocusRect("/r/a");
    show("/r/a");
    ASSERT_EQ(scene.transition().kind, Kind::zoomIn);
    EXPECT_EQ(scene.transition().duration, kSpaceMapZoomSeconds);
    const SpaceMapRect view{0, 0, 400, 300};
    EXPECT_EQ(scene.transition().zoomOld, SpaceMapZoom::onto(focus, view));
    // The new scene is mapped the opposite way, from the whole view into the entered folder's
    // rectangle, so that both scenes cover the same area as the zoom starts.
    EXPECT_EQ(scene.transition().zoomNew, SpaceMapZoom::onto(view, focus));
    // The old scene's focus rectangle fills the view at full zoom.
    const auto z = scene.transition().zoomOld;
    // A coordinate maps to scale times x plus offset. A focus from 100 to 300 would need a scale
    // of 2 and an offset of -200 to reach 0 and 400.
    EXPECT_NEAR(z.sx * focus.left + z.tx, 0, 1e-3);
    EXPECT_NEAR(z.sx * focus.right + z.tx, 400, 1e-3);
    EXPECT_NEAR(z.sy * focus.bottom + z.ty, 300, 1e-3);
    // at() runs from no zoom at 0 to the full zoom at 1.
    EXPECT_EQ(z.at(0), SpaceMapZoom{});
    EXPECT_EQ(z.at(1), z);

    const int before = prunes;
    time.advanceAndRun(0.1);
    const double p = 0.1 / kSpaceMapZoomSeconds;
    // Cubic ease-out: half of the time would already give 1 - 0.5³ = 0.875 of the way. The
    // tolerance leaves room for a timer that moves in steps.
    EXPECT_NEAR(scene.transition().eased, 1 - std::pow(1 - p, 3), 0.05);
    EXPECT_GT(scene.transition().eased, p) << "ease-out runs ahead";
    EXPECT_EQ(prunes, before) << "thumbnails pruned when the transition ends";
    // That makes 0.3 s in all, by which the zoom has to be over and the old layout released.
    time.advanceAndRun(0.2);
    EXPECT_FALSE(scene.transitioning());
    EXPECT_EQ(scene.previousLayout(), nullptr);
    EXPECT_EQ(prunes, before + 1);
    const int settled = changes;
    time.advanceAndRun(0.5);
    EXPECT_EQ(changes, settled) << "the timer stops with the transition";
}

TEST_F(SpaceMapSceneTest, CrossFadeTakesItsOwnDurationAndAResizeEndsIt) {
    scene.setSize(400, 300);
    show("/r/a");
    show("/r/b");
    ASSERT_EQ(scene.transition().kind, Kind::crossFade);
    EXPECT_EQ(scene.transition().duration, kSpaceMapCrossFadeSeconds);
    time.advanceAndRun(0.16);
    EXPECT_FALSE(scene.transitioning());

    show("/r/a");
    ASSERT_TRUE(scene.transitioning());
    // The old layout was made for a width of 400, so a resize ends the transition at once instead
    // of stretching it.
    scene.setSize(500, 300);
    EXPECT_FALSE(scene.transitioning());
    // The two photos of /r/a, laid out for the new width.
    EXPECT_EQ(scene.layout().tiles.size(), 2u);
}

// The pane hands the browser's new folder before the new entries; the old
// scene's tiles stay the source of the zoom although they await a new layout.
TEST_F(SpaceMapSceneTest, NewCurrentFolderBeforeTheEntriesStillZooms) {
    struct Case {
        const char* from;
        const char* to;
        Kind kind;
    };
    for (const auto& c : {Case{"/r", "/r/a", Kind::zoomIn}, Case{"/r/a", "/r", Kind::zoomOut}}) {
        SCOPED_TRACE(c.to);
        SpaceMapScene s({.reduceMotion = [] { return false; }, .changed = {}, .prune = {}});
        s.setSize(400, 300);
        s.setCurrentPath(c.from);
        s.setEntries(sceneOf(c.from), c.from);
        s.layout();
        // Nothing is laid out between these two calls, so the zoom has to come from the tiles made
        // before the folder changed.
        s.setCurrentPath(c.to);
        s.setEntries(sceneOf(c.to), c.to);
        EXPECT_EQ(s.transition().kind, c.kind);
    }
}

TEST_F(SpaceMapSceneTest, SameFolderWithNewSizesKeepsTheSceneAndLaysItOutAgain) {
    scene.setSize(400, 300);
    show("/r");
    const auto aBefore = *scene.layout().findFocusRect("/r/a");
    const auto signature = scene.signature();
    const auto generation = scene.layoutGeneration();
    const int prunesBefore = prunes;
    show("/r", 0, 5);  // the photos in a grew
    EXPECT_FALSE(scene.transitioning());
    // The scene's signature does not follow sizes. Growth within the same folder is thus a new
    // layout and no transition.
    EXPECT_EQ(scene.signature(), signature);
    const auto aAfter = *scene.layout().findFocusRect("/r/a");
    EXPECT_GT(scene.layoutGeneration(), generation);
    EXPECT_GT(aAfter.width() * aAfter.height(), aBefore.width() * aBefore.height());
    EXPECT_EQ(prunes, prunesBefore + 1);

    // Another variant (overview switched) is another scene even with equal entries.
    show("/r", 1, 5);
    EXPECT_EQ(scene.transition().kind, Kind::crossFade);
    // The same entries again during the transition keep it running.
    show("/r", 1, 5);
    EXPECT_TRUE(scene.transitioning());
}

// The tooltip is anchored where the pointer entered a tile: moves inside it
// change nothing, another tile or no tile does, and a new layout forgets it.
TEST_F(SpaceMapSceneTest, HoverKeepsThePointWhereThePointerEnteredTheTile) {
    scene.setSize(400, 300);
    show("/r");
    const auto& tiles = scene.layout().tiles;
    ASSERT_GE(tiles.size(), 2u);
    // Copies again, as the resize at the end of the test replaces the tiles.
    const SpaceMapRect first = tiles[0].rect, second = tiles[1].rect;
    const auto inside = [](const SpaceMapRect& r, float fx, float fy) {
        return std::pair{r.left + r.width() * fx, r.top + r.height() * fy};
    };
    const auto [ax, ay] = inside(first, 0.25f, 0.25f);
    const auto [bx, by] = inside(first, 0.75f, 0.75f);
    const auto [cx, cy] = inside(second, 0.5f, 0.5f);
    struct Move {
        float x, y;
        bool changes;
        const SpaceMapRect* tile;  // none: nothing hovered
        float anchorX, anchorY;
    };
    // The rows build on each other. Leaving the tiles is itself a change and moves the anchor to
    // -5; going on to -9 is still no tile, so nothing changes and the anchor stays.
    for (const auto& m : std::vector<Move>{{ax, ay, true, &first, ax, ay},
                                           {bx, by, false, &first, ax, ay},
                                           {cx, cy, true, &second, cx, cy},
                                           {-5, -5, true, nullptr, -5, -5},
                                           {-9, -9, false, nullptr, -5, -5}}) {
        EXPECT_EQ(scene.trackHover(m.x, m.y), m.changes) << m.x << "," << m.y;
        const auto& hover = scene.hover();
        EXPECT_EQ(hover.entry != nullptr, m.tile != nullptr) << m.x << "," << m.y;
        if (m.tile) {
            EXPECT_EQ(hover.rect, *m.tile);
        }
        EXPECT_EQ(hover.x, m.anchorX);
        EXPECT_EQ(hover.y, m.anchorY);
    }
    // Hovering again first gives the resize something to forget; the last row left no entry, so
    // the next check would otherwise hold by itself.
    ASSERT_TRUE(scene.trackHover(ax, ay));
    scene.setSize(500, 300);
    EXPECT_EQ(scene.hover().entry, nullptr) << "laid out again";
    ASSERT_TRUE(scene.trackHover(ax, ay));
    show("/r/a");
    EXPECT_EQ(scene.hover().entry, nullptr) << "new entries";
}

TEST_F(SpaceMapSceneTest, ContextMenuOffersSelectInGridForFilesOnly) {
    scene.setSize(400, 300);
    show("/r");
    const auto& laid = scene.layout();
    // Points into the current layout and is used to the end of the test, so the scene must not be
    // resized or given new entries in between.
    const SpaceMapTile* photo = nullptr;
    for (const auto& t : laid.tiles)
        if (t.entry->path == "/r/f.jpg") photo = &t;
    ASSERT_NE(photo, nullptr);
    const auto titles = [](const std::vector<SpaceMapScene::MenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.title + " " + i.path);
        return out;
    };
    EXPECT_EQ(titles(scene.menuAt(photo->rect.left + 1, photo->rect.top + 1)),
              (std::vector<std::string>{"Show in File Manager /r/f.jpg", "Select in Grid /r/f.jpg",
                                        "Copy Path /r/f.jpg"}));
    // One point inside the folder's corner lies on the folder itself and not yet on the photo it
    // contains, so the menu is the folder's.
    const auto b = *laid.findFocusRect("/r/b");
    EXPECT_EQ(titles(scene.menuAt(b.left + 1, b.top + 1)),
              (std::vector<std::string>{"Show in File Manager /r/b", "Copy Path /r/b"}));
    EXPECT_TRUE(scene.menuAt(399.5f, 299.5f).empty()) << "the inset border is no item";

    std::vector<std::string> log;
    const SpaceMapScene::Actions actions{
        .select = [&](const std::string& p) { log.push_back("select " + p); },
        .copyPath = [&](const std::string& p) { log.push_back("copy " + p); },
        .reveal = [&](const std::string& p) { log.push_back("reveal " + p); }};
    for (const auto& item : scene.menuAt(photo->rect.left + 1, photo->rect.top + 1))
        SpaceMapScene::perform(item, actions);
    // An item with an empty path must do nothing: the log below still holds just the three actions
    // of the real menu.
    SpaceMapScene::perform({SpaceMapScene::Action::copyPath, "Copy Path", ""}, actions);
    EXPECT_EQ(log, (std::vector<std::string>{"reveal /r/f.jpg", "select /r/f.jpg",
                                             "copy /r/f.jpg"}));

    // The English titles are the texts' keys.
    platform::L10n::resetForTesting();
    platform::L10n::addTexts("it", {{"Show in File Manager", "Mostra nel file manager"},
                                    {"Select in Grid", "Seleziona nella griglia"},
                                    {"Copy Path", "Copia percorso"}});
    platform::L10n::setLanguage("it");
    // Titles are translated when the menu is built, so the language has to be set before menuAt().
    // The result holds copies, which lets the global language be reset before the check.
    const auto italian = titles(scene.menuAt(photo->rect.left + 1, photo->rect.top + 1));
    platform::L10n::resetForTesting();
    EXPECT_EQ(italian, (std::vector<std::string>{"Mostra nel file manager /r/f.jpg",
                                                 "Seleziona nella griglia /r/f.jpg",
                                                 "Copia percorso /r/f.jpg"}));
}

}  // namespace
}  // namespace quillmarsh
