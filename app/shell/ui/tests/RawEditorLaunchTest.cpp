// The editor's neighbours as the launch wires them: history thumbnails and
// preset previews developed by the image cache, and the preview notice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <any>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/palettes/ui/MGToolboxPaletteView.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/ui/RawEditorLaunch.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/qt/QtMainExecutor.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/FreshChildDeathTest.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/RawEditorSidecar.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using cameraraw::DevelopPayload;
using cameraraw::RawEditHistory;
using platform::URL;

// A flat grey RAW file.
void writeFlatDng(const fs::path& file) {
    // 96 by 64 gives 6144 samples, all 900 against a white of 4095, about 22 percent, so the
    // picture has no detail of its own.
    rawbridge::testing::DngRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.white = 4095;
    recipe.samples.assign(96 * 64, 900);
    rawbridge::testing::writeFile(file, rawbridge::testing::makeDng(recipe));
}

// Index 0 of the values is the exposure: the quit test moves slider 0 to 1.5 and finds 1.5 in the
// sidecar's exposure2012. The other values keep their defaults.
DevelopPayload exposed(double exposure) {
    DevelopPayload payload;
    payload.values[0] = exposure;
    return payload;
}

// Expects four bytes a pixel with no gaps between rows. Green is the second byte, so pixel 2 is
// read at 2 * 4 + 1 = 9. No pixels give 0 instead of a division by zero.
double meanGreen(const std::uint8_t* rgba, std::size_t pixels) {
    double sum = 0;
    for (std::size_t i = 0; i < pixels; ++i) sum += rgba[i * 4 + 1];
    return pixels ? sum / double(pixels) : 0;
}

// The history, the sidecar memo and the preview center are reached through static calls and
// outlive a test, so the fixture resets them around each one. The test clock is a member and thus
// exists before SetUp runs.
class RawEditorLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        RawEditHistory::resetForTesting();
        XMPSidecarManager::clearMemo();
        installDevelopedPreviews();
    }
    void TearDown() override {
        // Pending blocks run before the resets; run later, they could put this test's state back
        // for the next one.
        time.runUntilIdle();
        RawEditHistory::resetForTesting();
        cameraraw::PresetHoverPreviewCenter::shared().resetForTesting();
        XMPSidecarManager::clearMemo();
    }

    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("editor-launch");
};

// A sync brings two versions of a photo's develop; the history gives each a
// thumbnail the image cache developed with that version's settings.
TEST_F(RawEditorLaunchTest, VersionsASyncBringsGetThumbnailsDevelopedWithTheirSettings) {
    const fs::path root = scratch / "Pictures";
    fs::create_directories(root);
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    const auto folderID = platform::UUID::random();
    const std::string zone(librarykit::BTSchema::libraryZoneName);
    synctest::addFolder(store, folderID, root, zone);
    // A JPEG: the sidecar's asset identity counts only without an embedded packet.
    platform::ImageThumbnail grey{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 110)};
    // The picture is 64 by 48 with every byte 110, so a difference in brightness between the
    // thumbnails can come only from their develop settings.
    ASSERT_TRUE(platform::ImageDestination::writeJPEG(grey, scratch / "grey.jpg", 0.9));
    // The JPEG is read back as bytes because addPhoto takes the file's content, and it places the
    // photo under the synced root.
    std::ifstream in(scratch / "grey.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto row = synctest::addPhoto(store, root, "grey.jpg", bytes, folderID);
    // The sidecar names the same asset ID as the store's row, which ties the file on disk to the
    // history record built below.
    testing::writeFile(root / "grey.xmp",
                       testing::packet("xmlns:bt=\"" + std::string(XMPNamespace::brambleton) + "\"",
                                       "<bt:AssetID>" + row.assetID.string() + "</bt:AssetID>"));
    const URL photo = URL::fileURL((root / "grey.jpg").string());

    // Takes Unix seconds, an exposure and the name of the device the version came from, if any.
    // The JSON is dereferenced unchecked, so the payload must be one that canonicalJSON can write.
    const auto version = [](double at, double exposure, std::optional<std::string> origin) {
        return librarykit::BTHistoryVersion{platform::Date::fromUnixTime(at), std::move(origin),
                                            *DevelopPayload::canonicalJSON(exposed(exposure))};
    };
    // Two versions a minute apart: the older at exposure -2 without an origin, the newer at +2
    // from "Laptop". The opposite signs keep the two thumbnails far apart in brightness.
    const auto record = librarykit::BTAssetHistoryRecord::make(
                            row.assetID, {version(1.7e9, -2, std::nullopt),
                                          version(1.7e9 + 60, 2, std::string("Laptop"))})
                            .makeRecord({zone, std::string(platform::cloud::currentUserDefaultName)});
    auto applier = XMPSyncApplier::make(store);
    applier->applyModifications({record}, platform::cloud::DatabaseScope::privateDatabase);
    // The empty block is there only for the wait. Then the test loop is drained too, and only
    // after both is the history read.
    applier->work().sync([] {});
    time.runUntilIdle();

    const auto versions = RawEditHistory::versions(photo);
    // Two entries are indexed at the end, so another count has to stop the test here.
    ASSERT_EQ(versions.size(), 2u);
    // Filled in the order of the versions. Thumbnails that ignored their settings would have
    // nearly equal means and miss the margin of 20 demanded below.
    std::vector<double> brightness;
    for (const auto& stored : versions) {
        ASSERT_TRUE(stored.thumbnailURL) << stored.url.path();
        QImage thumbnail(QString::fromStdString(stored.thumbnailURL->path()));
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 320);
        // Four bytes a pixel leave no padding at the end of a row, as meanGreen needs.
        thumbnail = thumbnail.convertToFormat(QImage::Format_RGBA8888);
        brightness.push_back(meanGreen(thumbnail.constBits(),
                                       std::size_t(thumbnail.width()) * thumbnail.height()));
    }
    // Newest first: the brighter develop, then the darker one.
    EXPECT_GT(brightness[0], brightness[1] + 20);
}

// Stands in for the grid: it asks for one fixed size and keeps the pictures it is given, so the
// test can count and measure them.
class RecordingSurface final : public cameraraw::PresetHoverPreviewSurface {
public:
    std::optional<int> previewPixelSize(const URL&) override { return 48; }
    void preparePreview(const URL&) override {}
    void showPreview(const std::any& image, const URL&) override {
        // The pointer form of any_cast gives null for another type instead of throwing. A picture
        // of the wrong type is therefore not recorded, and the test's count of one fails.
        if (const auto* picture = std::any_cast<BitmapImage>(&image)) shown.push_back(*picture);
    }
    void clearPreview() override {}
    std::vector<BitmapImage> shown;
};

// A preset the Presets menu rests on shows over the focused photo as the
// picture type the grid and the viewer take, at the size the surface asks.
TEST_F(RawEditorLaunchTest, APresetUnderThePointerShowsDevelopedOverThePhoto) {
    // The presets folder is not part of this fixture's scratch folder, so it is emptied both
    // before and after the test.
    fs::remove_all(cameraraw::RawDevelopPresets::presetsFolder());
    ASSERT_TRUE(cameraraw::RawDevelopPresets::savePreset("Bright", exposed(2)));
    const URL preset = URL::fileURL(
        (cameraraw::RawDevelopPresets::presetsFolder() / "Bright.json").string());
    writeFlatDng(scratch / "shot.dng");
    const URL photo = URL::fileURL((scratch / "shot.dng").string());

    auto& center = cameraraw::PresetHoverPreviewCenter::shared();
    auto surface = std::make_shared<RecordingSurface>();
    // The photo is captured by value because the center is shared and keeps the function beyond
    // this statement.
    center.setFocusedImage([photo] { return std::optional(photo); });
    center.setGridSurface(surface);
    center.highlight(preset);
    // The highlight waits out the debounce time. The test clock is moved by exactly that much,
    // then the develop work it starts is run to its end.
    time.advanceAndRun(cameraraw::PresetHoverPreviewCenter::debounceSeconds);
    time.runUntilIdle();
    ASSERT_EQ(surface->shown.size(), 1u);
    // The longer side is what counts: 96 by 64 comes down to 48 by 32.
    EXPECT_EQ(std::max(surface->shown[0].width, surface->shown[0].height), 48);
    fs::remove_all(cameraraw::RawDevelopPresets::presetsFolder());
}

// Opening the editor on a file of a mirrored folder tells the user, once per
// folder, that it is a preview; the user's own files open without a word.
TEST_F(RawEditorLaunchTest, TheEditorTellsOncePerMirroredFolderThatItOpensAPreview) {
    auto participants = std::make_shared<sidebartesting::FakeSharedFolderParticipants>();
    auto beach = sidebartesting::mirroredEntry("Beach", 1);
    beach.ownerDisplayName = "Anna";
    beach.localURL = URL::fileURL("/m/Shared/Beach");
    participants->catalogue = {beach};
    std::vector<std::string> titles;
    // The controller's environment is static. It is saved here and put back before the checks,
    // because the notice installed below refers to the local titles.
    const auto saved = cameraraw::RawEditWindowController::environment();
    cameraraw::RawEditWindowEnvironment env;
    env.previewOnlyNotice = previewOnlyNotice(
        participants, [&](const ReadOnlyShareAlert& alert) { titles.push_back(alert.title); });
    cameraraw::RawEditWindowController::setEnvironment(env);
    // Two files lie in the mirrored folder and one outside it. One title in all shows both that
    // the second file stays silent and that the user's own file causes no notice.
    for (const char* file : {"/m/Shared/Beach/a.jpg", "/m/Shared/Beach/b.jpg", "/photos/own.jpg"})
        cameraraw::RawEditWindowController::open(URL::fileURL(file));
    cameraraw::RawEditWindowController::setEnvironment(saved);
    EXPECT_EQ(titles,
              std::vector<std::string>{"Shared with you by Anna — you're working on a preview"});
}

std::vector<fs::path> historyVersionFiles(const fs::path& dataHome) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dataHome, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().extension() == ".json" &&
            it->path().parent_path().parent_path().filename() == "EditHistory")
            files.push_back(it->path());
    return files;
}

// Quitting with an edited photo open in the editor: its sidecar and its
// closing history version reach their files before the process ends, even
// while those writes still wait behind work that needs the main queue.
TEST(RawEditorQuitDeathTest, QuittingWithAnEditorOpenKeepsItsLastWrites) {
    const platform::testing::FreshChildDeathTest fresh("QM_TEST_EDITOR_QUIT_FOLDER", "editor-quit");
    // Parent and child work from the same paths: the child writes the photo and its data there,
    // and the parent reads the results after the child has ended.
    const fs::path dataHome = fresh.folder() / "data";
    const fs::path photo = fresh.folder() / "photo.dng";
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            platform::qt::ensureTestApplication();
            platform::qt::QtMainExecutor::install();
            writeFlatDng(photo);
            installPalettePanels();
            installRawEditor();
            const URL url = URL::fileURL(photo.string());
            cameraraw::RawEditWindowController::open(url);
            auto editor = cameraraw::RawEditWindowController::editorFor(url);
            if (!editor) std::quick_exit(2);
            // Both queues busy until the main queue runs one more block.
            platform::Semaphore gate;
            for (const auto& queue : {cameraraw::RawEditorSidecar::queue(),
                                      RawEditHistory::historyQueue()})
                queue.async([gate]() mutable {
                    // A single signal has to free both queues, so the block that gets through
                    // first signals again for the other one.
                    gate.wait();
                    gate.signal();
                });
            editor->editView().setSliderValue(0, 1.5f);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [gate]() mutable {
                // This connection is made before the one that flushes, and Qt calls slots in the
                // order of connection. The signal is thus already waiting on the main queue when
                // the flush begins. The event loop has been told to quit by then, so the flush
                // must run main-queue blocks while it waits, or the two blocked queues would never
                // finish.
                platform::DispatchQueue::main().async([gate]() mutable { gate.signal(); });
            });
            AppDelegate delegate;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                             [&delegate] { delegate.flushBeforeTermination(); });
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            AppDelegate::endProcess(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fs::exists(fresh.folder() / "photo.xmp")) << "the sidecar was not written";
    // Without a memo the metadata has to come from the sidecar file.
    XMPSidecarManager::clearMemo();
    const auto written = XMPSidecarManager().metadata(URL::fileURL(photo.string()));
    ASSERT_TRUE(written && written->cameraRawSettings && written->cameraRawSettings->exposure2012);
    // The slider was set with a float, so the value is compared with a tolerance.
    EXPECT_NEAR(*written->cameraRawSettings->exposure2012, 1.5, 1e-3);
    // Exactly one: a lost closing version gives 0, one recorded twice gives 2.
    EXPECT_EQ(historyVersionFiles(dataHome).size(), 1u) << "the closing version was not recorded";
}

}  // namespace
}  // namespace quillmarsh
