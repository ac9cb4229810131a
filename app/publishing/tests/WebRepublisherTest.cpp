#include <gtest/gtest.h>

#include "app/publishing/WebRepublisher.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::WebRepublisher;

TEST(WebRepublisher, EveryReportRestartsThePhotosQuietTime) {
    platform::testing::TestTimeScope time;
    auto& republisher = WebRepublisher::shared();
    const auto photo = platform::URL::fileURL("/photos/a/../IMG_1.jpg");
    republisher.scheduleRepublish(photo);
    time.advanceAndRun(4.0);
    republisher.scheduleRepublish(platform::URL::fileURL("/photos/IMG_1.jpg"));
    time.advanceAndRun(4.0);
    EXPECT_EQ(republisher.pendingPaths(), std::set<std::string>{"/photos/IMG_1.jpg"});
    time.advanceAndRun(1.5);
    EXPECT_TRUE(republisher.pendingPaths().empty());
}

}  // namespace
