#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/sync/CloudAccountWatch.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Counts the watch's reports; waits for the next one (the time-out only turns
// a hang into a failure).
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    void note() {
        std::lock_guard guard(lock);
        ++count;
        changed.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return count >= n; });
    }
};

void replaceFile(const fs::path& file, const std::string& text) {
    const auto temporary = file.parent_path() / ".cloud.json.tmp";
    std::ofstream(temporary) << text;
    fs::rename(temporary, file);
}

TEST(CloudAccountWatch, ASignInAReplacementAndASignOutAreEachReported) {
    const auto folder = platform::testing::makeScratchFolder("account-watch") / "config";
    const auto file = folder / "cloud.json";
    Reports reports;
    auto watch = watchCloudAccountSettings(file, [&] { reports.note(); });
    ASSERT_TRUE(watch.isActive());
    ASSERT_TRUE(fs::is_directory(folder));

    replaceFile(file, R"({"user":"alice"})");
    ASSERT_TRUE(reports.waitFor(1));
    // Another file of the folder changes nothing; the next replacement is seen.
    std::ofstream(folder / "defaults.json") << "{}";
    replaceFile(file, R"({"user":"bob"})");
    ASSERT_TRUE(reports.waitFor(2));
    fs::remove(file);
    ASSERT_TRUE(reports.waitFor(3));
    watch.cancel();
    std::lock_guard guard(reports.lock);
    EXPECT_EQ(reports.count, 3);
}

}  // namespace
}  // namespace quillmarsh
