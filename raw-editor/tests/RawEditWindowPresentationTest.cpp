#include <gtest/gtest.h>

#include "raw-editor/RawEditWindowPresentation.hpp"

namespace cameraraw {
namespace {

TEST(RawEditWindowPresentation, TheMainWindowHostsUnlessItCannot) {
    const RawEditHostCandidate browser{.visible = true, .titled = true};
    auto but = [&](bool RawEditHostCandidate::*field, bool value) {
        RawEditHostCandidate w = browser;
        w.*field = value;
        return w;
    };
    using C = RawEditHostCandidate;
    const C hidden = but(&C::visible, false), panel = but(&C::isPanel, true),
            editor = but(&C::isEditor, true), itself = but(&C::isTheEditor, true),
            sheet = but(&C::isSheet, true), untitled = but(&C::titled, false);
    for (const auto& w : {hidden, panel, editor, itself, sheet, untitled})
        EXPECT_FALSE(isSuitableSheetHost(w));

    struct Case {
        std::vector<RawEditHostCandidate> windows;
        std::optional<std::size_t> main, host;
    };
    for (const Case& c : {Case{{panel, browser}, 1, 1}, Case{{browser, hidden}, 1, 0},
                          Case{{editor, panel, hidden}, 2, std::nullopt},
                          Case{{itself, browser}, std::nullopt, 1}, Case{{}, std::nullopt, {}}})
        EXPECT_EQ(sheetHost(c.windows, c.main), c.host);
}

TEST(RawEditWindowPresentation, ASheetIs48PointsSmallerButNeverBelowTheMinimum) {
    EXPECT_EQ(sheetContentSize({1600, 1000}), (platform::Size{1552, 952}));
    EXPECT_EQ(sheetContentSize({700, 1000}), (platform::Size{760, 952}));
    EXPECT_EQ(sheetContentSize({1000, 500}), (platform::Size{952, 520}));
}

}  // namespace
}  // namespace cameraraw
