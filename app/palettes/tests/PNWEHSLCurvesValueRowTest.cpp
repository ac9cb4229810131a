#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palettes/PNWEHSLCurvesValueRow.hpp"

namespace quillmarsh {
namespace {

TEST(PNWEHSLCurvesValueRow, EnteredNumbersMoveTheSelectedPoint) {
    struct Case {
        PNWEHSLCurveMode mode;
        bool input;
        std::string text;
        double expected;  // x for input, y for output
    };
    const Case cases[] = {
        {PNWEHSLCurveMode::satVsSat, true, "12,5", 1},
        {PNWEHSLCurveMode::satVsSat, true, "0,25", 0.25},
        {PNWEHSLCurveMode::hueVsLum, true, "-30", 330.0 / 360},
        {PNWEHSLCurveMode::hueVsLum, true, "720", 0},
        {PNWEHSLCurveMode::hueVsLum, true, "370", 10.0 / 360},
        {PNWEHSLCurveMode::satVsLum, true, "-0.3", 0.7},
        {PNWEHSLCurveMode::satVsLum, true, "-1.5", 0},
        {PNWEHSLCurveMode::hueVsHue, false, "45", 0.75},
        {PNWEHSLCurveMode::hueVsSat, false, "1.5", 0.75},
        {PNWEHSLCurveMode::hueVsSat, false, "3", 1},
        // Not a number as a whole: nothing changes.
        {PNWEHSLCurveMode::hueVsSat, false, " 1", 0.5},
        {PNWEHSLCurveMode::hueVsSat, false, "1x", 0.5},
        {PNWEHSLCurveMode::hueVsSat, false, "", 0.5},
    };
    for (const auto& c : cases) {
        PNWEHSLCurvesVM vm;
        int commits = 0;
        vm.bind(
            nullptr, [](std::vector<float>) {}, [&] { ++commits; });
        vm.setMode(c.mode);
        vm.setSelected(vm.addPoint(0.5, 0.5));
        vm.finishGesture();
        commits = 0;
        if (c.input)
            hslvalues::commitInput(vm, c.text);
        else
            hslvalues::commitOutput(vm, c.text);
        const auto point = vm.currentCurve()[0];
        EXPECT_NEAR(c.input ? point.x : point.y, c.expected, 1e-12) << c.text;
        EXPECT_NEAR(c.input ? point.y : point.x, 0.5, 1e-12);
        EXPECT_EQ(commits, c.expected == 0.5 && !c.input ? 0 : 1) << c.text;
    }
}

TEST(PNWEHSLCurvesValueRow, TextsSwatchesAndDelete) {
    PNWEHSLCurvesVM vm;
    int commits = 0;
    vm.bind(
        nullptr, [](std::vector<float>) {}, [&] { ++commits; });
    EXPECT_EQ(hslvalues::inputText(vm), "");
    hslvalues::commitInput(vm, "10");
    EXPECT_TRUE(vm.currentCurve().empty());
    vm.setSelected(vm.addPoint(0.25, 0.75));
    EXPECT_EQ(hslvalues::inputText(vm), "90.00");
    EXPECT_EQ(hslvalues::outputText(vm), "45.00");
    vm.setMode(PNWEHSLCurveMode::lumVsSat);
    EXPECT_EQ(hslvalues::inputLabel(vm.mode()), "Input Lum");
    EXPECT_EQ(hslvalues::swatches(vm.mode()).size(), 2u);
    EXPECT_TRUE(hslvalues::swatches(PNWEHSLCurveMode::satVsSat).empty());
    commits = 0;
    hslvalues::addSwatchPoint(vm, hslLuminanceSwatches[1].position);
    EXPECT_EQ(vm.currentCurve()[0], (PNWEHSLCurvePoint{0.98, 0.5}));
    EXPECT_EQ(vm.selected(), 0);
    EXPECT_EQ(hslvalues::inputText(vm), "0.98");
    EXPECT_EQ(hslvalues::outputText(vm), "1.00");
    EXPECT_EQ(commits, 1);
    hslvalues::deleteSelected(vm);
    EXPECT_TRUE(vm.currentCurve().empty());
    EXPECT_EQ(commits, 2);
}

}  // namespace
}  // namespace quillmarsh
