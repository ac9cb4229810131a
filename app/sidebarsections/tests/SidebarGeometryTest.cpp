#include <gtest/gtest.h>

#include <cmath>

#include "app/sidebarsections/SidebarGeometry.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

constexpr platform::DefaultsKey<double> splitGeometryKey{"sidebar.splitPosition", 0.6};

TEST(SidebarGeometryTest, ShownFractionKeepsBothPartsTheirMinimum) {
    struct Case {
        double height, fraction, shown;
    };
    const Case cases[] = {
        {1000, 0.05, 0.14}, {1000, 0.95, 0.904}, {1000, 0.6, 0.6},  {200, 0.1, 0.5},
        {200, 0.9, 0.52},   {100, 0.1, 0.5},     {100, 0.9, 0.5},   {0, 0.05, 0.2},
        {0, 0.95, 0.8},     {-5, 0.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(shownSplitFraction(c.height, c.fraction), c.shown, 1e-12)
            << c.height << " " << c.fraction;
}

TEST(SidebarGeometryTest, DragsStoreClampedValuesFromWhereTheDividerIsDrawn) {
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("split") / "d.json");
    SidebarSplit split(defaults, splitGeometryKey);
    EXPECT_EQ(split.stored(), 0.6);
    defaults.set("sidebar.splitPosition", platform::Value(0.05));
    EXPECT_NEAR(split.shown(1000), 0.14, 1e-12);
    EXPECT_EQ(split.stored(), 0.05) << "laying out leaves the stored value";

    split.begin(1000);
    split.drag(1000, 10);
    EXPECT_NEAR(split.stored(), 0.15, 1e-12) << "no jump from the stored 0.05";
    split.drag(1000, 2000);
    EXPECT_NEAR(split.stored(), 0.904, 1e-12);
    split.drag(0, 50);
    EXPECT_NEAR(split.stored(), 0.904, 1e-12) << "no height: drags change nothing";
    split.reset();
    EXPECT_EQ(split.stored(), 0.6);
}

TEST(SidebarGeometryTest, HandleGestureBeginsPastTwoPointsAnyWayAndPairsItsCursor) {
    std::vector<std::string> calls;
    SplitHandleGesture::Handle handle{
        [&] { calls.push_back("begin"); },
        [&](double dy) { calls.push_back("drag " + std::to_string(int(dy))); },
        [&] { calls.push_back("end"); }, [&] { calls.push_back("reset"); }, true};
    SplitHandleGesture gesture(handle, {[&] { calls.push_back("push"); },
                                        [&] { calls.push_back("pop"); }});
    gesture.press(0, 100);
    gesture.move(1.2, 101.5);
    gesture.release();
    gesture.doubleClick();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset"})) << "under 2 pt starts nothing";

    calls.clear();
    gesture.press(0, 100);
    gesture.move(0, 104);
    gesture.move(7, 90);
    gesture.release();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "push", "drag 4", "drag -10", "end", "pop"}));

    // The distance counts in any direction; the drag reports the vertical part.
    calls.clear();
    gesture.press(10, 0);
    gesture.move(13, 0);
    gesture.move(13, -3);
    gesture.disappeared();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "push", "drag 0", "drag -3", "pop"}))
        << "going away pops without end";

    handle.isAvailable = false;
    calls.clear();
    SplitHandleGesture outside(handle, {[&] { calls.push_back("push"); },
                                        [&] { calls.push_back("pop"); }});
    outside.press(0, 0);
    outside.move(0, 5);
    outside.release();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "drag 5", "end"}));
}

TEST(SidebarGeometryTest, ScrollbarThumbAndDrag) {
    struct ThumbCase {
        double content, view, offset, height, thumbOffset;
    };
    const ThumbCase thumbs[] = {
        {2000, 500, 0, 125, 0},      {2000, 500, 1500, 125, 375}, {2000, 500, 750, 125, 187.5},
        {1e6, 500, 0, 30, 0},        {400, 500, 100, 625, 0},     {0, 500, 0, 500, 0},
    };
    for (const auto& c : thumbs) {
        const auto thumb = scrollbarThumb(c.content, c.view, c.offset);
        EXPECT_DOUBLE_EQ(thumb.height, c.height) << c.content;
        EXPECT_DOUBLE_EQ(thumb.offset, c.thumbOffset) << c.content;
    }
    struct DragCase {
        double y, measured, content, view, offset;
    };
    const DragCase drags[] = {
        {62.5, 500, 2000, 500, 0},     {437.5, 500, 2000, 500, 1500}, {250, 500, 2000, 500, 750},
        {-50, 500, 2000, 500, 0},      {900, 500, 2000, 500, 1500},   {300, 500, 400, 500, 0},
        // A bar as tall as its thumb: below the centre 1, above or on it 0.
        {70, 125, 2000, 500, 1500},    {60, 125, 2000, 500, 0},       {62.5, 125, 2000, 500, 0},
    };
    for (const auto& c : drags)
        EXPECT_DOUBLE_EQ(scrollbarDragOffset(c.y, c.measured, c.content, c.view), c.offset)
            << c.y << " in " << c.measured;
}

}  // namespace
}  // namespace quillmarsh
