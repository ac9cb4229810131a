/*
 * Runs SyncStore and the BTSyncStoreLite beneath it against real SQLite files in scratch folders.
 * Most tests go through SyncStore, whose methods run on its queue. Others open a BTSyncStoreLite
 * with openStore and hand it over with install, so that rows can be written on one side and read
 * on the other. Failures are real ones: a folder path that runs through a plain file defeats the
 * opening, and a trigger added over a second connection defeats a write. Tests that queue a body
 * flush the queue with an empty sync job before they read what the body set or logged.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <map>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/ScanDelta.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using librarykit::BTSyncStoreLite;

// Returns null after a failed opening, so callers follow it with ASSERT_TRUE before they use the
// pointer. The check here has to be an EXPECT, since gtest's fatal assertions work only in
// functions that return void.
std::shared_ptr<BTSyncStoreLite> openStore(const std::filesystem::path& file) {
    auto store =
        BTSyncStoreLite::open(file, "test.sync.sqlite", BTSyncStoreLite::Environment::production);
    EXPECT_TRUE(store) << (store ? "" : store.error().description());
    return store ? std::shared_ptr<BTSyncStoreLite>(std::move(*store)) : nullptr;
}

TEST(SyncStore, AssetRowsAnswerOnceAStoreIsInstalledAndNeverClimbOutOfTheirRoot) {
    const auto scratch = platform::testing::makeScratchFolder("syncstore");
    std::ofstream(scratch / "plain-file") << "x";
    // The folder would have to lie beneath a regular file, so it cannot be created and the owner
    // has no store until install gives it one.
    SyncStore owner(scratch / "plain-file" / "sync", BTSyncStoreLite::Environment::production);
    EXPECT_EQ(owner.asset(platform::UUID::random()).error().kind,
              SyncStoreError::Kind::unavailable);
    auto store = openStore(scratch / "library.sqlite");
    ASSERT_TRUE(store);
    owner.install(store);

    struct Case {
        std::string relativePath;
        bool answered;
    };
    // The "./" and "//" paths would still end inside the root, yet they count as unanswerable like
    // the climbing one. The last case passes its length of 10 because a plain literal would stop
    // at the NUL and become the harmless name "IMG".
    const Case cases[] = {{"2024/IMG_1.JPG", true},   {"IMG_2.JPG", true},
                          {"../IMG_3.JPG", false},    {"2024/./IMG_4.JPG", false},
                          {"2024//IMG_5.JPG", false}, {std::string("IMG\0_6.JPG", 10), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relativePath);
        BTSyncStoreLite::AssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = platform::UUID::random();
        row.rootPath = "/home/u/Pictures";
        row.relativePath = c.relativePath;
        // The row goes in through the low-level store, which accepts all six paths; the refusal
        // happens when the owner reads the row back.
        ASSERT_TRUE(store->upsertAsset(row));
        auto found = owner.asset(row.assetID);
        // Two layers are checked apart: the outer result says that the query worked, the inner
        // optional whether there is a row to give. A refused path is an empty answer, not an
        // error.
        ASSERT_TRUE(found);
        ASSERT_EQ(found->has_value(), c.answered);
        if (c.answered) {
            EXPECT_EQ((*found)->relativePath, c.relativePath);
        }
    }
    EXPECT_EQ(*owner.asset(platform::UUID::random()), std::nullopt);
}

TEST(SyncStore, TheOpeningLogsEachMigrationThatRanWithItsCounts) {
    const auto folder = platform::testing::makeScratchFolder("syncstore");
    auto fresh = openStore(folder / "fresh.sqlite");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->didMigrateToPerEnvironment());
    // The lines of an opening that converted `photos` and queued `proxies`
    // again in each environment.
    const auto bothMigrations = [](int photos, int proxies) {
        // One line for one environment. The proxies are counted once per environment, so the same
        // number appears in both lines.
        const auto requeued = [&](const char* environment) {
            return "☁️ Sync: " + std::to_string(proxies) +
                   " proxy a 4096 rimessi in coda per rifarli a 2048 (ambiente " + environment +
                   ")";
        };
        // The order is part of the expectation: the format line first, then Production, then
        // Development. bothMigrations(2, 1) means one line with 2 photos and two lines with 1
        // proxy.
        return std::vector<std::string>{
            "🗄️ SyncStore: formato per ambiente — lo stato di salita di " +
                std::to_string(photos) +
                " foto copiato in Production e in Development come «da riverificare»; i campi di "
                "sistema (misti) buttati; lo stato del motore attribuito a Production",
            requeued("Production"), requeued("Development")};
    };
    // A new file runs both migrations, over no photos.
    EXPECT_EQ(SyncStore::openingLogLines(*fresh), bothMigrations(0, 0));
    // Opened again, nothing migrates and nothing is logged.
    fresh.reset();
    // The first handle has been released, so this is a true second opening of a file that is
    // already migrated.
    auto again = openStore(folder / "fresh.sqlite");
    ASSERT_TRUE(again);
    EXPECT_TRUE(SyncStore::openingLogLines(*again).empty());

    const auto old = folder / "old.sqlite";
    // A database in the older layout is made by hand, with one set of upload columns and no split
    // by environment. It holds two photos, and of these A alone has a time for an uploaded proxy,
    // hence the 2 and the 1 expected below.
    sqlite3* db = nullptr;
    sqlite3_open(old.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE assets (assetID TEXT PRIMARY KEY NOT NULL, folderID TEXT "
                           "NOT NULL, relativePath TEXT, rootPath TEXT, fingerprint TEXT, "
                           "proxyUploadedForMtime REAL, pendingMask INTEGER);"
                           "INSERT INTO assets (assetID, folderID, proxyUploadedForMtime, "
                           "pendingMask) VALUES ('A', 'F', 1.0, 0), ('B', 'F', NULL, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The raw connection is closed before the store opens the file, so the migration meets no
    // other user of the database.
    sqlite3_close(db);
    auto migrated = openStore(old);
    ASSERT_TRUE(migrated);
    EXPECT_EQ(SyncStore::openingLogLines(*migrated), bothMigrations(2, 1));
}

std::string syncStoreCapturedLog(const std::function<void()>& body) {
    return testing::capturedLog(body);
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". An empty part would count text.size() + 1 times.
std::size_t syncStoreOccurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The row is filled by position, so a change in the order of FolderRow's fields would put these
// strings in the wrong places without a compile error. The path is used twice and therefore
// copied, not moved.
BTSyncStoreLite::FolderRow syncStoreFolder(std::string path, std::string zone) {
    return {platform::UUID::random(), path, path, "Pictures", std::move(zone)};
}

// The folder must already have its ID, because the entry copies it. The asset ID is random, so a
// test that wants to look the row up later has to keep the entry. No file is made on disk.
ScanEntry syncStoreEntry(const BTSyncStoreLite::FolderRow& folder, std::string relativePath,
                         ScanChange changes) {
    ScanEntry entry;
    entry.row.assetID = platform::UUID::random();
    entry.row.folderID = folder.folderID;
    entry.row.rootPath = "/home/u/Pictures";
    entry.row.relativePath = std::move(relativePath);
    entry.row.pendingMask = BTSyncStoreLite::Pending::record;
    entry.changes = changes;
    return entry;
}

TEST(SyncStore, TheFirstCallOpensTheSyncFolderOnceAndNestedCallsRunInline) {
    SyncStore store;
    const auto folder = platform::Paths::applicationSupport() / "sync";
    EXPECT_TRUE(SyncStore::syncFolderURL().path().starts_with(folder.string()));
    EXPECT_EQ(folder.parent_path().filename(), "Mossgardener");
    // Building the store has opened nothing yet. This holds only while no earlier test has left a
    // database in the same application support folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "library.sqlite"));

    const auto log = syncStoreCapturedLog([&] {
        auto nested = store.perform([&](BTSyncStoreLite&) {
            EXPECT_TRUE(store.queue().isCurrent());
            auto inner = store.allFolders();  // would wait on its own queue if not inline
            return inner.has_value();
        });
        // A failed ASSERT leaves just this lambda; the checks after the capture would still run.
        ASSERT_TRUE(nested);
        EXPECT_TRUE(*nested);
        EXPECT_TRUE(store.allFolders());
    });
    EXPECT_TRUE(std::filesystem::exists(folder / "library.sqlite"));
    // Three calls ran inside the capture, the outer perform, the nested read and the later read,
    // and they share one opening.
    EXPECT_EQ(syncStoreOccurrences(log, "🗄️ SyncStore: aperto "), 1u) << log;
    EXPECT_NE(log.find("library.sqlite — stato di salita dell'ambiente " +
                       std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current()))),
              std::string::npos)
        << log;
}

TEST(SyncStore, AFailedOpeningIsLoggedOnceAndEveryLaterCallFailsTheSameWay) {
    const auto scratch = platform::testing::makeScratchFolder("syncstore");
    std::ofstream(scratch / "plain-file") << "x";
    SyncStore store(scratch / "plain-file" / "sync", BTSyncStoreLite::Environment::production);
    bool ran = false;
    std::optional<SyncStoreError> first;
    const auto log = syncStoreCapturedLog([&] {
        auto folders = store.allFolders();
        ASSERT_FALSE(folders);
        // The error is kept by value so that the later calls can be compared with it as a whole,
        // not by kind alone.
        first = folders.error();
        EXPECT_EQ(first->kind, SyncStoreError::Kind::unavailable);
        EXPECT_EQ(store.deviceUUID().error(), *first);
        EXPECT_EQ(store.apply(ScanDelta{}).error(), *first);
        // This method returns a bare optional, so a store that cannot open looks here like one
        // with no saved state.
        EXPECT_EQ(store.savedEngineState(), std::nullopt);
        store.performAsync([&](BTSyncStoreLite&) -> SyncStore::Result<void> {
            ran = true;
            return {};
        });
        // The empty job waits behind the queued one, so its log line arrives before the capture
        // ends, and the flag it refers to is settled before it is read.
        store.queue().sync([] {});
    });
    EXPECT_FALSE(ran);
    // Five calls needed the store, and the failed opening is still reported a single time.
    EXPECT_EQ(syncStoreOccurrences(log, "🗄️ SyncStore: apertura FALLITA — "), 1u) << log;
    // The folder's own error, as the file system tells it.
    const auto made = platform::FileSystem::createDirectories(scratch / "plain-file" / "sync");
    // The same directory creation is repeated directly to get the system's own error, which the
    // store is expected to pass on unchanged.
    ASSERT_FALSE(made);
    EXPECT_EQ(first->description(), made.error().description());
    EXPECT_NE(log.find("🗄️ SyncStore: apertura FALLITA — " + made.error().description() +
                       ". La sync resta spenta."),
              std::string::npos)
        << log;
    // A queued body has no caller waiting for its result, so the error has to show up in the log
    // instead.
    EXPECT_NE(log.find("🗄️ SyncStore: operazione fallita — " + first->description()),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(scratch / "plain-file" / "sync"));
}

// Every job queued from outside the store's queue takes the next number, the
// blocking ones too; a call made on the queue itself queues nothing.
TEST(SyncStore, EveryQueuedJobTakesTheNextNumber) {
    SyncStore store(platform::testing::makeScratchFolder("syncstore"),
                    BTSyncStoreLite::Environment::production);
    // Zero means that nothing has been queued yet, so job numbers start above it.
    EXPECT_EQ(store.lastQueuedJob(), 0u);
    const auto first =
        store.performAsync([](BTSyncStoreLite&) -> SyncStore::Result<void> { return {}; });
    EXPECT_EQ(first, store.lastQueuedJob());
    ASSERT_TRUE(store.allFolders());
    const auto afterBlocking = store.lastQueuedJob();
    // The test asks for growth, not for a step of exactly one.
    EXPECT_GT(afterBlocking, first);
    // The read runs on the queue and therefore inline. The bare sync on queue() does not pass
    // through the store's own numbering either, so the number stays as it was.
    store.queue().sync([&] { ASSERT_TRUE(store.allFolders()); });
    EXPECT_EQ(store.lastQueuedJob(), afterBlocking);
}

TEST(SyncStore, AFailingQueuedBodyIsLoggedAndAWorkingOneSeesTheStore) {
    SyncStore store(platform::testing::makeScratchFolder("syncstore"),
                    BTSyncStoreLite::Environment::production);
    bool ran = false;
    const auto log = syncStoreCapturedLog([&] {
        store.performAsync([&](BTSyncStoreLite& lite) -> SyncStore::Result<void> {
            ran = lite.allFolders().has_value();
            return {};
        });
        store.performAsync([](BTSyncStoreLite&) -> SyncStore::Result<void> {
            return std::unexpected(SyncStoreError{SyncStoreError::Kind::database, "refused"});
        });
        // Both bodies must have finished here, since the first writes a local variable through a
        // reference and the second is expected in the captured log.
        store.queue().sync([] {});
    });
    EXPECT_TRUE(ran);
    EXPECT_NE(log.find("🗄️ SyncStore: operazione fallita — refused"), std::string::npos)
        << log;
}

TEST(SyncStore, TheDeviceUUIDSurvivesARestartAndIsRemadeWhenLostOrUnreadable) {
    const auto folder = platform::testing::makeScratchFolder("syncstore");
    platform::UUID id;
    {
        // The inner scope destroys this store at its end, so the next one has to read the ID from
        // the file and cannot take it from memory.
        SyncStore store(folder, BTSyncStoreLite::Environment::production);
        auto first = store.deviceUUID();
        ASSERT_TRUE(first);
        id = *first;
        EXPECT_EQ(*store.deviceUUID(), id);
        auto stored =
            store.perform([](BTSyncStoreLite& lite) { return lite.metaData("deviceUUID"); });
        // The outer result tells whether the query worked, the inner optional whether the key
        // exists. The ID is kept as the bytes of its uppercase text.
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ(std::string((*stored)->begin(), (*stored)->end()),
                  librarykit::uppercaseUUIDString(id));
    }
    // The second store opens the same folder for the other environment, which shows that the ID is
    // not kept per environment.
    SyncStore store(folder, BTSyncStoreLite::Environment::development);
    EXPECT_EQ(*store.deviceUUID(), id) << "one device ID for the whole store";

    const std::string garbage = "not a UUID";
    ASSERT_TRUE(store.perform([&](BTSyncStoreLite& lite) {
        return lite.setMetaData(BTSyncStoreLite::Bytes(garbage.begin(), garbage.end()),
                                "deviceUUID");
    }));
    // Text that does not parse as a UUID is treated like a missing ID: a new one is made and
    // stored, as the repeated read confirms.
    const auto remade = *store.deviceUUID();
    EXPECT_NE(remade, id);
    EXPECT_EQ(*store.deviceUUID(), remade);
    ASSERT_TRUE(store.removeAll());
    // removeAll clears the stored ID as well, so the next request makes another.
    EXPECT_NE(*store.deviceUUID(), remade);
}

TEST(SyncStore, TheSavedEngineStateIsThisEnvironmentsOnly) {
    const auto folder = platform::testing::makeScratchFolder("syncstore");
    SyncStore production(folder, BTSyncStoreLite::Environment::production);
    EXPECT_EQ(production.savedEngineState(), std::nullopt);
    const BTSyncStoreLite::Bytes state{'{', '}'};
    // setMetaValue writes for the store's own environment, unlike the setMetaData used for the
    // device ID. Both stores here use the same file, yet development sees no state.
    ASSERT_TRUE(production.perform(
        [&](BTSyncStoreLite& lite) { return lite.setMetaValue(state, "engineState"); }));
    EXPECT_EQ(production.savedEngineState(), state);
    SyncStore development(folder, BTSyncStoreLite::Environment::development);
    EXPECT_EQ(development.savedEngineState(), std::nullopt);
}

TEST(SyncStore, AScanIsWrittenWholeWithItsTallyOrNotAtAll) {
    const auto folder = platform::testing::makeScratchFolder("syncstore");
    SyncStore store(folder, BTSyncStoreLite::Environment::production);

    ScanDelta delta;
    delta.folder = syncStoreFolder("/home/u/Pictures/2024", "");
    delta.folderIsNew = true;
    delta.entries = {
        syncStoreEntry(delta.folder, "a.jpg", ScanChange::newFile | ScanChange::sidecar),
        syncStoreEntry(delta.folder, "b.jpg", ScanChange::newFile | ScanChange::sidecar),
        syncStoreEntry(delta.folder, "c.jpg", ScanChange::moved | ScanChange::mask)};
    // This row is stored first so that the deletion in the delta has something to remove. It is
    // not among the entries.
    auto gone = syncStoreEntry(delta.folder, "gone.jpg", ScanChange::newFile);
    ASSERT_TRUE(store.upsertAsset(gone.row));
    delta.deleted = {{gone.row.assetID, gone.row.rootPath, gone.row.relativePath}};

    auto tally = store.apply(delta);
    ASSERT_TRUE(tally) << tally.error().description();
    // a.jpg and b.jpg give +2 and xmp2, c.jpg gives →1, and the one deletion gives -1. The mask
    // change on c.jpg has no figure of its own.
    EXPECT_EQ(tally->text(), "+2 ~0 →1 xmp2 -1");
    EXPECT_TRUE(tally->folderIsNew);
    // The tally is built by position. Zero counts are still printed, and the last two members do
    // not appear in the text.
    EXPECT_EQ((SyncStore::DeltaTally{3, 0, 1, 2, 0, false, {}}).text(), "+3 ~0 →1 xmp2 -0");
    auto written = store.folder(delta.folder.folderID);
    ASSERT_TRUE(written && *written);
    EXPECT_EQ((*written)->macPath, delta.folder.macPath);
    // c.jpg is marked as moved although the store had no row for it, and it is written all the
    // same.
    EXPECT_TRUE(*store.asset(delta.entries[2].row.assetID));
    EXPECT_FALSE(*store.asset(gone.row.assetID));

    // A refused third row takes the folder and the first two rows with it.
    sqlite3* db = nullptr;
    // A trigger belongs to the database file, so one created over this second connection also acts
    // on the store's writes. It matches only z3.jpg, which leaves other inserts alone.
    ASSERT_EQ(sqlite3_open((folder / "library.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuseThird BEFORE INSERT ON assets WHEN "
                           "NEW.relativePath = 'z3.jpg' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ScanDelta failing;
    failing.folder = syncStoreFolder("/home/u/Pictures/2025", "");
    // The refused photo comes last on purpose: the folder and two rows have to be undone for the
    // checks below to hold.
    failing.entries = {syncStoreEntry(failing.folder, "z1.jpg", ScanChange::newFile),
                       syncStoreEntry(failing.folder, "z2.jpg", ScanChange::newFile),
                       syncStoreEntry(failing.folder, "z3.jpg", ScanChange::newFile)};
    auto refused = store.apply(failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SyncStoreError::Kind::database);
    // The text raised by the trigger must survive into the error's detail, so that a log can tell
    // the cause.
    EXPECT_NE(refused.error().detail.find("refused"), std::string::npos);
    EXPECT_EQ(*store.folder(failing.folder.folderID), std::nullopt);
    for (const auto& entry : failing.entries)
        EXPECT_EQ(*store.asset(entry.row.assetID), std::nullopt) << entry.row.relativePath;
    // The folder row was rolled back, so this photo names a folder the store does not have, and it
    // is accepted nonetheless.
    EXPECT_TRUE(store.upsertAsset(syncStoreEntry(failing.folder, "later.jpg", {}).row))
        << "no transaction is left open";
}

TEST(SyncStore, TwoFirstScansOfOneFolderAddEachPhotoOnce) {
    SyncStore store(platform::testing::makeScratchFolder("syncstore"),
                    BTSyncStoreLite::Environment::production);
    // Both scans ran before either was written, so each found a new photo.
    std::vector<ScanDelta> scans(2);
    // Both deltas name the same path, but each gets its own random folder ID and photo ID, as two
    // independent scans would.
    for (auto& delta : scans) {
        delta.folder = syncStoreFolder("/home/u/Pictures/2026", "");
        delta.folderIsNew = true;
        delta.entries = {syncStoreEntry(delta.folder, "a.jpg", ScanChange::newFile)};
    }
    ASSERT_NE(scans[0].entries[0].row.assetID, scans[1].entries[0].row.assetID);
    ASSERT_TRUE(store.apply(scans[0]));
    const auto late = store.apply(scans[1]);
    ASSERT_TRUE(late) << late.error().description();
    // The late scan succeeds but counts nothing. Its photo ID comes back in superseded, which
    // tells the caller which ID did not become a row.
    EXPECT_EQ(late->text(), "+0 ~0 →0 xmp0 -0");
    EXPECT_EQ(late->superseded, std::set<platform::UUID>{scans[1].entries[0].row.assetID});
    // Reading through the first scan's folder shows that the first writer's IDs stay.
    const auto rows = store.assets(scans[0].folder);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().assetID, scans[0].entries[0].row.assetID);
}

TEST(SyncStore, ZoneNamesListOnlyFoldersOutsideTheLibraryZone) {
    SyncStore store(platform::testing::makeScratchFolder("syncstore"),
                    BTSyncStoreLite::Environment::production);
    const std::string library(librarykit::BTSchema::libraryZoneName);
    const std::string shared =
        "shared-" + librarykit::uppercaseUUIDString(platform::UUID::random());
    struct Case {
        std::string zone;
        bool listed;
    };
    // The empty name and the library's own name both mean the library zone, so neither is listed.
    const Case cases[] = {{"", false}, {library, false}, {shared, true}, {"zelkolib-x", true}};
    std::map<platform::UUID, std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        auto row = syncStoreFolder("/p/" + c.zone, c.zone);
        ASSERT_TRUE(store.perform([&](BTSyncStoreLite& lite) { return lite.upsertFolder(row); }));
        if (c.listed) expected[row.folderID] = c.zone;
        // The whole map is compared after each insert, so an entry that a later folder pushed out
        // would be noticed too.
        EXPECT_EQ(*store.zoneNamesByFolderID(), expected);
    }
    EXPECT_EQ(store.folders(library)->size(), 2u) << "an empty zone name is the library zone";
}


TEST(SyncStore, FolderAndRowReadsOfTheScannerLeaveOutRowsThatClimbOutOfTheirRoot) {
    // A store that cannot open (its folder would lie inside a file) answers
    // nothing until one is installed.
    const auto scratch = platform::testing::makeScratchFolder("syncstore");
    std::ofstream(scratch / "plain-file") << "x";
    SyncStore owner(scratch / "plain-file" / "sync", BTSyncStoreLite::Environment::production);
    const auto unopened = owner.folder("/home/u/Pictures");
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error().kind, SyncStoreError::Kind::unavailable);
    auto store = openStore(scratch / "library.sqlite");
    ASSERT_TRUE(store);
    owner.install(store);

    BTSyncStoreLite::FolderRow folder;
    folder.folderID = platform::UUID::random();
    folder.macPath = "/home/u/Pictures";
    ASSERT_TRUE(store->upsertFolder(folder));
    // The rows go in as b, ../c, a, while the read below expects a, b: the order comes from the
    // path and not from the insertion. They share one fingerprint so that the twin search meets
    // the climbing row as well.
    for (const auto* path : {"b.jpg", "../c.jpg", "a.jpg"}) {
        BTSyncStoreLite::AssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = folder.folderID;
        row.rootPath = folder.macPath;
        row.relativePath = path;
        row.fingerprint = "5-same";
        ASSERT_TRUE(store->upsertAsset(row));
    }

    const auto found = owner.folder(folder.macPath);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->folderID, folder.folderID);
    EXPECT_EQ(*owner.folder("/elsewhere"), std::nullopt);
    const auto rows = owner.assets(folder);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].relativePath, "a.jpg");
    EXPECT_EQ((*rows)[1].relativePath, "b.jpg");
    const auto twins = owner.assetsWithFingerprint("5-same");
    ASSERT_TRUE(twins);
    // Three rows carry this fingerprint, but the one that climbs out is left out here too.
    EXPECT_EQ(twins->size(), 2u);
    // An unknown fingerprint gives an empty list, not an error.
    EXPECT_TRUE(owner.assetsWithFingerprint("6-other")->empty());
}

}  // namespace
}  // namespace quillmarsh
