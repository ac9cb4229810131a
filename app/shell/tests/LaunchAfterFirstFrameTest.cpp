/*
 * Checks that work put off at launch runs once, after the first frame that shows the finished
 * start, or after a time limit if no such frame comes. The static showsTheStart judges a single
 * frame, and framePainting is told of each frame and queues the work. Test time is moved by hand,
 * so the limit needs no real waiting.
 */
#include <gtest/gtest.h>

#include "app/shell/LaunchAfterFirstFrame.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Frame = LaunchAfterFirstFrame::Frame;

TEST(LaunchAfterFirstFrame, AFrameShowsTheStartOnceTheGridHoldsTheWholeListing) {
    struct Case {
        Frame frame;
        bool showsTheStart;
    };
    // Fields left out are false or zero. With a folder open, the scan must have finished and the
    // grid must hold as many items as were listed: 0 of 1000 is too early, while 0 of 0 is a
    // complete empty folder.
    const Case cases[] = {
        {{.folderOpen = false}, true},
        {{.folderOpen = true, .scanned = false, .scanning = false}, false},
        {{.folderOpen = true, .scanned = false, .scanning = true}, false},
        {{.folderOpen = true, .scanned = true, .scanning = true, .listedItems = 5, .gridItems = 5},
         false},
        {{.folderOpen = true, .scanned = true, .listedItems = 1000, .gridItems = 0}, false},
        {{.folderOpen = true, .scanned = true, .listedItems = 1000, .gridItems = 1000}, true},
        {{.folderOpen = true, .scanned = true, .listedItems = 0, .gridItems = 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchAfterFirstFrame::showsTheStart(c.frame), c.showsTheStart)
            << c.frame.folderOpen << c.frame.scanned << c.frame.scanning << c.frame.listedItems << "/"
            << c.frame.gridItems;
}

TEST(LaunchAfterFirstFrame, TheWorkRunsOnceOnTheMainQueueAfterTheFrameThatShowsTheStart) {
    platform::testing::TestTimeScope time;
    int runs = 0;
    LaunchAfterFirstFrame later([&runs] { ++runs; });
    EXPECT_FALSE(later.framePainting({.folderOpen = true, .scanning = true}));
    time.runUntilIdle();
    EXPECT_EQ(runs, 0);

    const Frame listed{.folderOpen = true, .scanned = true, .listedItems = 3, .gridItems = 3};
    EXPECT_TRUE(later.framePainting(listed));
    EXPECT_EQ(runs, 0) << "runs behind the frame being painted, not inside it";
    time.runUntilIdle();
    EXPECT_EQ(runs, 1);

    // A later frame of the same kind still answers true but queues nothing more. Moving past the
    // limit shows that the time bound does not start a second run either.
    EXPECT_TRUE(later.framePainting(listed));
    time.advanceAndRun(LaunchAfterFirstFrame::latestSeconds + 1);
    EXPECT_EQ(runs, 1);
}

TEST(LaunchAfterFirstFrame, WithoutSuchAFrameTheWorkRunsAtTheLatestAfterItsBound) {
    platform::testing::TestTimeScope time;
    int runs = 0;
    LaunchAfterFirstFrame later([&runs] { ++runs; });
    later.framePainting({.folderOpen = true, .scanning = true});
    time.advanceAndRun(LaunchAfterFirstFrame::latestSeconds - 0.1);
    EXPECT_EQ(runs, 0);
    // Together the two steps end 0.1 seconds past the limit, so the run is pinned to the bound
    // from both sides.
    time.advanceAndRun(0.2);
    EXPECT_EQ(runs, 1);
    // Stays true after the work has run, so it tells that the work was handed over, not that it is
    // still waiting.
    EXPECT_TRUE(later.isQueued());
    time.advanceAndRun(LaunchAfterFirstFrame::latestSeconds);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quillmarsh
