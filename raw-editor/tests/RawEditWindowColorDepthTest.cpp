/*
 * Checks that colorDepthFor turns a screen, the depth setting and the EDR switch into a depth flag
 * and a headroom.
 */
#include <gtest/gtest.h>

#include "raw-editor/RawEditWindowColorDepth.hpp"

namespace cameraraw {
namespace {

TEST(RawEditWindowColorDepth, ScreenAndSettingsGiveDepthAndHeadroom) {
    const RawEditScreen edr{.maximumPotentialEDR = 4, .currentEDR = 2.5};
    const RawEditScreen p3{.wideGamut = true};
    const RawEditScreen plain{};
    struct Case {
        std::optional<RawEditScreen> screen;
        const char* depth;
        bool edr;
        RawEditColorDepth want;
    };
    // Headroom is the screen's current 2.5, not its potential 4; "8bit" overrules both, and no
    // screen counts as a plain one.
    for (const Case& c :
         {Case{edr, "auto", true, {true, 2.5}}, Case{edr, "8bit", true, {false, 1}},
          Case{edr, "auto", false, {true, 1}}, Case{p3, "auto", true, {true, 1}},
          Case{plain, "auto", true, {false, 1}}, Case{std::nullopt, "auto", true, {false, 1}}})
        EXPECT_EQ(colorDepthFor(c.screen, c.depth, c.edr), c.want) << c.depth << " " << c.edr;
}

}  // namespace
}  // namespace cameraraw
