/*
 * Checks how an activity list turns batches of photo files into rows, one per path, and into the
 * set of paths still uploading. Each test drives a fresh WebPublishActivity through begin, finish
 * and, where a phase matters, update, then reads the published values. Rows are compared as plain
 * strings in a vector, so an expectation fixes their order as well as their phase.
 */
#include <gtest/gtest.h>

#include "app/publishing/PublishedGalleryStore.hpp"

namespace {

using quillmarsh::PublishPhase;
using quillmarsh::WebPublishActivity;

platform::URL activityFile(const std::string& path) { return platform::URL::fileURL(path); }

// Flattens each row to its path, a space and its phase, such as "/p/a.jpg uploading". The upload
// fraction and the failure message are dropped, so a test that needs them must read the row
// itself.
std::vector<std::string> activityRows(const WebPublishActivity& activity) {
    std::vector<std::string> out;
    for (const auto& row : activity.rows.get()) {
        std::string phase;
        switch (row.phase.kind) {
        case PublishPhase::Kind::waiting: phase = "waiting"; break;
        case PublishPhase::Kind::exporting: phase = "exporting"; break;
        case PublishPhase::Kind::uploading: phase = "uploading"; break;
        case PublishPhase::Kind::done: phase = "done"; break;
        case PublishPhase::Kind::failed: phase = "failed"; break;
        }
        out.push_back(row.path + " " + phase);
    }
    return out;
}

TEST(WebPublishActivityTest, ABatchBegunWhileNothingUploadsReplacesTheRows) {
    WebPublishActivity activity;
    activity.begin({activityFile("/p/a.jpg"), activityFile("/p/b.jpg")});
    activity.finish({activityFile("/p/a.jpg"), activityFile("/p/b.jpg")});
    activity.begin({activityFile("/p/c.jpg")});
    EXPECT_EQ(activityRows(activity), (std::vector<std::string>{"/p/c.jpg waiting"}));
    EXPECT_EQ(activity.uploadingPaths.get(), (std::set<std::string>{"/p/c.jpg"}));
}

TEST(WebPublishActivityTest, OverlappingBatchesShareTheListAndOneRowPerPath) {
    WebPublishActivity activity;
    activity.begin({activityFile("/p/a.jpg")});
    // Moves the row off waiting first, so that a second begin which reset it would show up as
    // "/p/a.jpg waiting" below.
    activity.update(activityFile("/p/a.jpg"), PublishPhase::uploading(0.5));
    // The same photo in another form, and a new one, while the first uploads.
    activity.begin({activityFile("/p/x/../a.jpg"), activityFile("/p/b.jpg")});
    EXPECT_EQ(activityRows(activity),
              (std::vector<std::string>{"/p/a.jpg uploading", "/p/b.jpg waiting"}));
    EXPECT_EQ(activity.uploadingPaths.get(), (std::set<std::string>{"/p/a.jpg", "/p/b.jpg"}));

    activity.finish({activityFile("/p/a.jpg")});
    EXPECT_EQ(activity.uploadingPaths.get(), (std::set<std::string>{"/p/b.jpg"}));
    EXPECT_EQ(activityRows(activity), (std::vector<std::string>{"/p/a.jpg done", "/p/b.jpg waiting"}));
}

TEST(WebPublishActivityTest, FinishKeepsFailuresAndUpdatesWithoutARowChangeNothing) {
    WebPublishActivity activity;
    activity.begin({activityFile("/p/a.jpg"), activityFile("/p/b.jpg")});
    // The failure has to come before finish, because finish marks the rows of its files as done
    // unless they have already failed.
    activity.update(activityFile("/p/a.jpg"), PublishPhase::failed("Too large"));
    activity.update(activityFile("/p/none.jpg"), PublishPhase::done());
    activity.finish({activityFile("/p/a.jpg"), activityFile("/p/b.jpg"), activityFile("/p/none.jpg")});
    EXPECT_EQ(activityRows(activity), (std::vector<std::string>{"/p/a.jpg failed", "/p/b.jpg done"}));
    EXPECT_EQ(activity.rows.get()[0].phase.message, "Too large");
    EXPECT_TRUE(activity.uploadingPaths.get().empty());
}

}  // namespace
