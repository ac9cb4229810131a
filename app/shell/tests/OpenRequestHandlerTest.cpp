#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Records the calls in order, one text each.
struct Recorder final : OpenRequestBrowser, OpenRequestWindows {
    std::vector<URL> favorites;
    std::vector<std::string> calls;

    std::vector<URL> favoriteURLs() const override { return favorites; }
    void addFavorite(const URL& folder) override {
        favorites.push_back(folder);
        calls.push_back("addFavorite " + folder.path());
    }
    void clearSearch() override { calls.push_back("clearSearch"); }
    void clearCatalogTypeSelection() override { calls.push_back("clearCatalog"); }
    void navigateTo(const URL& folder) override { calls.push_back("navigateTo " + folder.path()); }
    void reveal(const URL& file) override { calls.push_back("reveal " + file.path()); }
    void closeAllButFirstVisibleWindow() override { calls.push_back("closeWindows"); }
    void activateFirstWindow() override { calls.push_back("activate"); }
    void tellRefusal(const std::string& headline, const std::string& detail) override {
        told.push_back(headline + " / " + detail);
    }
    std::vector<std::string> told;
};

struct OpenRequestHandlerFixture : ::testing::Test {
    platform::testing::TestTimeScope time;
    Recorder recorder;
    OpenRequestHandler handler{recorder, recorder};
    fs::path folder = platform::testing::makeScratchFolder("open");

    std::string makeFile(const std::string& name) {
        std::ofstream(folder / name) << "x";
        return (folder / name).string();
    }
};

TEST_F(OpenRequestHandlerFixture, FileOpensItsFolderAsFavouriteAndRevealsAfterNavigation) {
    const std::string file = makeFile("a.jpg");
    OpenRequestResult result = handler.openFile(file);
    EXPECT_EQ(result.outcome, OpenRequestOutcome::openedFileFolder);
    EXPECT_TRUE(result.addedFavorite);
    // The favourite is added at once; the navigation waits for the main queue.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"closeWindows", "activate",
                                                        "addFavorite " + folder.string()}));
    time.runUntilIdle();
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{
                  "closeWindows", "activate", "addFavorite " + folder.string(), "clearSearch",
                  "clearCatalog", "navigateTo " + folder.string(), "reveal " + file}));
}

TEST_F(OpenRequestHandlerFixture, FolderOpensWithoutRevealOrLogLine) {
    ::testing::internal::CaptureStdout();
    OpenRequestResult result = handler.openURLs(std::vector{URL::fileURL(folder.string())});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result.outcome, OpenRequestOutcome::openedFolder);
    time.runUntilIdle();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  "closeWindows", "activate", "addFavorite " + folder.string(),
                                  "clearSearch", "clearCatalog", "navigateTo " + folder.string()}));
}

// Regression: spellings of a favourite's path that differ only in "/./", "//",
// ".." or a trailing slash made a second favourite of the same folder.
TEST_F(OpenRequestHandlerFixture, FavouritesAreComparedByStandardizedPath) {
    const std::string file = makeFile("b.png");
    fs::create_directory(folder / "sub");
    const std::vector<std::string> spellings = {folder.string() + "/", folder.string() + "/./",
                                                folder.string() + "//sub/..",
                                                folder.string() + "/sub/../b.png"};
    recorder.favorites = {URL::fileURL(folder.string(), true)};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_FALSE(handler.openFile(spelling).addedFavorite);
    }
    recorder.favorites = {URL::fileURL(folder.string() + "/./")};
    EXPECT_FALSE(handler.openFile(file).addedFavorite);
    EXPECT_EQ(recorder.favorites.size(), 1u);
    // The folder is opened by its standardized path.
    time.runUntilIdle();
    for (const std::string& call : recorder.calls) {
        if (call.starts_with("navigateTo")) {
            EXPECT_EQ(call, "navigateTo " + folder.string());
        }
    }
}

// A request for a path or URL tidies the windows and brings the first one
// forward before it finds that nothing can be opened there, and shows the
// user nothing more, nor writes a line; one without any touches no window.
// None reaches the browser.
TEST_F(OpenRequestHandlerFixture, BadRequestsOpenNothingAndShowNothing) {
    struct Case {
        std::vector<std::string> arguments;
        OpenRequestOutcome outcome;
        bool tidied = true;
    };
    const std::vector<Case> cases = {
        {{}, OpenRequestOutcome::nothingRequested, false},
        {{(folder / "missing").string()}, OpenRequestOutcome::nothingAtPath},
        {{"missing-relative.jpg"}, OpenRequestOutcome::nothingAtPath},
        {{"https://example.org/a.jpg"}, OpenRequestOutcome::notAFileURL},
        {{"file://remotehost/a.jpg"}, OpenRequestOutcome::notAFileURL},
        {{"file:///%zz"}, OpenRequestOutcome::notAFileURL},
        {{""}, OpenRequestOutcome::notAFileURL},
        {{(folder / "a\n12:00:00 forged").string()}, OpenRequestOutcome::nothingAtPath},
        {{"https://example.org/\nforged"}, OpenRequestOutcome::notAFileURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        recorder.calls.clear();
        ::testing::internal::CaptureStdout();
        OpenRequestResult result = handler.openArguments(c.arguments, folder);
        // Every line of the session log is echoed on standard output.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(result.outcome, c.outcome);
        const std::vector<std::string> tidy = {"closeWindows", "activate"};
        EXPECT_EQ(recorder.calls, c.tidied ? tidy : std::vector<std::string>{});
    }
    EXPECT_TRUE(recorder.told.empty());
    recorder.calls.clear();
    time.runUntilIdle();
    EXPECT_TRUE(recorder.calls.empty());
}

// The others are dropped without a word, and an opened file or folder is
// not logged either.
TEST_F(OpenRequestHandlerFixture, OnlyTheFirstOfManyIsUsed) {
    std::vector<std::string> arguments;
    for (int i = 0; i < 100; ++i) arguments.push_back(makeFile(fmt::format("f{}.jpg", i)));
    arguments.front() = "f0.jpg";  // relative to the request's folder
    ::testing::internal::CaptureStdout();
    OpenRequestResult result = handler.openArguments(arguments, folder);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result.outcome, OpenRequestOutcome::openedFileFolder);
    time.runUntilIdle();
    EXPECT_EQ(recorder.calls.back(), "reveal " + (folder / "f0.jpg").string());
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "clearSearch"), 1);
}

TEST_F(OpenRequestHandlerFixture, FileThatIsNotAnImageStillOpensItsFolder) {
    const std::string file = makeFile("notes.txt");
    EXPECT_EQ(handler.openArguments(std::vector{"file://" + file}, "/").outcome,
              OpenRequestOutcome::openedFileFolder);
    time.runUntilIdle();
    EXPECT_EQ(recorder.calls.back(), "reveal " + file);
}

TEST(OpenRequestHandoverItems, AbsolutePathsAndURLTexts) {
    const std::vector<std::string> arguments = {"a b.jpg", "/x/y.png", "file:///p/c%20d.jpg",
                                                "https://example.org/e"};
    auto items = openRequestHandoverItems(arguments, "/home/u");
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<std::string>{"/home/u/a b.jpg", "/x/y.png", "/p/c d.jpg",
                                                "https://example.org/e"}));
    auto bad = openRequestHandoverItems(std::vector<std::string>{"/ok", "file:///%zz"}, "/");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("%zz"), std::string::npos);
}

// A device or FIFO never makes its folder a favourite; a folder that cannot
// be listed opens as any folder does, and so does the folder of a file in it.
TEST_F(OpenRequestHandlerFixture, SpecialFilesAreRefusedAndUnreadableFoldersOpen) {
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    fs::create_directory(folder / "locked");
    std::ofstream(folder / "locked" / "in.jpg") << "x";
    fs::permissions(folder / "locked", fs::perms::owner_exec, fs::perm_options::replace);
    const std::string locked = (folder / "locked").string();
    struct Case {
        std::string argument;
        OpenRequestOutcome outcome;
    };
    const Case cases[] = {
        {"/dev/null", OpenRequestOutcome::notAFileOrFolder},
        {(folder / "pipe.jpg").string(), OpenRequestOutcome::notAFileOrFolder},
        {locked, OpenRequestOutcome::openedFolder},
        {locked + "/in.jpg", OpenRequestOutcome::openedFileFolder},
    };
    // Capabilities belong to a thread: without them even root obeys the
    // folder's permission bits, and the rest of the test keeps them.
    bool dropped = false;
    std::vector<OpenRequestResult> results;
    std::thread([&] {
        dropped = platform::testing::dropThreadCapabilities();
        for (const Case& c : cases)
            results.push_back(handler.openArguments({&c.argument, 1}, folder));
    }).join();
    fs::permissions(folder / "locked", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].outcome, cases[i].outcome) << cases[i].argument;
    EXPECT_TRUE(recorder.told.empty());
    time.runUntilIdle();
    const std::vector<std::string> tidy = {"closeWindows", "activate"};
    std::vector<std::string> expected = tidy;
    expected.insert(expected.end(), tidy.begin(), tidy.end());
    expected.insert(expected.end(), tidy.begin(), tidy.end());
    expected.push_back("addFavorite " + locked);
    expected.insert(expected.end(), tidy.begin(), tidy.end());
    expected.insert(expected.end(),
                    {"clearSearch", "clearCatalog", "navigateTo " + locked, "clearSearch",
                     "clearCatalog", "navigateTo " + locked, "reveal " + locked + "/in.jpg"});
    EXPECT_EQ(recorder.calls, expected);
}

// On the folder manager: a request for a folder when none is open opens it
// once (adding the favourite opens it), so Back has nowhere to go; a request
// for a folder that adding did not open navigates as usual.
TEST_F(OpenRequestHandlerFixture, AFolderOpenedByBecomingAFavouriteIsNotOpenedAgain) {
    platform::UserDefaults defaults{folder / "defaults.json"};
    platform::NotificationCenter center;
    auto c = FolderManager::standardCollaborators();
    c.skipStartupLoads = true;
    c.defaults = &defaults;
    c.notificationCenter = &center;
    auto selection = SelectionManager::create(defaults);
    c.selectionManager = selection;
    auto folders = FolderManager::create(std::move(c));
    FolderManagerOpenRequestBrowser browser(*folders, *selection);
    OpenRequestHandler onFolders{browser, recorder};
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const URL a = URL::fileURL((folder / "a").string(), true);
    const URL b = URL::fileURL((folder / "b").string(), true);

    onFolders.openFile((folder / "a").string());
    time.runUntilIdle();
    EXPECT_EQ(folders->currentDirectory.get(), a);
    EXPECT_FALSE(folders->history().canGoBack());

    onFolders.openFile((folder / "b").string());
    time.runUntilIdle();
    EXPECT_EQ(folders->currentDirectory.get(), b);
    EXPECT_EQ(folders->history().backList(), std::vector<URL>{a});

    onFolders.openFile((folder / "a").string());
    time.runUntilIdle();
    EXPECT_EQ(folders->currentDirectory.get(), a);
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
