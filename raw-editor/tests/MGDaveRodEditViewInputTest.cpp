#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditPreviewFrames.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;

// A view whose picture is handed in directly: 600 x 400 in a 1000 x 800
// picture area, fitted at 1.6 view points per pixel.
class MGDaveRodEditViewInputTest : public ::testing::TestWithParam<EditorVariant> {
protected:
    void SetUp() override {
        // Loaded here, not by the view on a global queue that would still be
        // installing the lens files into the test's tree after it ended.
        MGLensDatabase();
        MGLensDatabaseAvailable();
        const auto dir = platform::testing::makeScratchFolder("editinput");
        defaults_ = std::make_unique<platform::UserDefaults>(dir / "defaults.json");
        undo_ = std::make_shared<platform::UndoManager>();
        MGDaveRodEditView::Ports ports = MGDaveRodEditView::defaultPorts();
        ports.decodeQueue = [](std::function<void()>) {};
        ports.work = [](std::function<void()>) {};
        ports.defaults = defaults_.get();
        ports.undo = undo_;
        ports.needsDisplay = [this] { ++displays_; };
        view_ = cameraraw::testing::makeEditView(
            GetParam(), platform::URL::fileURL((dir / "p.dng").string()), ports);
        view_->callbacks().onAdjustmentsChanged = [this] { ++changes_; };
        view_->setFrameSize(1280, 800);
        view_->adoptRaster(std::make_shared<HalfImage>(600, 400), 600, 400, true, "");
    }

    // The picture point (in fitted units) under a view point.
    std::pair<float, float> pictureAt(float x, float y) const {
        const auto& m = view_->model();
        return {(x - (500 + m.panX)) / m.zoom, (y - (400 + m.panY)) / m.zoom};
    }
    // The zoom the action leaves, with the picture point under (x, y) kept.
    float zoomAnchoredAt(float x, float y, const std::function<void()>& action) const {
        const auto before = pictureAt(x, y);
        action();
        const auto after = pictureAt(x, y);
        EXPECT_NEAR(after.first, before.first, 1e-3);
        EXPECT_NEAR(after.second, before.second, 1e-3);
        return view_->model().zoom;
    }

    platform::testing::TestTimeScope time_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::UndoManager> undo_;
    std::shared_ptr<MGDaveRodEditView> view_;
    int changes_ = 0;
    // Requests to paint the view.
    int displays_ = 0;
};

TEST_P(MGDaveRodEditViewInputTest, ZoomKeepsThePointUnderTheAnchorWithinItsRange) {
    EXPECT_FLOAT_EQ(zoomAnchoredAt(700, 300, [&] { view_->zoomBy(2, 700, 300); }), 2);

    struct Case {
        float factor;
        float zoom;
    };
    const Case cases[] = {{100, 16}, {1e-4f, 0.5f}, {NAN, 0.5f}, {-2, 0.5f}, {0, 0.5f}};
    for (const auto& c : cases) {
        view_->zoomBy(c.factor, 500, 400);
        EXPECT_FLOAT_EQ(view_->model().zoom, c.zoom) << c.factor;
    }
    const float panX = view_->model().panX;
    view_->zoomBy(1 + 1e-12f, 10, 10);
    EXPECT_FLOAT_EQ(view_->model().panX, panX);
}

TEST_P(MGDaveRodEditViewInputTest, PinchZoomsAtThePointerInsideThePictureOnly) {
    EXPECT_FLOAT_EQ(zoomAnchoredAt(700, 300, [&] { view_->magnify(700, 300, 0.25f); }), 1.25f);
    view_->magnify(1100, 300, 1.0f);  // over the panel
    EXPECT_FLOAT_EQ(view_->model().zoom, 1.25f);

    // A pinch shrinks by at least a factor 0.05, a non-finite one by 0.05,
    // within the zoom range.
    struct Case {
        float magnification, zoom;
    };
    const Case cases[] = {{-0.5f, 0.625f}, {-3, 0.5f}, {15, 8}, {INFINITY, 0.5f}, {1, 1}};
    for (const auto& c : cases) {
        view_->magnify(500, 400, c.magnification);
        EXPECT_FLOAT_EQ(view_->model().zoom, c.zoom) << c.magnification;
    }
}

TEST_P(MGDaveRodEditViewInputTest, PanKeepsAQuarterOverlapping) {
    view_->setZoomAndPan(2, 0, 0);
    view_->panCameraBy(1e6, -1e6);
    const float dw = 1.6f * 2 * 600, dh = 1.6f * 2 * 400;
    EXPECT_FLOAT_EQ(view_->model().panX, (dw + 1000) / 2 - 1000.0f / 4);
    EXPECT_FLOAT_EQ(view_->model().panY, -((dh + 800) / 2 - 800.0f / 4));
    view_->fitPreview();
    EXPECT_FLOAT_EQ(view_->model().panX, 0);
}

TEST_P(MGDaveRodEditViewInputTest, ScrubZoomsAfterThreePointsAndAClickAtFitShowsPixels) {
    const MGRawModifiers none;
    view_->mouseDown(500, 400, 1, none);
    view_->mouseDragged(502, 400);
    EXPECT_FLOAT_EQ(view_->model().zoom, 1);
    view_->mouseDragged(600, 400);
    EXPECT_NEAR(view_->model().zoom, std::exp(1.0), 1e-4);
    view_->mouseUp(600, 400, none);
    EXPECT_NEAR(view_->model().zoom, std::exp(1.0), 1e-4);

    // Zoomed in, a click returns to fit; at fit it shows one pixel a point.
    view_->mouseDown(300, 300, 1, none);
    view_->mouseUp(300, 300, none);
    EXPECT_FLOAT_EQ(view_->model().zoom, 1);
    view_->mouseDown(300, 300, 1, none);
    view_->mouseUp(300, 300, none);
    EXPECT_FLOAT_EQ(view_->model().zoom, 1 / 1.6f);
    MGRawModifiers option;
    option.option = true;
    view_->mouseDown(300, 300, 1, option);
    view_->mouseUp(300, 300, option);
    EXPECT_FLOAT_EQ(view_->model().zoom, 1);
}

TEST_P(MGDaveRodEditViewInputTest, SliderDragNotifiesOnceAndRegistersNoUndo) {
    const MGRawLayout L = view_->currentLayout();
    const MGRect t = L.sliderTracks[sliderExposure];
    view_->mouseDown(t.left + 0.8f * t.width(), t.midY(), 1, {});
    EXPECT_EQ(view_->model().dragIndex, 0);
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderExposure], 3);
    view_->mouseDragged(t.left + 0.9f * t.width(), t.midY());
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderExposure], 4);
    EXPECT_EQ(changes_, 0);
    view_->mouseUp(t.left + 0.9f * t.width(), t.midY(), {});
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(view_->model().dragIndex, -1);
    EXPECT_FALSE(undo_->canUndo());

    // A double click on the row resets it, again without undo.
    view_->mouseDown(L.sliderRows[0].left + 20, t.midY(), 2, {});
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderExposure], 0);
    EXPECT_EQ(changes_, 2);
    EXPECT_FALSE(undo_->canUndo());

    // Also at its default: the window is told and the applied preset's
    // name goes; a press on the thumb where it stands draws it held.
    view_->setAppliedPresetName("Warm");
    view_->mouseDown(L.sliderRows[0].left + 20, t.midY(), 2, {});
    EXPECT_EQ(changes_, 3);
    EXPECT_TRUE(view_->model().presetName.empty());
    const int shown = displays_;
    view_->mouseDown(t.midX(), t.midY(), 1, {});
    EXPECT_EQ(view_->model().dragIndex, 0);
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderExposure], 0);
    EXPECT_GT(displays_, shown);
    view_->mouseUp(t.midX(), t.midY(), {});
}

TEST_P(MGDaveRodEditViewInputTest, ButtonsFireOnReleaseInsideAndResetsUndo) {
    const MGRawLayout L = view_->currentLayout();
    // A release after a press on nothing (the header above its tools)
    // still draws the view once.
    const float nx = L.panelRect.left + 100, ny = 8;
    view_->mouseDown(nx, ny, 1, {});
    EXPECT_EQ(view_->model().pressedButton, 0);
    const int shown = displays_;
    view_->mouseUp(nx, ny, {});
    EXPECT_EQ(displays_, shown + 1);

    const MGRect header = L.sectionHeaders[sectionColorGrading];
    view_->mouseDown(header.midX(), header.midY(), 1, {});
    EXPECT_EQ(view_->model().pressedButton, 60 + sectionColorGrading);
    view_->mouseUp(header.midX(), header.bottom + 40, {});  // released outside: cancelled
    EXPECT_EQ(view_->panel().collapsedSections(), 0u);
    EXPECT_EQ(view_->model().pressedButton, 0);
    view_->mouseDown(header.midX(), header.midY(), 1, {});
    view_->mouseUp(header.midX(), header.midY(), {});
    EXPECT_EQ(view_->panel().collapsedSections(), 1u << sectionColorGrading);

    // A reset box at rest registers nothing; a changed one undoes.
    const MGRect reset = L.sliderResetButtons[sliderContrast];
    view_->mouseDown(reset.midX(), reset.midY(), 1, {});
    view_->mouseUp(reset.midX(), reset.midY(), {});
    EXPECT_FALSE(undo_->canUndo());
    view_->setSliderValue(sliderContrast, 40, false);
    view_->handleEvent([&] {
        view_->mouseDown(reset.midX(), reset.midY(), 1, {});
        view_->mouseUp(reset.midX(), reset.midY(), {});
    });
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderContrast], 0);
    undo_->undo();
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderContrast], 40);
}

TEST_P(MGDaveRodEditViewInputTest, WheelScrollsThePanelZoomsOrPansThePicture) {
    view_->setFrameSize(1280, 400);
    view_->scrollWheel(1100, 200, 0, -3, false, {});
    EXPECT_FLOAT_EQ(view_->panel().scroll(), 30);
    view_->scrollWheel(1100, 200, 0, 1e6, false, {});
    EXPECT_FLOAT_EQ(view_->panel().scroll(), 0);

    view_->scrollWheel(500, 200, 5, -7, true, {});
    EXPECT_FLOAT_EQ(view_->model().panX, 5);
    EXPECT_FLOAT_EQ(view_->model().panY, -7);
    MGRawModifiers command;
    command.command = true;
    view_->scrollWheel(500, 200, 0, 100, true, command);
    EXPECT_NEAR(view_->model().zoom, std::exp(0.5), 1e-4);

    view_->middleMouseDown(400, 200);
    view_->middleMouseDragged(410, 190);
    view_->middleMouseUp();
    EXPECT_FALSE(view_->pointer().middlePanning());
}

TEST_P(MGDaveRodEditViewInputTest, PanelButtonsAndControlResets) {
    auto click = [&](int code, MGRawModifiers mods = {}) {
        const MGRect r = MGRawButtonRect(view_->currentLayout(), code);
        ASSERT_FALSE(r.empty()) << code;
        view_->handleEvent([&] { view_->fireButton(code, r.midX(), r.midY(), mods); });
    };
    struct Flag {
        int code;
        std::function<bool(const RawEditorModel&)> read;
    };
    const Flag flags[] = {
        {7, [](const RawEditorModel& m) { return m.preserveHighlights; }},
        {8, [](const RawEditorModel& m) { return m.preserveColors; }},
        {9, [](const RawEditorModel& m) { return m.printSimulation; }},
        {11, [](const RawEditorModel& m) { return m.cmykSimulation; }},
        {44, [](const RawEditorModel& m) { return m.lensEnabled; }},
    };
    for (const auto& f : flags) {
        const bool before = f.read(view_->model());
        const int notices = changes_;
        click(f.code);
        EXPECT_NE(f.read(view_->model()), before) << f.code;
        EXPECT_EQ(changes_, notices + 1) << f.code;
    }
    // The check-row resets put the flags back, each one undo step "Reset".
    click(107);
    EXPECT_TRUE(view_->model().preserveHighlights);
    EXPECT_EQ(undo_->undoActionName(), std::optional<std::string>("Reset"));
    undo_->undo();
    EXPECT_FALSE(view_->model().preserveHighlights);
    undo_->redo();
    EXPECT_TRUE(view_->model().preserveHighlights);

    MGRawModifiers option;
    option.option = true;
    click(13);
    click(13, option);
    click(13, option);
    EXPECT_EQ(view_->model().lutDomain, 3);

    // The save buttons start the export in their own modes; Cancel and Save
    // go to the window.
    std::vector<int> modes;
    int cancels = 0, closes = 0;
    view_->setExportHandler([&](int mode) { modes.push_back(mode); });
    view_->callbacks().onCancel = [&] { ++cancels; };
    view_->callbacks().onClose = [&] { ++closes; };
    view_->setPanelFlags(false, false);
    click(2);
    click(6);
    click(30);
    click(3);
    EXPECT_EQ(modes, (std::vector<int>{0, 2}));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(closes, 1);

    // Reset all: defaults back, no undo step, the preset name gone.
    view_->setSliderValue(sliderTint, 30, false);
    view_->setAppliedPresetName("Warm");
    view_->toggleSectionBypass(8);
    undo_->removeAllActions();
    click(1);
    EXPECT_EQ(view_->model().adjust, kMGAdjustDefaults);
    EXPECT_EQ(view_->model().sectionsBypassed, 0u);
    EXPECT_EQ(view_->model().presetName, "");
    EXPECT_FALSE(view_->model().printSimulation);
    EXPECT_FALSE(undo_->canUndo());
}

TEST_P(MGDaveRodEditViewInputTest, KeysAndTheTransientStatus) {
    MGRawModifiers command;
    command.command = true;
    MGRawModifiers none;
    std::vector<int> saves;
    view_->setExportHandler([&saves](int mode) { saves.push_back(mode); });
    EXPECT_FALSE(view_->keyDown(MGRawKey::s, none, false));
    EXPECT_TRUE(view_->keyDown(MGRawKey::s, command, false));
    EXPECT_EQ(saves, std::vector<int>{1}) << "Command-S saves the sRGB TIFF";
    EXPECT_FALSE(view_->keyDown(MGRawKey::equal, none, false));
    EXPECT_TRUE(view_->keyDown(MGRawKey::equal, command, false));
    EXPECT_FLOAT_EQ(view_->model().zoom, 2);
    EXPECT_TRUE(view_->keyDown(MGRawKey::keypadMinus, command, false));
    EXPECT_FLOAT_EQ(view_->model().zoom, 1);

    // Command-Z undoes, with Shift redoes.
    view_->handleEvent([&] { view_->setSliderValue(sliderShadows, 20); });
    view_->keyDown(MGRawKey::z, command, false);
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderShadows], 0);
    MGRawModifiers redo = command;
    redo.shift = true;
    view_->keyDown(MGRawKey::z, redo, false);
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderShadows], 20);

    // Z held shows the zoom tool; L toggles straightening.
    std::vector<std::string> tools;
    view_->callbacks().onToolChanged = [&](const std::string& t) { tools.push_back(t); };
    view_->keyDown(MGRawKey::l, none, false);
    view_->keyDown(MGRawKey::l, none, false);
    EXPECT_EQ(tools, (std::vector<std::string>{"straighten", "zoom"}));

    // R resets everything; Command-R is passed on.
    EXPECT_FALSE(view_->keyDown(MGRawKey::r, command, false));
    EXPECT_TRUE(view_->keyDown(MGRawKey::r, none, false));
    EXPECT_FLOAT_EQ(view_->model().adjust[sliderShadows], 0);

    // Arrows navigate only when the window can; a tap of space closes, a pan does not.
    EXPECT_FALSE(view_->keyDown(MGRawKey::right, none, false));
    std::vector<int> moves;
    view_->callbacks().onNavigate = [&](int d) { moves.push_back(d); };
    view_->keyDown(MGRawKey::left, none, false);
    EXPECT_EQ(moves, (std::vector<int>{-1}));
    int closes = 0;
    view_->callbacks().onClose = [&] { ++closes; };
    view_->keyDown(MGRawKey::space, none, false);
    view_->mouseDown(300, 300, 1, none);
    view_->mouseDragged(320, 310);
    view_->mouseUp(320, 310, none);
    EXPECT_FLOAT_EQ(view_->model().panX, 20);
    view_->keyUp(MGRawKey::space);
    EXPECT_EQ(closes, 0);
    view_->keyDown(MGRawKey::space, none, false);
    view_->keyUp(MGRawKey::space);
    EXPECT_EQ(closes, 1);

    // A transient status clears itself after 1.4 s unless another took its place.
    view_->showTransientStatus("Copied");
    time_.advanceAndRun(1.3);
    EXPECT_EQ(view_->model().status, "Copied");
    time_.advanceAndRun(0.2);
    EXPECT_EQ(view_->model().status, "");
    view_->showTransientStatus("First");
    view_->setStatus("Second");
    time_.advanceAndRun(2);
    EXPECT_EQ(view_->model().status, "Second");
}

TEST_P(MGDaveRodEditViewInputTest, FrameRequestSharpensOnlyWithTheFullRaster) {
    view_->setSliderValue(sliderSharpenAmount, 30, false);
    view_->setBackingScale(1);
    PreviewFrameRequest full = view_->frameRequest();
    EXPECT_FLOAT_EQ(full.values.adjust[sliderSharpenAmount], 30);
    // The picture drawn is as large as the full raster: sharpened at full
    // scale, however many device pixels it covers.
    EXPECT_FLOAT_EQ(full.fullScale, 1);
    EXPECT_EQ(full.width, 960);
    {
        // A 4096-pixel display copy over an 8192-pixel raster: the display
        // copy is drawn at every zoom, sharpened at half scale, its grain cells
        // its own pixels.
        RawEditorModel m = view_->model();
        m.displayImage = std::make_shared<HalfImage>(4096, 64);
        m.fullRaster = std::make_shared<HalfImage>(8192, 128);
        for (float zoom : {1.0f, 16.0f}) {
            SCOPED_TRACE(zoom);
            m.zoom = zoom;
            const PreviewFrameRequest r =
                previewFrameRequest(m, view_->currentLayout(), 2, nullptr);
            ASSERT_EQ(r.source, m.displayImage);
            EXPECT_FLOAT_EQ(r.fullScale, 0.5f);
            EXPECT_FLOAT_EQ(r.fullPerSource, 1);
        }
    }
    // A look chosen as the profile develops with its row; an unknown look with none.
    view_->setColorProfileNames({"sRGB (default)", "BW", "Other"}, {"", "look:bw", "look:nope"});
    ASSERT_TRUE(view_->selectProfileNamed("BW"));
    EXPECT_EQ(view_->frameRequest().values.look, 1);
    ASSERT_TRUE(view_->selectProfileNamed("Other"));
    EXPECT_EQ(view_->frameRequest().values.look, 0);

    // Only a half-size raster: no sharpening until the full one is there.
    auto view = MGDaveRodEditView::make(platform::URL::fileURL("/nowhere/x.dng"), std::nullopt, [] {
        auto p = MGDaveRodEditView::defaultPorts();
        p.decodeQueue = [](std::function<void()>) {};
        p.work = [](std::function<void()>) {};
        return p;
    }());
    view->setFrameSize(1280, 800);
    view->adoptRaster(std::make_shared<HalfImage>(300, 200), 300, 200, false, "");
    view->setSliderValue(sliderSharpenAmount, 30, false);
    const PreviewFrameRequest half = view->frameRequest();
    EXPECT_FLOAT_EQ(half.values.adjust[sliderSharpenAmount], 0);
}

TEST_P(MGDaveRodEditViewInputTest, AdjustmentValuesTakeTheFirst25FiniteNumbersInRange) {
    std::vector<double> values(30, 1.0);
    values[sliderExposure] = 9;
    values[sliderTemperature] = std::nan("");
    values[sliderTint] = std::numeric_limits<double>::infinity();
    values[sliderContrast] = 1e300;  // not finite as a float
    const auto before = view_->adjustmentValues();
    view_->setAdjustmentValues(values);
    const auto after = view_->adjustmentValues();
    EXPECT_FLOAT_EQ(after[sliderExposure], 5);
    for (int s : {sliderTemperature, sliderTint, sliderContrast})
        EXPECT_EQ(after[static_cast<std::size_t>(s)], before[static_cast<std::size_t>(s)]) << s;
    for (std::size_t s = sliderShadows; s < after.size(); ++s)
        EXPECT_FLOAT_EQ(
            after[s], std::clamp(1.0f, kMGAdjustSliders[s].minValue, kMGAdjustSliders[s].maxValue))
            << s;
    EXPECT_EQ(changes_, 0);  // the window's setter: no notice back
}

// Preserve highlights reads a mask made of the working picture's 256-pixel
// scope copy, the copy the scopes and the measurements read too.
TEST_P(MGDaveRodEditViewInputTest, TheHighlightMaskIsMadeOfTheScopeCopy) {
    auto raster = std::make_shared<HalfImage>(4600, 12);
    for (int y = 0; y < raster->height; ++y)
        for (int x = 0; x < raster->width; ++x) {
            std::uint16_t* p = raster->pixel(x, y);
            p[0] = p[1] = p[2] = floatToHalf(static_cast<float>((x / 7) % 3) * 0.9f + y * 0.01f);
            p[3] = 0x3C00;
        }
    view_->adoptRaster(raster, raster->width, raster->height, true, "");
    const HalfImageRef mask = view_->model().highlightMask;
    const HalfImageRef expected = MGBuildHighlightMask(MGDownscaledRaster(raster, 256));
    ASSERT_TRUE(mask);
    ASSERT_TRUE(expected);
    EXPECT_EQ(mask->width, expected->width);
    EXPECT_EQ(mask->rgba, expected->rgba);
    EXPECT_EQ(view_->frameRequest().mask, mask);
}

// A quick picture in linear light is the working picture until a raster
// comes: the scopes, the measurements and the highlight mask read its copy;
// one that is not linear is only shown.
TEST_P(MGDaveRodEditViewInputTest, ALinearQuickPictureFeedsTheScopesAndTheMask) {
    const auto picture = [](float level) {
        auto image = std::make_shared<HalfImage>(600, 400);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                std::uint16_t* p = image->pixel(x, y);
                p[0] = p[1] = p[2] = floatToHalf(x % 2 ? level : 0.1f);
                p[3] = 0x3C00;
            }
        return image;
    };
    const HalfImageRef before = view_->model().highlightMask;
    view_->showQuickPicture(picture(0.95f), false, true);
    EXPECT_EQ(view_->model().highlightMask, before);
    const auto linear = picture(0.95f);
    view_->showQuickPicture(linear, true, false);
    const HalfImageRef mask = view_->model().highlightMask;
    const HalfImageRef expected = MGBuildHighlightMask(MGDownscaledRaster(linear, 256));
    ASSERT_TRUE(mask);
    ASSERT_TRUE(expected);
    EXPECT_EQ(mask->rgba, expected->rgba);
    EXPECT_EQ(view_->frameRequest().mask, mask);
}

INSTANTIATE_TEST_SUITE_P(BothEditors, MGDaveRodEditViewInputTest,
                         cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

}  // namespace
