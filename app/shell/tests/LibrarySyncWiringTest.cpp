/*
 * Drives the process-wide sync core, library scanner, edit-history store, image cache and
 * notification center together after the launch wiring is installed, and checks that a change made
 * through one of them is seen by another. The tests put files below the fixture's base or shared
 * folder, enter rows in the sync store or folders in a catalogue, act through a public entry point
 * and then look at the result. State owned by the core is read in blocks run on its queue, not
 * straight from the test's thread. Since these objects outlive a test, the tests that record
 * history versions clear that store at their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::UUID;

// The launch's library sync wiring, driven as the program installs it, with
// sync switched off so that nothing leaves for a server.
class LibrarySyncWiringTest : public sharedfolderstesting::SharedFolderCatalogFixture {
protected:
    // The base fixture is set up first, and the sync default is written before the wiring is
    // installed, so the installation already finds sync switched off.
    void SetUp() override {
        sharedfolderstesting::SharedFolderCatalogFixture::SetUp();
        platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
        AppDelegate::installLibrarySyncNeighbours();
    }
    // Runs `body` on the core's queue, where its collaborators live.
    template <class F>
    static void onCore(F&& body) {
        // The call blocks until the body has run, so a body may capture the caller's locals by
        // reference and its results are ready on return. The tests also pass an empty body, just
        // to wait for work queued earlier.
        LibrarySyncManager::shared().core().queue().sync(std::forward<F>(body));
    }

    // "a.jpg" in `root`, a folder of the library zone, with their rows.
    static librarykit::BTSyncStoreLite::AssetRow libraryPhoto(const fs::path& root) {
        fs::create_directories(root);
        const auto folderID = UUID::random();
        // The folder's row is entered before the photo's, which refers to it by folderID.
        synctest::addFolder(SyncStore::shared(), folderID, root,
                            std::string(librarykit::BTSchema::libraryZoneName));
        return synctest::addPhoto(SyncStore::shared(), root, "a.jpg", "jpeg", folderID);
    }

    // As a member it is built before SetUp runs and lasts through the whole test, so the wiring is
    // installed within its scope too.
    platform::testing::TestTimeScope time;
};

TEST_F(LibrarySyncWiringTest, TheProgramsCoreRendersAndSendsTheRawEditorsHistories) {
    auto& core = LibrarySyncManager::shared().core();
    std::shared_ptr<SyncRenderPipeline> pipeline;
    // The shared pointer is copied out on the core's queue; the copy keeps the pipeline alive for
    // the checks made after the block has returned.
    onCore([&] { pipeline = core.collaborators().pipeline; });
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->heldSlots(), 0);

    // A photo of the library gets a history version from another device: the
    // core reads it from the editor's history store and queues its record.
    const auto root = base / "Pictures";
    const auto row = libraryPhoto(root);
    cameraraw::DevelopPayload payload;
    payload.values[0] = 0.7;
    // A version carries its settings as canonical JSON text. The dereference relies on this
    // payload having such a text.
    const librarykit::BTHistoryVersion version{platform::Date::fromUnixTime(1'700'000'000),
                                               std::string("Laptop"),
                                               *cameraraw::DevelopPayload::canonicalJSON(payload)};
    ASSERT_TRUE(cameraraw::RawEditHistory::mergeReceived({version}, row.assetID));
    // The merge reaches the core through its queue. This empty block waits behind that work, so
    // the checks below do not run ahead of it.
    onCore([] {});
    std::vector<librarykit::BTHistoryVersion> versions;
    // The versions are fetched through the core's collaborator and then compared with the history
    // store's own answer, which shows that both read the same store.
    onCore([&] { versions = core.collaborators().historyVersions(row.assetID); });
    EXPECT_EQ(versions, cameraraw::RawEditHistory::versionsForSync(row.assetID));
    EXPECT_EQ(versions.size(), 1u);
    // The comparison is with a whole list, so the asset must be queued once and nothing else
    // beside it.
    onCore([&] { EXPECT_EQ(core.lanes().historyOutbox, std::vector<UUID>{row.assetID}); });
    cameraraw::RawEditHistory::resetForTesting();
}

// The RAW editor records a version of a photo by its file. The program
// knows a photo's asset by the sync store's row (never by its sidecar) and a
// mirrored photo's by the catalogue; the version goes up with its history record.
TEST_F(LibrarySyncWiringTest, AVersionRecordedForAPhotoOfTheLibraryGoesUpWithItsHistoryRecord) {
    auto& core = LibrarySyncManager::shared().core();
    const auto root = base / "Pictures";
    const auto row = libraryPhoto(root);
    // c.jpg lies in the library's folder but gets no row in the sync store; its sidecar names a
    // random asset ID. It is the counterexample to a.jpg, which has a row and no sidecar.
    std::ofstream(root / "c.jpg") << "jpeg";
    std::ofstream(root / "c.xmp")
        << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:bt=\""
        << librarykit::BTSchema::xmpNamespaceURI << "\"><bt:AssetID>" << UUID::random().string()
        << "</bt:AssetID></rdf:Description></rdf:RDF></x:xmpmeta>";
    SharedFolderCatalogFile file;
    auto trip = entry("c0000000-0000-4000-8000-000000000003", "Trip");
    const auto mirroredID = UUID::random();
    // The key in the assets map is the photo's asset ID, and the file itself goes into the folder
    // named "Trip" below the shared root. The lookup by file further down has to join these two.
    trip.assets[mirroredID.string()] = photo("b.jpg", "b.jpg", true);
    file.folders = {trip};
    writeCatalog(file);
    // The service has to read the catalogue before the lookups, as b.jpg is known from there and
    // not from the sync store.
    load(SharedFolderParticipantService::shared());
    fs::create_directories(shared / "Trip");
    std::ofstream(shared / "Trip" / "b.jpg") << "jpeg";

    const auto url = [](const fs::path& path) { return platform::URL::fileURL(path.string()); };
    EXPECT_EQ(cameraraw::RawEditHistory::assetID(url(root / "a.jpg")), row.assetID);
    EXPECT_EQ(cameraraw::RawEditHistory::assetID(url(shared / "Trip" / "b.jpg")), mirroredID);
    // Outside the library a sidecar's identifier does not count.
    EXPECT_EQ(cameraraw::RawEditHistory::assetID(url(root / "c.jpg")), std::nullopt);

    cameraraw::DevelopPayload payload;
    payload.values[0] = 0.7;
    // The version is recorded on the history queue, and the blocking call makes sure this is done
    // before the versions are counted.
    cameraraw::RawEditHistory::historyQueue().sync([&] {
        cameraraw::RawEditHistory::recordHistoryVersion(url(root / "a.jpg"),
                                                        platform::Date::fromUnixTime(1'700'000'000),
                                                        payload, std::nullopt, std::nullopt);
    });
    EXPECT_EQ(cameraraw::RawEditHistory::versionsForSync(row.assetID).size(), 1u);
    onCore([] {});  // the hook's hop onto the core's queue
    onCore([&] { EXPECT_EQ(core.lanes().historyOutbox, std::vector<UUID>{row.assetID}); });
    cameraraw::RawEditHistory::resetForTesting();
}

TEST_F(LibrarySyncWiringTest, TheProgramsScannerSeesThePreviewTiersTheImageCacheHolds) {
    // Symbolic links in the base path are resolved, so root and the listing's paths are spelled in
    // their real form. fs::canonical needs an existing path, hence it is applied to base and not
    // to the folder created on the next line.
    const auto root = fs::canonical(base) / "Pictures";
    fs::create_directories(root);
    const auto file = root / "c.jpg";
    std::ofstream(file) << "jpeg";
    std::vector<ImageFile> listing(1);
    listing[0].id = file.string();
    listing[0].url = platform::URL::fileURL(file.string());
    auto& scanner = LibraryScanner::shared();
    // The first scan supplies the folder and asset records that are edited and stored below, so
    // the test need not build them by hand.
    const auto first = scanner.scan(root, listing, false);
    ASSERT_TRUE(first && first->entries.size() == 1u);
    // Its 512-pixel thumbnail went up before; the cache now holds all four levels.
    auto row = first->entries[0].row;
    // The row is made to look sent: nothing is pending and its thumbnail was uploaded for the
    // file's present modification time.
    row.pendingMask = 0;
    row.thumbUploadedForMtime = row.fileModifiedAt;
    row.thumbTiersUploaded = 2;
    ASSERT_TRUE(SyncStore::shared().perform([&](librarykit::BTSyncStoreLite& lite) {
        return lite.upsertFolder(first->folder);
    }));
    ASSERT_TRUE(SyncStore::shared().upsertAsset(row));
    auto& cache = MultiResolutionCache::shared();
    const auto url = platform::URL::fileURL(file.string());
    // The buffer has four bytes per pixel: 2048 * 1536 * 4 = 12,582,912 bytes, each set to 90. The
    // size must follow the dimensions if these are changed.
    const BitmapImage picture{2048, 1536,
                              std::make_shared<const std::vector<std::uint8_t>>(2048 * 1536 * 4, 90)};
    using Level = MultiResolutionCache::Resolution;
    // The cache must accept all four levels here; if it took fewer, the second scan would not be
    // looking at the state this test is about.
    ASSERT_EQ(cache.adoptRenderedImage(picture, url, {Level::tiny, Level::small, Level::medium,
                                                      Level::large},
                                       cache.xmpTransform(url), false)
                  .size(),
              4u);

    // The file and the listing are the same as in the first scan. Only the stored row and the
    // cache have changed in between.
    const auto again = scanner.scan(root, listing, false);
    ASSERT_TRUE(again && again->entries.size() == 1u);
    EXPECT_TRUE(again->entries[0].changes.contains(ScanChange::thumbTiers));
}

TEST_F(LibrarySyncWiringTest, TheCoreKnowsWhichMirroredFilesAreReadOnly) {
    SharedFolderCatalogFile file;
    // The first folder keeps the permissions the fixture's entry gives it; the second is marked as
    // editable and its permission as known.
    auto readOnly = entry("c0000000-0000-4000-8000-000000000001", "Trip");
    auto editable = entry("c0000000-0000-4000-8000-000000000002", "Party");
    editable.canEdit = true;
    editable.permissionKnown = true;
    file.folders = {readOnly, editable};
    writeCatalog(file);
    load(SharedFolderParticipantService::shared());
    auto& core = LibrarySyncManager::shared().core();
    onCore([&] {
        // The predicate is bound by reference to the core's own collaborator, so it is used inside
        // this block only. The test creates none of the three files: the answers come from their
        // paths and the catalogue.
        const auto& isReadOnly = core.collaborators().isReadOnlySharedFile;
        EXPECT_TRUE(isReadOnly((shared / "Trip" / "a.jpg").string()));
        EXPECT_FALSE(isReadOnly((shared / "Party" / "a.jpg").string()));
        EXPECT_FALSE(isReadOnly((base / "Pictures" / "a.jpg").string()));
    });
}

TEST_F(LibrarySyncWiringTest, AResetLeavesATombstoneThatAnUndoWithASidecarTakesAway) {
    const auto root = base / "Pictures";
    fs::create_directories(root);
    const auto image = platform::URL::fileURL((root / "b.jpg").string());
    std::ofstream(image.path()) << "jpeg";
    auto& center = platform::NotificationCenter::defaultCenter();

    // A reset and its undo post the same notification. What tells them apart is whether a sidecar
    // lies beside the image at that moment: without one the tombstone is set, with one it is
    // removed.
    center.post(XMPMetadataReset{image});
    EXPECT_TRUE(XMPSyncApplier::resetTombstone(image));
    std::ofstream(XMPWriter::sidecarURL(image).path()) << "<x:xmpmeta/>";
    center.post(XMPMetadataReset{image});
    EXPECT_FALSE(XMPSyncApplier::resetTombstone(image));
    // Work still waiting on the test's main loop is run off before the fixture goes away.
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
