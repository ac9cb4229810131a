/*
 * Checks a fullscreen camera's zoom, pan and turn arithmetic against values worked out by hand.
 * Zoom and pan calls take the view size as an argument, so the camera needs only a texture size
 * beforehand. Turn calls take clock times as plain numbers: startTurn begins or queues a quarter
 * turn, tick moves it on, and prepareForImage followed by textureArrived hands the turn over to
 * the new picture. Some tests write zoom or rotation directly to reach a starting state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/viewers/FullscreenCamera.hpp"

namespace quillmarsh {
namespace {

constexpr ViewSize view{1000, 800};
constexpr ViewPoint centre{500, 400};
constexpr float quarter = FullscreenCamera::pi * 0.5f;

// The default texture is as large as the view, so at zoom 1 one texture pixel covers one view
// unit.
FullscreenCamera cameraWithTexture(double width = 1000, double height = 800) {
    FullscreenCamera camera;
    camera.setTextureSize(ViewSize{width, height});
    return camera;
}

TEST(FullscreenCamera, ZoomKeepsTheAnchoredPointAndItsLimits) {
    auto camera = cameraWithTexture();
    EXPECT_TRUE(camera.zoomBy(2, centre, view));
    EXPECT_EQ(camera.pan, (ViewPoint{0, 0}));
    camera.resetZoom();
    // The anchor lies 100 right of the centre. Doubling the zoom would put its image point at 200,
    // so a pan of -100 brings it back.
    EXPECT_TRUE(camera.zoomBy(2, {600, 400}, view));
    EXPECT_EQ(camera.pan, (ViewPoint{-100, 0}));
    EXPECT_DOUBLE_EQ(camera.zoom, 2);

    // From zoom 2 the first three steps give 4, 8 and 16; the last two are held at the upper
    // limit.
    for (int i = 0; i < 5; ++i) camera.zoomBy(2, centre, view);
    EXPECT_DOUBLE_EQ(camera.zoom, 16);
    const auto pan = camera.pan;
    // At the limit the pan must stay put too, although this anchor is off centre; otherwise
    // repeated attempts would make the picture drift.
    EXPECT_FALSE(camera.zoomBy(2, {700, 100}, view));
    EXPECT_EQ(camera.pan, pan);
    for (double factor : {0.0, -2.0, double(INFINITY), double(NAN)}) {
        EXPECT_FALSE(camera.zoomBy(factor, centre, view)) << factor;
        EXPECT_DOUBLE_EQ(camera.zoom, 16);
    }
    camera.resetZoom();
    EXPECT_TRUE(camera.zoomBy(0.5, centre, view));
    EXPECT_FALSE(camera.zoomBy(0.5, centre, view));
    EXPECT_DOUBLE_EQ(camera.zoom, 0.5);
}

TEST(FullscreenCamera, PanStopsWhereAQuarterOfTheSmallerSideStaysInView) {
    // Fitted at half size: a displayed 500 x 400 in a 1000 x 800 view.
    auto camera = cameraWithTexture();
    camera.zoom = 0.5;
    // Each axis keeps a quarter of the smaller of view and picture in sight: across (1000 + 500) /
    // 2 - 125 = 625, down (800 + 400) / 2 - 100 = 500.
    camera.panBy({5000, -5000}, view);
    EXPECT_EQ(camera.pan, (ViewPoint{625, -500}));
    // A NaN component puts its own axis back to 0 and leaves the other axis alone.
    camera.panBy({NAN, 0}, view);
    EXPECT_EQ(camera.pan, (ViewPoint{0, -500}));
    camera.panStartOffset = {10, 10};
    // panTo counts from panStartOffset and not from the current pan, giving 10 + 5 and 10 - 20.
    camera.panTo({5, -20}, view);
    EXPECT_EQ(camera.pan, (ViewPoint{15, -10}));

    FullscreenCamera bare;  // no texture: no limit applies
    bare.panBy({5000, 0}, view);
    EXPECT_EQ(bare.pan.x, 5000);
}

TEST(FullscreenCamera, ScrubZoomsExponentiallyAboutItsAnchor) {
    // The factor is e^(drag / 100): a drag of 500 would give about 148 and stops at 16, -100 would
    // give 0.37 and stops at 0.5, and NaN counts as no drag.
    const struct {
        double drag;
        double zoom;
    } cases[] = {{100, std::exp(1.0)}, {500, 16}, {-100, 0.5}, {0, 1}, {double(NAN), 1}};
    for (const auto& c : cases) {
        auto camera = cameraWithTexture();
        camera.beginScrub(centre, view);
        camera.scrubZoom(c.drag, view);
        EXPECT_NEAR(camera.zoom, c.zoom, 1e-9) << c.drag;
        EXPECT_NEAR(camera.pan.x, 0, 1e-9);
    }
    auto camera = cameraWithTexture();
    camera.beginScrub({600, 400}, view);
    camera.scrubZoom(100, view);
    // The image point under the anchor stays under it.
    EXPECT_NEAR(camera.pan.x, 100 - 100 * std::exp(1.0), 1e-9);
}

TEST(FullscreenCamera, FramesFitTheTurnedPictureAndPublishTheUnturnedRect) {
    auto camera = cameraWithTexture(2000, 1000);
    auto frame = camera.frame(view);
    ASSERT_TRUE(frame);
    EXPECT_FLOAT_EQ(frame->width, 1000);
    EXPECT_FLOAT_EQ(frame->height, 500);
    EXPECT_EQ(camera.imageRect(view), (ViewRect{0, 150, 1000, 500}));
    // The frame keeps its unturned width and height, but the fit uses the turned outline of 1000 x
    // 2000: the scale is 800 / 2000 = 0.4, hence 800 x 400.
    camera.rotation = quarter;
    frame = camera.frame(view);
    // Turned, the 2000-wide side fits into the 800-high view.
    EXPECT_NEAR(frame->width, 800, 1e-2);
    EXPECT_NEAR(frame->height, 400, 1e-2);
    // The texture's top-left corner goes to the top right on screen.
    EXPECT_NEAR(frame->corners[2].x, 200, 1e-2);
    // Corners are measured from the view's centre with y pointing up, so the top right of a 400 x
    // 800 outline is (200, 400).
    EXPECT_NEAR(frame->corners[2].y, 400, 1e-2);
    EXPECT_FALSE(FullscreenCamera{}.frame(view));
}

TEST(FullscreenCamera, QueuedTurnsAnimateInOrderAndWaitForTheirTexture) {
    FullscreenCamera camera;
    camera.currentImageURL = platform::URL::fileURL("/p/a.jpg");
    double now = 10;
    EXPECT_TRUE(camera.startTurn(1, now, false));
    EXPECT_TRUE(camera.startTurn(1, now + 0.05, false));
    EXPECT_EQ(camera.owedTurns(), 2);
    EXPECT_TRUE(camera.tick(now + 0.14));
    // Halfway through, the cubic ease-out has covered 1 - 0.5^3 = 0.875 of the quarter turn.
    EXPECT_NEAR(camera.rotation, quarter * (1 - std::pow(0.5, 3)), 1e-5);
    EXPECT_TRUE(camera.tick(now + 0.30));  // the hold
    EXPECT_FLOAT_EQ(camera.rotation, quarter);
    now += 0.32;
    EXPECT_TRUE(camera.tick(now));  // the queued turn starts
    EXPECT_FLOAT_EQ(camera.turnFrom(), quarter);
    EXPECT_FLOAT_EQ(camera.turnTo(), 2 * quarter);
    EXPECT_FALSE(camera.tick(now + 0.32));
    EXPECT_FLOAT_EQ(camera.rotation, 2 * quarter);
    EXPECT_EQ(camera.owedTurns(), 2);  // drawn turned until the texture lands
    EXPECT_TRUE(camera.awaitingRotatedTexture());

    // Preparing for the same URL keeps the turn and marks its texture as expected. The arriving
    // texture already contains both turns, so the rotation drops to 0 without a visible jump.
    camera.prepareForImage(camera.currentImageURL);
    EXPECT_TRUE(camera.landingPending());
    camera.textureArrived(false);
    EXPECT_FALSE(camera.awaitingRotatedTexture());
    EXPECT_EQ(camera.rotation, 0);
    EXPECT_EQ(camera.owedTurns(), 0);
}

TEST(FullscreenCamera, ATextureDuringASecondTurnLandsOnlyTheFirstUnlessCurrent) {
    for (bool current : {false, true}) {
        FullscreenCamera camera;
        camera.currentImageURL = platform::URL::fileURL("/p/a.jpg");
        camera.startTurn(1, 1, false);
        camera.startTurn(1, 1.01, false);
        camera.tick(1.32);  // the second turn runs from a quarter
        camera.prepareForImage(camera.currentImageURL);
        // The texture takes one quarter off both ends of the running turn, or two when it is
        // current. The second turn then runs from 0 to a quarter, or from minus a quarter to 0,
        // and looks the same on screen.
        camera.textureArrived(current);
        if (!current) {
            EXPECT_EQ(camera.owedTurns(), 1);
            EXPECT_FLOAT_EQ(camera.turnFrom(), 0);
            EXPECT_FLOAT_EQ(camera.turnTo(), quarter);
            EXPECT_TRUE(camera.awaitingRotatedTexture());
        } else {
            EXPECT_EQ(camera.owedTurns(), 0);
            EXPECT_FLOAT_EQ(camera.turnTo(), 0);
            EXPECT_FLOAT_EQ(camera.turnFrom(), -quarter);
        }
    }
}

TEST(FullscreenCamera, ReducedMotionAnotherImageAndFailuresSettleTheTurn) {
    FullscreenCamera camera;
    camera.currentImageURL = platform::URL::fileURL("/p/a.jpg");
    // With reduced motion the turn is applied at once, so there is nothing to animate and the
    // result is false.
    EXPECT_FALSE(camera.startTurn(-1, 1, true));
    EXPECT_FLOAT_EQ(camera.rotation, -quarter);
    EXPECT_FALSE(camera.isAnimating());

    camera.startTurn(1, 2, false);
    camera.tick(2.1);
    camera.prepareForImage(platform::URL::fileURL("/p/b.jpg"));
    EXPECT_EQ(camera.rotation, 0);
    EXPECT_FALSE(camera.isAnimating());
    EXPECT_EQ(camera.owedTurns(), 0);

    camera.startTurn(1, 3, false);
    camera.resetTurns();  // a failed rotation snaps back
    EXPECT_EQ(camera.rotation, 0);
    EXPECT_FALSE(camera.tick(3.1));
    EXPECT_FALSE(camera.startTurn(0, 4, false));
}

}  // namespace
}  // namespace quillmarsh
