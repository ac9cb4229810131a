#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Workspace.hpp"

namespace {

using platform::URL;
using platform::Workspace;
using platform::WorkspaceError;

struct Start {
    std::string executable;
    std::vector<std::string> arguments;
    bool operator==(const Start&) const = default;
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Workspace::setLauncherForTesting(
            [this](
                const std::string& executable,
                const std::vector<std::string>& arguments) -> std::expected<void, WorkspaceError> {
                starts.push_back({executable, arguments});
                if (executable == failing)
                    return std::unexpected(WorkspaceError{ENOENT, executable});
                return {};
            });
    }
    void TearDown() override { Workspace::setLauncherForTesting(nullptr); }

    std::vector<Start> starts;
    std::string failing;
};

TEST_F(WorkspaceTest, DefaultApplicationGetsEachURLAloneAndAnApplicationGetsAll) {
    const std::vector<URL> urls{URL::fileURL("/photos/a b.jpg"),
                                *URL::fromString("https://example.org/g?x=1")};
    ASSERT_TRUE(Workspace::openURLs(urls));
    ASSERT_TRUE(Workspace::openURLs(urls, URL::fileURL("/opt/editor/bin/edit")));
    ASSERT_TRUE(Workspace::openURLs({}));
    ASSERT_TRUE(Workspace::revealInFileManager(URL::fileURL("/photos/a b.jpg")));
    const std::vector<Start> expected{
        {"xdg-open", {"/photos/a b.jpg"}},
        {"xdg-open", {"https://example.org/g?x=1"}},
        {"/opt/editor/bin/edit", {"/photos/a b.jpg", "https://example.org/g?x=1"}},
        {"xdg-open", {"/photos"}},
    };
    EXPECT_EQ(starts, expected);
}

TEST_F(WorkspaceTest, AFailedDefaultOpenStillTriesTheOthers) {
    failing = "xdg-open";
    auto result = Workspace::openURLs({URL::fileURL("/a.jpg"), URL::fileURL("/b.jpg")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "cannot start \"xdg-open\": No such file or directory");
    EXPECT_EQ(starts.size(), 2u);
}

TEST(WorkspaceLaunchTest, RealStartReportsAMissingExecutable) {
    EXPECT_TRUE(Workspace::launch("/bin/true", {"-x"}));
    auto missing = Workspace::launch("/nonexistent/tool", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
