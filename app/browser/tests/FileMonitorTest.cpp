#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/browser/FileMonitor.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::DispatchQueue;
using platform::URL;
namespace fs = std::filesystem;

// The main executor of these tests: records that the main queue got work, so
// a test can wait for a delivery from the watch thread without sleeping.
class SignallingMainLoop final : public platform::MainExecutor {
public:
    void wake() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        cv_.notify_all();
    }
    // Runs main-queue blocks until `done` holds; false after a safety
    // time-out that only turns a hang into a failure.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::unique_lock lock(mutex_);
            const auto seen = wakes_;
            lock.unlock();
            while (DispatchQueue::main().runPending() > 0) {
            }
            if (done()) return true;
            lock.lock();
            if (!cv_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) return false;
        }
    }
    long wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }
    // Waits until the main queue got work after wakes() was `seen`, running none of it.
    bool waitForMainWorkAfter(long seen) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return wakes_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long wakes_ = 0;
};

// Unix seconds of the dates the tests give files, far from "now".
constexpr double kT1 = 1'600'000'000, kT2 = 1'600'000'100, kT0 = 1'500'000'000;

void setModificationTime(const fs::path& path, double unixSeconds) {
    const double whole = std::floor(unixSeconds);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((unixSeconds - whole) * 1e9);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void writeFile(const fs::path& path, const std::string& text, double unixSeconds) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    setModificationTime(path, unixSeconds);
}

// Written elsewhere, dated, then renamed into place: the watched folder sees
// one rename and never a file without its final date.
void saveAtomically(const fs::path& path, const std::string& text, double unixSeconds) {
    static const fs::path staging = platform::testing::makeScratchFolder("staging");
    const auto temporary = staging / "saving";
    writeFile(temporary, text, unixSeconds);
    fs::rename(temporary, path);
}

class FileMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        DispatchQueue::setMainExecutor(loop_);
        monitor_->addChangeHandler("test", [this](const URL& url) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            reported_.push_back(url.path());
        });
    }

    URL url(const fs::path& path) const { return URL::fileURL(path.string()); }
    int reportsOf(const fs::path& path) const {
        return static_cast<int>(std::ranges::count(reported_, path.string()));
    }
    // Creates a watched file that did not exist in `folder` and waits for its
    // report as new: every event of the folder before it has been checked.
    void fence(const fs::path& folder) {
        const auto path = folder / ("fence-" + std::to_string(fences_++));
        ASSERT_TRUE(monitor_->startMonitoring(url(path)));
        saveAtomically(path, "", kT1);
        ASSERT_TRUE(loop_->runUntil([&] { return reportsOf(path) == 1; }));
        monitor_->stopMonitoring(url(path));
    }

    platform::testing::TestTimeScope time_;
    std::shared_ptr<SignallingMainLoop> loop_ = std::make_shared<SignallingMainLoop>();
    std::shared_ptr<FileMonitor> monitor_ = FileMonitor::create();
    fs::path dir_ = platform::testing::makeScratchFolder("monitor");
    std::vector<std::string> reported_;
    int fences_ = 0;
};

TEST_F(FileMonitorTest, OneWatchPerFolderUntilItsLastFileStops) {
    const fs::path a = dir_ / "a.xmp", b = dir_ / "b.xmp", other = dir_ / "other";
    fs::create_directories(other);
    writeFile(a, "a", kT1);
    EXPECT_TRUE(monitor_->startMonitoring(url(a)));
    EXPECT_TRUE(monitor_->startMonitoring(url(b)));
    EXPECT_FALSE(monitor_->startMonitoring(url(a)));
    EXPECT_EQ(monitor_->monitoredFoldersForTesting(), std::vector<URL>{url(dir_)});
    monitor_->stopMonitoring(url(a));
    EXPECT_EQ(monitor_->monitoredFoldersForTesting().size(), 1u);
    monitor_->stopMonitoring(url(dir_ / "never-watched"));
    monitor_->stopMonitoring(url(b));
    EXPECT_TRUE(monitor_->monitoredFoldersForTesting().empty());

    // The folder's watch is gone: a save in it is not reported.
    saveAtomically(a, "a2", kT2);
    fence(other);
    time_.runUntilIdle();
    EXPECT_EQ(reportsOf(a), 0);

    // A folder that cannot be watched leaves no monitor; once it exists it can be.
    const fs::path missing = dir_ / "later" / "c.xmp";
    EXPECT_FALSE(monitor_->startMonitoring(url(missing)));
    EXPECT_TRUE(monitor_->monitoredFoldersForTesting().empty());
    fs::create_directories(missing.parent_path());
    EXPECT_TRUE(monitor_->startMonitoring(url(missing)));
}

TEST_F(FileMonitorTest, SidecarCreatedLaterIsNewOnceThenChangedOnNewerSaves) {
    const fs::path sidecar = dir_ / "caf\xe9 \xff.xmp";  // not UTF-8
    ASSERT_TRUE(monitor_->startMonitoring(url(sidecar)));
    saveAtomically(sidecar, "v1", kT1);
    ASSERT_TRUE(loop_->runUntil([&] { return reportsOf(sidecar) == 1; }));
    EXPECT_EQ(reported_.front(), sidecar.string());

    fence(dir_);  // another event of the folder: no second report
    EXPECT_EQ(reportsOf(sidecar), 1);

    saveAtomically(sidecar, "v2", kT2);
    ASSERT_TRUE(loop_->runUntil([&] { return reportsOf(sidecar) == 2; }));

    // Gone: not reported, date kept. Back with the same date: not reported;
    // with a later one: changed.
    fs::remove(sidecar);
    fence(dir_);
    saveAtomically(sidecar, "v2 again", kT2);
    fence(dir_);
    EXPECT_EQ(reportsOf(sidecar), 2);
    saveAtomically(sidecar, "v3", kT2 + 0.5);
    ASSERT_TRUE(loop_->runUntil([&] { return reportsOf(sidecar) == 3; }));
}

TEST_F(FileMonitorTest, OlderCopyAndChangesBeforeWatchingAgainAreNotReported) {
    const fs::path a = dir_ / "a.xmp";
    writeFile(a, "v1", kT1);
    ASSERT_TRUE(monitor_->startMonitoring(url(a)));

    saveAtomically(a, "old copy", kT0);
    fence(dir_);
    EXPECT_EQ(reportsOf(a), 0);

    // A rotation rewrites the file between stop and start: its own write is
    // recorded as the current date, not reported.
    monitor_->stopMonitoring(url(a));
    ASSERT_TRUE(monitor_->startMonitoring(url(dir_ / "keeps-the-watch")));
    saveAtomically(a, "rotated", kT2);
    EXPECT_TRUE(monitor_->startMonitoring(url(a)));
    fence(dir_);
    EXPECT_EQ(reportsOf(a), 0);

    // Watching a watched file again moves its date to the current one too
    // (a date set alone is no event of the folder).
    setModificationTime(a, kT2 + 60);
    EXPECT_FALSE(monitor_->startMonitoring(url(a)));
    fence(dir_);
    EXPECT_EQ(reportsOf(a), 0);
}

// A file rewritten in place (another program saving a sidecar without a
// rename) raises no event of its folder: it is reported at the folder's next
// event, not when it is closed.
TEST_F(FileMonitorTest, InPlaceRewriteIsReportedAtTheFoldersNextEvent) {
    const fs::path a = dir_ / "a.xmp", other = dir_ / "other";
    fs::create_directories(other);
    writeFile(a, "v1", kT1);
    ASSERT_TRUE(monitor_->startMonitoring(url(a)));

    {
        std::ofstream rewrite(a, std::ios::binary | std::ios::trunc);
        rewrite << "v2, written in place";
    }
    fence(other);
    time_.runUntilIdle();
    EXPECT_EQ(reportsOf(a), 0);
    // An entry created in the folder: its check finds the newer date.
    fence(dir_);
    EXPECT_EQ(reportsOf(a), 1);
}

TEST_F(FileMonitorTest, NotificationQueuedBeforeStopSkipsTheHandler) {
    const fs::path a = dir_ / "a.xmp";
    ASSERT_TRUE(monitor_->startMonitoring(url(a)));
    const long seen = loop_->wakes();
    saveAtomically(a, "new", kT1);
    ASSERT_TRUE(loop_->waitForMainWorkAfter(seen));
    monitor_->stopMonitoring(url(a));
    time_.runUntilIdle();
    EXPECT_TRUE(reported_.empty());
}

TEST_F(FileMonitorTest, PruneStopsTheFolderAndItsSubfoldersOnly) {
    for (const char* sub : {"a", "a/b", "ab", "a/b/c"}) {
        fs::create_directories(dir_ / sub);
        ASSERT_TRUE(monitor_->startMonitoring(url(dir_ / sub / "x.xmp")));
    }
    monitor_->pruneMonitors((dir_ / "a").string());
    EXPECT_EQ(monitor_->monitoredFoldersForTesting(), std::vector<URL>{url(dir_ / "ab")});
    // Watching a file of a pruned folder starts over.
    EXPECT_TRUE(monitor_->startMonitoring(url(dir_ / "a" / "x.xmp")));
    monitor_->stopAll();
    EXPECT_TRUE(monitor_->monitoredFoldersForTesting().empty());
}

TEST_F(FileMonitorTest, HandlersRunInRegistrationOrderOnePerId) {
    std::vector<std::string> calls;
    auto monitor = FileMonitor::create();
    monitor->addChangeHandler("MultiResolutionCache",
                              [&](const URL&) { calls.push_back("cache 1"); });
    monitor->addChangeHandler("search-index", [&](const URL& u) { calls.push_back(u.path()); });
    monitor->addChangeHandler("MultiResolutionCache",
                              [&](const URL&) { calls.push_back("cache 2"); });
    monitor->notifyChange(URL::fileURL("/p/a.xmp"));
    EXPECT_EQ(calls, (std::vector<std::string>{"cache 2", "/p/a.xmp"}));
}

}  // namespace
}  // namespace quillmarsh
