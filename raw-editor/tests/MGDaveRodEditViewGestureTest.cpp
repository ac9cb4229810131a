/*
 * Drives the raw edit view with synthetic presses, drags, key presses and raster hand-overs, then
 * checks its model, undo stack and frame request. The first fixture covers pointer gestures, the
 * pixel probe, cursors and scope updates; the second starts from a flat grey picture and covers
 * the tone curve and plug-in baking. Both are parameterised by editor variant, so a test runs
 * against the main editor and the system-engine editor and branches on GetParam() where they
 * differ. Time and queues move only when a test advances them, so a check on finished background
 * work has to come after draining or running them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "camera-raw/HalfFloat.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;
using cameraraw::testing::optionKey;

// Gesture fixture: drag() plays a whole pointer gesture, and revealedIn() scrolls the panel first,
// because controls far down the panel are otherwise not where a press could reach them.
class MGDaveRodEditViewGestureTest : public cameraraw::testing::EditViewTest,
                                     public ::testing::TestWithParam<EditorVariant> {
protected:
    // GetParam() is static in GoogleTest, so it can be read here although the TestWithParam base
    // is constructed after EditViewTest.
    MGDaveRodEditViewGestureTest() : EditViewTest(GetParam()) {}
    // A press, a move halfway and on to the end, a release.
    void drag(float x0, float y0, float x1, float y1, int clicks = 1, MGRawModifiers mods = {}) {
        // Each event goes through its own handleEvent call, as separate events would. The
        // modifiers accompany the press and the release only, since mouseDragged takes none. With
        // equal start and end points the whole sequence amounts to a click.
        view_->handleEvent([&] { view_->mouseDown(x0, y0, clicks, mods); });
        view_->handleEvent([&] { view_->mouseDragged((x0 + x1) / 2, (y0 + y1) / 2); });
        view_->handleEvent([&] { view_->mouseDragged(x1, y1); });
        view_->handleEvent([&] { view_->mouseUp(x1, y1, mods); });
    }
    // Scrolls the panel so the picked rectangle is on screen.
    template <typename Pick>
    MGRect revealedIn(Pick pick) {
        // The rectangle ends up 20 points below the top of the scroll area: with the area's top at
        // 100, a rectangle at 900 and no scroll yet, the scroll becomes 780 and the rectangle
        // moves to 120. The layout has to be fetched again afterwards, because L still holds the
        // positions from before the scroll.
        const MGRawLayout L = view_->currentLayout();
        view_->setPanelScroll(view_->panel().scroll() + pick(L).top - L.scrollRect.top - 20);
        return pick(view_->currentLayout());
    }
};

TEST_P(MGDaveRodEditViewGestureTest, AWheelDragIsOneStepAndKeepsThePuckOnTheDisc) {
    // The layout's wheel order is not the model's: the disc at wheelRects[2] edits entry 3 of
    // model().wheels, as the checks below show.
    const MGRect disc = revealedIn([](const MGRawLayout& L) { return L.wheelRects[2]; });
    ASSERT_FALSE(disc.empty());
    const float r = disc.width() * 0.5f * 0.8f;
    view_->handleEvent([&] { view_->mouseDown(disc.midX(), disc.midY(), 1, {}); });
    view_->handleEvent([&] { view_->mouseDragged(disc.midX() + r / 2, disc.midY()); });
    // The end point is 5r from the centre, twice the disc's width and so far outside it. The puck
    // must keep the direction and be pulled back to length 1: (3r, 4r) / 5r gives 0.6 and 0.8.
    // Screen y grows downwards, so the negative offset becomes a positive y on the wheel.
    view_->handleEvent([&] { view_->mouseDragged(disc.midX() + 3 * r, disc.midY() - 4 * r); });
    view_->handleEvent([&] { view_->mouseUp(disc.midX() + 3 * r, disc.midY() - 4 * r, {}); });
    EXPECT_FLOAT_EQ(view_->model().wheels.x[3], 0.6f);
    EXPECT_FLOAT_EQ(view_->model().wheels.y[3], 0.8f);
    // Two moves were sent, yet the gesture is reported once and, as the undo below proves, leaves
    // a single entry on the undo stack.
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(undo_->undoActionName(), "Color Grading");
    undo_->undo();
    EXPECT_FLOAT_EQ(view_->model().wheels.x[3], 0);
    EXPECT_FALSE(undo_->canUndo());

    // The luminance bar of the shadows wheel, then a double click resets it.
    const MGRect bar = revealedIn([](const MGRawLayout& L) { return L.wheelLumaTracks[0]; });
    // The press alone sets the value: no drag follows, and the right end of the bar stands for the
    // maximum of 2.
    view_->handleEvent([&] { view_->mouseDown(bar.right, bar.midY(), 1, {}); });
    view_->handleEvent([&] { view_->mouseUp(bar.right, bar.midY(), {}); });
    EXPECT_FLOAT_EQ(view_->model().wheels.luma[0], 2);
    // The third argument is the click count. The reset happens on the press of the second click,
    // so no release is needed before the check.
    view_->handleEvent([&] { view_->mouseDown(bar.midX(), bar.midY(), 2, {}); });
    EXPECT_FLOAT_EQ(view_->model().wheels.luma[0], 0);
    EXPECT_EQ(changes_, 4);  // the drag, its undo, the press and the reset
}

// Releasing a wheel, a luminance bar or a slider brings the scopes up to date.
TEST_P(MGDaveRodEditViewGestureTest, ReleasingAWheelOrSliderDragUpdatesTheScopes) {
    // Runs queued work, then advances test time in steps of 0.1 until no scope update is pending.
    // The limit of 20 steps, 2 seconds in all, keeps a view that never settles from hanging the
    // test; the ASSERT after a call catches that case.
    const auto settleScopes = [&] {
        drainQueues();
        for (int i = 0; i < 20 && view_->scopeUpdatePending(); ++i) time_.advanceAndRun(0.1);
    };
    auto grey = std::make_shared<HalfImage>(96, 64);
    for (int i = 0; i < 96 * 64; ++i) {
        // The single index is split into column and row: i = 100 is column 4 of row 1.
        std::uint16_t* p = grey->pixel(i % 96, i / 96);
        p[0] = p[1] = p[2] = floatToHalf(0.3f);
        // 0x3C00 is the half-float bit pattern of 1.0.
        p[3] = 0x3C00;
    }
    view_->adoptRaster(grey, 96, 64, true, "");
    // The listener ignores its data, because this test looks only at whether an update is pending.
    view_->callbacks().onScopeHistogram = [](const std::vector<float>*) {};
    view_->setScopeSlotEnabled(true);
    const MGRect bar = revealedIn([](const MGRawLayout& L) { return L.wheelLumaTracks[0]; });
    view_->handleEvent([&] { view_->mouseDown(bar.right, bar.midY(), 1, {}); });
    settleScopes();
    // The press has already changed the value and may have asked for an update of its own. That
    // one must be finished first, or the check after the release would pass without the release
    // doing anything.
    ASSERT_FALSE(view_->scopeUpdatePending());
    view_->handleEvent([&] { view_->mouseUp(bar.right, bar.midY(), {}); });
    EXPECT_TRUE(view_->scopeUpdatePending());
    settleScopes();

    const MGRect disc = revealedIn([](const MGRawLayout& L) { return L.wheelRects[2]; });
    view_->handleEvent([&] { view_->mouseDown(disc.midX(), disc.midY(), 1, {}); });
    // The move really changes the wheel before the release. Its own update is settled next, so a
    // pending one after mouseUp can only come from letting go.
    view_->handleEvent([&] { view_->mouseDragged(disc.midX() + 10, disc.midY()); });
    settleScopes();
    ASSERT_FALSE(view_->scopeUpdatePending());
    view_->handleEvent([&] { view_->mouseUp(disc.midX() + 10, disc.midY(), {}); });
    EXPECT_TRUE(view_->scopeUpdatePending());
    settleScopes();

    const MGRect track = revealedIn([](const MGRawLayout& L) { return L.sliderTracks[0]; });
    // The same order for a slider: press, move by 20 points, settle, release. Settling between the
    // move and the release is what isolates the release.
    view_->handleEvent([&] { view_->mouseDown(track.left + 10, track.midY(), 1, {}); });
    view_->handleEvent([&] { view_->mouseDragged(track.left + 30, track.midY()); });
    settleScopes();
    ASSERT_FALSE(view_->scopeUpdatePending());
    view_->handleEvent([&] { view_->mouseUp(track.left + 30, track.midY(), {}); });
    EXPECT_TRUE(view_->scopeUpdatePending());
    settleScopes();

    // An inline HSL point grabbed and let go where it was changes nothing:
    // no scope update, at the press or the release.
    view_->setHSLCurvePoints({1, 0.5f, 0.75f, 0, 0, 0, 0, 0});
    // Setting the points may schedule an update as well, so it is settled before the press whose
    // silence is being tested.
    settleScopes();
    const MGRect f = revealedIn([](const MGRawLayout& L) { return L.hslFields[0]; });
    // Field coordinates run upwards while screen coordinates run downwards: the point at (0.5,
    // 0.75) lies half the width in and a quarter of the height below the top.
    const float px = f.left + 0.5f * f.width(), py = f.top + 0.25f * f.height();
    view_->handleEvent([&] { view_->mouseDown(px, py, 1, {}); });
    // Index 0 confirms that the press took hold of the existing point; without this, the missing
    // update could simply mean that the press had missed.
    EXPECT_EQ(view_->model().hslGesture.index, 0);
    EXPECT_FALSE(view_->scopeUpdatePending());
    view_->handleEvent([&] { view_->mouseUp(px, py, {}); });
    EXPECT_FALSE(view_->scopeUpdatePending());
}

TEST_P(MGDaveRodEditViewGestureTest, InlineHSLPointsAreAddedMovedAndDraggedOff) {
    const MGRect f = revealedIn([](const MGRawLayout& L) { return L.hslFields[1]; });
    ASSERT_FALSE(f.empty());
    // A click adds a point where it lands and the curves switch on.
    view_->setHslEnabled(false);
    // Start and end are equal, so this is a click. The curves were switched off just before, which
    // makes the hslEnabled check below meaningful.
    drag(f.left + f.width() / 4, f.top + f.height() / 4, f.left + f.width() / 4,
         f.top + f.height() / 4);
    // The flat list holds six curves, each as a point count followed by that many x, y pairs. Here
    // curve 0 has no points, curve 1 has one at (0.25, 0.75), and four zero counts follow: 6 + 2 =
    // 8 values. A quarter down from the top is 0.75 because y counts from the bottom.
    EXPECT_EQ(view_->hslCurvePoints(), (std::vector<float>{0, 1, 0.25f, 0.75f, 0, 0, 0, 0}));
    EXPECT_TRUE(view_->model().hslEnabled);
    EXPECT_TRUE(view_->model().hslOn);
    EXPECT_EQ(changes_, 1);

    // Grabbed and moved: one more step; a drag that stays within 4 points
    // changes nothing and tells nobody.
    drag(f.left + f.width() / 4 + 3, f.top + f.height() / 4, f.left + f.width() / 4 + 5,
         f.top + f.height() / 4);
    // The press was 3 points beside the point and still grabbed it instead of adding another, and
    // the 2 points of travel stayed under the threshold.
    EXPECT_EQ(changes_, 1);
    // The pointer goes from 0.25 to 0.5 of the width with a stop at 0.375. The first move only
    // passes the threshold; the second adds 0.125, so the point ends at 0.25 + 0.125 = 0.375.
    drag(f.left + f.width() / 4, f.top + f.height() / 4, f.left + f.width() / 2,
         f.top + f.height() / 4);
    // It engages halfway, so it moves by the second half only.
    EXPECT_NEAR(view_->hslCurvePoints()[2], 0.375f, 0.01);
    EXPECT_EQ(changes_, 2);

    // Dragged 22 points below the field, the point stays and moves down;
    // more than 22 points off, it goes.
    const float x = f.left + f.width() * view_->hslCurvePoints()[2];
    // The press is at a quarter of the height, where the point still sits because the previous
    // drag was horizontal. A release exactly 22 points below the field is still within the limit.
    drag(x, f.top + f.height() / 4, x, f.bottom + 22);
    ASSERT_EQ(view_->hslCurvePoints().size(), 8u);
    EXPECT_LT(view_->hslCurvePoints()[3], 0.5f);
    // The undo puts the point back at its old height; without it the next press, at the same
    // place, would miss the point that was just dragged down.
    undo_->undo();
    drag(x, f.top + f.height() / 4, x, f.bottom + 60);
    // Six zero counts are what an empty set of curves looks like, and hslOn goes off with the last
    // point.
    EXPECT_EQ(view_->hslCurvePoints(), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(view_->model().hslOn);
    undo_->undo();
    EXPECT_EQ(view_->hslCurvePoints().size(), 8u);

    // Option-click empties the curve of that field.
    drag(f.midX(), f.midY(), f.midX(), f.midY(), 1, optionKey());
    // The Option-click landed in the middle of the field, away from the point, so it neither needs
    // to hit one nor adds one.
    EXPECT_EQ(view_->hslCurvePoints(), (std::vector<float>{0, 0, 0, 0, 0, 0}));
}

TEST_P(MGDaveRodEditViewGestureTest, TheProbeReadsTheDevelopedPixelUnderThePointer) {
    auto raster = std::make_shared<HalfImage>(600, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            std::uint16_t* p = raster->pixel(x, y);
            // The left 300 columns are black and the right 300 pure red, so the probe's text tells
            // which half was read.
            p[0] = MGFloatToHalfNonNegative(x < 300 ? 0.0f : 1.0f);
            p[1] = p[2] = MGFloatToHalfNonNegative(0);
            p[3] = MGFloatToHalfNonNegative(1);
        }
    view_->adoptRaster(raster, 600, 400, true, "");
    view_->mouseMoved(900, 400);
    // The starting values cannot satisfy the checks: green and blue begin at -1, so a 0 must have
    // been parsed. sscanf returns how many numbers it filled, hence the 3.
    int r = 0, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(view_->model().probePixel.c_str(), "R %d  G %d  B %d", &r, &g, &b), 3);
    // Only a lower bound is asked for, since the value shown has been through the develop and need
    // not be the full 255.
    EXPECT_GT(r, 240);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    view_->mouseMoved(100, 400);
    EXPECT_EQ(view_->model().probePixel, "R 0  G 0  B 0");
    // This position is beside the picture, where the probe is blank rather than showing the last
    // pixel read.
    view_->mouseMoved(1100, 400);
    EXPECT_EQ(view_->model().probePixel, "");
    // Going back over the picture first fills the text again, so that leaving has something to
    // clear.
    view_->mouseMoved(900, 400);
    view_->mouseExited();
    EXPECT_EQ(view_->model().probePixel, "");
    // The same position gave a reading before, so the blank text below is due to crop mode alone.
    view_->enterCropMode();
    view_->mouseMoved(900, 400);
    EXPECT_EQ(view_->model().probePixel, "");
}

// A picture one pixel wide is drawn a fraction of a point wide at fit: the
// system-engine editor probes nothing of it, the main editor its pixel.
TEST_P(MGDaveRodEditViewGestureTest, APictureDrawnAPointWideIsProbedByTheMainEditorOnly) {
    auto raster = std::make_shared<HalfImage>(1, 2000);
    for (int y = 0; y < 2000; ++y) {
        std::uint16_t* p = raster->pixel(0, y);
        p[0] = p[3] = MGFloatToHalfNonNegative(1);
        p[1] = p[2] = MGFloatToHalfNonNegative(0);
    }
    view_->adoptRaster(raster, 1, 2000, true, "");
    const MGRect area = view_->currentLayout().imageRect;
    const MGRect drawn = MGImageRectInPreview(area, 1, 2000, 1, 0, 0);
    // The picture is 2000 times as tall as it is wide: drawn 800 points high it would be 0.4
    // points wide. The test means nothing on a wider rectangle, so this precondition is asserted.
    ASSERT_LE(drawn.width(), 1);
    // The pointer is put on the exact middle of the drawn strip, which leaves the editor variant
    // as the only reason for a blank probe.
    view_->mouseMoved(drawn.midX(), drawn.midY());
    // In the other branch substr(0, 2) of an empty text is again empty, so a missing reading fails
    // the comparison instead of throwing.
    if (GetParam() == EditorVariant::systemEngine)
        EXPECT_EQ(view_->model().probePixel, "");
    else
        EXPECT_EQ(view_->model().probePixel.substr(0, 2), "R ");
}

TEST_P(MGDaveRodEditViewGestureTest, CursorsFollowTheToolAndTheKeys) {
    struct Case {
        RawEditTool tool;
        bool zKey, option;
        MGRawCursor cursor;
    };
    using T = RawEditTool;
    // Holding Z overrides the armed tool, as the pan case shows by turning to zoomIn, and Option
    // held with it reverses the direction.
    const Case cases[] = {{T::zoom, false, false, MGRawCursor::zoomIn},
                          {T::zoom, true, true, MGRawCursor::zoomOut},
                          {T::pan, false, false, MGRawCursor::openHand},
                          {T::pan, true, false, MGRawCursor::zoomIn},
                          {T::straighten, false, false, MGRawCursor::crosshair},
                          {T::crop, false, false, MGRawCursor::crosshair}};
    for (const auto& c : cases) {
        view_->armTool(c.tool);
        MGRawModifiers mods;
        mods.option = c.option;
        // The key stays down while both positions are checked. It is released at the end of the
        // pass, also when it was not pressed, so that no case inherits it from the one before.
        if (c.zKey) view_->keyDown(MGRawKey::z, mods, false);
        EXPECT_EQ(view_->cursorAt(500, 400), c.cursor) << toolID(c.tool);
        // Beside the picture the cursor is the plain arrow, whichever tool is armed.
        EXPECT_EQ(view_->cursorAt(1200, 400), MGRawCursor::arrow) << toolID(c.tool);
        view_->keyUp(MGRawKey::z);
    }
    // Option pressed and let go while zooming flips the zoom direction.
    view_->armTool(RawEditTool::zoom);
    view_->modifiersChanged(optionKey());
    EXPECT_EQ(view_->cursorAt(500, 400), MGRawCursor::zoomOut);
    view_->modifiersChanged({});
    EXPECT_EQ(view_->cursorAt(500, 400), MGRawCursor::zoomIn);
}

}  // namespace

namespace {

using namespace cameraraw;

// A picture of mid grey, probed in its middle.
// The scopes develop the working picture as it is saved: the preview's crop
// mode, which places the vignette on the uncropped picture, changes nothing.
TEST_P(MGDaveRodEditViewGestureTest, CropModeLeavesTheScopesAsTheyAre) {
    std::vector<std::vector<float>> afterCurve;
    // The curves are copied as they arrive, and only the "after" histogram is kept, the one
    // compared below.
    view_->callbacks().onCurveHistograms = [&](const auto&, const std::vector<float>& after) {
        afterCurve.push_back(after);
    };
    auto ramp = std::make_shared<HalfImage>(240, 160);
    for (int y = 0; y < ramp->height; ++y)
        for (int x = 0; x < ramp->width; ++x) {
            std::uint16_t* p = ramp->pixel(x, y);
            // The ramp rises from 0.2 to just under 0.8 (x = 239 gives 0.7975). A flat picture
            // would hide less obvious shifts; here brightness depends on position, and so does
            // what the crop and the vignette select.
            p[0] = p[1] = p[2] = floatToHalf(0.2f + 0.6f * static_cast<float>(x) / 240);
            p[3] = 0x3C00;
        }
    view_->adoptRaster(ramp, ramp->width, ramp->height, true, "");
    view_->setCrop(0.25f, 0.25f, 0.75f, 0.75f);
    // A strong vignette is needed, since its placement is what crop mode changes in the preview.
    // Without it the two histograms would agree for no interesting reason.
    view_->setSliderValue(sliderVignetteAmount, -80, false, false);
    const auto settleScopes = [&] {
        for (int i = 0; i < 20 && view_->scopeUpdatePending(); ++i) time_.advanceAndRun(0.1);
    };
    drainQueues();
    settleScopes();
    ASSERT_FALSE(afterCurve.empty());
    // A copy, not a reference: afterCurve is cleared below, which would leave a reference
    // dangling.
    const std::vector<float> outside = afterCurve.back();

    view_->enterCropMode();
    drainQueues();
    // Makes sure that the preview really went over to the uncropped picture; otherwise the
    // comparison would prove nothing.
    ASSERT_TRUE(view_->model().uncroppedDisplay);
    // Emptied so that the result compared below can only come from the update scheduled next, not
    // from one delivered earlier.
    afterCurve.clear();
    view_->scheduleScopeUpdate();
    settleScopes();
    ASSERT_FALSE(afterCurve.empty());
    EXPECT_EQ(afterCurve.back(), outside);
}

// A TEST_P body does not run until its suite is instantiated. This runs each of them once per
// editor variant and puts the variant into the test's name.
INSTANTIATE_TEST_SUITE_P(BothEditors, MGDaveRodEditViewGestureTest,
                         cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

// The picture is the same grey everywhere, so a change in the probed text comes from the develop
// and not from where the pointer is.
class MGDaveRodEditViewCurveAndOFXTest : public cameraraw::testing::EditViewTest,
                                         public ::testing::TestWithParam<EditorVariant> {
protected:
    MGDaveRodEditViewCurveAndOFXTest() : EditViewTest(GetParam()) {
        auto raster = std::make_shared<HalfImage>(600, 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) {
                std::uint16_t* p = raster->pixel(x, y);
                p[0] = p[1] = p[2] = MGFloatToHalfNonNegative(0.18f);
                p[3] = MGFloatToHalfNonNegative(1);
            }
        view_->adoptRaster(raster, 600, 400, true, "");
    }
    std::string probe() {
        // Leaving first blanks the text, so the value returned is read anew after an edit even
        // though the pointer goes back to the same place.
        view_->mouseExited();
        view_->mouseMoved(500, 400);
        return view_->model().probePixel;
    }
};

TEST_P(MGDaveRodEditViewCurveAndOFXTest, AToneCurveFromTheSettingsOrTheEditorDevelops) {
    const std::string flat = probe();
    const float nearDiagonal[] = {0, 0, 0.5f, 0.501f, 1, 1};
    // The array holds x, y pairs and the last argument counts points, not floats. A middle point
    // only 0.001 off the diagonal is treated as a straight line: the curve stays off and no table
    // is built.
    view_->setToneCurvePoints(nearDiagonal, 3);
    EXPECT_FALSE(view_->model().curveOn);
    EXPECT_FALSE(view_->model().curveLUT);
    EXPECT_EQ(probe(), flat);

    const float lift[] = {0, 0, 0.4f, 0.7f, 1, 1};
    // With false the edit is still under way: the picture already follows it, but no change is
    // reported. The call with true further down ends the edit and reports it once.
    view_->toneCurveEdited(lift, 3, false);
    EXPECT_TRUE(view_->developValues().curveOn);
    EXPECT_TRUE(view_->developValues().curveLUT);
    EXPECT_NE(probe(), flat);
    EXPECT_EQ(changes_, 0);
    view_->toneCurveEdited(lift, 3, true);
    EXPECT_EQ(changes_, 1);
    float back[6] = {};
    EXPECT_EQ(view_->getToneCurvePoints(back, 6), 3);
    // Element 3 is the y of the second point, the 0.7 set above.
    EXPECT_FLOAT_EQ(back[3], 0.7f);

    // Too few points are refused; Reset all brings the straight line back,
    // with the system-engine editor's middle point.
    view_->setToneCurvePoints(lift, 1);
    EXPECT_TRUE(view_->model().curveOn);
    view_->resetAllDevelop();
    // Called without a buffer, the function just returns the number of points.
    EXPECT_EQ(view_->getToneCurvePoints(nullptr, 0),
              GetParam() == EditorVariant::systemEngine ? 3 : 2);
    EXPECT_FALSE(view_->model().curveOn);
    EXPECT_EQ(probe(), flat);
}

// The main editor bakes through its host's plug-in renderer; the system-engine
// editor, which takes no host, through the plug-in host installed at launch.
TEST_P(MGDaveRodEditViewCurveAndOFXTest, APluginIsBakedThroughTheHostAndShown) {
    const auto gain = [](float* rgba, int w, int h, const OFXParamDictionary& params) {
        const auto it = params.find("gain");
        const float g =
            it == params.end() ? 1.0f : static_cast<float>(std::get<double>(it->second[0]));
        for (int i = 0; i < w * h; ++i) rgba[i * 4] *= g;
        return std::optional<std::string>{};
    };
    // Atomic, so that the counts hold whichever thread the renderer is called on.
    std::atomic<int> hostRenders = 0, installedRenders = 0;
    auto host = std::make_shared<MGCameraRawHost>();
    host->editViewRenderOFXPlugin = [&](MGDaveRodEditView&, const std::string&, float* rgba, int w,
                                        int h, const OFXParamDictionary& params) {
        ++hostRenders;
        return gain(rgba, w, h, params);
    };
    MGRawDevelopRenderer::setOFXRenderer(
        [&](const std::string&, float* rgba, int w, int h, const OFXParamDictionary& params) {
            ++installedRenders;
            return gain(rgba, w, h, params);
        });
    // The installed renderer is static state shared by all tests and refers to locals of this one.
    // A destructor removes it also when an ASSERT returns early, and, being declared last, runs
    // before those locals are gone.
    struct Uninstall {
        ~Uninstall() { MGRawDevelopRenderer::setOFXRenderer({}); }
    } uninstall;
    const bool viaHost = GetParam() == EditorVariant::mainEditor;
    // These are references, not copies, so the checks below read the counts as they stand at that
    // moment.
    std::atomic<int>& renders = viaHost ? hostRenders : installedRenders;
    const std::atomic<int>& unused = viaHost ? installedRenders : hostRenders;
    view_->setHost(host);
    view_->setOFXPluginIdentifier("test.gain", "Gain");
    time_.runUntilIdle();
    ASSERT_TRUE(view_->model().ofxImage);
    // The frame must draw the very image that was baked, not merely one with equal pixels.
    EXPECT_EQ(view_->frameRequest().source, view_->model().ofxImage);
    EXPECT_EQ(renders, 1);

    // Keeps the first result for comparison. A second bake written into the same image would be
    // compared with itself and fail.
    const HalfImageRef first = view_->model().ofxImage;
    OFXParamDictionary params;
    params["gain"] = {3.0};
    view_->setOFXParams(params, false);
    time_.runUntilIdle();
    EXPECT_EQ(renders, 2);
    // The gain goes from the default 1 to 3; asking for just 1.5 times leaves room for rounding
    // and for whatever else the develop does.
    EXPECT_GT(MGHalfToFloat(view_->model().ofxImage->pixel(5, 5)[0]),
              MGHalfToFloat(first->pixel(5, 5)[0]) * 1.5f);

    // Switched off with its button: the developed picture comes back.
    fire(17);
    EXPECT_FALSE(view_->ofxEnabled());
    // The button is the first thing counted: choosing the plug-in and setting its parameters by
    // code were not reported as user changes.
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(view_->frameRequest().develop);
    time_.runUntilIdle();
    // Checked after running everything left over, so a late render through the wrong route would
    // still be noticed.
    EXPECT_EQ(unused, 0);
}

// A plug-in chosen before the picture is decoded (the sidecar's, applied as
// the file opens) is baked once the full picture arrives.
TEST_P(MGDaveRodEditViewCurveAndOFXTest, APluginChosenBeforeTheFullPictureIsBakedWhenItArrives) {
    std::atomic<int> renders = 0;
    // Counts the call and leaves the pixels alone. It serves both routes, so the test need not
    // know which one the variant takes.
    const auto count = [&](const std::string&, float*, int, int, const OFXParamDictionary&) {
        ++renders;
        return std::optional<std::string>{};
    };
    auto host = std::make_shared<MGCameraRawHost>();
    host->editViewRenderOFXPlugin = [&](MGDaveRodEditView&, const std::string& id, float* rgba,
                                        int w, int h, const OFXParamDictionary& params) {
        return count(id, rgba, w, h, params);
    };
    MGRawDevelopRenderer::setOFXRenderer(count);
    struct Uninstall {
        ~Uninstall() { MGRawDevelopRenderer::setOFXRenderer({}); }
    } uninstall;
    view_->setHost(host);
    view_->loadURL(platform::URL::fileURL("/photos/next.dng"));
    view_->setOFXPluginIdentifier("test.copy", "Copy");
    time_.runUntilIdle();
    // Everything that could run has run, and there is still no full picture, so the zero renders
    // below mean that the bake waits for it.
    ASSERT_FALSE(view_->model().fullRaster);
    EXPECT_EQ(renders, 0);

    view_->adoptRaster(std::make_shared<HalfImage>(600, 400), 600, 400, true, "");
    time_.runUntilIdle();
    // Handing over the raster is enough to start the bake; the plug-in is not chosen a second
    // time, and it is baked once, not twice.
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(view_->model().ofxImage);
    view_->setHost(nullptr);
}

// Choosing a look from the profile list changes the develop: the plug-in
// is baked again and the scopes follow.
TEST_P(MGDaveRodEditViewCurveAndOFXTest, ChoosingALookBakesThePluginAgainAndUpdatesTheScopes) {
    std::atomic<int> renders = 0;
    MGRawDevelopRenderer::setOFXRenderer(
        [&](const std::string&, float*, int, int, const OFXParamDictionary&) {
            ++renders;
            return std::optional<std::string>{};
        });
    struct Uninstall {
        ~Uninstall() { MGRawDevelopRenderer::setOFXRenderer({}); }
    } uninstall;
    auto host = std::make_shared<MGCameraRawHost>();
    // The host and the installed renderer add to the same counter, which makes the expected
    // numbers equal for both variants.
    host->editViewRenderOFXPlugin = [&](MGDaveRodEditView&, const std::string&, float*, int, int,
                                        const OFXParamDictionary&) {
        ++renders;
        return std::optional<std::string>{};
    };
    view_->setHost(host);
    // Names and paths are parallel lists: row 1 pairs "B&W" with "look:bw", and the first row has
    // an empty path.
    view_->setColorProfileNames({"sRGB (default)", "B&W"}, {"", "look:bw"});
    view_->setOFXPluginIdentifier("test.copy", "Copy");
    time_.runUntilIdle();
    ASSERT_EQ(renders, 1);

    view_->axPerformCode(1001);  // the list's second row
    ASSERT_EQ(view_->selectedProfileName(), "B&W");
    time_.runUntilIdle();
    EXPECT_EQ(renders, 2);
    EXPECT_TRUE(view_->selectProfileNamed("sRGB (default)"));
    time_.runUntilIdle();
    // Returning to the first profile bakes once more; the result of the first bake is not reused.
    EXPECT_EQ(renders, 3);
    view_->setHost(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothEditors, MGDaveRodEditViewCurveAndOFXTest,
                         cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

}  // namespace
