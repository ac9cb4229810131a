#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "camera-raw/DevelopTextures.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/ScopesModel.hpp"

namespace cameraraw {
namespace {

struct Weighted {
    double radius = 0;  // of the most opaque bin, in scope units
    int opaqueBins = 0;
    std::array<std::uint8_t, 4> strongest{};
};

Weighted inspect(const std::vector<std::uint8_t>& scope) {
    Weighted w;
    int best = -1;
    for (int i = 0; i < 256 * 256; ++i) {
        if (scope[i * 4 + 3] == 0) continue;
        ++w.opaqueBins;
        if (best < 0 || scope[i * 4 + 3] > scope[best * 4 + 3]) best = i;
    }
    if (best >= 0) {
        w.radius = std::hypot((best % 256 - 127.5) / 127.5, (127.5 - best / 256) / 127.5);
        std::copy_n(&scope[best * 4], 4, w.strongest.begin());
    }
    return w;
}

TEST(Vectorscope, GreyGathersAtTheCentreAndMagentaOnTheRim) {
    struct Case {
        std::uint8_t r, g, b;
        double radius;
        std::array<std::uint8_t, 3> colour;
    };
    for (const Case& c :
         {Case{128, 128, 128, 0.01, {255, 255, 255}}, Case{255, 0, 255, 0.99, {255, 0, 255}}}) {
        SCOPED_TRACE(int(c.g));
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 16 * 8; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, 255});
        std::vector<std::uint8_t> scope;
        ASSERT_TRUE(MGVectorscopeFromRGBA8(pixels.data(), 16, 8, 16 * 4, scope));
        ASSERT_EQ(scope.size(), 262144u);
        const Weighted w = inspect(scope);
        EXPECT_NEAR(w.radius, c.radius, 0.02);
        EXPECT_EQ(w.strongest[3], 255);
        EXPECT_EQ(w.strongest[0], c.colour[0]);
        EXPECT_EQ(w.strongest[1], c.colour[1]);
        EXPECT_EQ(w.strongest[2], c.colour[2]);
        EXPECT_LT(w.opaqueBins, 64);  // one blob, smoothed twice
    }
    std::vector<std::uint8_t> scope(3, 1);
    const std::uint8_t px[8] = {};
    EXPECT_FALSE(MGVectorscopeFromRGBA8(px, 2, 1, 7, scope));
    EXPECT_EQ(scope, std::vector<std::uint8_t>(262144, 0));
}

TEST(Vectorscope, NeutralWhiteBalanceMarksTheCentreAndLooksNeedTheirPrefix) {
    const auto centre = MGCameraWBMarkerUV(0, 0);
    EXPECT_NEAR(centre[0], 0, 1e-6);
    EXPECT_NEAR(centre[1], 0, 1e-6);
    EXPECT_GT(MGCameraWBMarkerUV(60, 0)[1], 0.01);  // warmer: towards red

    const std::vector<std::string> profiles{"", "look:bw", "look:kodak-tri-x-400", "bw", "look:"};
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 0}, {4, 0}, {5, 0}, {-1, 0}};
    for (auto [index, row] : cases) EXPECT_EQ(MGLookIndexForProfile(profiles, index), row) << index;
}

HalfImageRef rampImage() {
    auto image = std::make_shared<HalfImage>(300, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            std::uint16_t* p = image->pixel(x, y);
            p[0] = floatToHalf(x / 300.0f);
            p[1] = floatToHalf(0.3f);
            p[2] = floatToHalf(y / 40.0f);
            p[3] = 0x3C00;
        }
    return image;
}

class ScopesModelTest : public ::testing::Test {
protected:
    ScopesModel::Ports ports() {
        ScopesModel::Ports p;
        p.wantsChroma = [this] { return chroma; };
        p.wantsCurveHistograms = [this] { return curve; };
        p.developValues = [this] {
            ++computations;
            return values;
        };
        p.preserveHighlights = [this] { return preserve; };
        p.generation = [this] { return generation; };
        p.deliverScope = [this](const std::vector<std::uint8_t>& rgba, int side) {
            EXPECT_EQ(side, 256);
            scopes.push_back(rgba);
        };
        p.curveHistogramsSink = [this] {
            return [this](const float* before, const float* after) {
                curves.push_back({std::vector<float>(before, before + 64),
                                  std::vector<float>(after, after + 64)});
            };
        };
        p.scheduleOFXUpdate = [this] { ++ofxRequests; };
        return p;
    }

    platform::testing::TestTimeScope time;
    bool chroma = true, curve = false, preserve = false;
    std::uint64_t generation = 1;
    MGAdjustValues values = [] {
        MGAdjustValues v;
        v.adjust = kMGAdjustDefaults;
        return v;
    }();
    int computations = 0, ofxRequests = 0;
    std::vector<std::vector<std::uint8_t>> scopes;
    std::vector<std::pair<std::vector<float>, std::vector<float>>> curves;
    std::unique_ptr<ScopesModel> model =
        std::make_unique<ScopesModel>(ports(), platform::DispatchQueue("test.scope"));
};

TEST_F(ScopesModelTest, ABurstGivesOneComputationAndABusyRequestOneMore) {
    model->adoptScopeSource(rampImage());
    ASSERT_TRUE(model->scopeSource());
    EXPECT_EQ(model->scopeSource()->width, 256);
    for (int i = 0; i < 10; ++i) {
        model->scheduleScopeUpdate();
        time.advanceAndRun(0.009);
    }
    EXPECT_EQ(computations, 0);
    time.advanceAndRun(0.02);
    EXPECT_EQ(computations, 1);
    EXPECT_EQ(scopes.size(), 1u);
    EXPECT_EQ(ofxRequests, 11);

    model->runScopeUpdate();
    model->runScopeUpdate();  // busy: kept for afterwards
    model->runScopeUpdate();
    EXPECT_TRUE(model->dirty());
    time.runUntilIdle();
    EXPECT_EQ(computations, 2);
    time.advanceAndRun(0.1);
    EXPECT_EQ(computations, 3);
    time.advanceAndRun(1.0);
    EXPECT_EQ(computations, 3);
    EXPECT_EQ(scopes.size(), 3u);
    EXPECT_FALSE(model->busy());
}

TEST_F(ScopesModelTest, ResultsOfAnOlderDecodeAreDropped) {
    model->adoptScopeSource(rampImage());
    time.clock().advance(0.1);
    time.mainLoop().drain();  // started
    EXPECT_TRUE(model->busy());
    generation = 2;
    time.runUntilIdle();
    EXPECT_TRUE(scopes.empty());
    EXPECT_FALSE(model->busy());

    chroma = false;  // nobody wants anything: no work
    model->scheduleScopeUpdate();
    EXPECT_FALSE(model->updatePending());
    time.advanceAndRun(0.2);
    EXPECT_EQ(computations, 1);
}

TEST_F(ScopesModelTest, CurveHistogramsIgnorePrintSimulationAndMeetAtAnIdentityCurve) {
    chroma = false;
    curve = true;
    model->adoptScopeSource(rampImage());
    time.advanceAndRun(0.1);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_TRUE(scopes.empty());
    EXPECT_EQ(curves[0].first, curves[0].second);

    const float xs[] = {0, 0.5f, 1}, ys[] = {0, 0.8f, 1};
    values.curveLUT = MGCurveLUTImage(xs, ys, 3);
    values.curveOn = true;
    model->scheduleScopeUpdate();
    time.advanceAndRun(0.1);
    values.printSimulation = true;
    values.cmykSimulation = true;
    model->scheduleScopeUpdate();
    time.advanceAndRun(0.1);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[1].first, curves[0].first);
    EXPECT_NE(curves[1].second, curves[1].first);
    EXPECT_EQ(curves[2], curves[1]);

    // A closed editor drops what is still on its way.
    model->scheduleScopeUpdate();
    model.reset();
    time.advanceAndRun(0.2);
    EXPECT_EQ(curves.size(), 3u);
}

// The curve histograms show what goes into and comes out of the tone curve,
// without the highlight recovery that the picture itself gets.
TEST_F(ScopesModelTest, CurveHistogramsLeaveOutHighlightRecovery) {
    chroma = false;
    curve = true;
    auto bright = std::make_shared<HalfImage>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint16_t* p = &bright->rgba[(static_cast<std::size_t>(y) * 64 + x) * 4];
            p[0] = floatToHalf(x / 16.0f);
            p[1] = floatToHalf(x / 20.0f);
            p[2] = floatToHalf(y / 24.0f);
            p[3] = 0x3C00;
        }
    values.adjust[sliderExposure] = 1;
    std::array<float, 64> recovered{}, plain{};
    ASSERT_TRUE(MGDevelopScopePixels(bright, values, true, &recovered));
    ASSERT_TRUE(MGDevelopScopePixels(bright, values, false, &plain));
    ASSERT_NE(recovered, plain);

    preserve = true;
    model->adoptScopeSource(bright);
    time.advanceAndRun(0.1);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].second, std::vector<float>(plain.begin(), plain.end()));
}

}  // namespace
}  // namespace cameraraw
