/*
 * Checks that starting a collection while one is under way adds a tick but no second pass to wait
 * for: one runUntilIdle ends it. At the end the model is released with a pass still pending.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(ThumbnailPipelineInspectorModel, CountsEveryTickAndRunsOnePassAtATime) {
    platform::testing::TestTimeScope time;
    auto model = std::make_shared<ThumbnailPipelineInspectorModel>();
    model->startCollecting();
    model->startCollecting();
    EXPECT_EQ(model->ticks(), 2);
    EXPECT_TRUE(model->collecting());
    time.runUntilIdle();
    EXPECT_FALSE(model->collecting());
    model->startCollecting();
    EXPECT_EQ(model->ticks(), 3);
    EXPECT_TRUE(model->collecting());
    model.reset();  // a pass ending after the model is gone touches nothing
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
