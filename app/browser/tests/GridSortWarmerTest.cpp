#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "app/browser/GridSortWarmer.hpp"
#include "app/browser/ImageMetadataReader.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Gives every file a tiny record and counts the reads; `onRead` runs inside
// each read on the warmer's queue.
class CountingReader : public ImageMetadataReader {
public:
    std::atomic<int> reads{0};
    std::function<void(int)> onRead;

    std::optional<ImageEXIFMetadata> readMetadata(const platform::URL&) override {
        const int count = ++reads;
        if (onRead) onRead(count);
        ImageEXIFMetadata record;
        record.width = record.height = 1;
        return record;
    }
};

class GridSortWarmerTest : public ::testing::Test {
protected:
    std::vector<platform::URL> files(int count) {
        std::vector<platform::URL> urls;
        for (int i = 0; i < count; ++i) {
            const fs::path path = folder / fmt::format("f{}.jpg", i);
            std::ofstream(path) << i;
            urls.push_back(platform::URL::fileURL(path.string()));
        }
        return urls;
    }

    platform::testing::TestTimeScope time;
    CountingReader reader;
    fs::path folder = platform::testing::makeScratchFolder("warm");
    std::shared_ptr<GridSortWarmer> warmer = GridSortWarmer::create(&reader);
};

TEST_F(GridSortWarmerTest, ReadsWhatTheCacheLacksAndReportsOnceAtTheEnd) {
    const auto urls = files(5);
    ASSERT_TRUE(reader.cachedMetadata(urls[2]));
    reader.reads = 0;

    int progress = 0;
    warmer->warm(urls, [&] {
        EXPECT_TRUE(platform::DispatchQueue::isMainThread());
        ++progress;
    });
    time.runUntilIdle();
    EXPECT_EQ(reader.reads, 4);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(reader.cachedCount(), 5u);

    // Everything cached now: nothing read, no report.
    warmer->warm(urls, [&] { ++progress; });
    time.runUntilIdle();
    EXPECT_EQ(reader.reads, 4);
    EXPECT_EQ(progress, 1);
}

TEST_F(GridSortWarmerTest, ReportsAtMostAboutOnceASecondWhileWorking) {
    const auto urls = files(130);
    // Two seconds pass during the 60th read, none elsewhere: the check after
    // the 64th read reports, the one after the 128th does not, the end does.
    reader.onRead = [&](int count) {
        if (count == 60) time.clock().advance(2.0);
    };
    int progress = 0;
    warmer->warm(urls, [&] { ++progress; });
    time.runUntilIdle();
    EXPECT_EQ(reader.reads, 130);
    EXPECT_EQ(progress, 2);
}

TEST_F(GridSortWarmerTest, ANewRequestOrACancelStopsTheRunWithoutReporting) {
    struct Case {
        const char* what;
        std::function<void(GridSortWarmer&)> supersede;
    };
    const Case cases[] = {
        {"empty warm", [](GridSortWarmer& w) { w.warm({}, [] {}); }},
        {"cancel", [](GridSortWarmer& w) { w.cancel(); }},
    };
    for (const auto& c : cases) {
        const auto urls = files(10);
        reader.reads = 0;
        // Superseded from inside the third read: the run stops at the next URL.
        reader.onRead = [&](int count) {
            if (count == 3) c.supersede(*warmer);
        };
        int progress = 0;
        warmer->warm(urls, [&] { ++progress; });
        time.runUntilIdle();
        EXPECT_EQ(reader.reads, 3) << c.what;
        EXPECT_EQ(progress, 0) << c.what;
        reader.onRead = nullptr;
        folder = platform::testing::makeScratchFolder("warm");
    }
}

TEST_F(GridSortWarmerTest, AReportAlreadyQueuedIsDroppedWhenSuperseded) {
    const auto urls = files(3);
    int progress = 0;
    warmer->warm(urls, [&] { ++progress; });
    // Returns once the run's final report waits on the main queue.
    platform::DispatchQueue::waitUntilIdleOrMainWork();
    warmer->cancel();
    time.runUntilIdle();
    EXPECT_EQ(reader.reads, 3);
    EXPECT_EQ(progress, 0);
}

}  // namespace
}  // namespace quillmarsh
