#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "camera-raw/tests/LookupTableProfiles.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;

// Blocks run only when the test steps them, one by one.
using ManualQueue = cameraraw::testing::SteppedQueue;

std::string writeDng(const fs::path& dir, const std::string& name, int w, int h, double level) {
    rawbridge::testing::DngRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.black = 256;
    recipe.white = 16383;
    recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
    recipe.samples.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = level * (0.5 + 0.5 * x / w);
            recipe.samples[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint16_t>(256 + v * (16383 - 256));
        }
    const fs::path path = dir / name;
    rawbridge::testing::writeFile(path, rawbridge::testing::makeDng(recipe));
    return path.string();
}

double meanOf(const DevelopedPixels& p) {
    double sum = 0;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) sum += MGHalfToFloat(p.rgba[i + 1]);
    return p.rgba.empty() ? 0 : sum / static_cast<double>(p.rgba.size() / 4);
}

float greenAt(const DevelopedPixels& p, int x, int y) {
    return MGHalfToFloat(p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4 + 1]);
}

class EditViewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = platform::testing::makeScratchFolder("editview");
        defaults_ = std::make_unique<platform::UserDefaults>(dir_ / "defaults.json");
        undo_ = std::make_shared<platform::UndoManager>();
    }

    // Real queues: the test drains them through the main loop.
    MGDaveRodEditView::Ports realPorts() {
        MGDaveRodEditView::Ports ports = MGDaveRodEditView::defaultPorts();
        ports.defaults = defaults_.get();
        ports.undo = undo_;
        ports.cachedRender = nullptr;  // the decode's own stages only
        return ports;
    }
    // Decode and develop stepped by the test; main queue drained by it.
    MGDaveRodEditView::Ports steppedPorts() {
        MGDaveRodEditView::Ports ports = realPorts();
        ports.decodeQueue = decode_.post();
        ports.work = work_.post();
        return ports;
    }

    platform::testing::TestTimeScope time_;
    fs::path dir_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::UndoManager> undo_;
    ManualQueue decode_, work_;

    EditorVariant variant_ = EditorVariant::mainEditor;

    // A lens list whose one lens fits the generated DNGs' camera.
    void useFixedLensList() {
        fs::create_directories(dir_ / "system");
        std::ofstream(dir_ / "system" / "compact.xml") << R"(<lensdatabase>
  <camera><maker>Quillmarsh</maker><model>Test Sensor</model><mount>qmFixed</mount></camera>
  <lens><maker>Quillmarsh</maker><model>Quillmarsh Test Sensor</model>
    <model lang="en">Fixed lens</model><mount>qmFixed</mount></lens></lensdatabase>)";
        MGLensDatabaseResetForTesting();
        MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "system");
    }

    // A view of the fixture's variant.
    std::shared_ptr<MGDaveRodEditView> makeView(const platform::URL& url,
                                                MGDaveRodEditView::Ports ports) {
        return cameraraw::testing::makeEditViewDecodingFiles(variant_, url, std::move(ports));
    }

    // A generated DNG opened in the real view at 900 points wide and scale 1,
    // its staged decode run.
    std::shared_ptr<MGDaveRodEditView> openDng(const char* name, int width, int height,
                                               double level, float frameHeight = 600) {
        const auto path = writeDng(dir_, name, width, height, level);
        auto view = makeView(platform::URL::fileURL(path), realPorts());
        view->setBackingScale(1);
        view->setFrameSize(900, frameHeight);
        time_.runUntilIdle();
        return view;
    }

    // Main queue and stepped develops until nothing is left.
    void settle() {
        time_.runUntilIdle();
        while (work_.step()) time_.runUntilIdle();
    }
};

// What both editors do alike with a real file.
class MGDaveRodEditViewTest : public EditViewFileTest,
                              public ::testing::WithParamInterface<EditorVariant> {
protected:
    MGDaveRodEditViewTest() { variant_ = GetParam(); }
    // A view of a small file on stepped queues, decoded, with its frames done.
    std::shared_ptr<MGDaveRodEditView> settledView(const std::string& name) {
        const auto path = writeDng(dir_, name, 64, 48, 0.3);
        auto view = makeView(platform::URL::fileURL(path), steppedPorts());
        view->setFrameSize(800, 500);
        decode_.drain();
        settle();
        return view;
    }
};

// The main editor's own staged bridge decode.
class MGDaveRodEditViewDecodeTest : public EditViewFileTest {};

TEST_P(MGDaveRodEditViewTest, SliderChangeDevelopsNewPixelsAndUndoes) {
    auto view = openDng("grey.dng", 320, 240, 0.2);
    int changes = 0;
    view->callbacks().onAdjustmentsChanged = [&] { ++changes; };

    ASSERT_TRUE(view->model().haveFullRes);
    EXPECT_EQ(view->model().status, "");
    EXPECT_EQ(view->model().imageWidth, view->model().fullRaster->width);
    EXPECT_NE(view->model().cameraLine.find("Quillmarsh Test Sensor"), std::string::npos);
    ASSERT_TRUE(view->renderer().frame());
    const double base = meanOf(view->renderer().frame()->pixels);
    EXPECT_GT(base, 0.05);
    // The frame is the picture fitted into the 620-point picture area.
    EXPECT_NEAR(view->renderer().frame()->pixels.width, 620 * 0.96, 2);

    view->handleEvent([&] { view->setSliderValue(sliderExposure, 1.0f); });
    time_.runUntilIdle();
    const double brighter = meanOf(view->renderer().frame()->pixels);
    EXPECT_GT(brighter, base + 0.05);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(undo_->undoActionName(), std::optional<std::string>("Exposure"));

    undo_->undo();
    time_.runUntilIdle();
    EXPECT_FLOAT_EQ(view->model().adjust[sliderExposure], 0);
    EXPECT_NEAR(meanOf(view->renderer().frame()->pixels), base, 1e-6);
    ASSERT_TRUE(undo_->canRedo());
    undo_->redo();
    time_.runUntilIdle();
    EXPECT_FLOAT_EQ(view->model().adjust[sliderExposure], 1);
    EXPECT_NEAR(meanOf(view->renderer().frame()->pixels), brighter, 1e-6);
}

TEST_P(MGDaveRodEditViewTest, SaveTIFFButtonWritesTheDevelopedEditBesideTheFile) {
    auto view = openDng("save.dng", 96, 64, 0.2);
    ASSERT_TRUE(view->model().haveFullRes);

    // Read back: the mean of the first sample of every pixel.
    const auto meanOfTIFF = [](const fs::path& file, std::uint32_t& w, std::uint32_t& h) {
        TIFF* t = TIFFOpen(file.c_str(), "r");
        if (!t) return -1.0;
        std::uint16_t samples = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        std::vector<std::uint16_t> row(std::size_t(w) * samples);
        double sum = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(t, row.data(), y);
            for (std::uint32_t x = 0; x < w; ++x) sum += row[std::size_t(x) * samples];
        }
        TIFFClose(t);
        return sum / (double(w) * h * 65535.0);
    };
    const auto press = [&](int code, const MGRect& r) {
        view->handleEvent(
            [&] { view->fireButton(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2, {}); });
    };

    press(2, view->currentLayout().saveTIFFButton);
    EXPECT_TRUE(view->refreshEditState().saving);
    time_.runUntilIdle();
    EXPECT_FALSE(view->model().saving);
    EXPECT_EQ(view->model().status, "Saved: save_dev.tif");
    std::uint32_t w = 0, h = 0;
    const double base = meanOfTIFF(dir_ / "save_dev.tif", w, h);
    EXPECT_EQ(w, std::uint32_t(view->model().fullRaster->width));
    EXPECT_EQ(h, std::uint32_t(view->model().fullRaster->height));
    EXPECT_GT(base, 0.02);

    view->handleEvent([&] { view->setSliderValue(sliderExposure, 1.0f); });
    press(2, view->currentLayout().saveTIFFButton);
    time_.runUntilIdle();
    EXPECT_GT(meanOfTIFF(dir_ / "save_dev 2.tif", w, h), base * 1.3);
}

TEST_P(MGDaveRodEditViewTest, TheVectorscopeFollowsThePictureWhileItsSectionIsShown) {
    auto view = openDng("scope.dng", 96, 64, 0.3, 800);
    view->callbacks().onScopeHistogram = [](const std::vector<float>*) {};  // a host scope
    ASSERT_TRUE(view->model().haveFullRes);
    time_.advanceAndRun(0.1);
    EXPECT_EQ(view->scopeSerial(), 0u);  // no scope slot: nothing computed

    view->setScopeSlotEnabled(true);
    ASSERT_FALSE(view->currentLayout().scopeRect.empty());
    time_.advanceAndRun(0.1);
    ASSERT_GT(view->scopeSerial(), 0u);
    EXPECT_EQ(view->scopeSide(), 256);
    EXPECT_EQ(view->scopeImage().size(), 256u * 256u * 4u);

    // A warmer white balance brings a new scope of the changed picture.
    const auto before = view->scopeSerial();
    const auto grey = view->scopeImage();
    view->handleEvent([&] { view->setSliderValue(sliderTemperature, 60.0f); });
    time_.runUntilIdle();
    time_.advanceAndRun(0.1);
    time_.advanceAndRun(0.1);
    EXPECT_GT(view->scopeSerial(), before);
    EXPECT_NE(view->scopeImage(), grey);
}

TEST_P(MGDaveRodEditViewTest, WindowEventsRedrawWithoutComputingTheScopesAgain) {
    auto view = openDng("events.dng", 96, 64, 0.3, 800);
    view->callbacks().onScopeHistogram = [](const std::vector<float>*) {};
    view->setScopeSlotEnabled(true);
    time_.runUntilIdle();
    time_.advanceAndRun(0.1);
    time_.advanceAndRun(0.1);
    ASSERT_FALSE(view->scopeUpdatePending());
    const auto serial = view->scopeSerial();
    ASSERT_GT(serial, 0u);

    // Resizing, a new backing scale, scrolling the panel, a status line and a
    // plain redraw change nothing the scopes show.
    view->setFrameSize(1300, 820);
    view->setBackingScale(1.0f);
    view->setPanelScroll(40);
    view->setStatus("Working…");
    view->setNeedsRender();
    EXPECT_FALSE(view->scopeUpdatePending());
    time_.runUntilIdle();
    time_.advanceAndRun(0.1);
    EXPECT_EQ(view->scopeSerial(), serial);

    // An edit of the picture does.
    view->handleEvent([&] { view->setSliderValue(sliderExposure, 0.5f); });
    EXPECT_TRUE(view->scopeUpdatePending());
}

TEST_P(MGDaveRodEditViewTest, AHiddenOrCollapsedOrUnwantedScopeIsNeitherComputedNorShown) {
    auto view = openDng("eye.dng", 96, 64, 0.3, 800);
    int cleared = 0, curves = 0;
    view->callbacks().onScopeHistogram = [&](const std::vector<float>* h) { cleared += !h; };
    view->callbacks().onCurveHistograms = [&](const auto&, const auto&) { ++curves; };
    view->setScopeSlotEnabled(true);
    time_.advanceAndRun(0.1);
    ASSERT_TRUE(view->scopeWantsChroma());
    ASSERT_FALSE(view->scopeImage().empty());
    const auto edit = [&](float exposure) {
        view->handleEvent([&] { view->setSliderValue(sliderExposure, exposure); });
        time_.runUntilIdle();
        time_.advanceAndRun(0.1);
        time_.advanceAndRun(0.1);
    };

    // The eye off: the scope is cleared at once, the host is told, and edits
    // compute only the curve histograms.
    view->toggleScopeEye();
    EXPECT_FALSE(view->scopeWantsChroma());
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(view->scopeImage().empty());
    const auto hiddenSerial = view->scopeSerial();
    const int curvesBefore = curves;
    edit(0.5f);
    EXPECT_EQ(view->scopeSerial(), hiddenSerial);
    EXPECT_TRUE(view->scopeImage().empty());
    EXPECT_GT(curves, curvesBefore);

    // The eye on again brings a scope of the current picture.
    view->toggleScopeEye();
    time_.runUntilIdle();
    time_.advanceAndRun(0.1);
    EXPECT_GT(view->scopeSerial(), hiddenSerial);
    EXPECT_EQ(view->scopeImage().size(), 256u * 256u * 4u);

    // A collapsed section computes nothing; expanding it brings a scope.
    view->toggleSection(sectionVectorscope);
    EXPECT_FALSE(view->scopeWantsChroma());
    auto serial = view->scopeSerial();
    edit(1.0f);
    EXPECT_EQ(view->scopeSerial(), serial);
    view->toggleSection(sectionVectorscope);
    time_.advanceAndRun(0.1);
    EXPECT_GT(view->scopeSerial(), serial);

    // No host that wants the scope: none computed.
    view->callbacks().onScopeHistogram = nullptr;
    EXPECT_FALSE(view->scopeWantsChroma());
    serial = view->scopeSerial();
    edit(1.5f);
    EXPECT_EQ(view->scopeSerial(), serial);
}

TEST_F(MGDaveRodEditViewDecodeTest, StaleGenerationsAreDropped) {
    const auto first = writeDng(dir_, "first.dng", 200, 100, 0.3);
    const auto second = writeDng(dir_, "second.dng", 120, 160, 0.3);
    auto view =
        MGDaveRodEditView::make(platform::URL::fileURL(first), std::nullopt, steppedPorts());
    EXPECT_EQ(view->model().status, "Opening…");
    ASSERT_EQ(decode_.blocks.size(), 2u);  // embedded preview, sensor decode
    const auto generation = view->decodeGeneration();

    decode_.step();  // the first file's embedded preview (none in a bare DNG)
    view->loadURL(platform::URL::fileURL(second));
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    decode_.step();  // the first file's sensor decode: stale, stops at once
    time_.runUntilIdle();
    EXPECT_EQ(view->model().imageWidth, 0);
    EXPECT_EQ(view->model().status, "Opening…");

    decode_.drain();
    time_.runUntilIdle();
    EXPECT_EQ(view->model().imageWidth, 120);
    EXPECT_EQ(view->model().imageHeight, 160);
    EXPECT_TRUE(view->model().haveFullRes);

    // Loading the file already shown changes nothing, not even the status.
    view->setStatus("kept");
    view->loadURL(platform::URL::fileURL(second));
    EXPECT_TRUE(decode_.blocks.empty());
    EXPECT_EQ(view->model().status, "kept");

    // A restart keeps the picture until the new raster arrives.
    view->restartDecodeForBase();
    EXPECT_EQ(view->decodeGeneration(), generation + 2);
    EXPECT_FALSE(view->model().haveFullRes);
    EXPECT_TRUE(view->model().displayImage);
    EXPECT_EQ(view->model().status, "Developing preview…");
}

TEST_F(MGDaveRodEditViewDecodeTest, FailuresEndWithTheirStatus) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string status;
    };
    const Case cases[] = {
        {"notes.dng", "not a camera file", "Unsupported format"},
        {"", "", "Invalid file"},
    };
    for (const auto& c : cases) {
        platform::URL url;
        if (!c.name.empty()) {
            rawbridge::testing::writeFile(
                dir_ / c.name, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
            url = platform::URL::fileURL((dir_ / c.name).string());
        }
        auto view = MGDaveRodEditView::make(url, std::nullopt, steppedPorts());
        decode_.drain();
        time_.runUntilIdle();
        EXPECT_EQ(view->model().status, c.status) << c.name;
        EXPECT_FALSE(view->model().displayImage);
    }
}

// A decoder target that records what reaches it.
struct RecordingTarget : RawStagedDecoder::Target {
    bool display = false, full = false, cached = false;
    std::vector<std::string> events;
    bool hasDisplayImage() const override { return display; }
    bool hasFullRaster() const override { return full; }
    bool showsCachedRender() const override { return cached; }
    void showQuickPicture(HalfImageRef, bool linear, bool cachedRender) override {
        events.push_back(cachedRender ? "cached" : linear ? "embedded" : "quick");
    }
    void adoptRaster(HalfImageRef, int, int, bool f, const std::string&) override {
        events.push_back(f ? "full" : "half");
        if (f) full = true;
        display = true;
    }
    void setStatus(const std::string& s) override { events.push_back("status:" + s); }
    void requestRender() override {}
};

// A live curve or grading change marks the drag first, so the bake it asks
// for is the small draft; the full size follows once the change settles.
TEST_F(MGDaveRodEditViewDecodeTest, ALiveCurveOrGradingChangeBakesTheDraftAtOnce) {
    auto view = openDng("drag.dng", 800, 60, 0.3);
    std::vector<int> widths;
    auto host = std::make_shared<MGCameraRawHost>();
    host->editViewRenderOFXPlugin = [&](MGDaveRodEditView&, const std::string&, float*, int w, int,
                                        const OFXParamDictionary&) {
        widths.push_back(w);
        return std::optional<std::string>();
    };
    view->setHost(host);
    view->setOFXPluginIdentifier("test.copy", "Copy");
    time_.runUntilIdle();
    ASSERT_EQ(widths, std::vector<int>{800});

    const float lift[] = {0, 0, 0.4f, 0.7f, 1, 1};
    view->setToneCurvePoints(lift, 3);
    time_.runUntilIdle();
    EXPECT_EQ(widths, (std::vector<int>{800, 480}));
    time_.advanceAndRun(0.7);
    EXPECT_EQ(widths, (std::vector<int>{800, 480, 800}));

    const auto wheels = view->colorWheelsValues();
    std::vector<double> warmer(wheels.begin(), wheels.end());
    warmer[0] = 0.3;
    view->setColorWheelsValues(warmer);
    time_.runUntilIdle();
    EXPECT_EQ(widths, (std::vector<int>{800, 480, 800, 480}));
    time_.advanceAndRun(0.7);
    view->setHost(nullptr);
}

// A view without a cached render of its own asks the class-wide resolver
// installed at launch and shows its picture first; with none installed it
// shows none.
TEST_F(MGDaveRodEditViewDecodeTest, TheClassWideResolverGivesTheFirstPicture) {
    const auto path = writeDng(dir_, "resolved.dng", 64, 48, 0.3);
    const auto render = dir_ / "neutral.jpg";
    platform::testing::writeTinyJPEG(render);
    std::vector<std::string> asked;
    struct Installed {
        explicit Installed(RawStagedDecoder::CachedRender resolver) {
            MGDaveRodEditView::setCachedRenderResolver(std::move(resolver));
        }
        ~Installed() { MGDaveRodEditView::setCachedRenderResolver(nullptr); }
    };
    {
        const Installed installed([&](const platform::URL& url) -> std::optional<platform::URL> {
            asked.push_back(url.lastPathComponent());
            return platform::URL::fileURL(render.string());
        });
        auto view = makeView(platform::URL::fileURL(path), steppedPorts());
        ASSERT_TRUE(decode_.step());  // the cached render's stage
        time_.runUntilIdle();
        EXPECT_EQ(asked, std::vector<std::string>{"resolved.dng"});
        EXPECT_TRUE(view->model().cachedPlaceholder);
        EXPECT_TRUE(view->model().embedded);
        decode_.drain();
        time_.runUntilIdle();
    }
    auto view = makeView(platform::URL::fileURL(path), steppedPorts());
    ASSERT_TRUE(decode_.step());
    time_.runUntilIdle();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(view->model().cachedPlaceholder);
}

TEST_F(MGDaveRodEditViewDecodeTest, DecoderKeepsBetterPictures) {
    const auto path = writeDng(dir_, "stages.dng", 64, 48, 0.3);
    const auto cachedRender = dir_ / "cached.jpg";
    platform::testing::writeTinyJPEG(cachedRender);
    const RawStagedDecoder::CachedRender resolver = [&](const platform::URL&) {
        return platform::URL::fileURL(cachedRender.string());
    };

    struct Case {
        bool displayBefore, fullBefore;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // Fresh load: status, half, then full.
        {false,
         false,
         {"cached", "status:Developing preview…", "half", "status:Developing full-res…", "full",
          "status:"}},
        // A full raster is held already (restart): the half one is ignored.
        {true, true, {"status:Developing preview…", "full", "status:"}},
    };
    for (const auto& c : cases) {
        auto target = std::make_shared<RecordingTarget>();
        target->display = c.displayBefore;
        target->full = c.fullBefore;
        ManualQueue main;
        RawStagedDecoder decoder(decode_.post(), main.post());
        decoder.setTarget(target);
        decoder.start({path, platform::URL::fileURL(path), resolver, false});
        decode_.drain();
        main.drain();
        EXPECT_EQ(target->events, c.events);

        // Results of a superseded load never arrive.
        target->events.clear();
        decoder.start({path, platform::URL::fileURL(path), nullptr, false});
        decode_.drain();
        decoder.bumpGeneration();
        main.drain();
        EXPECT_TRUE(target->events.empty());
    }
}

TEST_P(MGDaveRodEditViewTest, TenRequestsGiveOneFrameAndABurstOneMore) {
    auto view = settledView("burst.dng");
    ASSERT_TRUE(view->renderer().frame());
    const auto before = view->renderer().framesStarted();

    for (int i = 0; i < 10; ++i) view->setNeedsRender();
    time_.runUntilIdle();
    EXPECT_EQ(view->renderer().framesStarted(), before + 1);
    // A frame develops the state as of its start: a change while it runs
    // waits for one more frame.
    view->setSliderValue(sliderExposure, 2.0f, false);
    view->setSliderValue(sliderExposure, 2.5f, false);
    work_.step();
    time_.runUntilIdle();
    EXPECT_EQ(view->renderer().framesStarted(), before + 2);
    settle();
    EXPECT_EQ(view->renderer().framesStarted(), before + 2);
    EXPECT_TRUE(view->renderer().idle());
}

TEST_P(MGDaveRodEditViewTest, TheWindowsSwitchesRedrawOnlyWhenTheyChange) {
    auto view = settledView("switches.dng");
    const auto before = view->renderer().framesStarted();
    const RawEditorModel& m = view->model();
    view->setDenoise(m.denoise);
    view->setPreserveHighlights(m.preserveHighlights);
    view->setLUTEnabled(m.lutEnabled);
    view->setLUTDomain(m.lutDomain | 4);  // the two low bits count
    view->setOFXEnabled(view->ofxEnabled());
    settle();
    EXPECT_EQ(view->renderer().framesStarted(), before);

    view->setLUTDomain(m.lutDomain ^ 1);
    settle();
    EXPECT_EQ(view->renderer().framesStarted(), before + 1);
    view->setLUTEnabled(!m.lutEnabled);
    settle();
    EXPECT_EQ(view->renderer().framesStarted(), before + 2);
}

TEST_P(MGDaveRodEditViewTest, SectionSwitchesAndTheirUndo) {
    auto view = makeView(platform::URL::fileURL((dir_ / "none.dng").string()), steppedPorts());
    view->toggleSection(12);
    view->toggleSection(-1);
    EXPECT_FALSE(defaults_->object(kMGRawPanelCollapsedSections.key()));
    view->toggleSection(3);
    EXPECT_EQ(defaults_->integerForKey(kMGRawPanelCollapsedSections.key()), 8);
    EXPECT_EQ(view->panelSections().collapsed, 8u);

    view->toggleSectionBypass(256);
    EXPECT_EQ(view->model().sectionsBypassed, 0u);
    EXPECT_FALSE(undo_->canUndo());

    // Colour grading switched on while its section is bypassed: both undo together.
    view->handleEvent([&] { view->toggleSectionEye(sectionColorGrading); });
    view->handleEvent([&] { view->setWheelsEnabled(false); });
    ASSERT_EQ(view->model().sectionsBypassed, 128u);
    ASSERT_FALSE(view->model().wheelsEnabled);
    view->handleEvent([&] { view->toggleSectionEye(sectionColorGrading); });
    EXPECT_TRUE(view->model().wheelsEnabled);
    EXPECT_EQ(view->model().sectionsBypassed, 0u);
    undo_->undo();
    EXPECT_FALSE(view->model().wheelsEnabled);
    EXPECT_EQ(view->model().sectionsBypassed, 128u);
    undo_->redo();
    EXPECT_TRUE(view->model().wheelsEnabled);
    EXPECT_EQ(view->model().sectionsBypassed, 0u);

    // The main editor's Detail bypass restarts the base decode only when
    // denoise is on; the system engine's decode takes no denoise, so neither
    // switch restarts it.
    const bool restarts = GetParam() == EditorVariant::mainEditor;
    const auto generation = view->decodeGeneration();
    view->toggleSectionBypass(4);
    EXPECT_EQ(view->decodeGeneration(), generation);
    view->toggleSectionBypass(4);
    view->setDenoise(true);
    EXPECT_EQ(view->decodeGeneration(), generation + (restarts ? 1 : 0));
    view->toggleSectionBypass(4);
    EXPECT_EQ(view->decodeGeneration(), generation + (restarts ? 2 : 0));
    EXPECT_FALSE(view->effectiveDenoise());

    view->toggleScopeEye();
    EXPECT_TRUE(defaults_->boolForKey(kMGRawPanelScopeHidden.key()));
}

TEST_P(MGDaveRodEditViewTest, DisplayDepthAndDrops) {
    auto view = makeView(platform::URL::fileURL((dir_ / "x.dng").string()), steppedPorts());
    EXPECT_FALSE(view->previewSourceURL());
    const std::string tag =
        GetParam() == EditorVariant::mainEditor ? "[MGDaveRodEditView]" : "[MGAppleRawEditView]";
    EXPECT_EQ(view->logTag(), tag);
    ::testing::internal::CaptureStdout();
    view->setDeepColorEnabled(true);
    view->setDeepColorEnabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              tag + " deep colour ON (RGBA16Float / extended sRGB)\n");
    EXPECT_TRUE(view->isDeepColorActive());
    view->setEDRTargetHeadroom(100);
    EXPECT_FLOAT_EQ(view->model().edrHeadroomRequested, 64);
    view->setEDRTargetHeadroom(0.5);
    EXPECT_FLOAT_EQ(view->model().edrHeadroomRequested, 1);
    view->setEDRTargetHeadroom(2.0);
    view->setEDRTargetHeadroom(2.005);
    EXPECT_FLOAT_EQ(view->model().edrHeadroomRequested, 2.0f);
    EXPECT_FALSE(view->isEDRActive());
    EXPECT_FLOAT_EQ(view->effectiveEDRHeadroom(), 1);
    ::testing::internal::CaptureStdout();
    view->setDeepColorEnabled(false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), tag + " deep colour OFF (BGRA8 / sRGB)\n");
    EXPECT_FALSE(view->isDeepColorActive());
    // A frame that cannot be held in half floats turns deep colour off, once.
    view->setDeepColorEnabled(true);
    ::testing::internal::CaptureStdout();
    view->deepColorFrameFailed();
    view->deepColorFrameFailed();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              tag + " F16 drawable wrap failed — reverting to 8-bit\n");
    EXPECT_FALSE(view->isDeepColorActive());
    EXPECT_FALSE(view->model().deepColorRequested);
    view->setBackingScale(0);
    EXPECT_FLOAT_EQ(view->backingScale(), 2);

    const auto xmp = platform::URL::fileURL("/photos/IMG_1.XMP");
    const auto jpeg = platform::URL::fileURL("/photos/IMG_1.jpg");
    EXPECT_FALSE(view->canAcceptDrop({xmp}));  // nobody takes it yet
    std::optional<platform::URL> dropped;
    view->callbacks().onXMPFileDropped = [&](const platform::URL& u) { dropped = u; };
    EXPECT_FALSE(view->canAcceptDrop({jpeg}));
    EXPECT_FALSE(view->performDrop({jpeg}));
    EXPECT_TRUE(view->canAcceptDrop({jpeg, xmp}));
    EXPECT_TRUE(view->performDrop({jpeg, xmp}));
    EXPECT_EQ(dropped, xmp);
}

TEST_P(MGDaveRodEditViewTest, ACommittedCropOfARealFileReDerivesAndDevelopsTheCroppedPicture) {
    auto view = openDng("crop.dng", 320, 240, 0.2);
    int changes = 0;
    view->callbacks().onAdjustmentsChanged = [&] { ++changes; };
    ASSERT_TRUE(view->model().haveFullRes);
    const int fullWidth = view->model().fullRaster->width;
    const int frameWidth = view->renderer().frame()->pixels.width;

    // The right edge dragged to the middle with the crop tool, then applied.
    view->handleEvent([&] { view->keyDown(MGRawKey::c, {}, false); });
    const MGRect crop = view->cropRectInViewForLayout(view->currentLayout());
    view->handleEvent([&] { view->mouseDown(crop.right, crop.midY(), 1, {}); });
    view->handleEvent([&] { view->mouseDragged(crop.midX(), crop.midY()); });
    view->handleEvent([&] { view->mouseUp(crop.midX(), crop.midY(), {}); });
    view->handleEvent([&] { view->keyDown(MGRawKey::enter, {}, false); });
    time_.runUntilIdle();
    EXPECT_FLOAT_EQ(view->cropRight(), 0.5f);
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(view->model().fullRaster->width, fullWidth / 2, 1);
    EXPECT_LT(view->renderer().frame()->pixels.width, frameWidth);

    undo_->undo();
    time_.runUntilIdle();
    EXPECT_EQ(view->model().fullRaster->width, fullWidth);
    EXPECT_EQ(changes, 2);
}

TEST_P(MGDaveRodEditViewTest, LensCorrectionAndItsAmountSlidersDevelopThePicture) {
    fs::create_directories(dir_ / "system");
    std::ofstream(dir_ / "system" / "mil-maker.xml") << R"(<lensdatabase>
  <lens><maker>Maker</maker><model>Maker 18-55mm f/3.5-5.6</model><mount>M1</mount>
    <calibration><vignetting model="pa" focal="35" aperture="2.8" k1="-0.5"/></calibration>
  </lens></lensdatabase>)";
    MGLensDatabaseResetForTesting();
    MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "system");
    ASSERT_TRUE(MGLensDatabase());
    ASSERT_TRUE(MGLensDatabaseAvailable());
    auto view = openDng("lens.dng", 160, 120, 0.3);
    ASSERT_TRUE(view->renderer().frame());
    const auto corner = [&] { return greenAt(view->renderer().frame()->pixels, 1, 1); };
    const float plain = corner();

    view->setLensProfileName("Maker 18-55mm f/3.5-5.6", false);
    view->setLensProfileEnabled(true);
    time_.runUntilIdle();
    EXPECT_TRUE(view->model().lens.hasVignetting);
    const float corrected = corner();
    EXPECT_GT(corrected, plain + 0.02f);  // the corners brighten

    // Vignetting at 0 % develops the uncorrected corner again; undo brings it back.
    view->handleEvent([&] { view->setSliderValue(sliderLensVignetting, 0); });
    time_.runUntilIdle();
    EXPECT_NEAR(corner(), plain, 0.005f);
    undo_->undo();
    time_.runUntilIdle();
    EXPECT_NEAR(corner(), corrected, 0.005f);

    // Off: the neutral coefficients, the lens line still shown.
    view->setLensProfileEnabled(false);
    time_.runUntilIdle();
    EXPECT_FALSE(view->model().lens.hasVignetting);
    EXPECT_NEAR(corner(), plain, 0.005f);
    view.reset();
    MGLensDatabaseResetForTesting();
}

// "Reset all" turns lens corrections on exactly when a profile matches the
// file, also while the lens list is still loading; so does the reset of the
// switch, which undo turns off again.
TEST_P(MGDaveRodEditViewTest, ResettingTurnsLensCorrectionsOnWhenAProfileMatchesTheFile) {
    useFixedLensList();
    const auto path = writeDng(dir_, "compact.dng", 96, 64, 0.3);
    auto view = makeView(platform::URL::fileURL(path), realPorts());
    ASSERT_FALSE(view->lensProfileEnabled());
    view->resetAllDevelop();  // before the loaded list is reported back
    EXPECT_TRUE(view->lensProfileEnabled());
    time_.runUntilIdle();
    EXPECT_TRUE(view->lensProfileEnabled());
    EXPECT_EQ(view->model().lensProfileName, "Quillmarsh Test Sensor");

    view->setLensProfileEnabled(false);
    view->handleEvent([&] { view->resetControl(MGRawButton::lensEnableReset); });
    EXPECT_TRUE(view->lensProfileEnabled());
    undo_->undo();
    EXPECT_FALSE(view->lensProfileEnabled());
    view.reset();
    MGLensDatabaseResetForTesting();
}

// The window, told of the switch, finds the lens the list chose for the file.
TEST_P(MGDaveRodEditViewTest, TheLensSwitchIsToldWithTheChosenProfile) {
    useFixedLensList();
    auto view = openDng("compact.dng", 96, 64, 0.3);
    view->setLensProfileEnabled(false);
    time_.runUntilIdle();
    ASSERT_EQ(view->model().lensProfileName, "");
    std::vector<std::string> told;
    view->callbacks().onAdjustmentsChanged = [&] { told.push_back(view->model().lensProfileName); };
    const MGRect r = view->rectForButton(MGRawButton::lensEnable, view->currentLayout());
    view->fireButton(MGRawButton::lensEnable, r.midX(), r.midY(), {});
    EXPECT_TRUE(view->lensProfileEnabled());
    EXPECT_EQ(told, std::vector<std::string>{"Quillmarsh Test Sensor"});
    view.reset();
    MGLensDatabaseResetForTesting();
}

// "Reset all" clears the OpenFX label also when it was kept without a plug-in.
TEST_P(MGDaveRodEditViewTest, ResettingClearsTheOpenFXLabelKeptWithoutAPlugIn) {
    auto view = openDng("label.dng", 96, 64, 0.3);
    view->setOFXPluginIdentifier(std::nullopt, std::string("Glow"));
    ASSERT_EQ(view->ofxStep().label(), std::optional<std::string>("Glow"));
    view->resetAllDevelop();
    EXPECT_EQ(view->ofxStep().label(), std::nullopt);
    EXPECT_EQ(view->model().ofxLabel, "");
}

// Print simulation and "Desat white" need measurements of the picture
// first; every develop the view starts carries the same measured values.
TEST_P(MGDaveRodEditViewTest, EveryDevelopCarriesTheBoundsMeasuredOnTheScopeSource) {
    auto view = openDng("measure.dng", 160, 120, 0.3);
    const HalfImageRef source = view->model().fullRaster;  // below the scope's 256 pixels
    ASSERT_TRUE(source);
    view->applyControl(MGRawButton::filmSimulationReset, 0, true);
    view->setSliderValue(sliderDesatWhite, -50, false, false);
    MGAdjustValues asked;
    asked.adjust = view->model().adjust;
    asked.preserveColors = view->model().preserveColors;
    float l0 = 0, l1 = 1, white = 1;
    ASSERT_TRUE(MGMeasurePrintSimBounds(source, asked, view->model().preserveHighlights, &l0, &l1));
    ASSERT_TRUE(MGDesatWhiteMax(source, asked, view->model().preserveHighlights, &white));
    ASSERT_FALSE(l0 == 0 && l1 == 1);

    const MGAdjustValues developed = view->developValues();
    EXPECT_FLOAT_EQ(developed.printL0, l0);
    EXPECT_FLOAT_EQ(developed.printL1, l1);
    EXPECT_FLOAT_EQ(developed.desatWhiteMax, white);
    const PreviewFrameRequest frame = view->frameRequest();
    if (frame.develop) {
        EXPECT_FLOAT_EQ(frame.values.printL0, l0);
        EXPECT_FLOAT_EQ(frame.values.printL1, l1);
    }

    view->resetAllDevelop();
    EXPECT_EQ(view->developValues().printL0, 0);
    EXPECT_EQ(view->developValues().desatWhiteMax, 1);
}

TEST_P(MGDaveRodEditViewTest, AChosenColourProfileConvertsThePreview) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    const std::string linearPath = (dir_ / "linear.icc").string();
    cmsSaveProfileToFile(profile, linearPath.c_str());
    cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);
    const std::string shortPath = (dir_ / "short.icc").string();
    rawbridge::testing::writeFile(shortPath, std::vector<std::uint8_t>(131, 0));

    auto view = openDng("profile.dng", 160, 120, 0.3);
    ASSERT_TRUE(view->renderer().frame());
    const double plain = meanOf(view->renderer().frame()->pixels);
    // The probe's red.
    const auto probed = [&] {
        const MGRect area = view->currentLayout().imageRect;
        view->mouseMoved(area.midX(), area.midY());
        int r = -1, g = -1, b = -1;
        if (std::sscanf(view->model().probePixel.c_str(), "R %d  G %d  B %d", &r, &g, &b) != 3)
            return -1;
        return r;
    };
    const int plainProbe = probed();
    ASSERT_GT(plainProbe, 0);

    const fs::path warmPath = dir_ / "warm.icc", darkPath = dir_ / "dark.icc";
    namespace fixtures = cameraraw::testing;
    fixtures::writeProfile(warmPath, {fixtures::warmLookTable()});
    fixtures::writeProfile(darkPath,
                           {{.toXYZ = [](const fixtures::RGB&) { return fixtures::RGB{}; }}});
    view->setColorProfileNames(
        {"Linear", "-", "sRGB (default)", "Broken", "Mono", "Warm", "Dark"},
        {linearPath, "-", "", shortPath, "look:bw", warmPath.string(), darkPath.string()});
    EXPECT_EQ(view->selectedProfileName(), "sRGB (default)");
    ASSERT_TRUE(view->selectProfileNamed("Linear"));
    time_.runUntilIdle();
    EXPECT_FALSE(view->assignedProfileICC().empty());
    EXPECT_EQ(view->developSnapshot().profileICC, view->assignedProfileICC());
    // The first entry in force: the panel marks the row and the Output section.
    EXPECT_TRUE(view->refreshEditState().profileAssigned);
    EXPECT_TRUE(MGRawSectionIsModified(view->refreshEditState(), sectionOutput));
    // Linear values shown through sRGB's curve: every grey brightens.
    const double converted = meanOf(view->renderer().frame()->pixels);
    EXPECT_GT(converted, plain + 0.05);
    // The probe reads the developed values, which the profile tags as a save
    // as developed does, without converting them.
    EXPECT_EQ(probed(), plainProbe);

    // The Output section bypassed drops the profile; back on, it loads again.
    view->setSectionsBypassed(static_cast<std::uint32_t>(DevelopSection::output));
    time_.runUntilIdle();
    EXPECT_TRUE(view->assignedProfileICC().empty());
    EXPECT_FALSE(view->refreshEditState().profileAssigned);
    EXPECT_NEAR(meanOf(view->renderer().frame()->pixels), plain, 1e-4);
    view->setSectionsBypassed(0);
    time_.runUntilIdle();
    EXPECT_NEAR(meanOf(view->renderer().frame()->pixels), converted, 1e-4);

    // A lookup-table profile is assigned with its sampled preview space
    // logged under the view's tag.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(view->selectProfileNamed("Warm"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string(GetParam() == EditorVariant::mainEditor ? "[MGDaveRodEditView]"
                                                                  : "[MGAppleRawEditView]") +
                  " warm.icc: A2B/LUT profile approximated by sampling (matrix + TRC, curve max "
                  "error 0.0002) — preview only\n");
    EXPECT_TRUE(view->refreshEditState().profileAssigned);

    struct Case {
        std::string name;
        bool assigned;
        std::string shown;
    };
    const Case cases[] = {{"Broken", false, "Broken  (invalid)"},
                          {"Dark", false, "Dark  (invalid)"},
                          {"Mono", false, "Mono"},
                          {"sRGB (default)", false, "sRGB (default)"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(view->selectProfileNamed(c.name)) << c.name;
        EXPECT_EQ(view->assignedProfileICC().empty(), !c.assigned) << c.name;
        EXPECT_EQ(view->refreshEditState().profileAssigned, c.assigned) << c.name;
        EXPECT_EQ(view->profileDisplayNameAt(view->model().profileIndex), c.shown);
    }
    time_.runUntilIdle();
    EXPECT_NEAR(meanOf(view->renderer().frame()->pixels), plain, 1e-4);
    EXPECT_EQ(probed(), plainProbe);
    EXPECT_EQ(view->model().profileBad, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(BothEditors, MGDaveRodEditViewTest,
                         cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

}  // namespace
