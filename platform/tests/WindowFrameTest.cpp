/*
 * Checks the text form of a saved window frame and the choice of where a saved frame reappears.
 * Both are plain functions of their arguments, with screens passed in as rectangles, so no display
 * is needed. nullopt means there is no usable frame, for bad text as well as for a frame that no
 * present screen shows.
 */
#include "platform/WindowFrame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(WindowFrame, TextRoundTripsAndBadTextReadsAsNone) {
    EXPECT_EQ(windowFrameKey("PublishWindow"), "NSWindow Frame PublishWindow");
    // Writing rounds to the nearest whole number, so -10.4 becomes -10 and 20.6 becomes 21.
    EXPECT_EQ(windowFrameText({-10.4, 20.6, 520, 450}), "-10 21 520 450");
    EXPECT_EQ(parseWindowFrameText("-10 21 520 450"), (Rect{-10, 21, 520, 450}));

    struct Case {
        std::string text;
        std::optional<Rect> frame;
    };
    // Reading takes exactly four finite numbers separated by white space, with a positive width
    // and height. Fractions are accepted although writing produces none, and 1e400 is refused
    // because it overflows a double.
    const std::vector<Case> cases = {
        {" 1.5\t2 300 200 ", Rect{1.5, 2, 300, 200}},
        {"", std::nullopt},
        {"1 2 300", std::nullopt},
        {"1 2 300 200 0 0 1920 1080", std::nullopt},
        {"1 2 300x200", std::nullopt},
        {"1,2,300,200", std::nullopt},
        {"a b c d", std::nullopt},
        {"1 2 nan 200", std::nullopt},
        {"1 2 inf 200", std::nullopt},
        {"1 2 0 200", std::nullopt},
        {"1 2 300 -5", std::nullopt},
        {"1e400 2 300 200", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseWindowFrameText(c.text), c.frame) << c.text;
}

TEST(WindowFrame, RestoredFrameLandsOnAPresentScreen) {
    const std::vector<Rect> twoScreens = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1000}};
    struct Case {
        const char* what;
        Rect saved;
        std::vector<Rect> screens;
        std::optional<Rect> restored;
    };
    // The frame goes to the screen showing most of it and is moved, then if need be shrunk, to
    // fit. At x 1800 and 400 wide, 120 show on the first screen and 280 on the second, so x
    // becomes 1920. At y 900 and 450 high, the bottom would be 1350, so y becomes 1050 - 450 =
    // 600. Sharing just an edge does not count as showing.
    const std::vector<Case> cases = {
        {"inside stays", {100, 80, 520, 450}, twoScreens, Rect{100, 80, 520, 450}},
        {"on the second screen", {2000, 100, 600, 400}, twoScreens, Rect{2000, 100, 600, 400}},
        {"across both: the one showing more", {1800, 10, 400, 300}, twoScreens,
         Rect{1920, 10, 400, 300}},
        {"partly off pulled back", {-200, 900, 520, 450}, twoScreens, Rect{0, 600, 520, 450}},
        {"second screen gone", {2000, 100, 600, 400}, {{0, 0, 1920, 1050}}, std::nullopt},
        {"off every screen", {5000, 5000, 300, 200}, twoScreens, std::nullopt},
        {"touching an edge only", {1920 + 1280, 0, 300, 200}, twoScreens, std::nullopt},
        {"smaller screen shrinks it", {0, 0, 1600, 1200}, {{0, 30, 1024, 738}},
         Rect{0, 30, 1024, 738}},
        {"no screens", {0, 0, 300, 200}, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(restoredWindowFrame(c.saved, c.screens), c.restored) << c.what;
}

}  // namespace
}  // namespace platform
