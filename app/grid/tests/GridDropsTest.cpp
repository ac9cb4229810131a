/*
 * Drops real files from a scratch folder and looks at two results: the ordered callbacks collected
 * in calls, and the sidecar found for the target picture. SetUp writes the pictures and the XMP
 * packets, and drops() builds a GridDrops whose services do nothing but append to calls. An XMP
 * drop logs at once and refreshes after a delay, so its test moves the clock; a Finder drop is
 * checked without any waiting. Sidecar lookups are memoized in shared state, which is why the memo
 * is cleared around tests and before looking again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridDrops.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// The attributes land on a single rdf:Description, so they must use the xmp or crs prefix declared
// here.
std::string packet(const std::string& attributes) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " +
           attributes + "/></rdf:RDF></x:xmpmeta>";
}

class GridDropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left over from before the test runs out first, so that it cannot touch the new
        // folder or the cleared memo.
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("grid-drops");
        std::filesystem::create_directory(folder / "elsewhere");
        for (const char* name : {"a.jpg", "elsewhere/b.jpg", "elsewhere/c.jpg"})
            platform::testing::writeTinyJPEG(folder / name);
        std::filesystem::create_directory(folder / "dropped");
        std::ofstream(folder / "dropped/develop.xmp")
            << packet("crs:HasSettings=\"True\" crs:Exposure2012=\"+1.50\"");
        std::ofstream(folder / "dropped/rating.xmp") << packet("xmp:Rating=\"4\"");
        // Cut off inside the first tag, so it cannot be parsed as XML.
        std::ofstream(folder / "dropped/broken.xmp") << "<x:xmpmeta";
        target.url = URL::fileURL((folder / "a.jpg").string());
        target.itemID = "image-" + target.url.path();
    }
    void TearDown() override { XMPSidecarManager::clearMemo(); }

    // The callbacks capture the fixture, so the returned object must not be used after the test
    // ends. Their texts are compared literally, including the order in which they arrive.
    GridDrops drops() {
        GridDrops::Services s;
        s.log = [this](const std::string& line) { calls.push_back("log " + line); };
        s.refreshFolder = [this] { calls.push_back("refresh"); };
        s.leaveSearch = [this] { calls.push_back("leave search"); };
        s.navigateTo = [this](const URL& url) {
            calls.push_back("open " + url.lastPathComponent());
        };
        s.reveal = [this](const URL& url) { calls.push_back("reveal " + url.lastPathComponent()); };
        return GridDrops(s);
    }
    URL dropped(const char* name) const {
        return URL::fileURL((folder / "dropped" / name).string());
    }
    // Clearing the memo first makes the answer reflect the disk now, not a lookup made before the
    // drop or the undo.
    bool hasSidecar() {
        XMPSidecarManager::clearMemo();
        return XMPRatingService::shared().xmpManager().sidecarURL(target.url).has_value();
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path folder;
    MGGridItem target;
    std::vector<std::string> calls;
};

TEST_F(GridDropsTest, OnlyDevelopSettingsOfADroppedSidecarReachTheImage) {
    GridDrops grid = drops();
    // A packet with a rating alone, a packet that does not parse and a file that does not exist
    // end the same way: one log line, no refresh and no sidecar.
    for (const char* name : {"rating.xmp", "broken.xmp", "missing.xmp"}) {
        SCOPED_TRACE(name);
        calls.clear();
        grid.dropXMPFile(dropped(name), target);
        time.runUntilIdle();
        EXPECT_EQ(calls,
                  std::vector<std::string>{
                      std::string("log ⚠️ dropped XMP has no develop settings: ") + name});
        EXPECT_FALSE(hasSidecar());
    }
    // The develop packet is a good one here, so the refusal can come from nothing but the target's
    // flags. It is silent: not even a log line is written.
    MGGridItem readOnly = target;
    readOnly.isReadOnly = true;
    MGGridItem folderCell = target;
    folderCell.isFolder = true;
    calls.clear();
    grid.dropXMPFile(dropped("develop.xmp"), readOnly);
    grid.dropXMPFile(dropped("develop.xmp"), folderCell);
    time.runUntilIdle();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(hasSidecar());

    // BrowserUndo is shared by the whole process, so the test gives it a manager of its own and
    // starts with no gestures; the undo below can then reach nothing but this drop.
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().install();
    BrowserUndo::shared().setUndoManagerProvider([manager] { return manager; });
    BrowserUndo::shared().removeAllGestures();
    grid.dropXMPFile(dropped("develop.xmp"), target);
    EXPECT_EQ(calls,
              std::vector<std::string>{"log 🎛️ dropped XMP develop.xmp applied to a.jpg"});
    time.runUntilIdle();
    EXPECT_EQ(calls.size(), 1u);  // the refresh waits
    // The clock moves by exactly the delay, so a longer wait inside dropXMPFile would fail here.
    time.advanceAndRun(GridDrops::refreshDelay);
    EXPECT_EQ(calls.back(), "refresh");
    XMPSidecarManager::clearMemo();
    // The text \"+1.50\" in the packet has gone through the sidecar and come back as the number
    // 1.5.
    EXPECT_EQ(cameraraw::RawDevelopClipboard::currentPayloadFromSidecar(target.url).values.at(0),
              1.5);
    EXPECT_EQ(XMPRatingService::shared().rating(target.url), 0);
    // The picture had no sidecar before the drop, so undoing must remove the file and not leave an
    // empty one behind.
    EXPECT_TRUE(BrowserUndo::shared().undo());
    EXPECT_FALSE(hasSidecar());
    // Leaves the shared object without gestures or provider, so later tests do not inherit this
    // manager.
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

TEST_F(GridDropsTest, FilesFromOutsideOpenTheFirstOnesFolder) {
    const URL b = URL::fileURL((folder / "elsewhere/b.jpg").string());
    const URL c = URL::fileURL((folder / "elsewhere/c.jpg").string());
    struct Case {
        std::vector<URL> urls;
        std::vector<std::string> calls;
    };
    // The first URL alone decides. With b first, c and the target are ignored and b is revealed in
    // its folder; a folder opens itself and reveals nothing. If the first file is gone, nothing
    // happens, although b after it exists. An empty drop does not even leave the search.
    const Case cases[] = {
        {{b, c, target.url},
         {"leave search", "log 📂 Finder drop on grid: b.jpg → opening elsewhere", "open elsewhere",
          "reveal b.jpg"}},
        {{URL::fileURL((folder / "elsewhere").string())},
         {"leave search", "log 📂 Finder drop on grid: folder elsewhere", "open elsewhere"}},
        {{URL::fileURL((folder / "gone.jpg").string()), b}, {}},
        {{}, {}},
    };
    GridDrops grid = drops();
    for (const Case& c : cases) {
        calls.clear();
        grid.dropFinderURLs(c.urls);
        EXPECT_EQ(calls, c.calls);
    }
}

}  // namespace
}  // namespace quillmarsh
