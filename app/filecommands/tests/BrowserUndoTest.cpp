#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/AlertSound.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

TEST(BrowserUndoInstall, EmptiesTheStaleStoreAndConnectsTheSidecarWriters) {
    const auto store = undoSnapshotStoreURL();
    std::filesystem::create_directories(store / "nested");
    std::ofstream(store / "nested" / "old.blob") << "left from the last launch";

    BrowserUndo::shared().install();

    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_TRUE(std::filesystem::exists(store.parent_path()));
    auto transaction = SidecarUndoHook::newTransaction("Rate");
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(static_cast<BrowserUndo::Transaction&>(*transaction).actionName(), "Rate");
    EXPECT_TRUE(SidecarUndoHook::recordOutsideTransaction());

    BrowserUndo::shared().install();  // a missing store is no failure
    EXPECT_FALSE(std::filesystem::exists(store));

    SidecarUndoHook::setMakeTransaction({});
    SidecarUndoHook::setRecordOutsideTransaction({});
}

// Three photos, the first with a sidecar, undo bound to a window's manager,
// and what an undo tells the program recorded.
class BrowserUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        BrowserUndo& undo = BrowserUndo::shared();
        undo.install();
        undo.removeAllGestures();
        undo.setUndoManagerProvider([this] { return window; });
        BrowserUndoServices services;
        services.invalidateCache = [this](const URL& u) { calls.push_back("cache " + name(u)); };
        services.refreshCurrentFolder = [this] { calls.push_back("refresh"); };
        services.sidecarsRestored = [this](const std::vector<URL>& images) {
            std::string line = "restored";
            for (const URL& u : images) line += " " + name(u);
            calls.push_back(line);
        };
        undo.setServices(std::move(services));
        platform::setAlertSoundPlayer([this] { ++beeps; });
        folder = platform::testing::makeScratchFolder("undo");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) {
            platform::testing::writeTinyJPEG(folder / n);
        }
        testing::writeFile(folder / "a.xmp", testing::packet(R"(xmp:Rating="2")"));
        original = testing::readFile(folder / "a.xmp");
    }
    void TearDown() override {
        time.runUntilIdle();
        BrowserUndo::shared().removeAllGestures();
        BrowserUndo::shared().setUndoManagerProvider({});
        BrowserUndo::shared().setServices({});
        platform::setAlertSoundPlayer({});
        SidecarUndoHook::setMakeTransaction({});
        SidecarUndoHook::setRecordOutsideTransaction({});
        XMPSidecarManager::clearMemo();
    }

    static std::string name(const URL& url) { return url.lastPathComponent(); }
    URL image(const std::string& n) const { return URL::fileURL((folder / n).string()); }
    void rate(int rating, const std::vector<std::string>& names) {
        SidecarUndoHook::perform("Set Rating", [&] {
            for (const auto& n : names)
                ASSERT_TRUE(XMPRatingService::shared().setRating(rating, image(n)));
        });
        time.runUntilIdle();
    }

    platform::testing::TestTimeScope time;
    std::shared_ptr<platform::UndoManager> window = std::make_shared<platform::UndoManager>();
    fs::path folder;
    std::string original;
    std::vector<std::string> calls;
    int beeps = 0;
};

TEST_F(BrowserUndoTest, UndoAndRedoAlternateAndTellTheProgramOncePerImage) {
    std::vector<std::string> posted;
    std::vector<std::string> ratings;  // what the rating notifications said
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observeEvery(
            [&](const platform::Notification& n) {
                const auto* rated = n.as<XMPRatingChanged>();
                if (!rated) return posted.push_back(n.name);
                ratings.push_back(name(rated->imageURL) + " " + std::to_string(rated->rating));
            });
    rate(5, {"a.jpg", "b.jpg", "c.jpg"});
    const std::string rated = testing::readFile(folder / "a.xmp");
    EXPECT_EQ(window->undoActionName(), "Set Rating");
    EXPECT_EQ(window->levelsOfUndo(), BrowserUndo::undoDepth);
    posted.clear();
    ratings.clear();

    window->undo();
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), original);
    EXPECT_FALSE(fs::exists(folder / "b.xmp"));
    EXPECT_FALSE(fs::exists(folder / "c.xmp"));
    ASSERT_EQ(posted.size(), 12u);
    EXPECT_EQ((std::vector<std::string>(posted.begin(), posted.begin() + 4)),
              (std::vector<std::string>{"XMPMetadataReset", "ImageRotationChanged",
                                        "CacheInvalidated", "XMPLabelChanged"}));
    // The ratings the files hold after the undo.
    EXPECT_EQ(ratings, (std::vector<std::string>{"a.jpg 2", "b.jpg 0", "c.jpg 0"}));
    // (A sidecar the gesture created is gone; the XMPMetadataReset notices
    // posted above are what the sync's reset tombstones follow.)
    EXPECT_EQ(calls, (std::vector<std::string>{"cache a.jpg", "cache b.jpg", "cache c.jpg",
                                               "restored a.jpg b.jpg c.jpg", "refresh"}));
    EXPECT_EQ(window->redoActionName(), "Set Rating");

    calls.clear();
    ratings.clear();
    window->redo();
    EXPECT_EQ(ratings, (std::vector<std::string>{"a.jpg 5", "b.jpg 5", "c.jpg 5"}));
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), rated);
    EXPECT_TRUE(fs::exists(folder / "c.xmp"));
    EXPECT_EQ(calls.front(), "cache a.jpg");
    EXPECT_EQ(window->undoActionName(), "Set Rating");
    EXPECT_FALSE(window->canRedo());
    EXPECT_EQ(beeps, 0);
}

TEST_F(BrowserUndoTest, ASidecarChangedElsewhereOrWhoseBlobIsBadIsLeftAlone) {
    using Kind = BrowserUndoError::Kind;
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> meddle;
        bool leftAlone;
        Kind kind = Kind::nothingToUndo;
    };
    const auto rewrite = [](const fs::path& f) {
        testing::writeFile(f / "a.xmp", testing::packet(R"(xmp:Rating="4")"));
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, false},
        {"rewritten by the editor", rewrite, true, Kind::changedSinceThen},
        {"blob removed by hand", [](const fs::path&) { fs::remove_all(undoSnapshotStoreURL()); },
         true, Kind::restoreFailed},
        {"blob altered",
         [](const fs::path&) {
             for (const auto& e : fs::directory_iterator(undoSnapshotStoreURL()))
                 testing::overwriteInPlace(e.path(), "tampered");
         },
         true, Kind::restoreFailed},
        // Changed since the gesture: skipped, whatever became of its blob.
        {"rewritten, its blob removed",
         [&](const fs::path& f) {
             rewrite(f);
             fs::remove_all(undoSnapshotStoreURL());
         },
         true, Kind::changedSinceThen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writeFile(folder / "a.xmp", original);
        XMPSidecarManager::clearMemo();
        rate(1, {"a.jpg"});
        c.meddle(folder);
        const std::string before = testing::readFile(folder / "a.xmp");
        const int beepsBefore = beeps;
        const auto undone = BrowserUndo::shared().undo();
        if (c.leftAlone) {
            ASSERT_FALSE(undone);
            EXPECT_EQ(undone.error().kind, c.kind);
            EXPECT_EQ(testing::readFile(folder / "a.xmp"), before);
            EXPECT_EQ(beeps, beepsBefore + 1);
            EXPECT_FALSE(window->canRedo());  // a failed undo leaves no redo
        } else {
            ASSERT_TRUE(undone);
            EXPECT_EQ(testing::readFile(folder / "a.xmp"), original);
        }
        BrowserUndo::shared().removeAllGestures();
    }
}

TEST_F(BrowserUndoTest, OneOfTwoChangedSinceIsSkippedBothWays) {
    rate(3, {"a.jpg", "b.jpg"});
    const std::string elsewhere = testing::packet(R"(xmp:Rating="1")");
    testing::writeFile(folder / "b.xmp", elsewhere);
    ASSERT_EQ(BrowserUndo::shared().undo(), 1u);
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), original);
    ASSERT_EQ(BrowserUndo::shared().redo(), 1u);
    EXPECT_EQ(testing::readFile(folder / "b.xmp"), elsewhere);
}

// A gesture made before a photo was renamed acts on the photo under its new
// name, both ways; a photo given the old name afterwards is not touched.
TEST_F(BrowserUndoTest, AGestureFollowsItsPhotoThroughARename) {
    SidecarUndoHook::perform("Set Color Label", [&] {
        for (const char* n : {"a.jpg", "b.jpg"})
            ASSERT_TRUE(XMPRatingService::shared().setLabel("Red", image(n)));
    });
    time.runUntilIdle();
    const std::string labelled = testing::readFile(folder / "a.xmp");
    FileRenameService renamer;
    ASSERT_EQ(renamer.rename(image("a.jpg"), "trip"), image("trip.jpg"));
    ASSERT_EQ(renamer.rename(image("c.jpg"), "a"), image("a.jpg"));
    ASSERT_EQ(renamer.rename(image("trip.jpg"), "trip2"), image("trip2.jpg"));
    ASSERT_EQ(renamer.rename(image("b.jpg"), "bee"), image("bee.jpg"));
    const std::string others = testing::packet(R"(xmp:Label="Blue")");
    testing::writeFile(folder / "a.xmp", others);  // the new a.jpg's own sidecar
    time.runUntilIdle();
    calls.clear();

    ASSERT_EQ(BrowserUndo::shared().undo(), 2u);
    EXPECT_EQ(testing::readFile(folder / "trip2.xmp"), original);
    EXPECT_FALSE(fs::exists(folder / "bee.xmp"));
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), others);
    EXPECT_EQ(calls, (std::vector<std::string>{"cache trip2.jpg", "cache bee.jpg",
                                               "restored trip2.jpg bee.jpg", "refresh"}));
    ASSERT_EQ(BrowserUndo::shared().redo(), 2u);
    EXPECT_EQ(testing::readFile(folder / "trip2.xmp"), labelled);
    EXPECT_EQ(XMPRatingService::shared().label(image("bee.jpg")), "Red");
    EXPECT_EQ(beeps, 0);
}

TEST_F(BrowserUndoTest, UnattendedWritesOfOneMainLoopTurnFormOneChange) {
    std::thread other(
        [&] { ASSERT_TRUE(XMPRatingService::shared().setRating(4, image("b.jpg"))); });
    ASSERT_TRUE(XMPRatingService::shared().setRating(4, image("a.jpg")));
    other.join();
    time.runUntilIdle();
    EXPECT_EQ(window->undoActionName(), "Change");
    ASSERT_TRUE(XMPRatingService::shared().setRating(1, image("c.jpg")));
    time.runUntilIdle();
    ASSERT_EQ(BrowserUndo::shared().undo(), 1u);
    EXPECT_FALSE(fs::exists(folder / "c.xmp"));
    ASSERT_EQ(BrowserUndo::shared().undo(), 2u);
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), original);
    EXPECT_FALSE(fs::exists(folder / "b.xmp"));
}

TEST_F(BrowserUndoTest, ASecondManagerOfTheWindowDoesNotSplitTheHistory) {
    rate(3, {"a.jpg"});
    auto textField = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().setUndoManagerProvider([textField] { return textField; });
    rate(4, {"b.jpg"});
    EXPECT_FALSE(textField->canUndo());
    window->undo();
    window->undo();
    EXPECT_EQ(testing::readFile(folder / "a.xmp"), original);
    EXPECT_FALSE(fs::exists(folder / "b.xmp"));

    BrowserUndo::shared().setUndoManagerProvider({});
    rate(5, {"c.jpg"});  // no window: dropped
    EXPECT_FALSE(window->canUndo());
}

TEST_F(BrowserUndoTest, CreatedFilesGoToTheTrashAndComeBack) {
    testing::writeFile(folder / "b.xmp", testing::packet(R"(xmp:Rating="1")"));
    const std::string bytes = testing::readFile(folder / "b.jpg");
    BrowserUndo::shared().registerCreatedFiles({image("b.jpg"), image("c.jpg")}, "Duplicate");
    ASSERT_EQ(BrowserUndo::shared().undo(), 2u);
    EXPECT_FALSE(fs::exists(folder / "b.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b.xmp"));
    const fs::path trash = platform::Paths::dataHome() / "Trash";
    EXPECT_TRUE(fs::exists(trash / "info" / "c.jpg.trashinfo"));
    ASSERT_EQ(BrowserUndo::shared().redo(), 2u);
    EXPECT_EQ(testing::readFile(folder / "b.jpg"), bytes);
    EXPECT_EQ(testing::readFile(folder / "b.xmp"), testing::packet(R"(xmp:Rating="1")"))
        << "redo brings the file back with its sidecar";
    EXPECT_EQ(calls.back(), "refresh");

    ASSERT_EQ(BrowserUndo::shared().undo(), 2u);
    fs::remove_all(trash);  // the trash emptied in between
    EXPECT_FALSE(BrowserUndo::shared().redo());
    EXPECT_EQ(beeps, 1);
}

// An undo or redo that moved files makes the sidecar lookup list the
// current folder again, whichever folder the files were in.
TEST_F(BrowserUndoTest, MovedFilesMakeTheCurrentFolderBeListedAgain) {
    const URL current = URL::fileURL(folder.string(), true);
    const URL copies = URL::fileURL((folder / "copies").string(), true);
    fs::create_directories(folder / "copies");
    platform::testing::writeTinyJPEG(folder / "copies" / "d.jpg");
    BrowserUndoServices services;
    services.currentDirectory = [current] { return std::optional(current); };
    BrowserUndo::shared().setServices(services);
    BrowserUndo::shared().registerCreatedFiles({URL::fileURL((folder / "copies/d.jpg").string())},
                                               "Duplicate");
    for (const bool undoing : {true, false}) {
        SCOPED_TRACE(undoing ? "undo" : "redo");
        XMPSidecarManager::findSidecarCandidates(current);
        XMPSidecarManager::findSidecarCandidates(copies);
        ASSERT_TRUE(XMPSidecarManager::isFolderListingMemoised(current));
        ASSERT_EQ(undoing ? BrowserUndo::shared().undo() : BrowserUndo::shared().redo(), 1u);
        EXPECT_FALSE(XMPSidecarManager::isFolderListingMemoised(current));
        EXPECT_TRUE(XMPSidecarManager::isFolderListingMemoised(copies));
    }
}

TEST_F(BrowserUndoTest, TrimsSpareRetainedRecordsAndOpenGestures) {
    rate(3, {"a.jpg"});
    const std::set<std::string> retained = BrowserUndo::shared().retainedBlobs();
    ASSERT_EQ(retained.size(), 2u);
    auto open = BrowserUndo::shared().makeTransaction("Open");
    testing::writeFile(folder / "b.xmp", testing::packet(R"(xmp:Rating="5")"));
    open->snapshotSidecar(image("b.jpg"));
    platform::Data stray(100, 'x');
    depositUndoSnapshot(stray, "stray");
    EXPECT_EQ(trimUndoSnapshotStore(retained, 1 << 20), 0u);  // under the cap
    EXPECT_EQ(trimUndoSnapshotStore(retained, 1), 1u);
    EXPECT_FALSE(fs::exists(undoSnapshotBlobURL("stray")));
    EXPECT_EQ(std::distance(fs::directory_iterator(undoSnapshotStoreURL()), {}), 3);
    open.reset();
    EXPECT_EQ(trimUndoSnapshotStore({}, 1), 3u);
}

}  // namespace
}  // namespace quillmarsh
