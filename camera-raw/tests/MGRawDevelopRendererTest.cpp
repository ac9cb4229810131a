#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace cameraraw {
namespace {

class MGRawDevelopRendererTest : public ::testing::Test {
protected:
    void SetUp() override { MGRawDevelopRenderer::resetForTesting(); }
    void TearDown() override { MGRawDevelopRenderer::resetForTesting(); }
    platform::testing::TestTimeScope time;
};

TEST_F(MGRawDevelopRendererTest, NeverSetUpOnlyMarksTerminating) {
    EXPECT_FALSE(MGRawDevelopRenderer::isTerminating());
    MGRawDevelopRenderer::quiesceForTermination();
    EXPECT_TRUE(MGRawDevelopRenderer::isTerminating());
}

// A GPU develop makes the develop GPU queue, runs its job there and declines,
// so the caller develops on the CPU; after the quiesce it refuses at once.
TEST_F(MGRawDevelopRendererTest, GPUDevelopsDeclineOnTheirQueueAndStopAtTermination) {
    auto image = std::make_shared<HalfImage>(4, 3);
    MGAdjustValues values;
    values.adjust = kMGAdjustDefaults;
    DevelopedPixels out;
    out.width = 9;
    EXPECT_FALSE(MGDevelopToFloatPixelsGPU(nullptr, values, false, out));
    EXPECT_FALSE(MGRawDevelopRenderer::developQueue());
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(MGDevelopToFloatPixelsGPU(image, values, false, out));
        EXPECT_EQ(out.width, 0);
        EXPECT_TRUE(out.rgba.empty());
    }
    auto queue = MGRawDevelopRenderer::developQueue();
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->label(), "mossgardener.develop.gpu");
    EXPECT_EQ(queue->qos(), platform::QoS::userInitiated);
    MGRawDevelopRenderer::quiesceForTermination();
    EXPECT_FALSE(MGDevelopToFloatPixelsGPU(image, values, false, out));
}

// A picture handed over is developed over its own pixels: the same halves as
// the develop into a new buffer, sharpening and the highlight mask included;
// a picture someone else still holds is left as it was.
TEST_F(MGRawDevelopRendererTest, HandedOverPictureDevelopsInItsOwnBuffer) {
    const int w = 203, h = 61;  // rows that end in a partial vector
    auto make = [&] {
        auto image = std::make_shared<HalfImage>(w, h);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto* p = image->pixel(x, y);
                const float s = (x / 9 + y / 4) % 3 == 0 ? 3.0f : 0.7f;
                for (int c = 0; c < 3; ++c) p[c] = MGFloatToHalfNonNegative(u(rng) * s);
                p[3] = 0x3C00;
            }
        return image;
    };
    MGAdjustValues values;
    values.adjust = kMGAdjustDefaults;
    values.adjust[sliderExposure] = 0.8f;
    values.adjust[sliderContrast] = 25;
    values.adjust[sliderSharpenAmount] = 90;
    values.adjust[sliderSharpenRadius] = 1.5f;
    // The print simulation takes the reference path, the others the vector one.
    for (const auto& [preserve, print] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "preserve " << preserve << " print " << print);
        values.printSimulation = print;
        const HalfImageRef kept = make();
        DevelopedPixels expected;
        ASSERT_TRUE(MGDevelopToFloatPixels(kept, values, preserve, expected));

        auto fresh = make();
        const std::uint16_t* buffer = fresh->rgba.data();
        HalfImageRef handed = std::move(fresh);
        DevelopedPixels inPlace;
        ASSERT_TRUE(MGDevelopToFloatPixels(std::move(handed), values, preserve, inPlace));
        EXPECT_EQ(inPlace.rgba.data(), buffer);
        EXPECT_EQ(inPlace.width, w);
        EXPECT_EQ(inPlace.height, h);
        EXPECT_TRUE(std::equal(inPlace.rgba.begin(), inPlace.rgba.end(), expected.rgba.begin(),
                               expected.rgba.end()));

        const HalfImageRef shared = make();
        const auto before = shared->rgba;
        HalfImageRef second = shared;
        DevelopedPixels copied;
        ASSERT_TRUE(MGDevelopToFloatPixels(std::move(second), values, preserve, copied));
        EXPECT_TRUE(std::equal(copied.rgba.begin(), copied.rgba.end(), expected.rgba.begin(),
                               expected.rgba.end()));
        EXPECT_TRUE(
            std::equal(shared->rgba.begin(), shared->rgba.end(), before.begin(), before.end()));
    }
}

// The renderer gets the LUT the editor shows: the LUT folder's entry for the
// stored name, else the stored path; none and domain 0 when it is switched off.
TEST_F(MGRawDevelopRendererTest, RequestsCarryTheResolvedLUTOnlyWhenItIsOn) {
    setResourceFolderForTesting(platform::testing::makeScratchFolder("no-base-luts"));
    ASSERT_TRUE(platform::FileSystem::createDirectories(lutFolderPath()));
    const auto warm = lutFolderPath() / "Warm.cube";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(warm, std::string("LUT_3D_SIZE 2\n")));
    resetLUTIndexForTesting();
    struct Case {
        std::optional<std::string> name, path;
        bool enabled;
        std::string lutPath;
        std::int32_t domain;
    };
    const Case cases[] = {
        {"warm", "/gone/Other.cube", true, warm.string(), 2},
        {std::nullopt, "/gone/WARM.cube", true, warm.string(), 2},
        {std::nullopt, warm.string(), false, "", 0},
        {"missing", "/gone/missing.cube", true, "", 2},
    };
    for (const auto& c : cases) {
        RawDevelopInputs inputs;
        inputs.lutName = c.name;
        inputs.lutPath = c.path;
        inputs.lutEnabled = c.enabled;
        inputs.lutDomain = 2;
        const auto request = MGDevelopRequest::fromInputs("/p/a.cr2", inputs, 1, 256);
        EXPECT_EQ(request.lutPath, c.lutPath) << c.path.value_or("");
        EXPECT_EQ(request.lutDomain, c.domain) << c.path.value_or("");
    }
    setResourceFolderForTesting(std::nullopt);
    resetLUTIndexForTesting();
}

TEST_F(MGRawDevelopRendererTest, IdleQueueDrainsWithoutWaitingForTheTimeOut) {
    platform::DispatchQueue queue("develop");
    std::atomic<int> ran{0};
    queue.async([&] { ++ran; });
    MGRawDevelopRenderer::setUpForTesting(queue);
    // The test clock never moves, so only the drained queue ends the wait.
    MGRawDevelopRenderer::quiesceForTermination();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(MGRawDevelopRendererTest, BusyQueueWaitIsBoundedAndSecondCallReturnsAtOnce) {
    platform::DispatchQueue queue("develop");
    platform::Semaphore release;
    queue.async([release]() mutable { release.wait(); });
    MGRawDevelopRenderer::setUpForTesting(queue);

    std::atomic<bool> returned{false};
    std::thread terminating([&] {
        MGRawDevelopRenderer::quiesceForTermination();
        returned = true;
    });
    // Steps the clock until the wait gives up; the queue stays blocked.
    while (!returned) {
        time.clock().advance(0.5);
        std::this_thread::yield();
    }
    terminating.join();

    // Still blocked, and the flag is already set: returns without waiting.
    MGRawDevelopRenderer::quiesceForTermination();
    EXPECT_TRUE(MGRawDevelopRenderer::isTerminating());

    release.signal();
    time.runUntilIdle();
}

}  // namespace
}  // namespace cameraraw
