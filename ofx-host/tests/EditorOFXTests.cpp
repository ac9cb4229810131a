/*
 * Runs the raw editor's effect step and its 16-bit export against a real MGOFXHost that has loaded
 * the gain test bundle. Both tests develop one synthetic picture without the effect and again with
 * a gain of 0.5, then compare the two within a rounding tolerance. render() adapts the host to the
 * callback that both paths take; the callback refers to the fixture, so the fixture must outlive
 * whatever holds it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "camera-raw/HalfFloat.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/RawEditOFXStep.hpp"

namespace ofxhost {
namespace {

using cameraraw::HalfImage;
using cameraraw::HalfImageRef;

// The editor's OpenFX step and export with the test plug-in's gain effect
// rendered by the real host.
class EditorOFX : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::testing::makeScratchFolder("ofx-editor");
        host_ = std::make_unique<MGOFXHost>(testing::testHostOptions(root_));
        // The bundle has to be on disk and the root set before the scan, because the scan is what
        // registers test.gain.
        testing::makeBundle(root_ / "plugins", "gain");
        host_->setPluginSearchRoots(std::vector<std::string>{(root_ / "plugins").string()});
        host_->scanAndDescribe();
        // Red grows with x and green with y, so neighbouring pixels differ and mixed-up rows or
        // columns would show.
        auto image = std::make_shared<HalfImage>(40, 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                std::uint16_t* p = image->pixel(x, y);
                p[0] = cameraraw::floatToHalf(x / 40.0f);
                p[1] = cameraraw::floatToHalf(y / 24.0f);
                p[2] = cameraraw::floatToHalf(0.5f);
                p[3] = 0x3C00;
            }
        picture_ = image;
        values_.adjust = cameraraw::kMGAdjustDefaults;
    }
    // Turns the host's result into the callback's convention: no value means success, a string is
    // the error. The pixels are changed in place.
    cameraraw::MGRawDevelopRenderer::OFXRenderer render() {
        return [this](const std::string& id, float* rgba, int w, int h,
                      const cameraraw::OFXParamDictionary& params) -> std::optional<std::string> {
            auto rendered = host_->renderPlugin(id, rgba, w, h, params);
            if (!rendered) return rendered.error();
            return std::nullopt;
        };
    }

    platform::testing::TestTimeScope time_;
    std::filesystem::path root_;
    std::unique_ptr<MGOFXHost> host_;
    HalfImageRef picture_;
    cameraraw::MGAdjustValues values_;
};

TEST_F(EditorOFX, TheBakeIsTheDevelopTimesTheGain) {
    cameraraw::RawEditOFXStep::Ports ports;
    ports.fullRaster = [this] { return picture_; };
    ports.developState = [this] {
        cameraraw::OFXDevelopState s;
        s.values = values_;
        return s;
    };
    ports.generation = [] { return std::uint64_t(1); };
    ports.render = render();
    cameraraw::RawEditOFXStep step(ports, platform::DispatchQueue("test.editor.ofx"));
    step.setParams({{"gain", {0.5}}}, false);
    step.setPluginIdentifier("test.gain", "Gain");
    // The step works through a dispatch queue, so the loop runs until idle before the baked image
    // is read.
    time_.runUntilIdle();
    const HalfImageRef baked = step.bakedImage();
    ASSERT_TRUE(baked);
    cameraraw::DevelopedPixels plain;
    ASSERT_TRUE(cameraraw::MGDevelopToHalfPixels(picture_, values_, false, plain, nullptr));
    ASSERT_EQ(baked->width, plain.width);
    // Colour channels only, since the gain leaves alpha alone: the first red, the green of pixel
    // (1, 1) at 4 * 41 + 1 in rows of 40, and the last pixel's red.
    for (std::size_t i : {std::size_t(0), std::size_t(4 * 41 + 1), plain.rgba.size() - 4}) {
        EXPECT_NEAR(cameraraw::MGHalfToFloat(baked->rgba[i]),
                    0.5f * cameraraw::MGHalfToFloat(plain.rgba[i]), 2e-3)
            << i;
    }
}

TEST_F(EditorOFX, TheExportRunsThePlugInOnTheFullPicture) {
    cameraraw::MGStripRender r;
    r.source = picture_;
    r.adjust = values_;
    std::vector<std::uint16_t> plain(40 * 24 * 4), gained(plain.size());
    // An empty string means success. No effect is set yet, so this run gives the reference.
    ASSERT_EQ(cameraraw::MGRenderDevelopedRGBA16(r, plain, {}), "");
    r.ofxIdentifier = "test.gain";
    r.ofxParams = {{"gain", {0.5}}};
    r.ofxRender = render();
    ASSERT_EQ(cameraraw::MGRenderDevelopedRGBA16(r, gained, {}), "");
    for (std::size_t i = 0; i < plain.size(); i += 4) {
        // Halving an odd value, say 40001 to 20000.5, has to round, hence the tolerance of one
        // step.
        ASSERT_NEAR(gained[i], plain[i] * 0.5, 1.0) << i;
        ASSERT_EQ(gained[i + 3], 65535);
    }
    r.ofxIdentifier = "test.missing";
    EXPECT_TRUE(cameraraw::MGRenderDevelopedRGBA16(r, gained, {}).starts_with("OFX: "));
}

}  // namespace
}  // namespace ofxhost
