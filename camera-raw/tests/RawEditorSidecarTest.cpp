/*
 * Runs the editor's sidecar writing against real files in a scratch folder and reads the results
 * back. Persisting compares a signature of the settings and queues a write, which needs the loop
 * to run; the `write` helper skips that step and writes directly. The `stored` helper drops the
 * remembered metadata first, so the checks see what is on disk. The memo, the lens lookup and the
 * write guard are shared static state, which the fixture clears or replaces around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditorSidecar.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using quillmarsh::CameraRawSettings;

class RawEditorSidecarTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("editor-sidecar");
        quillmarsh::XMPSidecarManager::clearMemo();
        // Just paths ending in "known.nef" have a default lens profile, so a test picks the case
        // by the image name it uses.
        MGLensCatalog::setDefaultProfileLookupForTesting([](std::string_view path) {
            return path.ends_with("known.nef") ? std::optional<std::string>("Lens A")
                                               : std::nullopt;
        });
    }
    void TearDown() override {
        MGLensCatalog::resetForTesting();
        // Takes back the read-only root one test registers, so that it cannot affect writes in a
        // later test.
        quillmarsh::XMPWriteGuard::resetForTesting();
    }
    URL image(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    void writeSidecar(const std::string& stem, std::string_view attributes) const {
        quillmarsh::testing::writeFile(folder / (stem + ".xmp"),
                                       quillmarsh::testing::packet(attributes));
    }
    // Without forgetting the memo, a read after a write could return the earlier metadata. Missing
    // settings fail the expectation but yield defaults, so the calling test runs on instead of
    // dereferencing nothing.
    CameraRawSettings stored(const std::string& name) const {
        quillmarsh::XMPSidecarManager::forgetMemo(image(name));
        quillmarsh::XMPSidecarManager manager;
        auto metadata = manager.metadata(image(name));
        EXPECT_TRUE(metadata && metadata->cameraRawSettings) << name;
        return metadata ? metadata->cameraRawSettings.value_or(CameraRawSettings{})
                        : CameraRawSettings{};
    }
    // Involves no signature and no queue, so the tests look at the file without running the loop.
    void write(const std::string& name, const DevelopPayload& state) {
        RawEditorSidecar::writeSidecar(image(name), state);
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
};

TEST_F(RawEditorSidecarTest, OnlyAChangedSignatureQueuesAWrite) {
    RawEditorSidecar editor;
    DevelopPayload state;
    state.values[0] = 0.5;
    EXPECT_TRUE(editor.persist(image("a.nef"), state));
    state.values[0] = 0.50001;  // prints alike
    // The refused state must not reach the file either, so exposure still reads back as exactly
    // 0.5 below.
    EXPECT_FALSE(editor.persist(image("a.nef"), state));
    time.runUntilIdle();
    EXPECT_EQ(stored("a.nef").exposure2012, 0.5);

    RawEditorSidecar opened;
    // A new editor is given the signature of what the file holds; persisting those same settings
    // is then no change and returns false.
    opened.setPersistedSignature(settingsSignature(DevelopPayload::fromSettings(stored("a.nef"))));
    EXPECT_FALSE(opened.persist(image("a.nef"), DevelopPayload::fromSettings(stored("a.nef"))));
    EXPECT_NE(settingsSignature(DevelopPayload{}), settingsSignature(state));
}

TEST_F(RawEditorSidecarTest, ANeutralStateCreatesNoSidecarButClearsAnExistingOne) {
    write("fresh.nef", DevelopPayload{});
    EXPECT_FALSE(fs::exists(folder / "fresh.xmp"));
    // Lens correction that is on by default does not count as an edit, so this state is as neutral
    // as an empty payload.
    DevelopPayload automaticLens;
    automaticLens.lensProfileEnable = true;
    write("known.nef", automaticLens);  // the default lens correction of a known lens
    EXPECT_FALSE(fs::exists(folder / "known.xmp"));

    // Unlike the cases above, a file exists here, and skipping the neutral write would leave the
    // old exposure of 1 in force.
    writeSidecar("edited", R"(xmp:Rating="4" crs:HasSettings="True" crs:Exposure2012="1"
                              crs:Clarity2012="30" crs:Sharpness="20")");
    write("edited.nef", DevelopPayload{});
    const CameraRawSettings s = stored("edited.nef");
    EXPECT_FALSE(DevelopPayload::fromSettings(s).changesSomething());
    // Accepts either an absent exposure or a stored zero, as both mean no change.
    EXPECT_EQ(s.exposure2012.value_or(0), 0);
    EXPECT_EQ(s.sharpness, 0);       // existing sharpening is overwritten, not left
    EXPECT_EQ(s.clarity2012, 30.0);  // not the editor's field: kept
}

TEST_F(RawEditorSidecarTest, LensAndSharpeningFollowTheBaseAndTheCatalogue) {
    // Turning the correction off is a departure from the default for known.nef, so it has to be
    // stored explicitly.
    DevelopPayload off;
    off.values[0] = 0.2;
    off.lensProfileEnable = false;
    write("known.nef", off);
    EXPECT_EQ(stored("known.nef").lensProfileEnable, false);
    EXPECT_FALSE(stored("known.nef").sharpness);

    // The lookup gives other.nef no default profile, and the existing file names one by hand; that
    // name must survive the write.
    writeSidecar("other", R"(crs:HasSettings="True" crs:LensProfileName="Manual")");
    write("other.nef", off);
    EXPECT_FALSE(stored("other.nef").lensProfileEnable);
    EXPECT_EQ(stored("other.nef").lensProfileName, "Manual");
}

TEST_F(RawEditorSidecarTest, ARefusedWriteLeavesNoFileAndRestoringTheOpeningStateMatches) {
    fs::create_directory(folder / "share");
    // The root is registered before the write. The helper returns nothing, so the missing file is
    // the evidence that the write was refused.
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot((folder / "share").string());
    DevelopPayload edited;
    edited.values[3] = 25;
    write("share/locked.nef", edited);
    EXPECT_FALSE(fs::exists(folder / "share/locked.xmp"));

    writeSidecar("cancel",
                 R"(crs:HasSettings="True" crs:Exposure2012="0.3" crs:MGCurve="0,0.1;1,1")");
    // Models a cancelled edit: the opening state is taken from the file, an edit is written over
    // it, and then the opening state is written back.
    const DevelopPayload opening = DevelopPayload::fromSettings(stored("cancel.nef"));
    write("cancel.nef", edited);
    write("cancel.nef", opening);
    // Compares the payloads rather than the file text, so a different layout of the same settings
    // passes.
    EXPECT_FALSE(
        DevelopPayload::differs(DevelopPayload::fromSettings(stored("cancel.nef")), opening));
}

}  // namespace
}  // namespace cameraraw
