#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "app/grid/GridController.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::folderItem;
using testing::image;
using testing::images;

class GridControllerTest : public ::testing::Test {
protected:
    GridControllerTest() {
        grid.setDelegate(&delegate);
        // Three columns of 100-point cells.
        grid.setViewSize(3 * 112 + 24, 400);
        grid.setThumbnailSize(100);
    }
    GridKeyPress key(GridKey k, std::string_view text = {}, bool shift = false) {
        GridKeyPress press;
        press.key = k;
        press.text = text;
        press.shift = shift;
        return press;
    }
    std::string selected() const { return grid.selectedItemID().value_or("none"); }

    platform::testing::TestTimeScope time;
    testing::RecordingGridDelegate delegate;
    int renders = 0;
    int immediateRenders = 0;
    int selectionNotes = 0;
    bool reduceMotion = false;
    GridController::Hooks hooks() {
        GridController::Hooks h;
        h.needsRender = [this] { ++renders; };
        h.renderNow = [this] { ++immediateRenders; };
        h.selectionNoted = [this] { ++selectionNotes; };
        h.backingScale = [] { return 1.0; };
        h.reduceMotion = [this] { return reduceMotion; };
        return h;
    }
    GridController grid{hooks(), delegate, delegate};
};

TEST_F(GridControllerTest, ArrowKeysFollowRowsSectionsAndWrap) {
    // Sections of 4 and 3: rows [0 1 2] [3] | [4 5 6].
    grid.setItems(images(7), {{"A", 4}, {"B", 3}});
    struct Case {
        std::int64_t from;
        GridKey key;
        std::int64_t to;
    };
    const Case cases[] = {
        {6, GridKey::right, 0},                         // the last wraps to the first
        {0, GridKey::left, 6},  {2, GridKey::down, 3},  // a shorter row: its last item
        {3, GridKey::down, 4},                          // across the section, column kept
        {2, GridKey::up, 2},                            // the first row: nothing
        {5, GridKey::down, 5},                          // the last row: nothing
        {5, GridKey::up, 3},
    };
    for (const Case& c : cases) {
        grid.selectIndex(c.from, false);
        const int before = immediateRenders;
        grid.keyDown(key(c.key));
        EXPECT_EQ(grid.indexOf(selected()), c.to) << c.from << " " << static_cast<int>(c.key);
        // A moved focus is drawn at once, not at the next frame.
        EXPECT_EQ(immediateRenders - before, c.to == c.from ? 0 : 1) << c.from;
    }
}

// The cache's walk and preloader follow a visible range: its cell count, its
// anchor among all the items, and the first photo in it that is no folder and
// not skipped (a file a shared folder announced that has not come).
TEST_F(GridControllerTest, AVisibleRangeReportsCellsAnchorAndTheFirstPhotoShown) {
    std::vector<MGGridItem> items{folderItem("A"), folderItem("B")};
    for (const MGGridItem& item : images(40)) items.push_back(item);
    grid.setItems(items);
    const auto skipped = [&](const MGGridItem& item) { return item.url == items[2].url; };
    struct Case {
        std::int64_t first, last;
        int count, anchor;
        std::optional<std::int64_t> walkFrom;
    };
    for (const Case& c : {Case{0, 11, 12, 6, 3}, Case{5, 9, 5, 7, 5}, Case{0, 1, 2, 1, {}},
                          Case{38, 45, 8, 42, 38}, Case{42, 50, 9, 46, {}}}) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        const auto report = grid.visibleRangeReport(c.first, c.last, skipped);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->count, c.count);
        EXPECT_EQ(report->anchor, c.anchor);
        EXPECT_EQ(report->walkFrom,
                  c.walkFrom ? std::optional(items[*c.walkFrom].url) : std::nullopt);
    }
    EXPECT_FALSE(grid.visibleRangeReport(4, 3, skipped)) << "last below first";
}

TEST_F(GridControllerTest, ToggleRangeAndSelectAll) {
    auto list = images(4);
    list.insert(list.begin(), folderItem("sub"));
    grid.setItems(list);
    grid.selectIndex(1, true);
    grid.toggleMultiSelectIndex(3);
    EXPECT_EQ(grid.selectedItemIDs(), (std::vector<std::string>{list[1].itemID, list[3].itemID}));
    grid.toggleMultiSelectIndex(3);
    grid.toggleMultiSelectIndex(1);  // the last member stays
    EXPECT_EQ(grid.selectedItemIDs(), (std::vector<std::string>{list[1].itemID}));

    grid.selectIndex(2, true);
    grid.extendMultiSelectToIndex(0);  // folders included, focus kept
    EXPECT_EQ(grid.selectedItemIDs().size(), 3u);
    EXPECT_EQ(selected(), list[2].itemID);

    grid.selectAllImages();
    EXPECT_EQ(grid.selectedItemIDs().size(), 4u);
    EXPECT_FALSE(grid.isSelected(list[0].itemID));

    grid.setItems({folderItem("a"), folderItem("b")});
    delegate.calls.clear();
    grid.selectAllImages();
    EXPECT_TRUE(grid.selectedItemIDs().empty());
    EXPECT_TRUE(delegate.calls.empty());

    grid.selectFirstIfNone();  // no focus: the first item, told
    grid.selectIndex(1, false);
    grid.selectFirstIfNone();  // a focus stays
    EXPECT_EQ(selected(), "folder-/p/b");
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"select folder-/p/a"});
}

// Assistive technology hears of every change of the selection, also those
// the delegate is not told of; a selection that stays as it was is no change.
TEST_F(GridControllerTest, EverySelectionChangeIsNotedForAccessibility) {
    const auto list = images(4);
    grid.setItems(list);
    delegate.mask = 0;  // no multiple-selection reports
    const auto notes = [&](const std::function<void()>& change) {
        const int before = selectionNotes;
        change();
        return selectionNotes - before;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        int notes;
    };
    const Case cases[] = {
        {"the host's focus", [&] { grid.setSelectedItemID(list[1].itemID); }, 1},
        {"the same focus", [&] { grid.setSelectedItemID(list[1].itemID); }, 0},
        {"a quiet selection", [&] { grid.selectIndex(2, false); }, 1},
        {"the same item", [&] { grid.selectIndex(2, true); }, 0},
        {"a Command-click", [&] { grid.toggleMultiSelectIndex(3); }, 1},
        {"a Shift-click", [&] { grid.extendMultiSelectToIndex(0); }, 1},
        {"a press on another member", [&] { grid.mouseDown({grid.cellRect(1).centre()}); }, 1},
        {"select all", [&] { grid.selectAllImages(); }, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(notes(c.change), c.notes) << c.what;
}

TEST_F(GridControllerTest, RightClickMakesTheItemItHitsTheOnlySelection) {
    const auto list = images(4);
    grid.setItems(list);
    grid.selectIndex(0, true);
    grid.toggleMultiSelectIndex(1);
    grid.toggleMultiSelectIndex(2);
    delegate.calls.clear();
    EXPECT_TRUE(grid.contextMenu(grid.layout().cellRect(1).centre()));  // a member
    EXPECT_EQ(grid.selectedItemIDs(), std::vector<std::string>{list[1].itemID});
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"select " + list[1].itemID, "menu " + list[1].itemID}));

    delegate.calls.clear();
    EXPECT_TRUE(grid.contextMenu(grid.layout().cellRect(3).centre()));  // outside it
    EXPECT_EQ(grid.selectedItemIDs(), std::vector<std::string>{list[3].itemID});
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"select " + list[3].itemID, "menu " + list[3].itemID}));
    EXPECT_FALSE(grid.contextMenu({-5, -5}));
}

TEST_F(GridControllerTest, TypeSelectSteppingWindowAndLoosePrefixes) {
    std::vector<MGGridItem> list;
    for (const char* name :
         {"apple.jpg", "Bär.jpg", "bird.jpg", "Brook.jpg", "ＢＲＩＤＧＥ.jpg", "cat.jpg"})
        list.push_back(image(name));
    grid.setItems(list);
    const auto type = [&](std::string_view text) {
        return grid.keyDown(key(GridKey::other, text));
    };

    EXPECT_TRUE(type("b"));
    EXPECT_EQ(selected(), list[1].itemID);  // diacritics and case ignored
    type("b");
    EXPECT_EQ(selected(), list[2].itemID);  // the same letter steps on
    type("b");
    type("b");
    EXPECT_EQ(selected(), list[4].itemID);  // width ignored
    time.advanceAndRun(1.01);
    type("b");
    type("r");
    EXPECT_EQ(selected(), list[3].itemID);
    EXPECT_TRUE(type("z"));  // no match: kept, consumed
    EXPECT_EQ(grid.typeSelectPrefix(), "br");
    EXPECT_EQ(selected(), list[3].itemID);

    time.advanceAndRun(1.01);
    EXPECT_FALSE(type("3"));  // a digit starts nothing
    EXPECT_TRUE(type("q"));   // a letter that matches nothing is consumed
    EXPECT_EQ(selected(), list[3].itemID);

    time.advanceAndRun(1.01);
    EXPECT_TRUE(type("c"));
    EXPECT_FALSE(type("\uF702"));  // a function key's character ends the search
    EXPECT_FALSE(grid.isTypeSelectActive());
    EXPECT_EQ(selected(), list[5].itemID);

    // A letter without case starts a search as well.
    list.push_back(image("東京.jpg"));
    grid.setItems(list);
    time.advanceAndRun(1.01);
    EXPECT_TRUE(type("東"));
    EXPECT_EQ(selected(), list[6].itemID);
}

TEST_F(GridControllerTest, SpaceDuringTypeSelectJoinsThePrefix) {
    grid.setItems({image("a.jpg"), image("my cat.jpg"), image("my dog.jpg")});
    grid.keyDown(key(GridKey::other, "m"));
    grid.keyDown(key(GridKey::other, "y"));
    grid.keyDown(key(GridKey::space, " "));
    grid.keyDown(key(GridKey::other, "d"));
    EXPECT_EQ(selected(), "image-/p/my dog.jpg");
    EXPECT_TRUE(delegate.calls.back().starts_with("select"));
}

TEST_F(GridControllerTest, OpenSpaceAndTheDelegateFirst) {
    grid.setItems({folderItem("sub"), image("a.jpg")});
    grid.selectIndex(1, false);
    grid.keyDown(key(GridKey::space, " "));
    grid.keyDown(key(GridKey::returnKey));
    grid.selectIndex(0, false);
    grid.keyDown(key(GridKey::space, " "));
    delegate.mask = 0;
    grid.selectIndex(1, false);
    grid.keyDown(key(GridKey::space, " "));
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"space image-/p/a.jpg", "open image-/p/a.jpg",
                                        "open folder-/p/sub", "open image-/p/a.jpg"}));
    delegate.consumeKeys = true;
    delegate.calls.clear();
    grid.keyDown(key(GridKey::returnKey));
    EXPECT_TRUE(delegate.calls.empty());
}

// A key the commands carry out goes no further; a rating key's stars show on
// the selection at once, read-only cells keeping theirs.
TEST_F(GridControllerTest, CommandKeysComeFirstAndRatingsShowAtOnce) {
    auto list = images(3);
    list[1].isReadOnly = true;
    grid.setItems(list);
    grid.selectAllImages();
    delegate.commandKeys = true;
    EXPECT_TRUE(grid.keyDown(key(GridKey::digit3, "3")));
    EXPECT_EQ(grid.items()[0].rating, 3);
    EXPECT_EQ(grid.items()[1].rating, 0);
    EXPECT_EQ(grid.items()[2].rating, 3);
    GridKeyPress controlZero = key(GridKey::digit0, "0");
    controlZero.control = true;  // the commands' key, but no rating
    EXPECT_TRUE(grid.keyDown(controlZero));
    EXPECT_EQ(grid.items()[0].rating, 3);
}

// The notification of a rating a key showed at once leaves the cells alone;
// another rating, a second notification or one after a new list sets them.
TEST_F(GridControllerTest, AWrittenRatingSkipsOnlyTheStarsAKeyShowed) {
    const auto list = images(2);
    grid.setItems(list);
    grid.selectAllImages();
    delegate.commandKeys = true;
    ASSERT_TRUE(grid.keyDown(key(GridKey::digit3, "3")));
    const std::uint64_t updates = grid.ratingUpdates();
    grid.ratingWritten(3, list[0].url);
    EXPECT_EQ(grid.ratingUpdates(), updates);
    grid.ratingWritten(5, list[1].url);  // not what the key showed
    EXPECT_EQ(grid.ratingUpdates(), updates + 1);
    EXPECT_EQ(grid.items()[1].rating, 5);
    grid.ratingWritten(3, list[0].url);  // from elsewhere: set again
    EXPECT_EQ(grid.ratingUpdates(), updates + 2);
    EXPECT_EQ(grid.items()[0].rating, 3);

    ASSERT_TRUE(grid.keyDown(key(GridKey::digit2, "2")));
    grid.setItems(list);  // the list read before the write shows no stars
    grid.ratingWritten(2, list[0].url);
    EXPECT_EQ(grid.items()[0].rating, 2);
}

// A cell's record read again from its sidecar shows its stars, label and
// edit marks; stars a key showed ahead of their write stay until it lands.
TEST_F(GridControllerTest, AListedRecordReadAgainShowsExceptStarsStillOnTheirWay) {
    const auto list = images(2);
    grid.setItems(list);
    MGGridItem fresh = list[0];
    fresh.rating = 5;
    fresh.labelColor = gridLabelColor(XMPColorLabel::red);
    fresh.editsMask = gridEditDevelop;
    fresh.hasXMP = true;
    grid.applyListedXMP(fresh);
    EXPECT_EQ(grid.items()[0].rating, 5);
    EXPECT_EQ(grid.items()[0].labelColor, gridLabelColor(XMPColorLabel::red));
    EXPECT_TRUE(grid.items()[0].hasEdits);
    EXPECT_TRUE(grid.items()[0].hasXMP);

    grid.setSelectedItemID(list[1].itemID);
    delegate.commandKeys = true;
    ASSERT_TRUE(grid.keyDown(key(GridKey::digit3, "3")));
    MGGridItem older = list[1];
    older.rating = 1;  // read before the key's write
    older.labelColor = gridLabelColor(XMPColorLabel::blue);
    grid.applyListedXMP(older);
    EXPECT_EQ(grid.items()[1].rating, 3);
    EXPECT_EQ(grid.items()[1].labelColor, gridLabelColor(XMPColorLabel::blue));
    grid.ratingWritten(3, list[1].url);
    older.rating = 4;  // a later change from elsewhere
    grid.applyListedXMP(older);
    EXPECT_EQ(grid.items()[1].rating, 4);
}

// Likewise for labels: the notification of the label shown ahead of its
// write leaves the cells alone; another label, a second notification or one
// after a new list sets them.
TEST_F(GridControllerTest, AWrittenLabelSkipsOnlyTheLabelShownAhead) {
    const auto list = images(2);
    grid.setItems(list);
    constexpr GridColor red = 0xFFFF3B30, blue = 0xFF007AFF;
    grid.showLabelAhead(red, list[0].url);
    grid.showLabelAhead(std::nullopt, list[1].url);
    EXPECT_EQ(grid.items()[0].labelColor, red);
    const std::uint64_t updates = grid.labelUpdates();
    grid.labelWritten(red, list[0].url);
    grid.labelWritten(std::nullopt, list[1].url);
    EXPECT_EQ(grid.labelUpdates(), updates);
    grid.labelWritten(blue, list[0].url);  // from elsewhere: set
    EXPECT_EQ(grid.labelUpdates(), updates + 1);
    EXPECT_EQ(grid.items()[0].labelColor, blue);
    grid.labelWritten(std::nullopt, list[1].url);  // a second one: set again
    EXPECT_EQ(grid.labelUpdates(), updates + 2);

    grid.showLabelAhead(red, list[1].url);
    grid.setItems(list);  // the list read before the write shows no label
    grid.labelWritten(red, list[1].url);
    EXPECT_EQ(grid.items()[1].labelColor, red);
}

// Per-path updates made on another thread reach the cells on the main
// queue; every cell of that path changes.
TEST_F(GridControllerTest, PerPathUpdatesFromAnotherThreadLandOnTheMainQueue) {
    auto list = images(2);
    list.push_back(list[0]);
    list.back().itemID = "the same photo again";
    grid.setItems(list);
    constexpr GridColor blue = 0xFF007AFF;
    std::thread([&] {
        grid.setRating(4, list[0].url);
        grid.setLabelColor(blue, list[0].url);
        grid.applyPreviewOnlyByPath({{list[0].url.path(), true}});
    }).join();
    EXPECT_EQ(grid.items()[0].rating, 0);  // not yet: on the main queue
    time.runUntilIdle();
    for (const std::size_t i : {0u, 2u}) {
        const MGGridItem& cell = grid.items()[i];
        EXPECT_EQ(cell.rating, 4) << i;
        EXPECT_EQ(cell.labelColor, blue) << i;
        EXPECT_TRUE(cell.isPreviewOnly && cell.isPreviewSource) << i;
    }
    EXPECT_EQ(grid.items()[1].rating, 0);
}

TEST_F(GridControllerTest, ScrollingAnimatesAndPagesMoveTheFocus) {
    grid.setItems(images(60));  // 20 rows
    grid.keyDown(key(GridKey::end));
    time.advanceAndRun(0.05);
    EXPECT_GT(grid.scrollOffset(), 0);
    EXPECT_LT(grid.scrollOffset(), grid.layout().maxScroll());
    time.advanceAndRun(0.2);
    EXPECT_DOUBLE_EQ(grid.scrollOffset(), grid.layout().maxScroll());

    reduceMotion = true;
    grid.keyDown(key(GridKey::home));
    EXPECT_EQ(grid.scrollOffset(), 0);

    grid.selectIndex(0, false);
    grid.keyDown(key(GridKey::pageDown, {}, true));
    const std::int64_t focus = grid.indexOf(selected());
    EXPECT_EQ(focus, 3 * 2);  // one page step of 288 holds two 112-point rows
    const GridRect cell = grid.cellRect(focus);
    EXPECT_GE(cell.y, 12 - 1e-9);
    EXPECT_LE(cell.bottom(), 400 - 12 + 1e-9);
}

TEST_F(GridControllerTest, ZoomClampsAnchorsAndAnimates) {
    grid.setItems(images(30));
    grid.zoomToSize(40, {100, 100});
    EXPECT_EQ(grid.thumbnailSize(), 50);
    grid.zoomToSize(2000, {100, 100});
    EXPECT_EQ(grid.thumbnailSize(), 1024);
    grid.setThumbnailSize(100);
    grid.magnify(-1.2, {10, 10});
    EXPECT_EQ(grid.thumbnailSize(), 50);

    grid.setThumbnailSize(100);
    grid.wheel(10, true, testing::held(false, false, true), {50, 50});
    EXPECT_NEAR(grid.thumbnailSize(), 100 * std::exp(0.1), 1e-9);
    grid.setThumbnailSize(100);
    grid.wheel(1, false, testing::held(false, true, false), {50, 50});
    EXPECT_NEAR(grid.thumbnailSize(), 100 * std::exp(0.04), 1e-9);
    grid.setThumbnailSize(100);
    grid.setScrollOffset(100);
    grid.wheel(1, false, GridModifiers{}, {50, 50});
    EXPECT_EQ(grid.scrollOffset(), 90);
    grid.wheel(-1e6, true, GridModifiers{}, {50, 50});
    EXPECT_EQ(grid.scrollOffset(), grid.layout().maxScroll());

    delegate.calls.clear();
    grid.animateZoomToSize(150);
    time.advanceAndRun(0.1);
    EXPECT_TRUE(grid.isZoomAnimating());
    grid.animateZoomToSize(200);  // retargeted: another 0.3 s from where the cells are
    time.advanceAndRun(0.25);
    EXPECT_TRUE(grid.isZoomAnimating());
    time.advanceAndRun(0.1);
    EXPECT_FALSE(grid.isZoomAnimating());
    EXPECT_EQ(grid.thumbnailSize(), 200);
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"size 200"});
}

TEST_F(GridControllerTest, ReplacedItemsKeepTheSelectionTheyStillHoldAndAnimate) {
    auto list = images(6);
    grid.setItems(list);
    grid.selectIndex(1, false);
    grid.toggleMultiSelectIndex(2);
    list.erase(list.begin() + 2);
    grid.setItems(list);
    EXPECT_TRUE(grid.isLayoutAnimating());  // the following items slide on
    EXPECT_EQ(delegate.multi.back(), std::vector<std::string>{list[1].itemID});
    time.advanceAndRun(0.31);
    EXPECT_FALSE(grid.isLayoutAnimating());

    grid.setItems(list);  // the same cells: no transition
    EXPECT_FALSE(grid.isLayoutAnimating());
    grid.setItems({image("other.jpg")});  // nothing shared: no transition
    EXPECT_FALSE(grid.isLayoutAnimating());
    EXPECT_FALSE(grid.selectedItemID());

    // However long the list, a change that moves its cells slides them.
    auto many = images(6000);
    grid.setItems(many);
    many.erase(many.begin());
    grid.setItems(many);
    EXPECT_TRUE(grid.isLayoutAnimating());
}

TEST_F(GridControllerTest, ClicksRatingRowHoverAndCollapse) {
    grid.setThumbnailSize(200);
    grid.setViewSize(2 * 212 + 24, 600);
    auto list = images(4);
    grid.setItems(list);
    const GridRect cell = grid.cellRect(0);
    const auto row = ratingRowFor(cell, MGGridLabelMetrics::forCellWidth(200).stripHeight);
    ASSERT_TRUE(row);
    const GridPoint star3{row->originX + row->radius + 3 * row->pitch, row->centerY};

    grid.mouseDown({star3});  // before the hover delay: a selection click
    grid.mouseUp();
    EXPECT_EQ(delegate.calls.back(), "select " + list[0].itemID);
    grid.mouseMoved(star3);
    time.advanceAndRun(0.5);
    ASSERT_EQ(grid.ratingHoverID(), list[0].itemID);
    grid.mouseDown({star3});
    EXPECT_EQ(delegate.calls.back(), "rate " + list[0].itemID + " 3");
    grid.mouseDown({star3});
    EXPECT_EQ(delegate.calls.back(), "rate " + list[0].itemID + " 0");

    grid.mouseDown({grid.cellRect(1).centre(), 2, testing::held(false, false, true)});
    EXPECT_EQ(delegate.calls.back(), "alt " + list[1].itemID);

    grid.selectAllImages();
    const int renders = immediateRenders;
    grid.mouseDown({grid.cellRect(2).centre()});
    EXPECT_EQ(grid.selectedItemIDs().size(), 4u);  // kept until the button comes up
    EXPECT_EQ(immediateRenders - renders, 1) << "the moved focus is drawn at once";
    grid.mouseUp();
    EXPECT_EQ(grid.selectedItemIDs(), std::vector<std::string>{list[2].itemID});

    std::optional<GridDragPayload> dragged;
    GridController::Hooks dragHooks;
    dragHooks.startDrag = [&](const GridDragPayload& p) { dragged = p; };
    GridController dragging(dragHooks, GridCommands::none(), GridPictureSource::none());
    dragging.setViewSize(800, 600);
    dragging.setItems(images(10));
    dragging.selectAllImages();
    const GridPoint from = dragging.cellRect(4).centre();
    dragging.mouseDown({from});
    dragging.mouseDragged({from.x + 3, from.y + 3});
    EXPECT_FALSE(dragged);
    dragging.mouseDragged({from.x + 5, from.y});
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->urls.size(), 10u);
    EXPECT_EQ(dragged->sampleURLs.size(), 3u);
    EXPECT_EQ(dragged->sampleURLs.front(), dragging.items()[4].url);
}

// A new list between the press and the drag: the pressed photo is dragged,
// from its new cell, or from the pointer once it left the list.
TEST_F(GridControllerTest, ADragCarriesThePressedItemAcrossANewList) {
    std::optional<GridDragPayload> dragged;
    GridController::Hooks dragHooks;
    dragHooks.startDrag = [&](const GridDragPayload& p) { dragged = p; };
    GridController dragging(dragHooks, GridCommands::none(), GridPictureSource::none());
    dragging.setViewSize(800, 600);
    const auto list = images(4);
    for (const bool stays : {true, false}) {
        dragged.reset();
        dragging.setItems(list);
        const GridPoint from = dragging.cellRect(1).centre();
        dragging.mouseDown({from});
        if (stays)
            dragging.setItems({list[1], list[0], list[2], list[3]});
        else
            dragging.setItems({list[0], list[2], list[3]});
        const GridPoint to{from.x + 6, from.y};
        dragging.mouseDragged(to);
        ASSERT_TRUE(dragged) << stays;
        EXPECT_EQ(dragged->urls, std::vector<platform::URL>{list[1].url}) << stays;
        EXPECT_EQ(dragged->sampleURLs, std::vector<platform::URL>{list[1].url}) << stays;
        EXPECT_EQ(dragged->origin, stays ? dragging.cellRect(0).centre() : to) << stays;
        dragging.dragEnded();
    }
}

// A turn starts from the picture of the cells' size, whatever size was
// looked up last (a folder's or an alias badge's 256): the picture shown
// stays turned until one of the new orientation comes.
TEST_F(GridControllerTest, ATurnStartsFromThePictureOfTheCellsSize) {
    grid.setThumbnailSize(600);
    ASSERT_EQ(grid.desiredPixelSize(), 1024);
    const MGGridItem photo = image("turn.jpg");
    grid.setItems({photo});
    ThumbnailStore& store = grid.store();
    for (const auto& [px, xform] : {std::pair{256, "small"}, std::pair{1024, "large"}}) {
        auto delivery = ThumbnailStore::Delivery::settled(
            photo.url, px, BitmapImage{8, 8, std::make_shared<std::vector<std::uint8_t>>(256, 9)});
        delivery.transform = xform;
        store.setThumbnail(delivery);
    }
    time.advanceAndRun(0.2);  // installed once the zoom's interaction is over
    ASSERT_TRUE(store.entry(ThumbnailStore::key(photo.url, 1024)));
    store.imageFor(photo, 256, false);
    store.noteRotation(photo.url, 1);
    time.advanceAndRun(0.35);
    const ThumbnailStore::Lookup shown = store.imageFor(photo, 1024, false);
    ASSERT_EQ(shown.xform, "large");
    EXPECT_DOUBLE_EQ(store.pendingTurns(photo, shown), 1.0);
}

TEST_F(GridControllerTest, DropsOfSidecarsAndFiles) {
    grid.setItems({folderItem("sub"), image("a.jpg")});
    const auto xmp = platform::URL::fileURL("/x/a.XMP");
    const auto jpg = platform::URL::fileURL("/x/b.jpg");
    EXPECT_TRUE(grid.dragUpdated({jpg, xmp}, false, grid.cellRect(1).centre()));
    EXPECT_EQ(grid.xmpDropIndex(), 1);
    EXPECT_FALSE(grid.dragUpdated({xmp}, false, grid.cellRect(0).centre()));
    EXPECT_EQ(grid.xmpDropIndex(), -1);
    EXPECT_TRUE(grid.performDrop({xmp}, false, grid.cellRect(1).centre()));
    EXPECT_FALSE(grid.performDrop({jpg}, true, grid.cellRect(1).centre()));  // from the grid itself
    EXPECT_TRUE(grid.performDrop({jpg}, false, {1, 1}));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"xmp a.XMP image-/p/a.jpg", "files 1"}));
}

}  // namespace
}  // namespace quillmarsh
