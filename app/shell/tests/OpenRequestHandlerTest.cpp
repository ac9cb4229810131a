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

TEST_F(OpenRequestHandlerFixture, FolderOpensWithoutReveal) {
    OpenRequestResult result = handler.openURLs(std::vector{URL::fileURL(folder.string())});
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

// A request for a URL tidies the windows and brings the first one forward
// before it finds that nothing can be opened there; one without a URL touches
// no window. Neither reaches the browser.
TEST_F(OpenRequestHandlerFixture, BadRequestsOpenNothing) {
    struct Case {
        std::vector<std::string> arguments;
        OpenRequestOutcome outcome;
        std::string told;  // what the user is told; empty: nothing
        bool tidied = true;
    };
    const std::vector<Case> cases = {
        {{}, OpenRequestOutcome::nothingRequested, "", false},
        {{(folder / "missing").string()},
         OpenRequestOutcome::nothingAtPath,
         "“missing” can't be opened / There is no file or folder at " +
             (folder / "missing").string() + "."},
        {{"missing-relative.jpg"},
         OpenRequestOutcome::nothingAtPath,
         "“missing-relative.jpg” can't be opened / There is no file or folder at " +
             (folder / "missing-relative.jpg").string() + "."},
        {{"https://example.org/a.jpg"},
         OpenRequestOutcome::notAFileURL,
         "“https://example.org/a.jpg” can't be opened / Only files and folders on this computer "
         "can be opened."},
        {{"file://remotehost/a.jpg"},
         OpenRequestOutcome::notAFileURL,
         "“file://remotehost/a.jpg” can't be opened / It is not a path or the URL of a file on "
         "this computer.",
         false},
        {{"file:///%zz"},
         OpenRequestOutcome::notAFileURL,
         "“file:///%zz” can't be opened / It is not a path or the URL of a file on this "
         "computer.",
         false},
        {{""},
         OpenRequestOutcome::notAFileURL,
         "“” can't be opened / It is not a path or the URL of a file on this computer.",
         false},
        // A line feed in a path never starts a line of its own in the log.
        {{(folder / "a\n12:00:00 forged").string()},
         OpenRequestOutcome::nothingAtPath,
         "“a\n12:00:00 forged” can't be opened / There is no file or folder at " +
             (folder / "a\n12:00:00 forged").string() + "."},
        {{"https://example.org/\nforged"},
         OpenRequestOutcome::notAFileURL,
         "“https://example.org/\nforged” can't be opened / It is not a path or the URL of a "
         "file on this computer.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        recorder.told.clear();
        recorder.calls.clear();
        OpenRequestResult result = handler.openArguments(c.arguments, folder);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
        if (c.told.empty())
            EXPECT_TRUE(recorder.told.empty());
        else
            EXPECT_EQ(recorder.told, std::vector<std::string>{c.told});
        const std::vector<std::string> tidy = {"closeWindows", "activate"};
        EXPECT_EQ(recorder.calls, c.tidied ? tidy : std::vector<std::string>{});
    }
    recorder.calls.clear();
    time.runUntilIdle();
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(OpenRequestHandlerFixture, OnlyTheFirstOfManyIsUsed) {
    std::vector<std::string> arguments;
    for (int i = 0; i < 100; ++i) arguments.push_back(makeFile(fmt::format("f{}.jpg", i)));
    arguments.front() = "f0.jpg";  // relative to the request's folder
    OpenRequestResult result = handler.openArguments(arguments, folder);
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

// A device or FIFO never makes its folder a favourite, and a folder that
// cannot be listed is said to be unreadable instead of opening empty.
TEST_F(OpenRequestHandlerFixture, SpecialFilesAndUnreadableFoldersAreRefused) {
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    fs::create_directory(folder / "locked");
    std::ofstream(folder / "locked" / "in.jpg") << "x";
    fs::permissions(folder / "locked", fs::perms::owner_exec, fs::perm_options::replace);
    struct Case {
        std::string argument;
        OpenRequestOutcome outcome;
        const char* says;
    };
    const Case cases[] = {
        {"/dev/null", OpenRequestOutcome::notAFileOrFolder, "not a file or a folder"},
        {(folder / "pipe.jpg").string(), OpenRequestOutcome::notAFileOrFolder,
         "not a file or a folder"},
        {(folder / "locked").string(), OpenRequestOutcome::unreadableFolder, "cannot be read"},
        {(folder / "locked" / "in.jpg").string(), OpenRequestOutcome::unreadableFolder,
         "cannot be read"},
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
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].outcome, cases[i].outcome) << cases[i].argument;
        EXPECT_NE(results[i].message.find(cases[i].says), std::string::npos) << results[i].message;
    }
    ASSERT_EQ(recorder.told.size(), std::size(cases));
    const std::string denied =
        "You don't have permission to read the folder " + (folder / "locked").string() + ".";
    EXPECT_EQ(recorder.told[2], "“locked” can't be opened / " + denied);
    EXPECT_EQ(recorder.told[3], "“in.jpg” can't be opened / " + denied);
    time.runUntilIdle();
    // The windows are tidied for each request; the browser is never reached.
    EXPECT_TRUE(std::ranges::all_of(recorder.calls, [](const std::string& call) {
        return call == "closeWindows" || call == "activate";
    }));
    EXPECT_EQ(recorder.calls.size(), 2 * std::size(cases));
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
