#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;

TEST(RawEditCropTest, HandlesLieOnTheEdgesWithinTwelvePoints) {
    const MGRect crop{100, 100, 300, 200};
    struct Case {
        float x, y;
        int handle;
    };
    const Case cases[] = {{100, 100, 0}, {200, 95, 1},  {312, 88, 2},  {300, 150, 3},
                          {290, 205, 4}, {200, 200, 5}, {100, 200, 6}, {105, 150, 7},
                          {200, 150, 8}, {100, 130, 8}, {313, 150, 9}, {50, 50, 9}};
    for (const auto& c : cases) EXPECT_EQ(cropHandleAtPoint(c.x, c.y, crop), c.handle) << c.x;
}

TEST(RawEditCropTest, FreeDragsKeepAFiftiethApartAndMovesStayInside) {
    const MGCropBox start{0.2f, 0.2f, 0.6f, 0.6f};
    struct Case {
        int handle;
        float nx, ny, dx, dy;
        MGCropBox want;
    };
    const Case cases[] = {
        // The right edge dragged past the left one pushes it along.
        {3, 0.1f, 0.4f, 0, 0, {0.05f, 0.2f, 0.1f, 0.6f}},
        // The left edge dragged past the right one stops before it.
        {7, 0.9f, 0.4f, 0, 0, {0.55f, 0.2f, 0.6f, 0.6f}},
        {0, 0.1f, 0.3f, 0, 0, {0.1f, 0.3f, 0.6f, 0.6f}},
        {8, 0, 0, 0.7f, -0.5f, {0.6f, 0, 1, 0.4f}},
    };
    for (const auto& c : cases) {
        const MGCropBox got = MGCropDragged(c.handle, start, c.nx, c.ny, c.dx, c.dy, 0, 600, 400);
        EXPECT_NEAR(got.l, c.want.l, 1e-6) << c.handle;
        EXPECT_NEAR(got.t, c.want.t, 1e-6) << c.handle;
        EXPECT_NEAR(got.r, c.want.r, 1e-6) << c.handle;
        EXPECT_NEAR(got.b, c.want.b, 1e-6) << c.handle;
    }
}

TEST(RawEditCropTest, FixedAspectDragsKeepThePixelAspect) {
    const MGCropBox start{0.2f, 0.2f, 0.6f, 0.6f};
    for (int handle = 0; handle < 8; ++handle) {
        const MGCropBox got =
            MGCropDragged(handle, start, handle < 4 ? 0.9f : 0.05f, 0.95f, 0, 0, 1.5f, 600, 400);
        EXPECT_NEAR((got.r - got.l) * 600 / ((got.b - got.t) * 400), 1.5, 1e-3) << handle;
        EXPECT_GE(got.l, 0);
        EXPECT_LE(got.r, 1);
        EXPECT_GE(got.t, 0);
        EXPECT_LE(got.b, 1);
    }
}

TEST(RawEditCropTest, PresetsChooseTheirAspectAndTurnWithThePicture) {
    struct Case {
        int preset;
        MGCropBox crop;
        float cameraAspect, W, H, aspect;
    };
    const Case cases[] = {
        {8, {0.4f, 0, 0.6f, 1}, 0, 600, 400, 9.0f / 16},  // portrait crop: 9:16
        {8, {}, 0, 600, 400, 16.0f / 9},
        {0, {0.4f, 0, 0.6f, 1}, 0, 600, 400, 1.5f},  // the picture's own
        {0, {}, 1.5f, 400, 600, 1 / 1.5f},           // a portrait picture
        {1, {}, 0, 400, 600, 400.0f / 600},
        {0, {}, 0, 4000, 6000, 4000.0f / 6000},  // below 1: not turned
    };
    for (const auto& c : cases) {
        const auto got = MGCropApplyPreset(c.preset, c.crop, c.cameraAspect, c.W, c.H);
        EXPECT_NEAR(got.aspect, c.aspect, 1e-6) << c.preset;
        EXPECT_NEAR((got.crop.r - got.crop.l) * c.W / ((got.crop.b - got.crop.t) * c.H), c.aspect,
                    1e-3)
            << c.preset;
    }
    const auto swapped = MGCropSwapped({0.2f, 0.3f, 0.8f, 0.7f}, 2.25f, 600, 400);
    ASSERT_TRUE(swapped && swapped->crop);
    EXPECT_NEAR(swapped->aspect, 1 / 2.25f, 1e-6);
    const MGCropBox& turned = *swapped->crop;
    EXPECT_NEAR((turned.r - turned.l) * 600 / ((turned.b - turned.t) * 400), 1 / 2.25f, 1e-3);
}

TEST(RawEditCropTest, NothingIsFittedIntoAnEmptyFrameOrAPictureUnderAPixel) {
    struct Case {
        int preset;
        MGCropBox crop;
        float W, H;
    };
    const Case cases[] = {
        {3, {0.5f, 0.2f, 0.5f, 0.8f}, 600, 400},  // no width
        {8, {0.5f, 0.2f, 0.5f, 0.8f}, 600, 400},
        {3, {0.2f, 0.5f, 0.8f, 0.5f}, 600, 400},   // no height
        {3, {0.2f, 0.3f, 0.6f, 0.9f}, 0.5f, 400},  // under a pixel wide
        {1, {0.2f, 0.3f, 0.6f, 0.9f}, 600, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MGCropApplyPreset(c.preset, c.crop, 0, c.W, c.H).crop, c.crop)
            << c.preset << " " << c.W << "x" << c.H;
    }
    // Preset 0 still starts from the whole picture.
    EXPECT_EQ(MGCropApplyPreset(0, {0.2f, 0.3f, 0.6f, 0.9f}, 0, 0.5f, 400).crop, MGCropBox{});
}

TEST(RawEditCropTest, ADrawnLineIsMadeLevelOrPlumb) {
    struct Case {
        double x2, y2, correction;
    };
    const Case cases[] = {{100, 10, -5.7106},
                          {100, -10, 5.7106},
                          {10, 100, 5.7106},
                          {-10, 100, -5.7106},
                          {100, 0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(MGStraightenCorrection(0, 0, c.x2, c.y2), c.correction, 1e-3) << c.x2;
}

TEST(RawEditCropTest, TheRotationPreviewScalesThePictureToCoverItsFrame) {
    // Turned and scaled about its centre, the picture covers every corner of
    // its frame.
    const float W = 600, H = 400;
    for (const float d : {0.5f, 3.0f, -7.5f, 20.0f, -45.0f}) {
        const auto turn = MGCropRotationPreview(true, false, d, 0, W, H);
        ASSERT_TRUE(turn) << d;
        EXPECT_FLOAT_EQ(turn->degrees, d);
        const double a = -d * M_PI / 180;
        for (const auto& [x, y] : {std::pair{-W / 2, -H / 2}, std::pair{W / 2, -H / 2},
                                   std::pair{W / 2, H / 2}, std::pair{-W / 2, H / 2}}) {
            const double u = (x * std::cos(a) - y * std::sin(a)) / turn->scale;
            const double v = (x * std::sin(a) + y * std::cos(a)) / turn->scale;
            EXPECT_LE(std::fabs(u), W / 2 + 1e-3) << d;
            EXPECT_LE(std::fabs(v), H / 2 + 1e-3) << d;
        }
    }
    // Turning back to level from a straightened start needs no more than the
    // start's own cover; the scale never shrinks the picture.
    const auto back = MGCropRotationPreview(false, true, -5, 5, W, H);
    ASSERT_TRUE(back);
    EXPECT_GE(back->scale, 1.0f);
    const double c5 = std::cos(5 * M_PI / 180), s5 = std::sin(5 * M_PI / 180);
    EXPECT_NEAR(back->scale, std::max((H * c5 + W * s5) / H, (H * s5 + W * c5) / W), 1e-4);

    // No turn shows without a drag or hold, below 0.01 degree, or in a frame
    // of a point or less.
    EXPECT_FALSE(MGCropRotationPreview(false, false, 5, 0, W, H));
    EXPECT_FALSE(MGCropRotationPreview(true, false, 0.005f, 0, W, H));
    EXPECT_FALSE(MGCropRotationPreview(true, false, 5, 0, 1, H));
    EXPECT_FALSE(MGCropRotationPreview(true, false, 5, 0, W, 0.5f));
}

class RawEditCropViewTest : public cameraraw::testing::EditViewTest, public ::testing::Test {};

// The picture is drawn at {20, 80, 980, 720}.
TEST_F(RawEditCropViewTest, StraightenIsClampedAndBurstsRederiveTwice) {
    view_->setStraightenDeg(50);
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 45);
    view_->setStraightenDeg(45 - 0.005f);
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 45);
    view_->setStraightenDeg(-std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(view_->straightenDeg(), -45);
    view_->setStraightenDeg(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(view_->straightenDeg(), -45);
    view_->setStraightenDeg(45);
    for (float d : {1.0f, 2.0f, 3.0f, 4.0f}) view_->setStraightenDeg(d);
    drainQueues();
    EXPECT_EQ(view_->rederiveRuns(), 2);
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 4);
    EXPECT_FALSE(undo_->canUndo());
    EXPECT_EQ(changes_, 0);
}

// The window's settings take the lens state again, whatever they change:
// the working picture is derived once more.
TEST_F(RawEditCropViewTest, SettingTheValuesDerivesThePictureAgain) {
    drainQueues();
    const int runs = view_->rederiveRuns();
    view_->setAdjustmentValues({});
    drainQueues();
    EXPECT_EQ(view_->rederiveRuns(), runs + 1);
}

TEST_F(RawEditCropViewTest, ADraggedAndCommittedCropIsOneUndoableChange) {
    std::vector<std::string> tools;
    view_->callbacks().onToolChanged = [&](const std::string& t) { tools.push_back(t); };
    EXPECT_TRUE(view_->keyDown(MGRawKey::c, {}, false));
    EXPECT_EQ(view_->activeTool(), RawEditTool::crop);
    EXPECT_TRUE(view_->keyDown(MGRawKey::enter, {}, false));
    EXPECT_FALSE(undo_->canUndo());
    EXPECT_EQ(changes_, 0);

    view_->keyDown(MGRawKey::c, {}, false);
    view_->handleEvent([&] { view_->mouseDown(980, 400, 1, {}); });
    view_->handleEvent([&] { view_->mouseDragged(740, 400); });
    view_->handleEvent([&] { view_->mouseUp(740, 400, {}); });
    EXPECT_NEAR(view_->model().dragCropR, 0.75f, 1e-5);
    EXPECT_FLOAT_EQ(view_->cropRight(), 1);
    view_->handleEvent([&] { view_->keyDown(MGRawKey::enter, {}, false); });
    drainQueues();
    EXPECT_NEAR(view_->cropRight(), 0.75f, 1e-5);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(view_->model().fullRaster->width, 450);
    EXPECT_EQ(undo_->undoActionName(), "Crop");

    undo_->undo();
    drainQueues();
    EXPECT_FLOAT_EQ(view_->cropRight(), 1);
    EXPECT_EQ(view_->model().fullRaster->width, 600);
    undo_->redo();
    EXPECT_NEAR(view_->cropRight(), 0.75f, 1e-5);
    EXPECT_EQ(changes_, 3);
    EXPECT_EQ(tools, (std::vector<std::string>{"crop", "zoom", "crop", "zoom"}));
}

TEST_F(RawEditCropViewTest, PresetsAndDragsStayUncommittedUntilEscapeCancelsThem) {
    view_->enterCropMode();
    view_->mouseDown(20, 400, 1, {});
    view_->mouseDragged(975, 400);
    view_->mouseUp(975, 400, {});
    EXPECT_NEAR(view_->model().dragCropL, 0.95f, 1e-5);
    view_->applyCropPreset(3);
    EXPECT_FLOAT_EQ(view_->model().cropAspect, 1);
    EXPECT_TRUE(view_->keyDown(MGRawKey::escape, {}, false));
    EXPECT_FALSE(view_->model().cropMode);
    EXPECT_FLOAT_EQ(view_->model().dragCropL, 0);
    EXPECT_EQ(changes_, 0);
}

TEST_F(RawEditCropViewTest, PresetsOutsideTheTableAndCropModeChangesOutsideItDoNothing) {
    std::vector<std::string> tools;
    view_->callbacks().onToolChanged = [&](const std::string& t) { tools.push_back(t); };
    view_->applyCropPreset(9);
    view_->applyCropPreset(-1);
    view_->cancelCropMode();
    view_->commitCrop();
    EXPECT_FALSE(view_->model().cropMode);
    EXPECT_EQ(view_->model().cropPreset, RawEditorModel{}.cropPreset);
    EXPECT_TRUE(tools.empty());
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(undo_->canUndo());

    // A frame 0.001 wide or less, or with an edge that is not a number, is
    // the full frame; infinite edges are clamped.
    const auto crop = [&] {
        return std::vector(
            {view_->cropLeft(), view_->cropTop(), view_->cropRight(), view_->cropBottom()});
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    view_->setCrop(0.2f, 0.2f, 0.8f, 0.8f);
    view_->setCrop(0.5f, 0, 0.5005f, 1);
    EXPECT_EQ(crop(), std::vector({0.0f, 0.0f, 1.0f, 1.0f}));
    view_->setCrop(0.2f, 0.2f, 0.8f, 0.8f);
    view_->setCrop(0.2f, nan, 0.8f, 0.8f);
    EXPECT_EQ(crop(), std::vector({0.0f, 0.0f, 1.0f, 1.0f}));
    view_->setCrop(-inf, 0.2f, 0.5f, inf);
    EXPECT_EQ(crop(), std::vector({0.0f, 0.2f, 0.5f, 1.0f}));

    // 4:5 on a portrait frame of 180 x 240 picture pixels keeps its centre.
    view_->setCrop(0.2f, 0.1f, 0.5f, 0.7f);
    view_->applyCropPreset(4);
    EXPECT_FLOAT_EQ(view_->model().cropAspect, 0.8f);
    const RawEditorModel& m = view_->model();
    EXPECT_NEAR((m.dragCropL + m.dragCropR) / 2, 0.35f, 1e-6);
    EXPECT_NEAR((m.dragCropT + m.dragCropB) / 2, 0.4f, 1e-6);
    EXPECT_NEAR((m.dragCropR - m.dragCropL) * 600 / ((m.dragCropB - m.dragCropT) * 400), 0.8f,
                1e-4);
    // Twice the same tool is told once.
    view_->armTool(RawEditTool::crop);
    EXPECT_EQ(tools, std::vector<std::string>{"crop"});
}

TEST_F(RawEditCropViewTest, EnteringCropModeShowsTheCropSectionOnce) {
    int moves = 0;
    view_->callbacks().onCurveFrameChanged = [&] { ++moves; };
    if (!(view_->panel().collapsedSections() & (1u << 11))) view_->toggleSection(11);
    moves = 0;
    view_->enterCropMode();
    EXPECT_GE(moves, 1);
    EXPECT_FALSE(view_->panel().collapsedSections() & (1u << 11));
    const MGRawLayout L = view_->currentLayout();
    EXPECT_GE(L.sectionHeaders[11].top, L.scrollRect.top);
    EXPECT_LE(L.sectionBodies[11].bottom, L.scrollRect.bottom);
    // Shown wholly now: entering again moves nothing.
    view_->cancelCropMode();
    moves = 0;
    view_->enterCropMode();
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(view_->currentLayout().sectionHeaders[11].top, L.sectionHeaders[11].top);
}

// A swap that would leave a frame under 0.05 keeps the frame but still
// turns the aspect.
TEST_F(RawEditCropViewTest, ATooNarrowSwapKeepsTheFrameButTurnsTheAspect) {
    view_->setCrop(0.1f, 0.5f, 0.9f, 0.54f);
    view_->applyCropPreset(8);
    ASSERT_FLOAT_EQ(view_->model().cropAspect, 16.0f / 9);
    const RawEditorModel before = view_->model();
    view_->swapCropAspect();
    EXPECT_FLOAT_EQ(view_->model().cropAspect, 9.0f / 16);
    EXPECT_EQ(view_->model().dragCropL, before.dragCropL);
    EXPECT_EQ(view_->model().dragCropT, before.dragCropT);
    EXPECT_EQ(view_->model().dragCropR, before.dragCropR);
    EXPECT_EQ(view_->model().dragCropB, before.dragCropB);
}

TEST_F(RawEditCropViewTest, RotatingOutsideTheCropStraightensWithinItsRange) {
    view_->enterCropMode();
    // A press outside the crop, a tiny turn: nothing.
    view_->mouseDown(500, 60, 1, {});
    EXPECT_TRUE(view_->model().cropRotating);
    view_->mouseDragged(500.001f, 60);
    view_->mouseUp(500.001f, 60, {});
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 0);
    EXPECT_EQ(changes_, 0);

    // A quarter turn clockwise about the centre stops at 45 degrees.
    view_->handleEvent([&] { view_->mouseDown(500, 60, 1, {}); });
    view_->handleEvent([&] { view_->mouseDragged(900, 400); });
    EXPECT_FLOAT_EQ(view_->model().cropRotDelta, 45);
    view_->handleEvent([&] { view_->mouseUp(900, 400, {}); });
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 45);
    EXPECT_TRUE(view_->model().cropRotHold);
    EXPECT_EQ(changes_, 1);
    drainQueues();
    EXPECT_FALSE(view_->model().cropRotHold);
    undo_->undo();
    EXPECT_FLOAT_EQ(view_->straightenDeg(), 0);
}

TEST_F(RawEditCropViewTest, AStraightenLineLevelsThePicture) {
    view_->armTool(RawEditTool::straighten);
    view_->handleEvent([&] { view_->mouseDown(100, 300, 1, {}); });
    view_->handleEvent([&] { view_->mouseDragged(300, 320); });
    EXPECT_EQ(view_->model().status.rfind("Straighten -5.71° (line 201 px)", 0), 0u);
    view_->handleEvent([&] { view_->mouseUp(300, 320, {}); });
    EXPECT_NEAR(view_->straightenDeg(), -5.7106, 1e-3);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(undo_->undoActionName(), "Straighten");
    EXPECT_TRUE(view_->keyDown(MGRawKey::escape, {}, false));
    EXPECT_EQ(view_->activeTool(), RawEditTool::zoom);
}

TEST_F(RawEditCropViewTest, FittingWithTheKeyMovesTheCameraOverAQuarterSecond) {
    view_->setZoomAndPan(4, 100, 0);
    MGRawModifiers command;
    command.command = true;
    EXPECT_TRUE(view_->keyDown(MGRawKey::zero, command, false));
    EXPECT_FLOAT_EQ(view_->model().zoom, 4);
    time_.advanceAndRun(0.14);
    // Eased out and geometric: past the middle of the way in zoom steps.
    EXPECT_LT(view_->model().zoom, 2);
    EXPECT_GT(view_->model().zoom, 1);
    time_.advanceAndRun(0.2);
    EXPECT_FLOAT_EQ(view_->model().zoom, 1);
    EXPECT_FLOAT_EQ(view_->model().panX, 0);
    EXPECT_FALSE(view_->cameraAnimating());

    // A press stops a running move where it is.
    view_->setZoomAndPan(4, 0, 0);
    view_->keyDown(MGRawKey::zero, command, false);
    time_.advanceAndRun(0.05);
    const float zoom = view_->model().zoom;
    view_->mouseDown(1200, 700, 1, {});
    time_.advanceAndRun(0.5);
    EXPECT_FLOAT_EQ(view_->model().zoom, zoom);
}

}  // namespace
