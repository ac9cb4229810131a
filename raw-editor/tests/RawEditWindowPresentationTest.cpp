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

// Shown or not, an editor that is no sheet becomes one once a host
// qualifies; a sheet only comes forward.
TEST(RawEditWindowPresentation, AnEditorNotYetASheetBecomesOneWhenAHostQualifies) {
    using Kind = RawEditPresentation::Kind;
    const RawEditHostCandidate browser{.visible = true, .titled = true};
    const RawEditHostCandidate itself{.isTheEditor = true, .visible = true, .titled = true};
    struct Case {
        bool attached;
        std::vector<RawEditHostCandidate> windows;
        RawEditPresentation want;
    };
    for (const Case& c :
         {Case{false, {itself, browser}, {Kind::sheet, 1}},
          Case{true, {itself, browser}, {Kind::activate}},
          Case{false, {itself}, {Kind::frontWindow}}, Case{true, {itself}, {Kind::activate}}})
        EXPECT_EQ(editorPresentation(c.attached, c.windows, 1), c.want) << c.attached;
}

// The editor covers 96 % of the screen the user works on: the key window's,
// else the main one.
TEST(RawEditWindowPresentation, TheWindowCoversTheKeyWindowsScreen) {
    const platform::Rect left{0, 0, 1000, 500}, right{1000, 0, 2000, 1000};
    struct Case {
        std::optional<platform::Rect> key, main;
        platform::Rect frame;
    };
    for (const Case& c :
         {Case{right, left, {1040, 20, 1920, 960}}, Case{std::nullopt, left, {20, 10, 960, 480}},
          Case{std::nullopt, std::nullopt, {0, 0, 1400, 900}}}) {
        const platform::Rect frame = editorWindowFrame(c.key, c.main);
        EXPECT_EQ(std::vector({frame.x, frame.y, frame.width, frame.height}),
                  std::vector({c.frame.x, c.frame.y, c.frame.width, c.frame.height}));
    }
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

// The tone-curve widget rides the panel: cut at the panel's visible edge,
// its edges on the nearest point, hidden when too small or scrolled away.
TEST(RawEditWindowPresentation, TheCurveWidgetIsCutAtThePanelsEdgeOrHidden) {
    const platform::Rect viewport{1000.4, 50, 300, 600.6};
    struct Case {
        platform::Rect curve;
        std::optional<RawEditCurvePlacement> want;
    };
    for (const Case& c : {
             // Inside the viewport: the clip is the curve frame, rounded.
             Case{{1010.6, 100.4, 280, 200.2}, {{{1011, 100, 280, 201}, {0, 0, 280, 201}}}},
             // Below the viewport's bottom edge but for 3 points: hidden.
             Case{{1010, 647.6, 280, 200}, std::nullopt},
             // ...but 4 points left: cut at the edge, the widget lies below.
             Case{{1010, 646.6, 280, 200}, {{{1010, 647, 280, 4}, {0, 0, 280, 200}}}},
             // Partly above the top edge: the widget moves up in its clip.
             Case{{1010, 30, 280, 200}, {{{1010, 50, 280, 180}, {0, -20, 280, 200}}}},
             // Less than 16 points in either dimension once rounded: hidden.
             Case{{1010, 100, 15.4, 200}, std::nullopt},
             Case{{1010, 100, 280, 15.2}, std::nullopt},
             Case{{1010, 100, 15.6, 200}, {{{1010, 100, 16, 200}, {0, 0, 16, 200}}}},
         })
        EXPECT_EQ(curveWidgetPlacement(c.curve, viewport), c.want)
            << c.curve.x << "," << c.curve.y << " " << c.curve.width << "x" << c.curve.height;
}

TEST(RawEditWindowPresentation, ASheetIs48PointsSmallerButNeverBelowTheMinimum) {
    EXPECT_EQ(sheetContentSize({1600, 1000}), (platform::Size{1552, 952}));
    EXPECT_EQ(sheetContentSize({700, 1000}), (platform::Size{760, 952}));
    EXPECT_EQ(sheetContentSize({1000, 500}), (platform::Size{952, 520}));
}

}  // namespace
}  // namespace cameraraw
