/*
 * Checks that log entries, whichever thread they come from, become visible when the main queue
 * runs, and that the list keeps a fixed maximum by dropping the oldest. The tests drive that queue
 * by hand with runUntilIdle, so they can look at the state before and after delivery.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(XMPOperationsLoggerTest, EntriesArriveOnTheMainQueueAndStopAtTheLimit) {
    platform::testing::TestTimeScope time;
    XMPOperationsLogger logger;
    int changes = 0;
    // The current value is skipped, so the counter sees just the later changes.
    auto subscription =
        logger.published().subscribe([&](const auto&) { ++changes; }, {.skipCurrent = true});

    std::thread background([&] { logger.log("SET_RATING", "IMG_0.JPG", "Rating: 0 stars"); });
    background.join();
    EXPECT_TRUE(logger.operations().empty());  // not before the main queue runs
    time.runUntilIdle();
    ASSERT_EQ(logger.operations().size(), 1u);
    EXPECT_EQ(logger.operations()[0].timestamp, time.clock().now());
    EXPECT_EQ(changes, 1);

    // With the first entry this makes 501, one more than the list holds.
    for (int i = 1; i <= 500; ++i) logger.log("SET_LABEL", "IMG_" + std::to_string(i) + ".JPG", "");
    time.runUntilIdle();
    auto list = logger.operations();
    ASSERT_EQ(list.size(), XMPOperationsLogger::maxOperations);
    EXPECT_EQ(list.front().fileName, "IMG_1.JPG");  // the oldest was dropped
    EXPECT_EQ(list.back().fileName, "IMG_500.JPG");
    std::set<std::string> ids;
    for (const auto& op : list) ids.insert(op.id);
    EXPECT_EQ(ids.size(), list.size());
    EXPECT_EQ(list.front().id.size(), 36u);
}

TEST(XMPOperationsLoggerTest, ClearThenLogKeepsTheNewEntry) {
    platform::testing::TestTimeScope time;
    XMPOperationsLogger logger;
    logger.log("SET_RATING", "a.jpg", "");
    time.runUntilIdle();
    // The queue doesn't run between the two calls: a clear that took effect late would wipe the
    // new entry too.
    logger.clear();
    logger.log("SET_LABEL", "b.jpg", "Label: none");
    time.runUntilIdle();
    ASSERT_EQ(logger.operations().size(), 1u);
    EXPECT_EQ(logger.operations()[0].operation, "SET_LABEL");
}

TEST(XMPOperationsLoggerTest, DetailsOfSharedOperationWords) {
    // The count is mentioned from two images on, and the dash appears only if there is text before
    // it.
    EXPECT_EQ(XMPOperationsLogger::multiImageDetails("Portrait", 1), "Portrait");
    EXPECT_EQ(XMPOperationsLogger::multiImageDetails("Portrait", 3),
              "Portrait \u2014 selection of 3");
    EXPECT_EQ(XMPOperationsLogger::multiImageDetails("", 1), "");
    EXPECT_EQ(XMPOperationsLogger::multiImageDetails("", 4), "selection of 4");
    EXPECT_EQ(XMPOperationsLogger::undoOperation("Set Rating"), "UNDO SET_RATING");
    EXPECT_EQ(XMPOperationsLogger::undoOperation("Paste RAW Settings"), "UNDO PASTE_RAW_SETTINGS");
}

}  // namespace
}  // namespace quillmarsh
