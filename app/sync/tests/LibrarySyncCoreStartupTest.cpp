/*
 * Drives the start-up run of LibrarySyncCore against a real store in a scratch folder, with a
 * recording engine in place of the real one. A test writes folders and photo rows with chosen
 * pending bits, runs the start-up on the core's queue, then checks three things: the lanes, the
 * masks left in the store and the captured log. Work crosses two serial stages, the core's queue
 * and the store's, so the helpers drain them before anything is read. Switches that decide whether
 * a one-time backfill runs live in process-wide defaults, which the fixture sets on construction
 * and removes at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using librarykit::BTSyncStoreLite;
using platform::UUID;
using StartupPending = BTSyncStoreLite::Pending;

// Remembers the engine stop and the zone of each folder save, and answers
// the zone table it was handed.
class StartupFakeEngine : public SyncEngineControlling {
public:
    // A folder without an entry counts as living in the library zone, so an empty table is a valid
    // answer and not a missing one.
    std::map<UUID, std::string> zones;
    std::vector<std::pair<UUID, std::string>> folderSaves;
    // Starts true so that tests with no interest in zones need not load a table first; a test sets
    // it to false to play an engine that has not been handed one.
    bool knowsZones = true;
    int stops = 0;
    bool hasPrivateEngine() const override { return true; }
    // Reports completion before returning, so a caller runs its continuation inside its own call
    // to start.
    void start(std::function<void()> finished) override { finished(); }
    std::string zoneName(const UUID& folderID) const override {
        const auto found = zones.find(folderID);
        return found == zones.end() ? std::string(librarykit::BTSchema::libraryZoneName)
                                    : found->second;
    }
    void noteFolderZone(std::string_view, const UUID&) override {}
    // The zone is resolved at the moment of the call and stored with the folder. A later change of
    // the table leaves the recorded pair alone, which lets a test tell which table was in force
    // when the save was queued.
    void queueFolderSave(const UUID& folderID) override {
        folderSaves.emplace_back(folderID, zoneName(folderID));
    }
    void queueAssetSave(const UUID&, const UUID&) override {}
    void queueHistorySave(const UUID&, const UUID&) override {}
    void queueDelete(const UUID&, const UUID&) override {}
    void stop() override { ++stops; }
    void setFolderZoneNames(std::map<UUID, std::string> table) override {
        zones = std::move(table);
        knowsZones = true;
    }
    bool knowsFolderZones() const override { return knowsZones; }
};

// One isolated library per test. The core's callbacks capture this object and read its fields at
// call time, so a test can change proxies, offline, dormant or previews after construction and the
// next start sees it. For the same reason the object must stay where it was built.
struct StartupWorld {
    platform::testing::TestTimeScope time;
    // Declaration order matters here: photos and store are initialised from scratch, so it has to
    // come before them. The core comes after the state its callbacks read, so this reference to it
    // is released first.
    fs::path scratch = platform::testing::makeScratchFolder("syncstartup");
    fs::path photos = scratch / "photos";
    SyncStore store{scratch / "sync", BTSyncStoreLite::Environment::production};
    std::shared_ptr<StartupFakeEngine> engine = std::make_shared<StartupFakeEngine>();
    bool proxies = true;
    std::set<std::string> offline;
    LibrarySyncCore::DormantSnapshot dormant;
    std::vector<std::string> quarantined;
    std::map<std::string, fs::path> previews;  // folder path -> composed preview
    std::vector<std::string> previewRequests;
    std::shared_ptr<LibrarySyncCore> core;
    double nextDate = 0;

    // withEngine false: the dispatch stops before its engine step, so the
    // lanes keep what the start-up queued.
    explicit StartupWorld(bool withEngine = false) {
        fs::create_directories(photos);
        auto& defaults = platform::UserDefaults::standard();
        defaults.set(SyncDefaults::enabled.key(), true);
        defaults.set(SyncDefaults::paused.key(), false);
        // Marks the one-time backfills as already done: the build key gets "9", the same build the
        // ports report below, and the other two get true. A test that wants a backfill to run
        // resets its key after constructing the world.
        for (auto key :
             {SyncStartupRun::proxyBackfilledBuildKey, SyncStartupRun::folderPreviewBackfilledKey,
              SyncStartupRun::deviceIdentityBackfilledKey})
            defaults.set(std::string(key), key == SyncStartupRun::proxyBackfilledBuildKey
                                               ? platform::Value(std::string("9"))
                                               : platform::Value(true));
        defaults.set(std::string(DormantRoots::seededKey), true);
        LibrarySyncCore::Collaborators c;
        c.store = &store;
        if (withEngine) c.engine = engine;
        c.uploadsProxies = [this] { return proxies; };
        c.isOnUnpluggedVolume = [this](const std::string& p) { return offline.contains(p); };
        c.dormantSnapshot = [this] { return dormant; };
        c.folderPreview = [this](const std::string& path) {
            const auto found = previews.find(path);
            // An unlisted path answers with an empty optional, meaning the folder has no composed
            // preview; a listed one hands over the file path without checking that the file
            // exists.
            return found == previews.end()
                       ? std::optional<LibrarySyncCore::FolderPreview>{}
                       : std::optional(LibrarySyncCore::FolderPreview{.file = found->second});
        };
        c.mosaicFolder = scratch / "folder-thumbs";
        core = std::make_shared<LibrarySyncCore>(std::move(c));
        LibrarySyncCore::StartupPorts ports;
        ports.requestFolderPreview = [this](const std::string& path) {
            previewRequests.push_back(path);
        };
        ports.build = "9";
        // The crash fence test writes to this same path, so the two must be changed together.
        ports.crashFence = scratch / "proxy-crash-fence.txt";
        ports.quarantineProxy = [this](const std::string& path) { quarantined.push_back(path); };
        core->setStartupPorts(std::move(ports));
    }
    ~StartupWorld() {
        // Lets blocks already queued finish while the fields they may touch are still alive. The
        // core's queue is drained first because its work can queue more on the store's.
        core->queue().sync([] {});
        store.queue().sync([] {});
        auto& defaults = platform::UserDefaults::standard();
        // The defaults outlive the test, so a key left behind would change which backfills run in
        // the next one.
        for (auto key : {SyncDefaults::enabled.key(), SyncDefaults::paused.key(),
                         std::string(SyncStartupRun::proxyBackfilledBuildKey),
                         std::string(SyncStartupRun::folderPreviewBackfilledKey),
                         std::string(SyncStartupRun::deviceIdentityBackfilledKey),
                         std::string(DormantRoots::seededKey)})
            defaults.removeObject(key);
    }

    BTSyncStoreLite::FolderRow addFolder(const fs::path& path) {
        BTSyncStoreLite::FolderRow folder;
        folder.folderID = UUID::random();
        folder.macPath = path.string();
        folder.displayPath = path.string();
        folder.rootName = "photos";
        EXPECT_TRUE(store.perform([&](BTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
        return folder;
    }
    // Writes a photo row straight to the store, without telling the core, so the start-up has to
    // find it there. With saved true the row carries a change tag and counts as already on the
    // server; without it the photo is new and its structure must be announced.
    BTSyncStoreLite::AssetRow addRow(const BTSyncStoreLite::FolderRow& folder, const std::string& name,
                                     int mask, bool saved = true) {
        BTSyncStoreLite::AssetRow row;
        row.assetID = UUID::random();
        row.folderID = folder.folderID;
        row.rootPath = folder.macPath;
        row.relativePath = name;
        // Gives successive rows distinct dates one second apart: the first gets 1,700,000,000, the
        // second 1,700,000,001. No two rows of a world tie on date.
        row.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.0 + nextDate++);
        row.pendingMask = mask;
        if (saved) row.recordChangeTag = "tag";
        EXPECT_TRUE(store.upsertAsset(row));
        return row;
    }
    // Drains the store's queue first so that a mask write still waiting there is seen. The row
    // must exist, since the lookup is dereferenced unchecked.
    int storedMask(const UUID& id) {
        store.queue().sync([] {});
        return (*store.asset(id))->pendingMask;
    }
    // Copies the lanes on the core's queue, after the blocks queued before it, so a test compares
    // a settled snapshot and not state that is still changing.
    LibrarySyncCore::Lanes lanes() {
        LibrarySyncCore::Lanes l;
        core->queue().sync([&] { l = core->lanes(); });
        return l;
    }
    // Runs one whole start-up and returns its log. The store is drained inside the capture, so
    // lines and writes that the run leaves to the store's queue are included too.
    std::string startUp() {
        return testing::capturedLog([this] {
            core->queue().sync([this] { core->runStartup(); });
            store.queue().sync([] {});
        });
    }
};

// Plain substring match: several expectations give just the beginning of a line and leave its end
// unchecked.
bool startupHas(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

TEST(LibrarySyncCoreStartup, EachPendingRowIsRequeuedSearchedOrSettled) {
    StartupWorld w;
    const auto folder = w.addFolder(w.photos);
    const auto thumbs = w.addRow(folder, "a.jpg", StartupPending::thumbnails);
    const auto words = w.addRow(folder, "b.jpg", StartupPending::searchFields);
    const auto sidecarOnly = w.addRow(folder, "c.jpg", StartupPending::sidecar | StartupPending::mask);
    // Turned off before the run so that the proxy bit of d.jpg is a debt nobody will pay. With
    // proxies on, that bit would not be an orphan.
    w.proxies = false;
    const auto proxyOnly = w.addRow(folder, "d.jpg", StartupPending::proxy);

    const auto log = w.startUp();
    const auto lanes = w.lanes();
    EXPECT_EQ(lanes.outbox, std::vector<UUID>{thumbs.assetID});
    EXPECT_EQ(lanes.searchOutbox, std::vector<UUID>{words.assetID});
    // Bits no lane clears any more: the sidecar and proxy bits are settled.
    EXPECT_EQ(w.storedMask(sidecarOnly.assetID), StartupPending::mask);
    EXPECT_EQ(w.storedMask(proxyOnly.assetID), 0);
    EXPECT_TRUE(startupHas(log, "☁️ Sync: 2 debiti orfani (xmp/proxy) saldati dal recupero"));
    EXPECT_TRUE(startupHas(log, "☁️ Sync ⇧ parole di ricerca: 1 asset ripresi dal recupero"));
    EXPECT_TRUE(startupHas(log, "☁️ Sync: 1 foto e 1 cartelle ancora da mandare, riprese dal database locale"));
    EXPECT_EQ(lanes.folderOutbox, std::vector<UUID>{folder.folderID});
}

TEST(LibrarySyncCoreStartup, AtMostFiveHundredAreRequeuedAndOfflineRowsTakeNoPlace) {
    StartupWorld w;
    const auto offlineFolder = w.addFolder("/media/u/Disk/Foto");
    // The offline check is an exact match on the path, so the folder's root is inserted in the
    // same form in which its rows store it.
    w.offline.insert(offlineFolder.macPath);
    std::vector<UUID> offlineNew;
    for (int i = 0; i < 3; ++i) w.addRow(offlineFolder, "t" + std::to_string(i) + ".jpg", StartupPending::thumbnails);
    offlineNew.push_back(w.addRow(offlineFolder, "n.jpg", StartupPending::record, false).assetID);
    const auto folder = w.addFolder(w.photos);
    for (int i = 0; i < 600; ++i) w.addRow(folder, "p" + std::to_string(i) + ".jpg", StartupPending::thumbnails);

    const auto log = w.startUp();
    const auto lanes = w.lanes();
    // The unsaved offline photo is announced and re-queued; thumbnails on an
    // unplugged disk wait.
    EXPECT_EQ(lanes.structureOutbox, offlineNew);
    // 601 rows qualify, the unsaved offline one and the 600 thumbnails, and the cap leaves 101 in
    // the store. The three offline thumbnails do not use up places.
    EXPECT_EQ(lanes.outbox.size(), 500u);
    EXPECT_EQ(lanes.outbox.front(), offlineNew.front());
    EXPECT_TRUE(startupHas(log, "☁️ Sync: 500 foto e 2 cartelle ancora da mandare"));
    EXPECT_TRUE(startupHas(log, "☁️ Sync: struttura — avvio: 1 cartelle, 1 foto annunciate (anteprime dopo)"));

    // A second start announces and queues nothing twice, but declares the folders again.
    w.startUp();
    const auto again = w.lanes();
    EXPECT_EQ(again.structureOutbox.size(), 1u);
    EXPECT_EQ(again.outbox.size(), 500u);
    // Two folders declared by two starts give four entries: unlike the photo lanes, this lane
    // takes the same folder again.
    EXPECT_EQ(again.folderOutbox.size(), 4u);
}

TEST(LibrarySyncCoreStartup, OnlySearchWordsOweNoDispatch) {
    StartupWorld w(true);
    const auto folder = w.addFolder(w.photos);
    const auto words = w.addRow(folder, "a.jpg", StartupPending::searchFields);
    const auto log = w.startUp();
    // Words alone are not counted as photos or folders to send, so the summary line is absent even
    // though an engine is present.
    EXPECT_FALSE(startupHas(log, "ancora da mandare"));
    // Without a dispatch the search lane still holds the photo.
    EXPECT_EQ(w.lanes().searchOutbox, std::vector<UUID>{words.assetID});
}

// A folder moved to a shared zone while its save waited in the store: the
// save goes to the zone of the table the manager's start handed the engine;
// a save dispatched before the engine held any waits for the store's.
TEST(LibrarySyncCoreStartup, FolderSavesGoToTheZoneTheStoreGivesTheirFolder) {
    StartupWorld w(true);
    const auto folder = w.addFolder(w.photos);
    w.addRow(folder, "a.jpg", StartupPending::thumbnails);
    const auto zone = librarykit::BTSchema::sharedFolderZoneName(folder.folderID);
    ASSERT_TRUE(w.store.setZoneName(zone, folder.folderID));
    // The start-up run reads no table: the manager's start hands it first.
    w.engine->zones = {{folder.folderID, "stale"}};
    w.startUp();
    // Drains once more, so that blocks the start-up itself put on the core's queue have run before
    // the recorded saves are cleared.
    w.core->queue().sync([] {});
    EXPECT_EQ(w.engine->zones.at(folder.folderID), "stale");
    w.engine->folderSaves.clear();
    w.core->loadFolderZones();
    w.core->queue().sync([&] { w.core->uploadVerificationFinished({folder.folderID}, 0); });
    w.core->queue().sync([] {});
    EXPECT_EQ(w.engine->folderSaves,
              (std::vector<std::pair<UUID, std::string>>{{folder.folderID, zone}}));

    // A save dispatched before any table reached the engine waits for the store's.
    w.engine->zones.clear();
    w.engine->knowsZones = false;
    w.engine->folderSaves.clear();
    w.core->queue().sync([&] { w.core->uploadVerificationFinished({folder.folderID}, 0); });
    EXPECT_EQ(w.engine->folderSaves,
              (std::vector<std::pair<UUID, std::string>>{{folder.folderID, zone}}));

    // Moved back: a refresh hands the engine the store's table on the core's queue.
    ASSERT_TRUE(w.store.setZoneName(librarykit::BTSchema::libraryZoneName, folder.folderID));
    w.core->refreshFolderZones();
    w.core->queue().sync([] {});
    // The store's table leaves out a folder that is back in the library zone, and the engine's
    // fallback then answers with that zone.
    EXPECT_TRUE(w.engine->zones.empty());

    // A store that cannot be read hands an empty table, and says nothing.
    std::ofstream(w.scratch / "plain-file") << "x";
    // The store's path runs through a regular file, so its folder cannot be created and reads
    // fail.
    SyncStore unreadable{w.scratch / "plain-file" / "sync",
                         BTSyncStoreLite::Environment::production};
    LibrarySyncCore::Collaborators c;
    c.store = &unreadable;
    c.engine = w.engine;
    const auto core = std::make_shared<LibrarySyncCore>(std::move(c));
    // Filled beforehand so that the empty table below proves a hand-over took place; starting from
    // empty, the check would pass even if nothing had been handed.
    w.engine->zones = {{folder.folderID, zone}};
    const auto log = testing::capturedLog([&] { core->loadFolderZones(); });
    EXPECT_TRUE(w.engine->zones.empty());
    EXPECT_EQ(log.find("zone delle cartelle"), std::string::npos) << log;
}

TEST(LibrarySyncCoreStartup, TheCrashFenceIsConsumedOnceAndAnEmptyOneStays) {
    StartupWorld w;
    const auto folder = w.addFolder(w.photos);
    const auto raw = w.addRow(folder, "IMG_1.CR2", StartupPending::proxy | StartupPending::thumbnails);
    const auto latin1 = w.addFolder(w.photos / "caf\xE9");
    const auto other =
        w.addRow(latin1, "IMG_2.CR3", StartupPending::proxy | StartupPending::thumbnails);
    const auto fence = w.scratch / "proxy-crash-fence.txt";
    // Pairs the bytes left in the fence with whether the start-up removes it. A consumed fence
    // goes with exactly one quarantined path, even where no row matches, as for gone.CR2; an empty
    // fence stays on disk and quarantines nothing.
    struct Case {
        std::string content;
        bool consumed;
    };
    const Case cases[] = {
        {(w.photos / "IMG_1.CR2").string(), true},
        {(w.photos / "gone.CR2").string(), true},
        {"", false},
        // A path is bytes: one that is not UTF-8 is fenced all the same.
        {(w.photos / "caf\xE9" / "IMG_2.CR3").string(), true},
        {std::string("\xff\xfe", 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the start-up reads it. It also truncates, so the empty file left by the third
        // case is simply overwritten.
        std::ofstream(fence) << c.content;
        w.quarantined.clear();
        const auto log = w.startUp();
        EXPECT_EQ(fs::exists(fence), !c.consumed);
        EXPECT_EQ(w.quarantined.size(), c.consumed ? 1u : 0u);
        EXPECT_EQ(startupHas(log, "ha ucciso la sessione precedente — in QUARANTENA, bit proxy saldato"),
                  c.consumed);
    }
    // The proxy bit is gone while the thumbnails bit stays: a fenced photo still owes its
    // thumbnails.
    EXPECT_EQ(w.storedMask(raw.assetID), StartupPending::thumbnails);
    EXPECT_EQ(w.storedMask(other.assetID), StartupPending::thumbnails);
    fs::remove(fence);
    EXPECT_FALSE(startupHas(w.startUp(), "RAW PROXY"));
}

TEST(LibrarySyncCoreStartup, TheBackfillsRunOnceAndSkipSharedZones) {
    StartupWorld w(true);
    auto& defaults = platform::UserDefaults::standard();
    const auto own = w.addFolder(w.photos);
    const auto shared = w.addFolder(w.scratch / "shared");
    ASSERT_TRUE(w.store.setZoneName(librarykit::BTSchema::sharedFolderZoneName(shared.folderID),
                                    shared.folderID));
    w.core->loadFolderZones();  // as the manager's start does
    const auto mine = w.addRow(own, "a.jpg", 0);
    const auto theirs = w.addRow(shared, "b.jpg", 0);

    // Proxies off: the proxy backfill neither runs nor records the build.
    w.proxies = false;
    // Any value other than the reported build "9" makes the proxy backfill due. It stays "8" while
    // proxies are off, so the work is postponed and not lost.
    defaults.set(std::string(SyncStartupRun::proxyBackfilledBuildKey), std::string("8"));
    w.startUp();
    EXPECT_EQ(defaults.stringForKey(std::string(SyncStartupRun::proxyBackfilledBuildKey)), "8");
    EXPECT_EQ(w.storedMask(mine.assetID), 0);

    w.proxies = true;
    auto log = w.startUp();
    EXPECT_TRUE(startupHas(log, "☁️ Sync: anteprime neutre riaccese per 1 foto gia' in libreria"));
    // Goes from 0 to the proxy bit, while the photo in the shared zone stays at 0; that is why the
    // log counts one photo out of two.
    EXPECT_EQ(w.storedMask(mine.assetID), StartupPending::proxy);
    EXPECT_EQ(w.storedMask(theirs.assetID), 0);
    EXPECT_EQ(defaults.stringForKey(std::string(SyncStartupRun::proxyBackfilledBuildKey)), "9");
    EXPECT_FALSE(startupHas(w.startUp(), "anteprime neutre"));

    // The device identity: every folder declared once.
    defaults.set(std::string(SyncStartupRun::deviceIdentityBackfilledKey), false);
    log = w.startUp();
    // Counts both folders: being in a shared zone excludes a folder from the proxy backfill but
    // not from this declaration.
    EXPECT_TRUE(startupHas(log, "☁️ Sync: 2 cartelle ridichiarate come «"));
    EXPECT_FALSE(startupHas(w.startUp(), "ridichiarate"));
}

TEST(LibrarySyncCoreStartup, ComposedPreviewsBecomeMosaicsOnceAndEveryFolderAsksAgain) {
    StartupWorld w;
    platform::UserDefaults::standard().set(std::string(SyncStartupRun::folderPreviewBackfilledKey),
                                           false);
    const auto composed = w.addFolder(w.photos);
    const auto bare = w.addFolder(w.scratch / "bare");
    w.previews[w.photos.string()] = w.scratch / "composed.png";
    std::ofstream(w.scratch / "composed.png") << "png";

    auto log = w.startUp();
    EXPECT_TRUE(startupHas(log, "☁️ Sync: cache totale dei mosaici — 1 gia' pronti ristagiati"))
        << log;
    // The bare folder has no composed preview, so nothing is staged or queued for it; it still
    // appears among the preview requests below.
    EXPECT_EQ(w.lanes().folderOutbox, std::vector<UUID>{composed.folderID});
    const auto staged = w.core->staging().folder(composed.folderID);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->thumbnail);
    EXPECT_TRUE(fs::exists(staged->thumbnail->fileURL()->path()));
    // Compared as sets because the order in which folders ask is not part of the rule.
    EXPECT_EQ(std::set<std::string>(w.previewRequests.begin(), w.previewRequests.end()),
              (std::set<std::string>{w.photos.string(), bare.macPath}));

    // Later starts only ask for the previews; a new one arrives as its own request.
    log = w.startUp();
    EXPECT_FALSE(startupHas(log, "cache totale dei mosaici")) << log;
    EXPECT_EQ(w.lanes().folderOutbox.size(), 1u);
    // Two folders asking at each of two starts. The folder lane stays at one entry because the
    // mosaic backfill is not repeated.
    EXPECT_EQ(w.previewRequests.size(), 4u);
}

TEST(LibrarySyncCoreStartup, DormantRootsAreReportedAndTheirPhotosWait) {
    StartupWorld w;
    const auto sleeping = w.addFolder(w.photos / "Vecchie");
    w.addRow(sleeping, "a.jpg", StartupPending::thumbnails);
    const auto empty = w.scratch / "Vuota";
    // One root holds a pending photo and the other has no rows at all; both must be reported, the
    // second with a count of 0.
    w.dormant.roots = {sleeping.macPath, empty.string()};
    const auto log = w.startUp();
    EXPECT_TRUE(startupHas(log, "☁️ Sync: radice dormiente " + sleeping.macPath +
                                    " — 1 foto pendenti non salgono finché non torna fra i preferiti"));
    EXPECT_TRUE(startupHas(log, "☁️ Sync: radice dormiente " + empty.string() + " — 0 foto pendenti"));
    EXPECT_TRUE(w.lanes().outbox.empty());
}

TEST(LibrarySyncCoreStartup, SwitchOffEmptiesTheLanesButKeepsSearchWordsAndTheStore) {
    StartupWorld w(true);
    const auto folder = w.addFolder(w.photos);
    const auto words = w.addRow(folder, "a.jpg", StartupPending::searchFields);
    w.core->queue().sync([&] { w.core->runStartup(); });
    // Added after the start-up, so it reaches the lanes through the explicit calls below and not
    // through recovery.
    const auto unsaved = w.addRow(folder, "b.jpg", StartupPending::record, false);
    w.core->queue().sync([&] {
        // These calls touch the lanes, so they are made on the core's queue. Together they give
        // the switch-off something to clear in both the outbox and the in-flight set.
        w.core->enqueue(unsaved.assetID);
        w.core->noteStructureInFlight(unsaved.assetID);
    });
    librarykit::BTAssetRecord staged;
    staged.id = unsaved.assetID;
    w.core->staging().stageAsset(staged);

    w.core->switchOff();
    const auto lanes = w.lanes();
    EXPECT_EQ(w.engine->stops, 1);
    EXPECT_EQ(w.core->staging().assetCount(), 0u);
    EXPECT_TRUE(lanes.outbox.empty());
    EXPECT_TRUE(lanes.structureOutbox.empty());
    EXPECT_TRUE(lanes.structureInFlight.empty());
    EXPECT_TRUE(lanes.folderOutbox.empty());
    EXPECT_EQ(lanes.searchOutbox, std::vector<UUID>{words.assetID});
    // The debt stays in the store although the lanes forgot it, so a later start-up can find the
    // photo and queue it again.
    EXPECT_EQ(w.storedMask(unsaved.assetID), StartupPending::record);
}

}  // namespace
}  // namespace quillmarsh
