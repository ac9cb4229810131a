// Where the two editors differ: each case gives both variants the same input
// and states what each of them does.
#include <gtest/gtest.h>

#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/ScopesModel.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;

class EditorVariantTest : public cameraraw::testing::EditViewTest,
                          public ::testing::TestWithParam<EditorVariant> {
protected:
    EditorVariantTest() : EditViewTest(GetParam()) {}

    // The main editor's outcome, or the system-engine editor's.
    template <typename T>
    static T expect(T mainEditor, T systemEngine) {
        return GetParam() == EditorVariant::mainEditor ? mainEditor : systemEngine;
    }
    // Scope passes run and coalesced follow-ups come due.
    void settleScopes() {
        for (int i = 0; i < 20 && view_->scopeUpdatePending(); ++i) time_.advanceAndRun(0.1);
    }
    int curvePoints() const { return view_->getToneCurvePoints(nullptr, 0); }
    std::shared_ptr<MGCameraRawHost> host_ = std::make_shared<MGCameraRawHost>();
};

TEST_P(EditorVariantTest, AHostIsAskedFirstOnlyByTheMainEditor) {
    int hostCalls = 0, blockCalls = 0;
    host_->editViewChooseLUT = [&](MGDaveRodEditView&) { ++hostCalls; };
    view_->callbacks().onChooseLUT = [&] { ++blockCalls; };
    view_->setHost(host_);
    fire(10);
    EXPECT_EQ(hostCalls, expect(1, 0));
    EXPECT_EQ(blockCalls, expect(0, 1));
    EXPECT_EQ(view_->host() != nullptr, expect(true, false));
}

TEST_P(EditorVariantTest, OnlyTheMainEditorDecodesAPreviewSourceInsteadOfTheFile) {
    const auto file = platform::URL::fileURL("/photos/IMG_2.CR2");
    const auto render = platform::URL::fileURL("/cache/IMG_2.jpg");
    view_->loadURL(file, render);
    EXPECT_EQ(view_->previewSourceURL(),
              expect<std::optional<platform::URL>>(render, std::nullopt));
    EXPECT_EQ(view_->refreshEditState().fileNameIsPreview, expect(true, false));
}

TEST_P(EditorVariantTest, TheMainEditorDecodesThroughTheBridgeTheOtherThroughTheSystemEngine) {
    systemDecodes_.clear();
    view_->loadURL(platform::URL::fileURL("/photos/IMG_3.CR2"));
    EXPECT_EQ(decode_.blocks.empty(), expect(false, true));
    ASSERT_EQ(systemDecodes_.size(), expect(0u, 1u));
    if (!systemDecodes_.empty()) {
        EXPECT_EQ(systemDecodes_[0].path, "/photos/IMG_3.CR2");
        EXPECT_EQ(systemDecodes_[0].generation, view_->decodeGeneration());
        EXPECT_EQ(systemDecodes_[0].view.lock(), view_);
    }
}

TEST_P(EditorVariantTest, DenoiseAndTheDetailBypassRestartOnlyTheMainEditorsDecode) {
    const auto generation = view_->decodeGeneration();
    view_->setDenoise(true);
    EXPECT_EQ(view_->decodeGeneration(), generation + expect(1u, 0u));
    // The setter is the window's: neither editor tells it back.
    EXPECT_EQ(changes_, 0);
    view_->toggleSectionBypass(4);
    EXPECT_EQ(view_->decodeGeneration(), generation + expect(2u, 0u));
    // The save decodes with the effective denoise only in the main editor.
    view_->toggleSectionBypass(4);
    EXPECT_EQ(view_->exportDecode().denoise, expect(true, false));
    EXPECT_TRUE(view_->model().denoise);
}

TEST_P(EditorVariantTest, TheIdentityCurveHasTwoOrThreePointsAtStartResetAndLoad) {
    EXPECT_EQ(curvePoints(), expect(2, 3));
    EXPECT_EQ(view_->model().curveXs.size(), expect(2u, 3u));
    EXPECT_FALSE(view_->model().curveOn);
    const float lift[] = {0, 0, 0.4f, 0.7f, 1, 1};
    view_->setToneCurvePoints(lift, 3);
    view_->resetAllDevelop();
    EXPECT_EQ(curvePoints(), expect(2, 3));
    view_->setToneCurvePoints(lift, 3);
    view_->loadURL(platform::URL::fileURL("/photos/IMG_4.CR2"));
    ASSERT_EQ(curvePoints(), expect(2, 3));
    float points[6] = {};
    view_->getToneCurvePoints(points, 6);
    EXPECT_FLOAT_EQ(points[2], expect(1.0f, 0.5f));
    EXPECT_FLOAT_EQ(points[3], expect(1.0f, 0.5f));
    EXPECT_FALSE(view_->model().curveOn);
}

TEST_P(EditorVariantTest, OnlyTheMainEditorsOwnerCustomisesThePanel) {
    host_->editViewPrimaryActionTitle = [](MGDaveRodEditView&) { return std::string("Send"); };
    view_->setHost(host_);
    EXPECT_EQ(view_->currentLayout().primaryActionRow.empty(), expect(false, true));
    view_->setHeaderTitle("Shown as");
    EXPECT_EQ(view_->refreshEditState().fileName, expect<std::string>("Shown as", "p.dng"));
    view_->setPanelFlags(true, true);
    const MGRawLayout L = view_->currentLayout();
    EXPECT_EQ(L.saveTIFFButton.empty(), expect(true, false));
    EXPECT_EQ(L.cancelButton.empty(), expect(true, false));
}

TEST_P(EditorVariantTest, TheRenderAfterAButtonComesFromFireButtonInTheSystemEngineEditor) {
    int cancels = 0;
    view_->callbacks().onCancel = [&] { ++cancels; };
    // A release outside the item fires nothing; the system-engine editor
    // still renders, the main editor leaves that to mouseUp.
    const MGRect r = view_->rectForButton(30, view_->currentLayout());
    int before = displays_;
    view_->fireButton(30, r.right + 40, r.bottom + 40, {});
    EXPECT_EQ(displays_ - before, expect(0, 1));
    EXPECT_EQ(cancels, 0);
    // Pressed and released inside: one render after the release in either.
    view_->handleEvent([&] { view_->mouseDown(r.midX(), r.midY(), 1, {}); });
    before = displays_;
    view_->handleEvent([&] { view_->mouseUp(r.midX(), r.midY(), {}); });
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(displays_ - before, 1);
}

TEST_P(EditorVariantTest, SaveTIFFIsReplacedByAPrimaryActionOnlyInTheMainEditor) {
    int primary = 0;
    std::vector<int> saves;
    host_->editViewPrimaryActionTitle = [](MGDaveRodEditView&) { return std::string("Send"); };
    host_->editViewDidRequestPrimaryAction = [&](MGDaveRodEditView&) { ++primary; };
    view_->setHost(host_);
    view_->setExportHandler([&](int mode) { saves.push_back(mode); });
    fire(2);
    EXPECT_EQ(primary, expect(1, 0));
    EXPECT_EQ(saves, expect(std::vector<int>{}, std::vector<int>{0}));
}

TEST_P(EditorVariantTest, TheDenoiseButtonUpdatesTheScopeOnlyInTheMainEditor) {
    view_->callbacks().onCurveHistograms = [](const auto&, const auto&) {};
    settleScopes();
    ASSERT_FALSE(view_->scopeUpdatePending());
    fire(31);
    EXPECT_TRUE(view_->model().denoise);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(view_->scopeUpdatePending(), expect(true, false));
    // Any other button still updates it in both.
    settleScopes();
    fire(7);
    EXPECT_TRUE(view_->scopeUpdatePending());
}

TEST_P(EditorVariantTest, CurvesGoToTheBlockAScopeUpdateStartedWithOnlyInTheSystemEngineEditor) {
    std::vector<std::string> deliveredTo;
    const auto block = [&](std::string name) {
        return [&deliveredTo, name](const auto&, const auto&) { deliveredTo.push_back(name); };
    };
    view_->callbacks().onCurveHistograms = block("first");
    settleScopes();
    deliveredTo.clear();
    // The block is replaced after the update has started, before it ends.
    view_->setSliderValue(sliderExposure, 1, false, false);
    platform::DispatchQueue::main().asyncAfter(
        kMGScopeCoalesceSeconds, [&] { view_->callbacks().onCurveHistograms = block("second"); });
    settleScopes();
    ASSERT_FALSE(deliveredTo.empty());
    EXPECT_EQ(deliveredTo.front(), expect<std::string>("second", "first"));
    // The next update hands them to the block of its own start.
    view_->setSliderValue(sliderExposure, 2, false, false);
    settleScopes();
    EXPECT_EQ(deliveredTo.back(), "second");
}

TEST_P(EditorVariantTest, OnlyTheMainEditorLogsItsZoomScrollAndKeyDiagnostics) {
    const MGRawLayout L = view_->currentLayout();
    const float x = L.imageRect.midX(), y = L.imageRect.midY();
    ::testing::internal::CaptureStdout();
    view_->zoomBy(2, x, y);
    const std::string zoomed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(zoomed.find("[ZOOM] zoomBy 2.000 (zoom 1.000)\n") != std::string::npos,
              expect(true, false))
        << zoomed;
    EXPECT_EQ(zoomed.find("setCameraZoom"), std::string::npos) << zoomed;
    ::testing::internal::CaptureStdout();
    view_->setCameraZoom(1, x, y);
    view_->scrollWheel(x, y, 0, 1, false, {});
    view_->keyDown(MGRawKey::z, {}, false);
    view_->keyUp(MGRawKey::z);
    click(L.imageRect);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[ZOOM] setCameraZoom") != std::string::npos, expect(true, false)) << out;
    EXPECT_EQ(out.find("[ZOOM]") != std::string::npos, expect(true, false)) << out;
    EXPECT_EQ(out.find("[ZOOM] mouseDown") != std::string::npos, expect(true, false)) << out;
    EXPECT_EQ(out.find("[ZOOM] armZoomMode\n") != std::string::npos, expect(true, false)) << out;
}

INSTANTIATE_TEST_SUITE_P(BothEditors, EditorVariantTest, cameraraw::testing::kBothEditorVariants,
                         cameraraw::testing::editorVariantName);

}  // namespace
