#include <gtest/gtest.h>

#include <vector>

#include "app/palettes/PNWEHSLCurvesVM.hpp"

namespace quillmarsh {
namespace {

struct Owner {
    int begins = 0, commits = 0;
    std::vector<std::vector<float>> live;
    void bind(PNWEHSLCurvesVM& vm) {
        vm.bind([this] { ++begins; }, [this](std::vector<float> v) { live.push_back(v); },
                [this] { ++commits; });
    }
};

TEST(PNWEHSLCurvesVM, GestureProtocolAndLoadDuringAGesture) {
    PNWEHSLCurvesVM vm;
    // Unbound: the curve changes, nothing opens.
    vm.addPoint(0.2, 0.4);
    EXPECT_FALSE(vm.gestureOpen());
    EXPECT_EQ(vm.target(), PNWEHSLCurvesVM::Target{PNWEHSLCurvesVM::TargetNone{}});
    Owner first, second;
    first.bind(vm);
    EXPECT_EQ(vm.target(), PNWEHSLCurvesVM::Target{PNWEHSLCurvesVM::TargetPixel{}});
    vm.setSelected(0);
    vm.movePoint(0, 0.3, 0.6);
    vm.movePoint(0, 0.35, 0.65);
    vm.load({});
    EXPECT_EQ(vm.currentCurve().size(), 1u);
    EXPECT_EQ(vm.selected(), 0);
    // A new owner: the old one gets the commit.
    second.bind(vm);
    EXPECT_EQ(first.begins, 1);
    EXPECT_EQ(first.live.size(), 2u);
    EXPECT_EQ(first.commits, 1);
    vm.finishGesture();
    EXPECT_EQ(first.commits + second.commits, 1);

    const std::vector<float> same = vm.liveValues();
    vm.load(same);
    EXPECT_EQ(vm.selected(), 0);
    vm.load(std::vector<float>{1, 0.5f, 0.5f});
    EXPECT_EQ(vm.selected(), std::nullopt);
    vm.load({});
    for (const auto& curve : vm.curves()) EXPECT_TRUE(curve.empty());

    // Resetting an empty curve still reaches the owner once each way.
    vm.resetCurrentCurve();
    EXPECT_EQ(second.begins, 1);
    EXPECT_EQ(second.live.size(), 1u);
    EXPECT_EQ(second.commits, 1);
}

TEST(PNWEHSLCurvesVM, PointEditsClampAndKeepTheSelectionOnTheSamePoint) {
    PNWEHSLCurvesVM vm;
    EXPECT_EQ(vm.addPoint(1.3, -0.2), 0);
    EXPECT_EQ(vm.currentCurve()[0], (PNWEHSLCurvePoint{1, 0}));
    for (double x : {0.1, 0.2, 0.3}) vm.addPoint(x, 0.5);
    vm.setSelected(3);
    vm.deletePoint(1);
    EXPECT_EQ(vm.selected(), 2);
    EXPECT_EQ(vm.currentCurve()[2].x, 0.3);
    vm.deletePoint(2);
    EXPECT_EQ(vm.selected(), std::nullopt);
    vm.movePoint(7, 0, 0);
    vm.deletePoint(-1);
    EXPECT_EQ(vm.currentCurve().size(), 2u);
    vm.setSelected(1);
    vm.setMode(PNWEHSLCurveMode::hueVsHue);
    EXPECT_EQ(vm.selected(), 1);
    vm.setMode(PNWEHSLCurveMode::satVsLum);
    EXPECT_EQ(vm.selected(), std::nullopt);
    EXPECT_TRUE(vm.currentCurve().empty());
}

TEST(PNWEHSLCurvesVM, NeutralTestAndModes) {
    PNWEHSLCurvesVM vm;
    EXPECT_TRUE(vm.isNeutral());
    vm.addPoint(0.5, 0.5004);
    EXPECT_FALSE(vm.isModified(PNWEHSLCurveMode::hueVsHue));
    EXPECT_TRUE(vm.isNeutral());
    vm.movePoint(0, 0.5, 0.5006);
    EXPECT_TRUE(vm.isModified(PNWEHSLCurveMode::hueVsHue));
    EXPECT_FALSE(vm.isNeutral());
    EXPECT_FALSE(hslCurveModeFromRaw(6));
    EXPECT_EQ(hslCurveModeFromRaw(3), PNWEHSLCurveMode::lumVsSat);
    EXPECT_EQ(modeInfo(PNWEHSLCurveMode::satVsSat).histogramIndex, 1);
    EXPECT_EQ(modeInfo(PNWEHSLCurveMode::hueVsLum).shortLabel, "H\u00B7L");
}

TEST(PNWEHSLCurvesVM, DisplaySamples) {
    struct Case {
        PNWEHSLCurveMode mode;
        std::vector<PNWEHSLCurvePoint> points;
        double first, middle, last;
    };
    const Case cases[] = {
        {PNWEHSLCurveMode::hueVsHue, {}, 0.5, 0.5, 0.5},
        {PNWEHSLCurveMode::hueVsHue, {{0.3, 0.8}}, 0.8, 0.8, 0.8},
        {PNWEHSLCurveMode::satVsSat, {{0.5, 0.25}}, 0.25, 0.25, 0.25},
        // Closer than 1/512: only the one with the smaller x counts.
        {PNWEHSLCurveMode::lumVsSat, {{0.5, 0.25}, {0.501, 0.9}}, 0.25, 0.25, 0.25},
        {PNWEHSLCurveMode::satVsLum, {{0, 0}, {1, 1}}, 0, 128.0 / 255, 1},
    };
    for (const auto& c : cases) {
        PNWEHSLCurvesVM vm;
        vm.setMode(c.mode);
        for (const auto& p : c.points) vm.addPoint(p.x, p.y);
        const auto s = vm.samples(c.mode);
        EXPECT_NEAR(s[0], c.first, 1e-9);
        EXPECT_NEAR(s[128], c.middle, 1e-9);
        EXPECT_NEAR(s[255], c.last, 1e-9);
    }
    // The hue curves join across the wrap-around; the samples stay monotone
    // between rising points.
    PNWEHSLCurvesVM vm;
    vm.addPoint(0.05, 0.3);
    vm.addPoint(0.95, 0.7);
    const auto s = vm.samples(PNWEHSLCurveMode::hueVsHue);
    EXPECT_NEAR(s[0], s[255], 1e-3);
    for (std::size_t j = 14; j < 242; ++j) EXPECT_LE(s[j], s[j + 1] + 1e-12);
}

}  // namespace
}  // namespace quillmarsh
