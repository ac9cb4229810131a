/*
 * Checks how a refresh is held back while an editor has a file open whose sidecar the refreshed
 * image shares. The fixture's handler either defers the refresh again or records the URL in
 * `refreshed`. Each test opens, defers and closes files, runs the loop until idle, and then reads
 * that vector. The bookkeeping is static, so it is reset around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace cameraraw {
namespace {

using platform::URL;

class RawEditorOpenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RawEditorOpenFiles::resetForTesting();
        const auto folder = platform::testing::makeScratchFolder("open");
        raw = URL::fileURL((folder / "IMG_1.nef").string());
        rawTwin = URL::fileURL((folder / "IMG_1.dng").string());
        other = URL::fileURL((folder / "IMG_2.nef").string());
        // Both tests rest on this: the names differ only in extension, so the two images map to
        // one sidecar.
        ASSERT_EQ(quillmarsh::XMPWriter::defaultSidecarURL(raw),
                  quillmarsh::XMPWriter::defaultSidecarURL(rawTwin));
        // What the image cache does when asked to refresh with the open-editor flag.
        RawEditorOpenFiles::setRefreshHandler([this](const URL& url, const std::string& reason) {
            EXPECT_EQ(reason, RawEditorOpenFiles::redeemReason);
            // A file that is open itself is refreshed at once; one that merely shares a sidecar
            // goes back into debt.
            if (RawEditorOpenFiles::sharesSidecarWithOpenFile(url) &&
                !RawEditorOpenFiles::isOpen(url))
                RawEditorOpenFiles::deferRefresh(url);
            else
                refreshed.push_back(url);
        });
    }
    // The handler captures `this`, so it must not be called once the fixture is gone.
    void TearDown() override { RawEditorOpenFiles::resetForTesting(); }

    platform::testing::TestTimeScope time;
    URL raw, rawTwin, other;
    std::vector<URL> refreshed;
};

TEST_F(RawEditorOpenFilesTest, ATwinsRefreshWaitsUntilTheEditorCloses) {
    RawEditorOpenFiles::opened(raw);
    EXPECT_TRUE(RawEditorOpenFiles::sharesSidecarWithOpenFile(rawTwin));
    EXPECT_FALSE(RawEditorOpenFiles::sharesSidecarWithOpenFile(other));
    RawEditorOpenFiles::deferRefresh(rawTwin);
    RawEditorOpenFiles::deferRefresh(rawTwin);  // one debt, replaced
    RawEditorOpenFiles::closed(raw);
    // closed() posts the refresh, so nothing reaches the handler before the loop runs.
    time.runUntilIdle();
    EXPECT_EQ(refreshed, std::vector<URL>{rawTwin});
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(raw));

    refreshed.clear();
    RawEditorOpenFiles::closed(other);  // no debts: nothing is posted
    time.runUntilIdle();
    EXPECT_TRUE(refreshed.empty());
}

TEST_F(RawEditorOpenFilesTest, ASecondOpenFileWithTheSameSidecarKeepsTheDebt) {
    // IMG_1.cr2 has the same stem, which makes it a third user of the sidecar.
    const URL third = URL::fileURL(raw.deletingPathExtension().path() + ".cr2");
    RawEditorOpenFiles::opened(raw);
    RawEditorOpenFiles::opened(third);
    RawEditorOpenFiles::deferRefresh(rawTwin);
    RawEditorOpenFiles::closed(raw);
    time.runUntilIdle();
    EXPECT_TRUE(refreshed.empty());       // deferred again: the .cr2 is still open
    RawEditorOpenFiles::opened(rawTwin);  // opening the twin itself drops its debt
    RawEditorOpenFiles::closed(third);
    time.runUntilIdle();
    // Had the debt survived, the handler would have recorded the twin, because it is now open
    // itself.
    EXPECT_TRUE(refreshed.empty());
}

}  // namespace
}  // namespace cameraraw
