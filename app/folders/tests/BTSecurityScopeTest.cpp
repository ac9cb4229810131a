#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/folders/BTSecurityScope.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

struct RecordingAccess {
    std::vector<std::string> started, stopped;
    bool grant = true;
    BTSecurityScope::Access access() {
        return {[this](const platform::URL& u) {
                    started.push_back(u.path());
                    return grant;
                },
                [this](const platform::URL& u) { stopped.push_back(u.path()); }};
    }
};

TEST(BTSecurityScope, SpellingsOfOneFolderShareOneCountedEntry) {
    auto dir = platform::testing::makeScratchFolder("scope");
    std::filesystem::create_directories(dir / "Pictures");
    std::filesystem::create_directory_symlink(dir / "Pictures", dir / "link");

    RecordingAccess rec;
    BTSecurityScope scope(rec.access());
    const auto plain = platform::URL::fileURL((dir / "Pictures").string(), true);
    const auto dotted = platform::URL::fileURL((dir / "Pictures/./").string(), true);
    const auto linked = platform::URL::fileURL((dir / "link").string(), true);

    EXPECT_TRUE(scope.acquire(plain));
    EXPECT_TRUE(scope.acquire(dotted));
    EXPECT_TRUE(scope.acquire(linked));
    ASSERT_EQ(rec.started.size(), 1u);
    EXPECT_EQ(scope.entry(plain)->count, 3);
    EXPECT_EQ(scope.entry(plain)->url, plain);

    scope.release(linked);
    scope.release(plain);
    EXPECT_TRUE(rec.stopped.empty());
    scope.release(dotted);
    EXPECT_EQ(rec.stopped, std::vector<std::string>{plain.path()});
    EXPECT_FALSE(scope.entry(plain));
}

TEST(BTSecurityScope, RefusedAccessIsCountedButNeverStopped) {
    RecordingAccess rec;
    rec.grant = false;
    BTSecurityScope scope(rec.access());
    const auto url = platform::URL::fileURL("/nonexistent/Photos", true);
    EXPECT_TRUE(scope.acquire(url));
    EXPECT_FALSE(scope.entry(url)->granted);
    scope.release(url);
    EXPECT_TRUE(rec.stopped.empty());
    EXPECT_FALSE(scope.entry(url));
}

TEST(BTSecurityScope, ReleaseWithoutAcquireIsHarmless) {
    RecordingAccess rec;
    BTSecurityScope scope(rec.access());
    scope.release(platform::URL::fileURL("/tmp/never", true));
    EXPECT_TRUE(rec.started.empty());
    EXPECT_TRUE(rec.stopped.empty());
}

}  // namespace
}  // namespace quillmarsh
