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

// A window left above all others would hide the editor; the palettes float
// above the editor on purpose and keep their place.
TEST(RawEditWindowPresentation, WindowsLeftAboveAllOthersAreBroughtBack) {
    using C = RawEditHostCandidate;
    const C onTop{.visible = true, .titled = true, .staysOnTop = true};
    const C plain{.visible = true, .titled = true};
    const C palette{.visible = true, .isPanel = true, .staysOnTop = true};
    const C editor{.isTheEditor = true, .visible = true, .titled = true, .staysOnTop = true};
    const C hidden{.titled = true, .staysOnTop = true};
    EXPECT_EQ(strayTopWindows({plain, onTop, palette, editor, hidden}),
              (std::vector<std::size_t>{1, 4}));
    EXPECT_TRUE(strayTopWindows({plain, palette}).empty());
}

TEST(RawEditWindowPresentation, ASheetIs48PointsSmallerButNeverBelowTheMinimum) {
    EXPECT_EQ(sheetContentSize({1600, 1000}), (platform::Size{1552, 952}));
    EXPECT_EQ(sheetContentSize({700, 1000}), (platform::Size{760, 952}));
    EXPECT_EQ(sheetContentSize({1000, 500}), (platform::Size{952, 520}));
}

}  // namespace
}  // namespace cameraraw
