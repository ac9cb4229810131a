/*
 * Runs the revert and branch commands of a photo's edit history against real files in a scratch
 * folder, with the user's answers and the app's services replaced by fixture fields. Each test
 * builds a command object whose callbacks add lines to one shared call list and read flags the
 * test can flip between calls. Work is queued, so a test runs the loop until idle before it looks
 * at the list, the sidecars or the folder. What a command did is judged twice, by the calls it
 * made and by the settings read back from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridHistoryCommands.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/L10n.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using cameraraw::RawEditHistory;
using platform::URL;

// Holds one photo, one readable version file and one unreadable one. The callbacks handed out by
// commands() point into this object, so a command object must not be used after its test ends.
class GridHistoryCommandsTest : public ::testing::Test {
protected:
    // Time zone and language are fixed first because the expected texts contain formatted dates.
    // The memo is cleared so that sidecars remembered from an earlier test cannot answer for this
    // folder.
    void SetUp() override {
        // Dates read in the user's style: Italian, in UTC.
        if (const char* zone = std::getenv("TZ")) savedZone = zone;
        setenv("TZ", "UTC", 1);
        platform::L10n::setLanguage("it_IT");
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("grid-history");
        platform::testing::writeTinyJPEG(folder / "IMG_1.jpg");
        image = URL::fileURL((folder / "IMG_1.jpg").string());
        // One hundred seconds after the reference date of 1 January 2001 is 00:01:40 UTC. The
        // question shows it as 01/01/01, 00:01, and the logs with its seconds.
        version.savedAt = platform::Date::fromReference(100);
        // The same slot is read back by exposure(), so 2.0 there means the stored version was
        // applied, while a photo with untouched settings reads 0.0.
        version.payload.values.at(0) = 2.0;
        std::ofstream(folder / "v.json") << version.toJSON().dump();
        std::ofstream(folder / "bad.json") << "{not json";
        manager = std::make_shared<platform::UndoManager>();
        BrowserUndo::shared().install();
        // The provider captures the fixture and the undo registry is shared by the process, which
        // is why TearDown must replace it before the fixture goes.
        BrowserUndo::shared().setUndoManagerProvider([this] { return manager; });
        BrowserUndo::shared().removeAllGestures();
    }
    void TearDown() override {
        // The zone belongs to the whole process. A variable that was not set before has to be
        // removed again, since setting it to an empty text would not be the same state.
        if (savedZone)
            setenv("TZ", savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        platform::L10n::resetForTesting();
        BrowserUndo::shared().removeAllGestures();
        BrowserUndo::shared().setUndoManagerProvider({});
        XMPSidecarManager::clearMemo();
    }
    // The callbacks read the fixture's flags when they are called, not when the object is built,
    // so one command object sees a later change of editorOpen, accept or stillApplies. Of the
    // message texts, the first is recorded and the rest are ignored.
    GridHistoryCommands commands() {
        GridHistoryCommands::Services s;
        s.isOpenInEditor = [this](const URL&) { return editorOpen; };
        s.inform = [this](const std::string& message, const std::string&) {
            calls.push_back("inform " + message);
        };
        s.ask = [this](const std::string& message, const std::string&, const std::string&,
                       const std::string&) {
            calls.push_back("ask " + message);
            return accept;
        };
        // The outer call hands back a check that is evaluated later, so a test can decide whether
        // the place the command started from still applies when the check runs.
        s.scope = [this](const std::string&, const URL&) {
            return std::function<bool()>([this] { return stillApplies; });
        };
        s.refreshFolder = [this] { calls.push_back("refresh"); };
        s.log = [this](const std::string& line) { calls.push_back("log " + line); };
        return GridHistoryCommands(s);
    }
    URL file(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // Dropping the memo first makes the value come from the sidecar as it is now, not from a
    // record remembered before the command wrote it.
    double exposure(const URL& url) {
        XMPSidecarManager::clearMemo();
        return cameraraw::RawDevelopClipboard::currentPayloadFromSidecar(url).values.at(0);
    }

    // Empty when the variable was not set before the test.
    std::optional<std::string> savedZone;
    platform::testing::TestTimeScope time;
    std::filesystem::path folder;
    URL image;
    RawEditHistory::StoredVersion version;
    std::shared_ptr<platform::UndoManager> manager;
    std::vector<std::string> calls;
    bool editorOpen = false;
    // Questions are declined unless a test says otherwise.
    bool accept = false;
    bool stillApplies = true;
};

// Takes revert through its gates in turn: an open editor, an unreadable version file, a declined
// question and, at last, an accepted one.
TEST_F(GridHistoryCommandsTest, RevertAsksAndKeepsOutOfAnOpenEditor) {
    const std::string question = GridHistoryCommands::revertQuestion(version);
    EXPECT_EQ(question, "Revert to the version of 01/01/01, 00:01?");
    RawEditHistory::StoredVersion theirs = version;
    theirs.origin = "Studio";
    // The origin goes in before the question mark, so the expected text is the plain question
    // without its last character, followed by the name.
    EXPECT_EQ(GridHistoryCommands::revertQuestion(theirs),
              question.substr(0, question.size() - 1) + " by Studio?");

    GridHistoryCommands history = commands();
    editorOpen = true;
    history.revert(image, file("v.json"));
    editorOpen = false;
    history.revert(image, file("bad.json"));
    history.revert(image, file("v.json"));  // declined
    time.runUntilIdle();
    // Comparing the whole list shows that each refusal ends its command: the open editor leads to
    // no question, and neither does the unreadable file. Three calls give exactly three lines.
    EXPECT_EQ(calls, (std::vector<std::string>{"inform Close the editor on this image first",
                                               "log ⚠️ history version unreadable: bad.json",
                                               "ask " + question}));
    // The declined question must leave the photo's settings as they were.
    EXPECT_EQ(exposure(image), 0.0);

    // The same command object is used again, and the answer changes because its callback reads
    // this field.
    accept = true;
    history.revert(image, file("v.json"));
    time.runUntilIdle();
    EXPECT_EQ(exposure(image), 2.0);
}

// Covers the refusals first, then two successful branches of one photo, their log lines, and an
// undo that takes back the later one.
TEST_F(GridHistoryCommandsTest, BranchMakesNumberedAliasesThatUndoRemoves) {
    GridHistoryCommands history = commands();
    history.branch(image, file("bad.json"));
    // With a readable file but a scope that no longer applies, the command ends silently: the list
    // below still holds just the line about the unreadable file.
    stillApplies = false;
    history.branch(image, file("v.json"));
    time.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"log ⚠️ history version unreadable: bad.json"});
    stillApplies = true;
    history.branch(image, file("v.json"));
    time.runUntilIdle();
    // The first branch has finished by now, so its name is taken and this one becomes "IMG_1 copy
    // 2.jpg".
    history.branch(image, file("v.json"));
    time.runUntilIdle();
    for (const char* name : {"IMG_1 copy.jpg", "IMG_1 copy 2.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(folder / name));
        EXPECT_EQ(exposure(file(name)), 2.0);
        // Each new file starts a history of its own, holding one version.
        EXPECT_EQ(RawEditHistory::versions(file(name)).size(), 1u);
    }
    // Branching writes the version's settings to the new files and leaves the photo itself alone.
    EXPECT_EQ(exposure(image), 0.0);
    // One refresh for each branch that made a file, none for the two that were refused.
    EXPECT_EQ(std::ranges::count(calls, std::string("refresh")), 2);
    // Both logs date the version as the platform describes a date, in UTC.
    EXPECT_NE(std::ranges::find(calls,
                                "log 🕘 history: nuova versione IMG_1 copy.jpg da "
                                "IMG_1.jpg (2001-01-01 00:01:40 +0000)"),
              calls.end());
    const auto operations = XMPOperationsLogger::shared().operations();
    // The search stops at the first matching entry, which belongs to the first branch. The entry
    // is filed under the photo's name, and the new file appears in its details.
    const auto branched =
        std::ranges::find(operations, std::string("HISTORY_BRANCH"), &XMPOperation::operation);
    ASSERT_NE(branched, operations.end());
    EXPECT_EQ(branched->fileName, "IMG_1.jpg");
    EXPECT_EQ(branched->details, "→ IMG_1 copy.jpg @ 2001-01-01 00:01:40 +0000");
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), "New Version");
    // One undo takes back one branch: the second copy goes and the first stays.
    ASSERT_TRUE(BrowserUndo::shared().undo());
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(folder / "IMG_1 copy 2.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_1 copy.jpg"));
}

TEST_F(GridHistoryCommandsTest, BranchWhoseSettingsCannotBeWrittenStillListsTheNewFile) {
    // A folder where the new file's sidecar would go: its settings cannot be written.
    std::filesystem::create_directory(XMPWriter::defaultSidecarURL(file("IMG_1 copy.jpg")).path());
    // The scope and the version file are both good here, so the blocked sidecar is the one thing
    // in the way.
    GridHistoryCommands history = commands();
    history.branch(image, file("v.json"));
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_1 copy.jpg"));
    // Counts the history lines and the refreshes together. The new file exists despite the failed
    // settings, so it has to be announced and the folder listed again.
    EXPECT_EQ(std::ranges::count_if(calls,
                                    [](const std::string& call) {
                                        return call.starts_with("log 🕘 history: ") ||
                                               call == "refresh";
                                    }),
              2);
    // The apply step keeps its own account; the branch adds no line of its own.
    EXPECT_EQ(std::ranges::count_if(
                  calls, [](const std::string& call) { return call.starts_with("log ❌"); }),
              0);
}

}  // namespace
}  // namespace quillmarsh
