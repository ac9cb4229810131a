#include <gtest/gtest.h>

#include <memory>

#include "app/palettes/PNWEColorWheelFaceModel.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Bar = PNWEColorWheelFaceModel::Bar;

TEST(PNWEColorWheelFace, BandsMarkersAndBarPositions) {
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    struct Case {
        int index;
        double marker;
        double bandLow, bandHigh;
    };
    const Case cases[] = {{0, 0.24, 0, 0.24}, {1, 0.4, 0.24, 0.56}, {2, 0.56, 0.56, 1}};
    for (const auto& c : cases) {
        EXPECT_NEAR(wheelface::tonalMarker(c.index, *vm), c.marker, 1e-12);
        const auto band = wheelface::tonalBand(c.index, *vm);
        ASSERT_TRUE(band);
        EXPECT_NEAR(band->first, c.bandLow, 1e-12);
        EXPECT_NEAR(band->second, c.bandHigh, 1e-12);
    }
    EXPECT_FALSE(wheelface::tonalBand(3, *vm));
    EXPECT_NEAR(wheelface::barY(wheelface::tonalMarker(0, *vm)), 102.24, 1e-9);
    EXPECT_EQ(wheelface::barY(wheelface::tonalMarker(3, *vm)), 70);
    EXPECT_EQ(wheelface::barY(1.0 / 4), 101);
    EXPECT_EQ(wheelface::barY(0), 132);
    EXPECT_EQ(wheelface::puckHue(0.03, 0.03), 0);
    EXPECT_NEAR(wheelface::puckHue(1, 0), 0.75, 1e-12);
}

TEST(PNWEColorWheelFace, PuckDragsStayInTheDiscAndRound) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    int live = 0;
    vm->bind(
        nullptr, [&](std::vector<float>) { ++live; }, nullptr);
    PNWEColorWheelFaceModel face(*vm, 1);
    face.puckDragged({100, 100});
    EXPECT_EQ(live, 0);
    face.puckDown({50, 50});
    face.puckDragged({94, 50});
    EXPECT_EQ(vm->wheels()[1].x, 1);
    EXPECT_EQ(vm->wheels()[1].y, 0);
    face.puckDragged({94, 6});
    EXPECT_EQ(vm->wheels()[1].x, 0.707);
    EXPECT_EQ(vm->wheels()[1].y, 0.707);
    face.puckUp();
    face.puckDoubleClick();
    EXPECT_EQ(vm->wheels()[1].x, 0);
    face.nudgePuck(PNWEColorWheelFaceModel::Arrow::up, true, true);
    EXPECT_EQ(vm->wheels()[1].y, 0.227);
    face.nudgePuck(PNWEColorWheelFaceModel::Arrow::up, true, false);
    EXPECT_EQ(vm->wheels()[1].y, 0.227);
    EXPECT_EQ(live, 4);
}

TEST(PNWEColorWheelFace, BarDragsEditLumaRangeAndSaturation) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    vm->bind(
        nullptr, [](std::vector<float>) {}, nullptr);
    PNWEColorWheelFaceModel global(*vm, 3);
    global.barDown(Bar::left, {12, 70});
    global.barDragged(Bar::left, {12, 22});
    EXPECT_EQ(vm->wheels()[3].luma, 2);
    global.barDragged(Bar::left, {12, -50});
    EXPECT_EQ(vm->wheels()[3].luma, 2);
    global.barUp();
    global.barDown(Bar::right, {148, 101});
    global.barDragged(Bar::right, {148, 5});
    EXPECT_EQ(vm->wheels()[3].sat, 4);
    global.barDragged(Bar::right, {148, 300});
    EXPECT_EQ(vm->wheels()[3].sat, 0);
    global.barDoubleClick(Bar::right);
    EXPECT_EQ(vm->wheels()[3].sat, 1);

    // The Dark bar moves its range through the inverse of its marker.
    PNWEColorWheelFaceModel dark(*vm, 0);
    dark.barDown(Bar::left, {12, 102});
    dark.barDragged(Bar::left, {12, 54});  // +2 units: marker 0.74
    EXPECT_NEAR(vm->range()[0], 0.37, 1e-12);
    PNWEColorWheelFaceModel mid(*vm, 1);
    vm->setRange(1, 0.4);
    mid.barDoubleClick(Bar::left);
    EXPECT_NEAR(vm->range()[0], 0.37, 1e-12);
    EXPECT_EQ(vm->range()[1], 0.22);
}

}  // namespace
}  // namespace quillmarsh
