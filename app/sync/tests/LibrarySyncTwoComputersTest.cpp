// Two computers of one account, each with the program's own scanner, sync
// core and engine controller over its own sync store, on one cloud container
// behind a transport that fails and loses calls: each uploads its library of
// generated photos and fetches the other's, and both end with the same records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "app/sync/tests/SyncCoreWorld.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
namespace cloudtesting = platform::cloud::testing;
using librarykit::BTAssetID;
using librarykit::BTSyncStoreLite;
using platform::UUID;

// The record names a computer's engines fetched.
class TwoComputersFetches : public SyncDownstreamApplying {
public:
    void applyModifications(const std::vector<cloud::Record>& records,
                            cloud::DatabaseScope) override {
        std::lock_guard guard(lock);
        for (const auto& r : records) {
            names.insert(r.recordID().recordName);
            if (auto asset = librarykit::BTAssetRecord::read(r)) assets.insert_or_assign(asset->id, *asset);
        }
    }
    void applyDeletions(const std::vector<cloud::RecordID>& ids, cloud::DatabaseScope) override {
        std::lock_guard guard(lock);
        for (const auto& id : ids) deleted.insert(id.recordName);
    }
    std::set<std::string> assetNames() {
        std::lock_guard guard(lock);
        std::set<std::string> assets;
        for (const auto& n : names)
            if (BTAssetID::assetUUID(n)) assets.insert(n);
        return assets;
    }
    std::mutex lock;
    std::set<std::string> names, deleted;
    std::map<UUID, librarykit::BTAssetRecord> assets;
};

// One computer wired as the program wires it, with its photos in `photos`.
struct SyncedComputer {
    fs::path folder;
    fs::path photos = folder / "Pictures";
    SyncStore store{folder / "sync", BTSyncStoreLite::Environment::production};
    std::shared_ptr<SyncStagingTable> staging = std::make_shared<SyncStagingTable>();
    std::shared_ptr<cloudtesting::FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<SyncEngineController> controller;
    std::shared_ptr<LibraryScanner> scanner;
    std::shared_ptr<synccoretest::CoreFakeRenderPipeline> pipeline =
        std::make_shared<synccoretest::CoreFakeRenderPipeline>();
    std::shared_ptr<LibrarySyncCore> core;
    std::shared_ptr<TwoComputersFetches> fetched = std::make_shared<TwoComputersFetches>();

    SyncedComputer(cloudtesting::BackendFixture& fixture, const fs::path& scratch, const std::string& name)
        : folder(scratch / name) {
        fs::create_directories(photos);
        container = fixture.container("alice", cloud::Environment::development, [this](auto inner) {
            injector = std::make_shared<cloudtesting::FaultInjectingTransport>(inner);
            return injector;
        });
        SyncEngineController::Options options;
        options.container = [c = container] {
            return cloud::Result<std::shared_ptr<cloud::Container>>(c);
        };
        options.entitled = true;
        options.uploadsProxies = [] { return false; };
        controller = SyncEngineController::make(store, staging, options);
        controller->setDownstream(fetched);
        LibraryScanner::Ports ports;
        ports.deviceUUID = [this] { return store.deviceUUID(); };
        ports.uploadsProxies = [] { return false; };
        scanner = LibraryScanner::make(store, std::move(ports));
        // Each preparation stages a 512-pixel preview at once.
        pipeline->answer = [this](const UUID& id, bool wantThumb, bool) {
            SyncRenderPipeline::Staged staged;
            staged.assetID = id;
            if (wantThumb) {
                const auto thumb = folder / "previews" / (id.string() + ".heic");
                fs::create_directories(thumb.parent_path());
                std::ofstream(thumb, std::ios::binary) << "preview of " << id.string();
                staged.thumb = thumb;
                staged.thumbTiers[512] = thumb;
            }
            return staged;
        };
        LibrarySyncCore::Collaborators c;
        c.store = &store;
        c.scanner = scanner.get();
        c.engine = controller;
        c.pipeline = pipeline;
        c.staging = staging;
        c.uploadsProxies = [] { return false; };
        c.dormantSnapshot = [] { return LibrarySyncCore::DormantSnapshot{}; };
        c.searchFields = [](const std::string&, const std::string&) {
            return std::optional<librarykit::BTAssetSearchFields>{};
        };
        c.mosaicFolder = folder / "folder-thumbs";
        core = std::make_shared<LibrarySyncCore>(std::move(c));
        core->installEngineCallbacks();
    }

    // `count` photos with distinct bytes, every other one with a rated sidecar.
    std::vector<ImageFile> makeLibrary(int count, const std::string& seed) {
        std::vector<ImageFile> files;
        for (int n = 0; n < count; ++n) {
            const auto name = "IMG_" + std::to_string(1000 + n) + ".jpg";
            std::ofstream(photos / name, std::ios::binary)
                << seed << ' ' << n << std::string(2048 + n, char('a' + n % 26));
            if (n % 2 == 0) std::ofstream(photos / (name + ".xmp")) << sidecar(n % 6);
            ImageFile file;
            file.id = (photos / name).string();
            file.url = platform::URL::fileURL((photos / name).string());
            files.push_back(std::move(file));
        }
        return files;
    }

    static std::string sidecar(int rating) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
               "1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
               std::to_string(rating) + "\"/></rdf:RDF></x:xmpmeta>";
    }
    std::optional<BTSyncStoreLite::AssetRow> row(const std::string& name) {
        for (auto& r : rows())
            if (r.relativePath == name) return r;
        return std::nullopt;
    }

    std::vector<BTSyncStoreLite::AssetRow> rows() {
        std::vector<BTSyncStoreLite::AssetRow> out;
        auto folders = store.perform([](BTSyncStoreLite& lite) { return lite.allFolders(); });
        if (!folders) return out;
        for (const auto& f : *folders) {
            auto rows = store.perform([&](BTSyncStoreLite& lite) { return lite.assets(f.folderID); });
            if (rows) out.insert(out.end(), rows->begin(), rows->end());
        }
        return out;
    }
    std::set<std::string> assetNames() {
        std::set<std::string> names;
        for (const auto& row : rows()) names.insert(BTAssetID::assetRecordName(row.assetID));
        return names;
    }
    // Photos whose record or previews the server has not confirmed.
    int unconfirmed() {
        constexpr int owed = BTSyncStoreLite::Pending::record | BTSyncStoreLite::Pending::thumbnails |
                             BTSyncStoreLite::Pending::sidecar;
        int count = 0;
        for (const auto& row : rows())
            if ((row.pendingMask & owed) || !row.recordChangeTag) ++count;
        return count;
    }
    void stop() {
        controller->stop();
        pipeline->release.set_value();
    }
};

class LibrarySyncTwoComputers : public ::testing::TestWithParam<cloudtesting::Backend> {
protected:
    void SetUp() override {
        auto made = cloudtesting::BackendFixture::make(
            GetParam(), std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
        if (!made) {
            const char* ci = std::getenv("CI");
            if (cloudtesting::BackendFixture::maySkipUnreachable(GetParam()) &&
                !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        auto& defaults = platform::UserDefaults::standard();
        defaults.set(SyncDefaults::enabled.key(), true);
        defaults.set(SyncDefaults::paused.key(), false);
    }
    void TearDown() override {
        for (auto* computer : {a.get(), b.get()})
            if (computer) computer->stop();
        time.runUntilIdle();
        a.reset();
        b.reset();
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::enabled.key());
        defaults.removeObject(SyncDefaults::paused.key());
    }
    void offMain(std::function<void()> body) {
        platform::DispatchQueue::global().async(std::move(body));
        time.runUntilIdle();
    }
    // Steps the clock a second at a time until the computer's photos are all
    // confirmed, for at most `seconds`.
    void uploadAll(SyncedComputer& computer, int seconds) {
        for (int s = 0; s < seconds && computer.unconfirmed() > 0; ++s) time.advanceAndRun(1.0);
    }

    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("twocomputers");
    std::unique_ptr<cloudtesting::BackendFixture> fixture;
    std::unique_ptr<SyncedComputer> a, b;
};

TEST_P(LibrarySyncTwoComputers, EachUploadsItsLibraryThroughFaultsAndBothSeeTheSameRecords) {
    constexpr int photos = 60;  // more than one staging window
    a = std::make_unique<SyncedComputer>(*fixture, scratch, "a");
    b = std::make_unique<SyncedComputer>(*fixture, scratch, "b");
    // A's first send fails outright, and the answer of its second is lost
    // after the server kept it.
    a->injector->add({cloudtesting::CallKind::modifyRecords, std::nullopt, std::nullopt, "BTAsset",
                      1, 1, cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::failCall)});
    a->injector->add({cloudtesting::CallKind::modifyRecords, std::nullopt, std::nullopt, "BTAsset",
                      2, 1, cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::lostAfterCommit)});
    offMain([&] { a->controller->startEngines(); });
    offMain([&] { b->controller->startEngines(); });

    auto aFiles = a->makeLibrary(photos, "a");
    a->core->scanFolder(a->photos, aFiles);
    time.runUntilIdle();
    uploadAll(*a, 300);
    EXPECT_EQ(a->unconfirmed(), 0);
    const auto aNames = a->assetNames();
    ASSERT_EQ(aNames.size(), std::size_t(photos));
    EXPECT_GE(a->injector->callCount(cloudtesting::CallKind::modifyRecords), 3u);

    offMain([&] { b->controller->fetchNow(); });
    EXPECT_EQ(b->fetched->assetNames(), aNames);
    // What B received is what A's rows and files say.
    for (const auto& row : a->rows()) {
        SCOPED_TRACE(row.relativePath);
        std::lock_guard guard(b->fetched->lock);
        const auto found = b->fetched->assets.find(row.assetID);
        ASSERT_NE(found, b->fetched->assets.end());
        const auto& record = found->second;
        EXPECT_EQ(record.folderID, row.folderID);
        EXPECT_EQ(record.relativePath, row.relativePath);
        EXPECT_EQ(record.contentFingerprint, row.fingerprint);
        EXPECT_EQ(record.byteSize, row.byteSize);
        EXPECT_TRUE(record.thumb.has_value());
        const auto sidecar = a->photos / (row.relativePath + ".xmp");
        if (fs::exists(sidecar)) {
            std::ifstream in(sidecar);
            EXPECT_EQ(record.xmpContent, std::string(std::istreambuf_iterator<char>(in), {}));
            EXPECT_EQ(record.rating, (std::stoi(row.relativePath.substr(4, 4)) - 1000) % 6);
        } else {
            EXPECT_EQ(record.xmpContent, "");
        }
    }

    // B's own photos (other bytes, its own folder) go up and reach A.
    b->core->scanFolder(b->photos, b->makeLibrary(photos / 2, "b"));
    time.runUntilIdle();
    uploadAll(*b, 300);
    EXPECT_EQ(b->unconfirmed(), 0);
    const auto bNames = b->assetNames();
    ASSERT_EQ(bNames.size(), std::size_t(photos / 2));
    offMain([&] { a->controller->fetchNow(); });
    offMain([&] { b->controller->fetchNow(); });

    std::set<std::string> both = aNames;
    both.insert(bNames.begin(), bNames.end());
    auto seenByA = a->fetched->assetNames();
    seenByA.insert(aNames.begin(), aNames.end());
    auto seenByB = b->fetched->assetNames();
    seenByB.insert(bNames.begin(), bNames.end());
    EXPECT_EQ(seenByA, both);
    EXPECT_EQ(seenByB, both);
    EXPECT_TRUE(a->fetched->deleted.empty());
    EXPECT_TRUE(b->fetched->deleted.empty());

    // A rates a photo anew (the disk tells the core) and removes another
    // (found by the next scan); B sees both.
    const auto rated = a->row("IMG_1000.jpg"), removed = a->row("IMG_1001.jpg");
    ASSERT_TRUE(rated && removed);
    std::ofstream(a->photos / "IMG_1000.jpg.xmp") << SyncedComputer::sidecar(5) << "\n";
    a->core->noteDiskChange(a->photos / "IMG_1000.jpg.xmp");
    for (int s = 0; s < 5; ++s) time.advanceAndRun(1.0);  // the notes' window and the settle
    uploadAll(*a, 60);
    EXPECT_EQ(a->row("IMG_1000.jpg")->xmpDigest,
              librarykit::BTXMPDocument::digest(SyncedComputer::sidecar(5) + "\n"));
    fs::remove(a->photos / "IMG_1001.jpg");
    aFiles.erase(aFiles.begin() + 1);
    a->core->scanFolder(a->photos, aFiles);
    time.runUntilIdle();
    for (int s = 0; s < 10; ++s) time.advanceAndRun(1.0);
    EXPECT_EQ(a->unconfirmed(), 0);
    offMain([&] { b->controller->fetchNow(); });
    {
        std::lock_guard guard(b->fetched->lock);
        EXPECT_EQ(b->fetched->assets.at(rated->assetID).rating, 5);
        EXPECT_EQ(b->fetched->deleted,
                  std::set<std::string>{BTAssetID::assetRecordName(removed->assetID)});
    }

    // Each computer's folder is its own record.
    const auto aFolders = a->store.perform([](BTSyncStoreLite& lite) { return lite.allFolders(); });
    const auto bFolders = b->store.perform([](BTSyncStoreLite& lite) { return lite.allFolders(); });
    ASSERT_TRUE(aFolders && bFolders);
    ASSERT_EQ(aFolders->size(), 1u);
    ASSERT_EQ(bFolders->size(), 1u);
    EXPECT_NE(aFolders->front().folderID, bFolders->front().folderID);
}

INSTANTIATE_TEST_SUITE_P(Stores, LibrarySyncTwoComputers,
                         ::testing::Values(cloudtesting::Backend::sqlite,
                                           cloudtesting::Backend::postgresql),
                         [](const auto& info) { return cloudtesting::backendName(info.param); });

}  // namespace
}  // namespace quillmarsh
