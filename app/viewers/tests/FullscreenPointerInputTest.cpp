/*
 * Checks how mouse, wheel and pinch input is turned into camera movement. Each test passes a
 * camera and the view size into the calls, while the input object remembers only the gesture in
 * progress, such as an active scrub or the last middle-button point. A press starts a scrub, drags
 * zoom it, and the release decides whether it was also a click. The last test covers the words
 * that carry camera commands from the keyboard side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "app/viewers/FullscreenKeyTable.hpp"
#include "app/viewers/FullscreenPointerInput.hpp"

namespace quillmarsh {
namespace {

constexpr ViewSize view{1000, 800};
constexpr ViewPoint centre{500, 400};

// Picture and view have the same size, so zoom 1 is the fitted state and pan values can be read as
// view points.
FullscreenCamera fitted() {
    FullscreenCamera camera;
    camera.setTextureSize(ViewSize{1000, 800});
    return camera;
}

using Effect = FullscreenPointerInput::Effect;

TEST(FullscreenPointerInput, PressesClickScrubOrResetTheZoom) {
    struct Case {
        const char* name;
        double startZoom;
        double travel;  // horizontal, points
        int clicks;
        bool option;
        double zoom;
        double panX;  // checked for plain clicks
    };
    // A click at 100 right of the centre doubles the zoom, so the pan is 100 - 200 = -100; with
    // alt it halves it, giving 100 - 50 = 50. Two points of travel scrub by e^0.02 and still
    // click, so both factors apply. At three points the click is dropped and e^0.03 remains.
    const Case cases[] = {
        {"click right of the centre", 1, 0, 1, false, 2, -100},
        {"alt-click", 1, 0, 1, true, 0.5, 50},
        {"alt-click at the lower limit", 0.5, 0, 1, true, 0.5, 0},
        {"two points of travel still click", 1, 2, 1, false, 2 * std::exp(0.02), -100},
        {"three points scrub only", 1, 3, 1, false, std::exp(0.03), 0},
        {"double click", 4, 0, 2, false, 1, 0},
    };
    for (const auto& c : cases) {
        auto camera = fitted();
        camera.zoom = c.startZoom;
        FullscreenPointerInput input;
        const ViewPoint at{600, 400};
        input.press(camera, at, view);
        EXPECT_TRUE(input.scrubActive()) << c.name;
        // Plain clicks send no drag at all, as a still mouse would.
        if (c.travel != 0) input.drag(camera, {at.x + c.travel, at.y}, view);
        input.release(camera, {at.x + c.travel, at.y}, c.clicks, c.option, view);
        EXPECT_FALSE(input.scrubActive()) << c.name;
        EXPECT_NEAR(camera.zoom, c.zoom, 1e-9) << c.name;
        if (c.travel == 0) {
            EXPECT_NEAR(camera.pan.x, c.panX, 1e-6) << c.name;
        }
        // The press is at half the view's height, so zooming about it never moves the picture
        // vertically.
        EXPECT_EQ(camera.pan.y, 0) << c.name;
    }
}

TEST(FullscreenPointerInput, ALostPressEndsWithoutAClickAndAStrayReleaseDoesNothing) {
    auto camera = fitted();
    FullscreenPointerInput input;
    EXPECT_EQ(input.release(camera, centre, 1, false, view), Effect{});
    input.press(camera, centre, view);
    // Forgets the press, so the drag and the release after it find nothing to act on.
    input.endScrub();
    EXPECT_EQ(input.drag(camera, {700, 400}, view), Effect{});
    EXPECT_EQ(input.release(camera, centre, 1, false, view), Effect{});
    EXPECT_DOUBLE_EQ(camera.zoom, 1);
    // A double click from the fitted view: its first click zooms, its second resets.
    input.press(camera, centre, view);
    EXPECT_EQ(input.release(camera, centre, 1, false, view), (Effect{true, true}));
    EXPECT_DOUBLE_EQ(camera.zoom, 2);
    input.press(camera, centre, view);
    // The second release carries a click count of 2 and resets the zoom; treated as one more click
    // it would reach 4.
    input.release(camera, centre, 2, false, view);
    EXPECT_DOUBLE_EQ(camera.zoom, 1);
    EXPECT_EQ(camera.pan, (ViewPoint{0, 0}));
}

TEST(FullscreenPointerInput, TheWheelPansByPixelsOrTenPointLinesAndZoomsWithAModifier) {
    using W = FullscreenPointerInput;
    struct Case {
        const char* name;
        ViewPoint pixel, angle;
        bool zoomModifier, option;
        double zoom;
        ViewPoint pan;
        Effect effect;
    };
    // Pixel deltas pan one to one, and an angle of 120 is one line, or ten points; vertical pans
    // change sign because pan y points up. Zooming uses e^(delta / 200) with lines left unscaled:
    // 100 pixels give e^0.5, one line e^0.005. With alt the horizontal axis drives the zoom, so
    // 240 counts as two lines; with Ctrl alone it has no effect.
    const Case cases[] = {
        {"trackpad", {3, 5}, {0, 0}, false, false, 2, {3, -5}, {true, false}},
        {"mouse line", {0, 0}, {0, 120}, false, false, 2, {0, -10}, {true, false}},
        {"ctrl precise 100",
         {0, 100},
         {0, 0},
         true,
         false,
         2 * std::exp(0.5),
         {0, 0},
         {true, true}},
        {"ctrl line", {0, 0}, {0, 120}, true, false, 2 * std::exp(0.005), {0, 0}, {true, true}},
        {"alt wheel on the horizontal axis",
         {0, 0},
         {240, 0},
         true,
         true,
         2 * std::exp(0.01),
         {0, 0},
         {true, true}},
        {"ctrl without vertical travel", {0, 0}, {240, 0}, true, false, 2, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        auto camera = fitted();
        camera.zoom = 2;
        FullscreenPointerInput input;
        const auto effect = input.scroll(camera, W::wheelDelta(c.pixel, c.angle), c.zoomModifier,
                                         c.option, centre, view);
        EXPECT_EQ(effect, c.effect) << c.name;
        EXPECT_NEAR(camera.zoom, c.zoom, 1e-9) << c.name;
        EXPECT_NEAR(camera.pan.x, c.pan.x, 1e-9) << c.name;
        EXPECT_NEAR(camera.pan.y, c.pan.y, 1e-9) << c.name;
    }
    auto camera = fitted();
    camera.zoom = 2;
    FullscreenPointerInput input;
    // The NaN axis ends at 0 while the other still pans. The delta is marked as precise, so 4 is
    // not multiplied by ten.
    input.scroll(camera, {{NAN, 4}, true}, false, false, centre, view);
    EXPECT_EQ(camera.pan, (ViewPoint{0, -4}));
}

TEST(FullscreenPointerInput, PinchesAreBoundedAndTheMiddleButtonPansByItsTravel) {
    auto camera = fitted();
    FullscreenPointerInput input;
    input.pinch(camera, 0.5, centre, view);
    EXPECT_DOUBLE_EQ(camera.zoom, 1.5);
    // 1.5 x 0.01 would give 0.015, so the zoom stops at the lower limit.
    input.pinch(camera, -0.99, centre, view);
    EXPECT_DOUBLE_EQ(camera.zoom, 0.5);
    camera.zoom = 1;
    // A NaN pinch ends at the lower limit, whereas zoomBy refuses a NaN factor and keeps the zoom.
    input.pinch(camera, NAN, centre, view);
    EXPECT_DOUBLE_EQ(camera.zoom, 0.5);

    camera.zoom = 2;
    // Without a middle press before it, a drag has no starting point and does nothing.
    EXPECT_EQ(input.middleDrag(&camera, {10, 10}, view), Effect{});
    input.middlePress({100, 100});
    input.middleDrag(&camera, {130, 80}, view);
    input.middleDrag(nullptr, {140, 80}, view);  // no picture: only the point follows
    input.middleDrag(&camera, {150, 90}, view);
    // The steps add up to 30 + 10 across and -20 + 10 down. The ten points moved without a camera
    // are left out; if the point had not followed, x would be 50. Unlike the wheel, this pan keeps
    // the sign of y.
    EXPECT_EQ(camera.pan, (ViewPoint{40, -10}));
    input.middleRelease();
    EXPECT_FALSE(input.middlePanning());
}

TEST(FullscreenPointerInput, AltPicksTheZoomCursor) {
    FullscreenPointerInput input;
    EXPECT_EQ(input.zoomCursor(), ZoomCursor::zoomIn);
    // The result tells whether the state changed, so repeating the same value gives false.
    EXPECT_TRUE(input.setOptionDown(true));
    EXPECT_FALSE(input.setOptionDown(true));
    EXPECT_EQ(input.zoomCursor(), ZoomCursor::zoomOut);
}

TEST(CameraCommandWords, OnlyTheFiveWordsSpelledExactlyAreCommands) {
    // Spelling must match to the letter: a trailing space, a capital or an empty word gives no
    // command.
    const std::pair<std::string_view, std::optional<CameraCommand>> words[] = {
        {"zoomModeOn", CameraCommand::zoomModeOn},
        {"zoomModeOff", CameraCommand::zoomModeOff},
        {"zoomIn", CameraCommand::zoomIn},
        {"zoomOut", CameraCommand::zoomOut},
        {"toggleMask", CameraCommand::toggleMask},
        {"zoomIn ", std::nullopt},
        {"ZoomIn", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, command] : words) EXPECT_EQ(parseCameraCommand(word), command) << word;
    // The words made from key actions must be ones the parser knows, or those keys would do
    // nothing. This checks that each is accepted, not which command it becomes.
    for (auto action :
         {FullscreenAction::zoomModeOn, FullscreenAction::zoomModeOff, FullscreenAction::zoomIn,
          FullscreenAction::zoomOut, FullscreenAction::toggleMask})
        EXPECT_TRUE(parseCameraCommand(cameraCommandWord(action)));
}

}  // namespace
}  // namespace quillmarsh
