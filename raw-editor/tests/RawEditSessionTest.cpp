/*
 * Checks how the raw editor moves between files and what a RawEditSession leaves behind for each
 * one. A session goes through open, changed, then close or moveTo, and its effects are read back
 * from the open-file list, the edit history and the XMP sidecar. Those are reached through static
 * functions, so the fixture resets them around each test. Tests run the main loop before they read
 * what the session has written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditSession.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;

TEST(RawEditNavigation, MovesAmongTheRawImagesAndWraps) {
    const auto folder = platform::testing::makeScratchFolder("navigation");
    // The content is a mere "x", so files are told apart by name alone. The mix covers upper-case
    // extensions, a hidden file, a format that is not raw, and numbers that plain text order would
    // sort as 10 before 2.
    for (const char* name : {"b.NEF", "a.cr2", "c.jpg", ".hidden.nef", "IMG_10.dng", "IMG_2.dng"})
        std::ofstream(folder / name) << "x";
    auto url = [&](const char* name) { return URL::fileURL((folder / name).string()); };
    const std::vector<URL> beside = folderRawFiles(url("a.cr2"));
    EXPECT_EQ(beside,
              (std::vector<URL>{url("a.cr2"), url("b.NEF"), url("IMG_2.dng"), url("IMG_10.dng")}));
    const std::vector<URL> filtered{url("c.jpg"), url("b.NEF"), url("a.cr2")};
    // The filtered list keeps its own order, b before a, and loses only the JPEG. It applies only
    // when it contains the current file; IMG_2.dng is not in it, so the whole folder is used.
    EXPECT_EQ(navigationList(url("a.cr2"), filtered, {}),
              (std::vector<URL>{url("b.NEF"), url("a.cr2")}));
    EXPECT_EQ(navigationList(url("IMG_2.dng"), filtered, {}), beside);

    struct Case {
        const char* file;
        int direction;
        std::optional<URL> target;
    };
    // Both ends wrap around. Direction 0 and a file that is not in the list give no target, and
    // neither does a list of one, where wrapping would lead back to the same file.
    for (const Case& c : {Case{"a.cr2", 1, url("b.NEF")}, Case{"a.cr2", -1, url("IMG_10.dng")},
                          Case{"IMG_10.dng", 1, url("a.cr2")}, Case{"a.cr2", 0, std::nullopt},
                          Case{"c.jpg", 1, std::nullopt}})
        EXPECT_EQ(navigationTarget(beside, url(c.file), c.direction), c.target)
            << c.file << " " << c.direction;
    EXPECT_FALSE(navigationTarget({url("a.cr2")}, url("a.cr2"), 1));
}

class RawEditSessionTest : public ::testing::Test {
protected:
    // History, open files and the sidecar memo are not owned by the fixture and would carry over
    // from one test to the next.
    void SetUp() override {
        RawEditHistory::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        fs::remove_all(editHistoryRoot());
        folder = platform::testing::makeScratchFolder("session");
        for (const char* name : {"a.nef", "b.nef"}) std::ofstream(folder / name) << "raw";
        quillmarsh::XMPSidecarManager::clearMemo();
    }
    void TearDown() override {
        RawEditHistory::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        fs::remove_all(editHistoryRoot());
    }
    URL image(const char* name) const { return URL::fileURL((folder / name).string()); }
    // Stands in for the thumbnail source: it answers at once with two bytes and counts the calls.
    // It captures the fixture, so it must not be called after the test has ended.
    RawEditSession::Snapshot snapshot() {
        return [this](auto done) {
            ++snapshots;
            done(platform::Data{1, 2});
        };
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
    int snapshots = 0;
};

TEST_F(RawEditSessionTest, LeavingAFileRecordsAVersionOnlyWhenItsPayloadChanged) {
    RawEditSession session;
    DevelopPayload state = session.open(image("a.nef"));
    EXPECT_TRUE(RawEditorOpenFiles::isOpen(image("a.nef")));
    state.values[0] = 0.8;
    session.changed(state);
    state.values[0] = 0;  // undone before leaving
    // What counts is the payload on leaving against the one on opening: 0.8 was set in between,
    // but the value is back at 0, so no version is recorded and no snapshot is asked for.
    session.close(state, snapshot());
    time.runUntilIdle();
    EXPECT_EQ(snapshots, 0);
    EXPECT_TRUE(RawEditHistory::versions(image("a.nef")).empty());
    // Closing saves but keeps the file marked as open; only release gives it up.
    EXPECT_TRUE(RawEditorOpenFiles::isOpen(image("a.nef")));
    session.release();
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));

    state = session.open(image("a.nef"));
    state.values[0] = 0.6;
    session.changed(state);
    // Closes a.nef with the state passed in and returns the state of b.nef, so the old state must
    // not be used for the new file.
    state = session.moveTo(image("b.nef"), state, snapshot());
    time.runUntilIdle();
    EXPECT_EQ(snapshots, 1);
    const auto versions = RawEditHistory::versions(image("a.nef"));
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].payload.values[0], 0.6);
    EXPECT_TRUE(versions[0].thumbnailURL);
    EXPECT_TRUE(RawEditorOpenFiles::isOpen(image("b.nef")));
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));
    EXPECT_EQ(session.file(), image("b.nef"));
    // The payload to cancel to now belongs to b.nef, which has no edits, and no longer to a.nef.
    EXPECT_FALSE(DevelopPayload::differs(*session.cancelPayload(), DevelopPayload{}));
}

TEST_F(RawEditSessionTest, ASidecarRewrittenByAnotherProgramKeepsItsOwnFields) {
    RawEditSession session;
    DevelopPayload state = session.open(image("a.nef"));
    // Written after open, so the session cannot know these fields from its own reading. They
    // survive only if the write merges with what is on disk at that time.
    quillmarsh::testing::writeFile(
        folder / "a.xmp", quillmarsh::testing::packet(R"(xmp:Rating="5" crs:Clarity2012="22")"));
    state.values[3] = 30;
    session.changed(state);
    time.runUntilIdle();
    // Without this the memo could answer in place of the file, and the test would not prove what
    // was written.
    quillmarsh::XMPSidecarManager::forgetMemo(image("a.nef"));
    quillmarsh::XMPSidecarManager manager;
    const auto metadata = manager.metadata(image("a.nef"));
    ASSERT_TRUE(metadata && metadata->cameraRawSettings && metadata->basic);
    EXPECT_EQ(metadata->basic->rating, 5);
    EXPECT_EQ(metadata->cameraRawSettings->clarity2012, 22.0);
    EXPECT_EQ(metadata->cameraRawSettings->contrast2012, 30.0);
    session.close(state, {});
}

// A change is written also when the file went away while it was open.
TEST_F(RawEditSessionTest, AChangeIsWrittenAfterTheFileWentAway) {
    RawEditSession session;
    DevelopPayload state = session.open(image("a.nef"));
    // The sidecar's place follows from the image's URL, so it can be written without the image.
    fs::remove(folder / "a.nef");
    state.values[3] = 30;
    session.changed(state);
    time.runUntilIdle();
    quillmarsh::XMPSidecarManager::forgetMemo(image("a.nef"));
    const auto metadata = quillmarsh::XMPSidecarManager().metadata(image("a.nef"));
    ASSERT_TRUE(metadata && metadata->cameraRawSettings);
    EXPECT_EQ(metadata->cameraRawSettings->contrast2012, 30.0);
    session.close(state, {});
    time.runUntilIdle();
}

TEST_F(RawEditSessionTest, AFileOfAnUnpluggedDiskKeepsItsEditsWhereTheRedirectSendsThem) {
    const URL away = URL::fileURL("/media/nobody/Card/DCIM/c.nef");
    const fs::path copy = folder / "c.xmp";
    // The resolver holds references to the locals away and copy, so it has to be removed before
    // they go out of scope.
    quillmarsh::XMPSidecarRedirect::setResolve([&](const URL& url) -> std::optional<URL> {
        if (url.path() != away.path()) return std::nullopt;
        return URL::fileURL(copy.string());
    });
    // The file exists at the second pass in any case, left over from the first. The values tell
    // the passes apart: 20 while reachable, 30 while offline, and the 30 read at the end proves
    // that the offline write took place.
    for (bool offline : {false, true}) {
        RawEditSession session;
        session.setOfflineCheck(
            [offline](const URL& url) { return offline && url.path().starts_with("/media/"); });
        DevelopPayload state = session.open(away);
        state.values[3] = offline ? 30 : 20;
        session.changed(state);
        time.runUntilIdle();
        EXPECT_TRUE(fs::exists(copy));  // a file out of reach is written all the same
        session.close(state, {});
        time.runUntilIdle();
    }
    quillmarsh::XMPSidecarManager::forgetMemo(away);
    const auto metadata = quillmarsh::XMPSidecarManager().metadata(away);
    // Comes after the read, which needs the redirect to find the copy, and before the ASSERT,
    // which returns on failure and would leave the resolver in place for later tests.
    quillmarsh::XMPSidecarRedirect::setResolve(nullptr);
    ASSERT_TRUE(metadata && metadata->cameraRawSettings);
    EXPECT_EQ(metadata->cameraRawSettings->contrast2012, 30.0);
}

}  // namespace
}  // namespace cameraraw
