#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/DispatchQueue.hpp"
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
