#include <gtest/gtest.h>

#include "app/palettes/PNWEHSLCurveBodyModel.hpp"

namespace quillmarsh {
namespace {

struct Area : ::testing::Test {
    PNWEHSLCurvesVM vm;
    PNWEHSLCurveBodyModel body{vm};
    int commits = 0;
    void SetUp() override {
        body.setSize(200, 100);
        vm.bind(
            nullptr, [](std::vector<float>) {}, [this] { ++commits; });
    }
};

TEST_F(Area, PressesAddOrSelectAndCornersMapToTheEnds) {
    body.down({0, 0});
    body.up();
    body.down({200, 100});
    body.up();
    ASSERT_EQ(vm.currentCurve().size(), 2u);
    EXPECT_EQ(vm.currentCurve()[0], (PNWEHSLCurvePoint{0, 1}));
    EXPECT_EQ(vm.currentCurve()[1], (PNWEHSLCurvePoint{1, 0}));
    EXPECT_EQ(commits, 2);

    vm.load({});
    vm.addPoint(0.5, 0.5);  // at (100, 50)
    body.down({111, 50});
    EXPECT_EQ(vm.currentCurve().size(), 1u);
    EXPECT_EQ(vm.selected(), 0);
    body.up();
    body.down({113, 50});
    EXPECT_EQ(vm.currentCurve().size(), 2u);
    EXPECT_EQ(vm.selected(), 1);
    body.up();
    // Equal distances: the earlier point.
    vm.load(std::vector<float>{2, 0.46875f, 0.5f, 0.53125f, 0.5f});
    EXPECT_EQ(hslarea::hitTest(vm, {100, 50}, 200, 100), 0);
    EXPECT_EQ(hslarea::hitTest(vm, {100, 70}, 200, 100), std::nullopt);
}

TEST_F(Area, DragsEngageAfterEightPointsAndFarOutRemoves) {
    vm.addPoint(0.5, 0.5);
    body.down({100, 50});
    body.dragged({108, 50});
    EXPECT_EQ(vm.currentCurve()[0].x, 0.5);
    body.dragged({109, 50});
    EXPECT_EQ(vm.currentCurve()[0].x, 0.5);
    body.dragged({129, 40});
    EXPECT_NEAR(vm.currentCurve()[0].x, 0.6, 1e-12);
    EXPECT_NEAR(vm.currentCurve()[0].y, 0.6, 1e-12);
    body.dragged({-27, 40});
    EXPECT_EQ(vm.currentCurve()[0].x, 0);
    body.dragged({-29, 40});
    EXPECT_TRUE(vm.currentCurve().empty());
    EXPECT_FALSE(body.dragging());
    body.dragged({100, 50});
    body.up();
    EXPECT_EQ(commits, 1);
}

TEST_F(Area, DoubleAndRightClicks) {
    vm.addPoint(0.5, 0.9);  // at (100, 10)
    vm.finishGesture();
    body.rightClick({150, 80});
    EXPECT_EQ(vm.currentCurve()[0].y, 0.9);
    body.rightClick({100, 12});
    EXPECT_EQ(vm.currentCurve()[0], (PNWEHSLCurvePoint{0.5, 0.5}));
    EXPECT_EQ(vm.selected(), 0);
    body.doubleClick({100, 50});
    EXPECT_TRUE(vm.currentCurve().empty());
    EXPECT_EQ(commits, 3);
}

}  // namespace
}  // namespace quillmarsh
