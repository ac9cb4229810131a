/*
 * Checks when a command that was started in one folder may still go ahead after the browser has
 * moved. A scope reads the browser state through a provider twice, once when it is built and again
 * when asked whether it still applies. The fixture's state member is what the provider returns, so
 * the tests change it between the two.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/FolderCommandScope.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using State = FolderCommandScope::BrowserState;

class FolderCommandScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = platform::testing::makeScratchFolder("scope");
        fs::create_directories(root / "a" / "b" / "sub");
        fs::create_directory_symlink(root / "a" / "b", root / "link");
        // The provider captures the fixture and reads the member at call time, so TearDown must
        // remove it before the fixture is gone.
        FolderCommandScope::setBrowserStateProvider([this] { return state; });
    }
    void TearDown() override { FolderCommandScope::setBrowserStateProvider({}); }

    URL dir(const std::string& relative) const { return URL::fileURL((root / relative).string()); }
    URL file(const std::string& relative) const { return URL::fileURL((root / relative).string()); }

    fs::path root;
    State state;
};

TEST_F(FolderCommandScopeTest, ACommandAppliesOnlyToTheFolderAndFilesItWasGivenFor) {
    struct Case {
        const char* what;
        State recorded;
        std::vector<std::string> files;
        std::optional<std::string> nowIn;  // relative folder, or none
        bool applies;
    };
    const State plain{};
    // The three flags are subfolders listed, search results and catalogue, in this order; any of
    // them lets the files lie outside the current folder.
    const State search{{}, false, true, false};
    // Paths are compared as tidied text: a/b/ and a/./b are the same folder as a/b, but link is
    // not, although it leads there. One file in a subfolder is enough to stop a plain command.
    const Case cases[] = {
        {"same folder", plain, {"a/b/x.jpg"}, "a/b", true},
        {"trailing slash", plain, {"a/b/x.jpg"}, "a/b/", true},
        {"dot segment", plain, {"a/b/x.jpg"}, "a/./b", true},
        {"through a link", plain, {"a/b/x.jpg"}, "link", false},
        {"another folder", plain, {"a/b/x.jpg"}, "a", false},
        {"folder closed", plain, {"a/b/x.jpg"}, std::nullopt, false},
        {"an image in a subfolder", plain, {"a/b/x.jpg", "a/b/sub/y.jpg"}, "a/b", false},
        {"no files", plain, {}, "a/b", true},
        {"search results, other images", search, {"a/x.jpg"}, "a/b", true},
        {"search results, folder left", search, {"a/x.jpg"}, "a", false},
        {"subfolders listed", State{{}, true, false, false}, {"a/b/sub/y.jpg"}, "a/b", true},
        {"catalogue", State{{}, false, false, true}, {"a/y.jpg"}, "a/b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = c.recorded;
        // Set after the copy, since the recorded states leave the folder empty.
        state.currentDirectory = dir("a/b");
        std::vector<URL> urls;
        for (const auto& f : c.files) urls.push_back(file(f));
        const FolderCommandScope scope("Convert", urls);
        state.currentDirectory = c.nowIn ? std::optional(dir(*c.nowIn)) : std::nullopt;
        EXPECT_EQ(scope.stillApplies(), c.applies);
        EXPECT_EQ(scope.stillApplies(), c.applies);  // asking again changes nothing
    }
}

TEST_F(FolderCommandScopeTest, WithoutAFolderAtBothTimesTheCommandApplies) {
    // The state has no folder yet, neither for the constructor nor for the question after it.
    const FolderCommandScope scope("Rotate", {file("a/x.jpg")});
    EXPECT_TRUE(scope.itemsAreFlattened());
    EXPECT_TRUE(scope.stillApplies());
    state.currentDirectory = dir("missing");
    const FolderCommandScope gone("Rotate", {file("missing/x.jpg")});
    EXPECT_TRUE(gone.itemsAreFlattened());  // not a real folder
}

}  // namespace
}  // namespace quillmarsh
