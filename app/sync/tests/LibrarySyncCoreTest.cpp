/*
 * Drives the sync core through a CoreWorld: a test writes rows or scan deltas, calls the core on
 * its own queue through onCore, then reads back the lanes, the staged records, the engine's calls,
 * the stored masks and the log. Two kinds of state are checked apart, the in-memory lanes and the
 * pending mask in the store, because a photo can leave a lane while its mask still says what it
 * owes. Worlds built with false as first argument have no engine, so queued work stays in the
 * lanes where it can be inspected. Work finished on another queue needs that queue drained first
 * and the core's after it. The last tests also share process-wide user defaults, which they clear
 * around themselves.
 */
#include "app/sync/tests/SyncCoreWorld.hpp"
#include "library-kit/BTAssetID.hpp"

namespace quillmarsh {
namespace {

using namespace synccoretest;

// Declared here because a dispatch test further up than their definitions already builds scan
// deltas with them.
ScanDelta coreDelta(CoreWorld& w, bool folderIsNew);
ScanEntry coreEntry(CoreWorld& w, const std::string& name, int mask, ScanChange changes);

// Runs one photo per case through a single dispatch in a fresh world, so no lane or in-flight
// count carries over. Sending and parking can go together: with the proxy lane full, a photo that
// also owes its record sends the record now and is parked for the proxy.
TEST(LibrarySyncCoreDispatch, EachBulkPhotoEndsInExactlyOneOutcome) {
    // The defaults describe an online photo in a private folder with proxies on and nothing in
    // flight, so a case names only what departs from that.
    struct Case {
        const char* name;
        int mask;
        bool offline = false;
        bool proxies = true;
        bool shared = false;
        int proxiesInFlight = 0;
        bool structureInFlight = false;
        // outcomes
        bool metadataSent = false;
        bool prepared = false;
        std::optional<std::string> parkedReason = std::nullopt;
        int maskAfter = -1;  // -1: unchanged
    };
    // A send alone leaves the mask as it was; bits change here only when the work no longer
    // applies. With proxies off, or in a shared zone, proxy and record shrink to record: the proxy
    // bit is dropped, the record bit stays until a save is confirmed. A photo owing only its
    // sidecar gets no outcome and simply leaves the queue.
    const Case cases[] = {
        {.name = "record only", .mask = CorePending::record, .metadataSent = true},
        {.name = "thumbnails", .mask = CorePending::record | CorePending::thumbnails, .prepared = true},
        {.name = "offline: only the record", .mask = CorePending::record | CorePending::thumbnails,
         .offline = true, .metadataSent = true},
        {.name = "proxy lane full", .mask = CorePending::proxy, .proxiesInFlight = 10,
         .parkedReason = "corsia dei proxy piena (10 in volo)"},
        {.name = "proxy lane full with a record", .mask = CorePending::proxy | CorePending::record,
         .proxiesInFlight = 10, .metadataSent = true,
         .parkedReason = "corsia dei proxy piena (10 in volo)"},
        {.name = "proxy alone", .mask = CorePending::proxy, .prepared = true},
        {.name = "proxies off", .mask = CorePending::proxy | CorePending::record, .proxies = false,
         .metadataSent = true, .maskAfter = CorePending::record},
        {.name = "shared zone", .mask = CorePending::proxy | CorePending::record, .shared = true,
         .metadataSent = true, .maskAfter = CorePending::record},
        {.name = "structure in flight", .mask = CorePending::record, .structureInFlight = true,
         .parkedReason = "record di struttura in volo"},
        {.name = "nothing workable", .mask = CorePending::sidecar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreWorld w;
        w.proxies = c.proxies;
        const auto row = w.addRow("IMG_1.JPG", c.mask);
        if (c.offline) w.offline.insert((w.photos / "IMG_1.JPG").string());
        // The zone is given to the folder and not to the photo, so the photo is treated as shared
        // through its folder ID.
        if (c.shared) w.engine->zones[w.folderID] = "shared-" + UUID::random().string();
        w.onCore([&] {
            // The ids are random, so the lane is filled by other photos and not by the one under
            // test. Ten of them are enough to park it, and the same ten appear in the parked
            // reason.
            for (int i = 0; i < c.proxiesInFlight; ++i) w.core->noteProxyInFlight(UUID::random());
            if (c.structureInFlight) w.core->noteStructureInFlight(row.assetID);
            w.core->enqueue(row.assetID);
            w.core->dispatchOutboxes();
        });
        const auto lanes = w.lanes();
        EXPECT_EQ(w.engine->assetSaves(), c.metadataSent ? 1 : 0);
        EXPECT_EQ(w.core->staging().asset(row.assetID) != nullptr, c.metadataSent);
        EXPECT_EQ(lanes.rendering.contains(row.assetID), c.prepared);
        // Fatal on purpose: the lookups with at() below would throw if the photo were not parked.
        ASSERT_EQ(lanes.parked.contains(row.assetID), c.parkedReason.has_value());
        if (c.parkedReason) {
            EXPECT_EQ(lanes.parked.at(row.assetID).reason, *c.parkedReason);
            // A parked photo is due again ten seconds later. The comparison is exact, so it holds
            // only while the clock stands still between the dispatch and this line.
            EXPECT_DOUBLE_EQ(lanes.parked.at(row.assetID).until.secondsSince(platform::Date::now()),
                             10.0);
        }
        // Parked photos have left the outbox too; they are kept in the parked map alone and not in
        // both places.
        EXPECT_TRUE(lanes.outbox.empty());
        // The mask is read from the store and not from the lanes, which shows what would still be
        // owed after the queues are lost.
        EXPECT_EQ(w.storedMask(row.assetID), c.maskAfter < 0 ? c.mask : c.maskAfter);
    }
}

// A photo whose row went leaves the queue, named by its upper-case UUID.
TEST(LibrarySyncCoreDispatch, APhotoWithoutARowLeavesTheQueue) {
    CoreWorld w;
    // No row is ever added for this id, so the store finds nothing when the dispatch looks it up.
    const auto gone = UUID::random();
    const auto log = w.logged([&] {
        w.onCore([&] {
            w.core->enqueue(gone);
            w.core->dispatchOutboxes();
        });
    });
    EXPECT_NE(log.find("☁️ Sync: " + librarykit::uppercaseUUIDString(gone) +
                       " esce dalla coda — non ha piu' una riga nello store"),
              std::string::npos)
        << log;
    EXPECT_TRUE(w.lanes().outbox.empty());
}

// Bulk work stops at 48 staged records, while the user lane may go on to 52. With six edits on a
// table of 48, four are sent and bring it to 52, two stay in the user lane, and the bulk photo is
// still waiting.
TEST(LibrarySyncCoreDispatch, AFullStagingTableHoldsTheBulkOutboxButUserEditsTakeFourMore) {
    for (const bool withUserEdits : {false, true}) {
        SCOPED_TRACE(withUserEdits);
        CoreWorld w;
        // Fills the table with records of unrelated photos that have no row, so they take up room
        // without adding work to a lane.
        for (int i = 0; i < 48; ++i) {
            librarykit::BTAssetRecord staged;
            staged.id = UUID::random();
            w.core->staging().stageAsset(staged);
        }
        const auto bulk = w.addRow("bulk.jpg", CorePending::record);
        std::vector<UUID> edits;
        if (withUserEdits)
            for (int i = 0; i < 6; ++i)
                edits.push_back(w.addRow("edit" + std::to_string(i) + ".jpg",
                                         CorePending::record).assetID);
        w.onCore([&] {
            w.core->enqueue(bulk.assetID);
            // Edits are queued after the bulk photo and still go first, so the lane decides the
            // order and not the time of arrival.
            for (const auto& id : edits) w.core->promoteToUserLane(id);
            w.core->dispatchOutboxes();
        });
        const auto lanes = w.lanes();
        // The bulk photo is held in the outbox and not parked, so it needs no timer to be picked
        // up by a later dispatch.
        EXPECT_EQ(lanes.outbox, std::vector<UUID>{bulk.assetID});
        EXPECT_EQ(w.engine->assetSaves(), withUserEdits ? 4 : 0);
        // The count in the reason is taken after the user lane has had its turn, hence 52/48 with
        // edits and 48/48 without. The limit shown remains the bulk one.
        EXPECT_EQ(lanes.lastBlockReason,
                  withUserEdits ? "tavolo pieno (52/48 record in attesa del motore)"
                                : "tavolo pieno (48/48 record in attesa del motore)");
        EXPECT_EQ(lanes.userOutbox.size(), withUserEdits ? 2u : 0u);
    }
}

// A photo taken from the queue that finds no free slot must return to its old place. If it went to
// the back, the outbox would read second, first and the order would turn with each blocked
// dispatch.
TEST(LibrarySyncCoreDispatch, FullRenderSlotsPutThePhotoBackAtTheFront) {
    CoreWorld w;
    // Claims the 20 slots for ids that are not in the queue, so neither photo can already hold
    // one.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(w.pipeline->claimSlot(UUID::random()));
    const auto first = w.addRow("a.jpg", CorePending::thumbnails);
    const auto second = w.addRow("b.jpg", CorePending::thumbnails);
    w.onCore([&] {
        // These two only feed the second number of the block reason; the photos themselves owe
        // thumbnails and no proxy.
        w.core->noteProxyInFlight(UUID::random());
        w.core->noteProxyInFlight(UUID::random());
        w.core->enqueue(first.assetID);
        w.core->enqueue(second.assetID);
        w.core->dispatchOutboxes();
    });
    auto lanes = w.lanes();
    EXPECT_EQ(lanes.outbox, (std::vector<UUID>{first.assetID, second.assetID}));
    EXPECT_EQ(lanes.lastBlockReason, "slot di render pieni (20/20, 2 con un proxy in volo)");
    EXPECT_TRUE(lanes.rendering.empty());

    // A render pause and a probe also hand the photo back untouched.
    w.onCore([&] {
        // The slots are still full at this point, so the new reason shows that a pause is reported
        // ahead of full slots.
        w.core->setRenderPause("governatore", false);
        w.core->dispatchOutboxes();
    });
    lanes = w.lanes();
    EXPECT_EQ(lanes.outbox, (std::vector<UUID>{first.assetID, second.assetID}));
    EXPECT_EQ(lanes.lastBlockReason, "render rinviato (governatore)");
}

// Checks both sides of the rule in two worlds: one where a thumbnail preparation is under way, one
// where nothing else is waiting.
TEST(LibrarySyncCoreDispatch, SearchWordsLeaveOnlyWhenBulkUserLaneAndRendersAreEmpty) {
    CoreWorld w;
    const auto words = w.addRow("words.jpg", CorePending::searchFields);
    const auto thumb = w.addRow("thumb.jpg", CorePending::thumbnails);
    const auto wordsPath = (w.photos / "words.jpg").string();
    const auto wordsFolder =
        SyncStore::Lite::FolderRow{w.folderID, w.photos.string(), "photos", "photos", ""};
    ASSERT_TRUE(w.store.perform([&](SyncStore::Lite& l) { return l.upsertFolder(wordsFolder); }));

    // A preparation running holds the search words back.
    w.onCore([&] {
        w.core->enqueue(thumb.assetID);
        // The call takes paths while the lane holds asset IDs, so each path has to be matched to a
        // row in the store. The thumbnail photo is queued first; otherwise the words would find
        // everything empty and leave at once.
        w.core->queueSearchWords({wordsPath});
    });
    EXPECT_EQ(w.lanes().searchOutbox, std::vector<UUID>{words.assetID});
    EXPECT_EQ(w.engine->assetSaves(), 0);

    // With everything else empty they go out, with their line.
    CoreWorld u;
    const auto uWords = u.addRow("words.jpg", CorePending::searchFields);
    ASSERT_TRUE(u.store.perform([&](SyncStore::Lite& l) {
        return l.upsertFolder({u.folderID, u.photos.string(), "photos", "photos", ""});
    }));
    const auto sent = u.logged(
        [&] { u.onCore([&] { u.core->queueSearchWords({(u.photos / "words.jpg").string()}); }); });
    // Nobody calls dispatchOutboxes here: queueing the words is enough to get them sent when the
    // other lanes are empty.
    EXPECT_EQ(u.engine->calls, std::vector<std::string>{"asset " + uWords.assetID.string()});
    EXPECT_NE(sent.find("☁️ Sync ⇧ parole di ricerca: 1 asset (0 in attesa) — nessuna miniatura "
                        "rimandata"),
              std::string::npos);
    // Handing the record to the engine does not settle the debt. The bit stays until the save is
    // reported back, so words lost on the way would still be owed.
    EXPECT_EQ(u.storedMask(uWords.assetID), CorePending::searchFields);
}

// Search words that come due while a photo's thumbnails are being prepared
// leave with its record: the record staged with the thumbnails is the one the
// engine sends, and its save settles both.
TEST(LibrarySyncCoreDispatch, SearchWordsLeaveAStagedRecordWithThumbnailsAsItIs) {
    CoreWorld w;
    // With proxies off, the thumbnails are the only thing to prepare for this photo.
    w.proxies = false;
    w.putFolder();
    const auto row = w.addRow("reeds.jpg", CorePending::thumbnails);
    const auto thumb = w.scratch / "thumb.heic";
    std::ofstream(thumb) << "thumb";
    // Stands in for the renderer and returns one tier, keyed 512, from a file that really exists
    // on disk. The single tier is what the thumbnails count of 1 checks further down.
    w.pipeline->answer = [&](const UUID& id, bool, bool) {
        SyncRenderPipeline::Staged staged;
        staged.assetID = id;
        staged.thumb = thumb;
        staged.thumbTiers[512] = thumb;
        return staged;
    };
    const auto log = w.logged([&] {
        w.onCore([&] {
            w.core->enqueue(row.assetID);
            w.core->queueSearchWords({(w.photos / "reeds.jpg").string()});
        });
        // The order of these two waits matters: the first lets the preparation finish on the
        // render queue, the second lets the core take in its result. Waiting for the core first
        // could return before there is a result to take in.
        w.pipeline->renderQueue().sync([] {});
        w.onCore([] {});
    });
    // One call and not two: the search words did not cause a second send of the same photo.
    EXPECT_EQ(w.engine->calls, std::vector<std::string>{"asset " + row.assetID.string()});
    const auto staged = w.core->staging().asset(row.assetID);
    ASSERT_TRUE(staged);
    // The thumbnail is still on the staged record. Had the words staged a record of their own over
    // it, the thumbnails would be gone and this would be 0.
    EXPECT_EQ(staged->thumbnails().size(), 1u);
    EXPECT_EQ(log.find("parole di ricerca"), std::string::npos) << log;

    // From here the test plays the engine's part: it takes the record off the table, then reports
    // the save with a change tag. The empty block afterwards waits until the core has handled the
    // callback.
    w.core->staging().removeAsset(row.assetID);
    w.engine->callbacks.assetSaved(row.assetID, "tag-1");
    w.onCore([] {});
    // The row began with the thumbnails bit and gained the search bit when the words were queued;
    // one save brings both down to 0.
    EXPECT_EQ(w.storedMask(row.assetID), 0);
    EXPECT_TRUE(w.lanes().searchOutbox.empty());
}

// Follows one photo through two obstacles, the pause switch and an engine that is not started yet.
// It must come out of both still queued and be sent once they are gone, without being enqueued
// again.
TEST(LibrarySyncCoreDispatch, GateAndEngineStartLeaveEveryQueueUntouched) {
    CoreWorld w;
    const auto row = w.addRow("a.jpg", CorePending::record);
    std::vector<int> reported;
    w.core->setOnQueueChanged(
        [&](int count, const std::optional<std::string>&) { reported.push_back(count); });
    // The switch lives in process-wide defaults, so it has to be turned off again below or it
    // would still hold for later tests.
    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), true);
    w.onCore([&] {
        w.core->enqueue(row.assetID);
        w.core->dispatchOutboxes();
    });
    // Enqueueing and a dispatch stopped by the pause give one report between them, with the photo
    // still counted.
    EXPECT_EQ(reported, std::vector<int>{1});
    EXPECT_TRUE(w.engine->calls.empty());

    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), false);
    w.engine->privateEngine = false;
    w.onCore([&] {
        // Dispatched twice while no engine is there: the first asks for a start, the second must
        // see that start in flight and not ask again, which is why starts is 1.
        w.core->dispatchOutboxes();
        w.core->dispatchOutboxes();
    });
    EXPECT_EQ(w.engine->starts, 1);
    EXPECT_EQ(w.lanes().outbox, std::vector<UUID>{row.assetID});

    w.engine->privateEngine = true;
    // Completes the start by hand. The engine must be present before this runs, because the core
    // dispatches again as part of finishing the start and the photo leaves without a further call.
    w.engine->pendingStart();
    w.core->queue().sync([] {});
    EXPECT_EQ(w.engine->calls, std::vector<std::string>{"asset " + row.assetID.string()});
    EXPECT_FALSE(w.lanes().startInFlight);
    // The finished start hops back onto the core's own queue.
    EXPECT_EQ(w.core->queue().label(), "com.brambleton.sync.manager");
}

// Three worlds: a scan applied without an engine, a folder that turns dormant after its record was
// staged, and an awake one in which only a photo with versions sends a history.
TEST(LibrarySyncCoreDispatch, HistoriesAndFoldersLeaveWithoutBudgetUnlessDormant) {
    CoreWorld w(false);
    const auto row = w.addRow("a.jpg", 0);
    const auto bare = w.addRow("b.jpg", 0);
    w.histories[row.assetID] = {{platform::Date::now(), std::nullopt, "{}"}};
    auto delta = coreDelta(w, true);
    delta.entries.push_back(coreEntry(w, "c.jpg", CorePending::record, ScanChange::newFile));
    w.onCore([&] { w.core->applyDelta(CoreScanResult(delta), w.photos, true); });
    // The folder record is staged as the scan is applied, even though there is no engine to send
    // it to.
    ASSERT_TRUE(w.core->staging().folder(w.folderID));

    // Under a dormant root: the folder's staged record is dropped, its photos stay.
    CoreWorld v;
    v.folderID = w.folderID;
    auto vDelta = coreDelta(v, true);
    vDelta.entries.push_back(coreEntry(v, "c.jpg", CorePending::record, ScanChange::newFile));
    v.engine->privateEngine = false;  // the engines start after the scan was applied
    v.onCore([&] { v.core->applyDelta(CoreScanResult(vDelta), v.photos, true); });
    ASSERT_TRUE(v.core->staging().folder(v.folderID));
    v.engine->privateEngine = true;
    // The first list holds the dormant roots, the second the favourites that override them. The
    // root is the scratch folder above photos, so the folder is covered without being named. It is
    // set only now, after the scan, because a scan under a dormant root would not be applied at
    // all.
    v.dormant = {{v.scratch.string()}, {}};
    const auto vRow = v.addRow("h.jpg", 0);
    v.histories[vRow.assetID] = {{platform::Date::now(), std::nullopt, "{}"}};
    v.onCore([&] {
        v.core->enqueueHistory(vRow.assetID);
        v.core->dispatchOutboxes();
    });
    EXPECT_TRUE(v.engine->calls.empty());
    // The dispatch must clean up as well as hold back: a record left on the table could still be
    // picked up by the engine, and the folder would go up in spite of being dormant.
    EXPECT_FALSE(v.core->staging().folder(v.folderID));
    EXPECT_FALSE(v.core->staging().history(vRow.assetID));
    EXPECT_TRUE(v.lanes().folderOutbox.empty());

    // Awake: the folder, the history with versions, and nothing for a photo without any.
    CoreWorld u;
    const auto uRow = u.addRow("a.jpg", 0);
    const auto uBare = u.addRow("b.jpg", 0);
    u.histories[uRow.assetID] = {{platform::Date::now(), std::nullopt, "{}"}};
    u.onCore([&] {
        // The photo without versions goes first and one without a row goes last, so neither may
        // stop the lane or stay in it. Three are queued, one is sent, and the lane ends empty.
        u.core->enqueueHistory(uBare.assetID);
        u.core->enqueueHistory(uRow.assetID);
        u.core->enqueueHistory(UUID::random());
        u.core->dispatchOutboxes();
    });
    EXPECT_EQ(u.engine->calls, std::vector<std::string>{"history " + uRow.assetID.string()});
    EXPECT_TRUE(u.core->staging().history(uRow.assetID));
    EXPECT_TRUE(u.lanes().historyOutbox.empty());
    (void)bare;
}

// Counts store reads as well as photos: two recounts in a row with no change between them still
// make two reads, so no earlier answer is reused.
TEST(LibrarySyncCoreRecount, EveryRecountReadsTheStoreAfresh) {
    CoreWorld w;
    w.addRow("a.jpg", CorePending::thumbnails);
    w.addRow("b.jpg", CorePending::sidecar);  // not workable
    w.onCore([&] {
        w.core->recountDurablePending();
        w.core->recountDurablePending();
    });
    // Two rows have a mask but only a.jpg counts, because a sidecar bit alone gives the dispatch
    // nothing to do.
    EXPECT_EQ(w.lanes().durablePending, 1);
    EXPECT_EQ(w.core->pendingReads(), 2u);
    w.addRow("c.jpg", CorePending::record);
    w.onCore([&] { w.core->recountDurablePending(); });
    EXPECT_EQ(w.lanes().durablePending, 2);
    EXPECT_EQ(w.core->pendingReads(), 3u);
    // A row written through another connection to the same file counts too.
    SyncStore other{w.scratch / "sync", BTSyncStoreLite::Environment::production};
    auto row = w.addRow("d.jpg", 0);
    row.pendingMask = CorePending::record;
    // The row was added with an empty mask and is replaced here under the same asset ID, so the
    // count rises only through this write: a.jpg, c.jpg and now d.jpg make 3.
    ASSERT_TRUE(other.upsertAsset(row));
    w.onCore([&] { w.core->recountDurablePending(); });
    EXPECT_EQ(w.lanes().durablePending, 3);
}

// MARK: Scan deltas

ScanDelta coreDelta(CoreWorld& w, bool folderIsNew) {
    ScanDelta delta;
    delta.root = w.photos;
    delta.folder = {w.folderID, w.photos.string(), "photos", "photos", ""};
    delta.folderIsNew = folderIsNew;
    return delta;
}

// Draws a new asset ID on each call, so two calls with the same name describe two photos claiming
// one path. No file is created on disk. For a different folder the caller must change both
// folderID and rootPath on the row.
ScanEntry coreEntry(CoreWorld& w, const std::string& name, int mask, ScanChange changes) {
    ScanEntry entry;
    entry.url = w.photos / name;
    entry.row.assetID = UUID::random();
    entry.row.folderID = w.folderID;
    entry.row.rootPath = w.photos.string();
    entry.row.relativePath = name;
    entry.row.pendingMask = mask;
    entry.changes = changes;
    return entry;
}

// Applies a first scan with quiet off and follows it to the places it must reach: the
// notification, the two log lines, the lanes, the folder record on the table and the rows in the
// store.
TEST(LibrarySyncCoreDelta, ANewFolderIsWrittenAnnouncedAndQueued) {
    CoreWorld w(/*withEngine=*/false);
    auto delta = coreDelta(w, true);
    for (const auto* name : {"a.jpg", "b.jpg", "c.jpg"})
        delta.entries.push_back(
            coreEntry(w, name, CorePending::record | CorePending::thumbnails, ScanChange::newFile));
    std::vector<SyncDeltaApplied> posted;
    auto subscription = platform::NotificationCenter::defaultCenter().observe<SyncDeltaApplied>(
        [&](const SyncDeltaApplied& e) { posted.push_back(e); });
    const auto log = w.logged([&] {
        w.onCore([&] { w.core->applyDelta(CoreScanResult(delta), w.photos, false); });
    });
    // Lets the world's pending timed work run out before the posts are counted, so a late second
    // notification would be caught too.
    w.time.runUntilIdle();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].folder, "photos");
    EXPECT_EQ(posted[0].summary, "+3 ~0 →0 xmp0 -0");
    EXPECT_NE(log.find("☁️ Sync photos: applicati +3 ~0 →0 xmp0 -0 (cartella nuova)"),
              std::string::npos);
    EXPECT_NE(log.find("☁️ Sync: struttura — «photos»: 1 cartella, 3 foto annunciate "
                       "(anteprime dopo)"),
              std::string::npos);
    const auto lanes = w.lanes();
    // The same three photos wait in both lanes: the structure lane announces their records early,
    // and the bulk outbox carries the previews that follow.
    EXPECT_EQ(lanes.structureOutbox.size(), 3u);
    EXPECT_EQ(lanes.outbox.size(), 3u);
    EXPECT_EQ(lanes.folderOutbox, std::vector<UUID>{w.folderID});
    const auto folder = w.core->staging().folder(w.folderID);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->displayName, "photos");
    EXPECT_EQ(folder->photoCount, -1);
    EXPECT_EQ(w.store.assets(delta.folder)->size(), 3u);
}

// Two first scans of one folder both found a.jpg new; the later one's photo
// is left out and its apply says only what it applied.
TEST(LibrarySyncCoreDelta, APhotoAnotherScanRecordedFirstIsLeftOutSilently) {
    CoreWorld w(/*withEngine=*/false);
    // Both deltas say the folder is new and both contain a.jpg, but under different asset IDs, as
    // two scans do when neither has seen the other's result.
    std::vector<ScanDelta> scans(2, coreDelta(w, true));
    for (auto& delta : scans)
        delta.entries.push_back(coreEntry(w, "a.jpg", CorePending::record | CorePending::thumbnails,
                                          ScanChange::newFile));
    w.onCore([&] { w.core->applyDelta(CoreScanResult(scans[0]), w.photos, true); });
    const auto log = w.logged(
        [&] { w.onCore([&] { w.core->applyDelta(CoreScanResult(scans[1]), w.photos, true); }); });
    // Compares the whole log, so the dropped photo may not add a line. The count is +0, while the
    // words for a new folder stay because they come from the delta's own flag.
    EXPECT_EQ(log, "☁️ Sync photos: applicati +0 ~0 →0 xmp0 -0 (cartella nuova)\n") << log;
    const auto rows = w.store.assets(scans[0].folder);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // The first ID to be stored wins. Taking the later one would leave the earlier ID, already
    // queued, without a row.
    EXPECT_EQ(rows->front().assetID, scans[0].entries[0].row.assetID);
}

// A deletion with no other change still has to send the folder record. The second half is the
// counterpart: with no change at all, the folder stays out of the lane and off the table.
TEST(LibrarySyncCoreDelta, OnlyDeletionsStageTheFolderAndQueueThePairs) {
    CoreWorld w(false);
    const auto gone = w.addRow("gone.jpg", 0);
    ASSERT_TRUE(w.store.apply(coreDelta(w, true)));
    auto delta = coreDelta(w, false);
    delta.deleted.push_back({gone.assetID, w.photos.string(), "gone.jpg"});
    w.onCore([&] { w.core->applyDelta(CoreScanResult(delta), w.photos, false); });
    const auto lanes = w.lanes();
    // The queue holds the folder ID next to the asset ID because the row is deleted in the same
    // step, and could no longer be asked which folder the photo was in.
    EXPECT_EQ(lanes.deleteOutbox,
              (std::vector<std::pair<UUID, UUID>>{{gone.assetID, w.folderID}}));
    EXPECT_EQ(lanes.folderOutbox, std::vector<UUID>{w.folderID});
    // The outer value tells whether the read worked, the inner one whether there is a row; the
    // star removes the outer, so this checks for a missing row and not for a failed read.
    EXPECT_FALSE(*w.store.asset(gone.assetID));

    // Nothing changed and nothing owed: no folder record, only the count.
    CoreWorld v(false);
    ASSERT_TRUE(v.store.apply(coreDelta(v, true)));
    v.onCore([&] { v.core->applyDelta(CoreScanResult(coreDelta(v, false)), v.photos, false); });
    EXPECT_TRUE(v.lanes().folderOutbox.empty());
    EXPECT_FALSE(v.core->staging().folder(v.folderID));
}

// The delta is empty, so whatever gets queued comes from the rows already in the store. Each row
// is built to end in a different lane, or in none.
TEST(LibrarySyncCoreDelta, TheVisitRoutesEveryOwingRowToItsLane) {
    CoreWorld w(false);
    ASSERT_TRUE(w.store.apply(coreDelta(w, true)));
    const auto now = platform::Date::now();
    // Makes a row that has been saved once, since it has a change tag, and whose sidecar changed
    // the given number of hours ago. It uses EXPECT because a fatal assertion cannot be used in a
    // lambda that returns a value.
    auto sidecarRow = [&](const std::string& name, int mask, double hoursAgo) {
        auto row = w.addRow(name, mask);
        row.recordChangeTag = "tag";
        row.xmpModifiedAt = now.addingSeconds(-hoursAgo * 3600);
        EXPECT_TRUE(w.store.upsertAsset(row));
        return row.assetID;
    };
    auto words = w.addRow("words.jpg", CorePending::searchFields | CorePending::mask);
    words.recordChangeTag = "tag";
    ASSERT_TRUE(w.store.upsertAsset(words));
    // 23 and 25 hours stand on either side of the cutoff. The younger edit is treated as the
    // user's and goes to the user lane, while the older one with the same mask joins the bulk
    // outbox.
    const auto fresh = sidecarRow("fresh.jpg", CorePending::sidecar | CorePending::record, 23);
    const auto oldWorkable = sidecarRow("old.jpg", CorePending::sidecar | CorePending::record, 25);
    // Owes only its sidecar and is past the cutoff, so it must turn up in no lane.
    const auto oldOnlySidecar = sidecarRow("still.jpg", CorePending::sidecar, 25);
    // This row has no change tag, so its record was never saved. That is what puts it in the
    // structure lane as well as in the bulk outbox.
    const auto never = w.addRow("never.jpg", CorePending::record).assetID;

    const auto log = w.logged([&] {
        w.onCore([&] { w.core->applyDelta(CoreScanResult(coreDelta(w, false)), w.photos, true); });
    });
    const auto lanes = w.lanes();
    EXPECT_EQ(lanes.searchOutbox, std::vector<UUID>{words.assetID});
    EXPECT_EQ(lanes.userOutbox, std::vector<UUID>{fresh});
    EXPECT_EQ(lanes.outbox, (std::vector<UUID>{never, oldWorkable}));
    EXPECT_EQ(lanes.structureOutbox, std::vector<UUID>{never});
    // Three matches the one photo in the user lane plus the two in the bulk outbox. The photo with
    // search words goes to its own lane and still.jpg to none.
    EXPECT_NE(log.find("☁️ Sync photos: 3 foto ancora pendenti rimesse in coda dalla visita"),
              std::string::npos);
    EXPECT_EQ(log.find("struttura —"), std::string::npos);  // quiet
    (void)oldOnlySidecar;
}

// Five older photos wait in the structure lane when a second folder brings three. Without quiet
// the lane becomes the three, then the five; with quiet it becomes the five, then the three.
TEST(LibrarySyncCoreDelta, NewlyAnnouncedPhotosGoBeforeOlderOnesUnlessQuiet) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        CoreWorld w(false);
        std::vector<UUID> older;
        auto first = coreDelta(w, true);
        for (int i = 0; i < 5; ++i)
            first.entries.push_back(coreEntry(w, "old" + std::to_string(i) + ".jpg",
                                              CorePending::record, ScanChange::newFile));
        w.onCore([&] { w.core->applyDelta(CoreScanResult(first), w.photos, false); });
        // The older order is read from the lane and not assumed, so the test pins only where the
        // new group goes relative to it.
        older = w.lanes().structureOutbox;
        ASSERT_EQ(older.size(), 5u);

        auto second = coreDelta(w, false);
        // Gives the delta a folder of its own. With the first folder's ID and path it would be a
        // second visit to the same place.
        second.folder.folderID = UUID::random();
        second.folder.macPath = (w.photos / "sub").string();
        std::vector<UUID> added;
        for (int i = 0; i < 3; ++i) {
            auto e = coreEntry(w, "new" + std::to_string(i) + ".jpg", CorePending::record,
                               ScanChange::newFile);
            e.row.folderID = second.folder.folderID;
            e.row.rootPath = second.folder.macPath;
            added.push_back(e.row.assetID);
            second.entries.push_back(e);
        }
        // Asset IDs are random and say nothing about order, so each is mapped to the relative path
        // of its entry and sorted by that. Within the new group the lane is expected in path
        // order.
        std::ranges::sort(added, {}, [&](const UUID& id) {
            return std::ranges::find_if(second.entries, [&](const ScanEntry& e) {
                       return e.row.assetID == id;
                   })->row.relativePath;
        });
        w.onCore([&] { w.core->applyDelta(CoreScanResult(second), w.photos / "sub", quiet); });
        std::vector<UUID> expected = quiet ? older : added;
        expected.insert(expected.end(), quiet ? added.begin() : older.begin(),
                        quiet ? added.end() : older.end());
        EXPECT_EQ(w.lanes().structureOutbox, expected);
    }
}

// Feeds three results that must not write anything: a cancelled scan, a failed one and an
// unreachable root. They differ only in what they report.
TEST(LibrarySyncCoreDelta, FailuresAndUnreachableRootsLeaveTheStoreAlone) {
    CoreWorld w(false);
    std::vector<std::optional<std::string>> notes;
    w.core->setOnQueueChanged(
        [&](int, const std::optional<std::string>& note) { notes.push_back(note); });
    const auto log = w.logged([&] {
        w.onCore([&] {
            w.core->applyDelta(std::unexpected(ScanFailure{true, "annullata"}), w.photos, false);
            w.core->applyDelta(std::unexpected(ScanFailure{false, "disco pieno"}), w.photos, false);
            w.core->applyDelta(
                CoreScanResult(ScanDelta::unavailable(w.photos, coreDelta(w, true).folder, true)),
                w.photos, false);
        });
    });
    // Three calls give two reports. The cancelled scan is silent, the failure carries its text,
    // and the unreachable root reports with no note, which clears the earlier message.
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_TRUE(notes[0]);
    EXPECT_NE(notes[0]->find("disco pieno"), std::string::npos);
    EXPECT_FALSE(notes[1]);
    EXPECT_NE(log.find("☁️ Sync: scansione di photos fallita — "), std::string::npos);
    EXPECT_TRUE(w.store.allFolders()->empty());
}

TEST(LibrarySyncCoreDelta, DormantRootsAndKnownFavouritesApplyNothing) {
    CoreWorld w(false);
    auto delta = coreDelta(w, true);
    delta.entries.push_back(coreEntry(w, "a.jpg", CorePending::record, ScanChange::newFile));
    // The dormant root is the parent of the scanned folder, so the check has to look upwards from
    // the folder and not for an exact match.
    w.dormant = {{w.scratch.string()}, {}};
    const auto log =
        w.logged([&] { w.onCore([&] { w.core->applyDelta(CoreScanResult(delta), w.photos, false); }); });
    EXPECT_NE(log.find("☁️ Sync photos: sotto una radice dormiente — scansione non applicata"),
              std::string::npos);
    EXPECT_TRUE(w.store.allFolders()->empty());

    // A favourite inside the dormant root wins; its first scan applies once.
    w.dormant.favorites = {w.photos.string()};
    std::optional<int> first, again;
    w.onCore([&] {
        first = w.core->applyFirstScan(w.photos.string(), delta, w.photos);
        again = w.core->applyFirstScan(w.photos.string(), delta, w.photos);
    });
    // The result is the number of photos applied. The second call returns no value instead of 0,
    // which tells a folder already known from a first scan that found nothing.
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(again);
    EXPECT_EQ(w.store.assets(delta.folder)->size(), 1u);
}

// The new folder carries no zone of its own. It has to take the one of the known folder whose path
// encloses it, or its photos would be sent outside the share.
TEST(LibrarySyncCoreDelta, AFolderBornInASharedFolderTakesItsZoneOnce) {
    CoreWorld w(false);
    const auto zone = "shared-" + UUID::random().string();
    auto outer = coreDelta(w, true);
    ASSERT_TRUE(w.store.apply(outer));
    ASSERT_TRUE(w.store.setZoneName(zone, w.folderID));
    auto inner = coreDelta(w, true);
    inner.folder.folderID = UUID::random();
    inner.folder.macPath = (w.photos / "inner").string();
    inner.folder.displayPath = "photos/inner";
    w.onCore([&] {
        w.core->applyDelta(CoreScanResult(inner), w.photos / "inner", false);
        // Applied a second time, still flagged as new, to show that a repeat leaves the zone in
        // place.
        w.core->applyDelta(CoreScanResult(inner), w.photos / "inner", false);
    });
    EXPECT_EQ((*w.store.folder(inner.folder.folderID))->zoneName, zone);
}

// MARK: Single rows

TEST(LibrarySyncCoreRows, RealignMarksWhatMovedOnDisk) {
    CoreWorld w;
    const auto file = w.photos / "IMG_1.jpg";
    std::ofstream(file) << "pixels";
    const auto facts = *fileSizeAndModificationDate(file);
    auto base = w.addRow("IMG_1.jpg", 0);
    base.byteSize = facts.byteSize;
    base.fileModifiedAt = facts.modifiedAt;
    // The base row agrees with the file in size, date and fingerprint, so a case differs only in
    // what it changes itself.
    base.fingerprint = *contentFingerprint(file, facts.byteSize);
    base.thumbTiersUploaded = 15;

    struct Case {
        const char* name;
        double dateShift;
        std::string fingerprint;  // empty: the file's
        bool proxies;
        bool changed;
        int mask;
        int tiers;
    };
    // The cases share one world and nothing here dispatches, so a queued photo stays in the
    // outbox. The unchanged cases must therefore come first, or the count of 0 would find an entry
    // from an earlier case.
    const Case cases[] = {
        {"unchanged", 0.0, "", true, false, 0, 15},
        {"half a millisecond", 0.0005, "", true, false, 0, 15},
        {"touched", 2.0, "", true, true, CorePending::record, 15},
        {"new content", 2.0, "old", true, true,
         CorePending::record | CorePending::thumbnails | CorePending::proxy, 0},
        {"new content, no proxies", 2.0, "old", false, true,
         CorePending::record | CorePending::thumbnails, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = base;
        // Moves the stored date back and leaves the file alone, so the file looks newer by the
        // shift. Half a millisecond is within the tolerance and two seconds are not.
        row.fileModifiedAt = facts.modifiedAt.addingSeconds(-c.dateShift);
        if (!c.fingerprint.empty()) row.fingerprint = c.fingerprint;
        ASSERT_TRUE(w.store.upsertAsset(row));
        w.proxies = c.proxies;
        bool changed = false;
        w.onCore([&] { changed = w.core->realignRow(row, file); });
        EXPECT_EQ(changed, c.changed);
        const auto stored = **w.store.asset(row.assetID);
        EXPECT_EQ(stored.pendingMask, c.mask);
        EXPECT_EQ(stored.thumbTiersUploaded, c.tiers);
        // Also proves that the same photo is not queued twice: three cases in a row mark it as
        // changed and the count stays 1.
        EXPECT_EQ(std::ranges::count(w.lanes().outbox, row.assetID), c.changed ? 1 : 0);
    }

    // A sidecar that went away clears its digest and owes record, previews and sidecar.
    auto withSidecar = base;
    // The row claims a sidecar although none was written next to the picture, which is what a
    // sidecar deleted from disk looks like.
    withSidecar.xmpDigest = "abc";
    withSidecar.xmpModifiedAt = platform::Date::now();
    ASSERT_TRUE(w.store.upsertAsset(withSidecar));
    bool changed = false;
    w.onCore([&] { changed = w.core->realignRow(withSidecar, file); });
    EXPECT_TRUE(changed);
    const auto stored = **w.store.asset(base.assetID);
    EXPECT_EQ(stored.xmpDigest, "");
    EXPECT_FALSE(stored.xmpModifiedAt);
    // 11 is 8 + 2 + 1, three bits for the three things owed. The picture itself did not change, so
    // nothing here comes from its fingerprint.
    EXPECT_EQ(stored.pendingMask, 11);
}

// A mask file is matched to its photo by base name with upper and lower case respected, and the
// photo must have a row. Being on disk is not enough, and neither is being known under another
// spelling.
TEST(LibrarySyncCoreRows, AMaskBelongsToTheKnownPhotoOfItsExactBaseName) {
    CoreWorld w;
    ASSERT_TRUE(w.store.apply(coreDelta(w, true)));
    for (const auto* name : {"IMG_1.jpg", "IMG_1.jpg.xmp", "IMG_1.mask.png", "img_1.png", "IMG_2.jpg"})
        std::ofstream(w.photos / name) << "x";
    w.addRow("img_1.png", CorePending::record);
    std::optional<fs::path> found;
    w.onCore([&] { found = w.core->photoURL(w.photos / "IMG_1.mask.png"); });
    EXPECT_FALSE(found);  // the store does not know IMG_1.jpg; img_1.png differs in case
    w.addRow("IMG_1.jpg", CorePending::record);
    w.onCore([&] {
        found = w.core->photoURL(w.photos / "IMG_1.mask.png");
        // Without the .mask part in its name the path is no mask, so it leads to no photo even
        // though IMG_1.jpg is now known.
        EXPECT_FALSE(w.core->photoURL(w.photos / "IMG_1.png"));
    });
    EXPECT_EQ(found, w.photos / "IMG_1.jpg");
}

// Queueing search words also writes to the store, so the files that are skipped must be missing
// from the lane and keep their mask at 0 as well.
TEST(LibrarySyncCoreRows, SearchWordNotesSkipReadOnlySharedFilesAndDisabledSync) {
    CoreWorld w(false);
    ASSERT_TRUE(w.store.apply(coreDelta(w, true)));
    const auto mine = w.addRow("mine.jpg", 0);
    const auto theirs = w.addRow("theirs.jpg", 0);
    w.readOnly.insert((w.photos / "theirs.jpg").string());
    // With sync switched off the request is dropped and not kept for later: the lane is still
    // empty after the call, and the photo is queued only when asked for again.
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    w.onCore([&] { w.core->queueSearchWords({(w.photos / "mine.jpg").string()}); });
    EXPECT_TRUE(w.lanes().searchOutbox.empty());
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
    w.onCore([&] {
        w.core->queueSearchWords({(w.photos / "mine.jpg").string(),
                                  (w.photos / "theirs.jpg").string(),
                                  (w.photos / "unknown.jpg").string()});
    });
    EXPECT_EQ(w.lanes().searchOutbox, std::vector<UUID>{mine.assetID});
    // The row started at 0, so this bit was set by queueing and not by the test.
    EXPECT_EQ(w.storedMask(mine.assetID), CorePending::searchFields);
    EXPECT_EQ(w.storedMask(theirs.assetID), 0);
}


// MARK: Dormant roots and scan requests

// Clears the dormant roots, the seeding mark and the favourites around a test.
struct CoreRootsDefaults {
    CoreRootsDefaults() { clear(); }
    ~CoreRootsDefaults() { clear(); }
    static void clear() {
        auto& defaults = platform::UserDefaults::standard();
        for (const auto key : {DormantRoots::key, DormantRoots::seededKey})
            defaults.removeObject(std::string(key));
        defaults.removeObject(FolderDefaults::favorites.key());
        // DormantRoots keeps the list in memory too. Removing the keys alone would let the old
        // roots live on into the next test.
        DormantRoots::forgetForTesting();
    }
    // Replaces the whole favourites list, in the stored form of one map with a path per folder. An
    // empty vector means no favourites.
    static void favorites(const std::vector<std::string>& paths) {
        platform::ValueArray list;
        for (const auto& p : paths) list.push_back(platform::ValueMap{{"path", p}});
        platform::UserDefaults::standard().set(FolderDefaults::favorites.key(), list);
    }
};

using CoreRoots = std::vector<std::string>;

// Writes real files because the scanner reads them from disk, with different contents so that no
// two look the same. The folder must exist already.
std::vector<ImageFile> coreRootsFiles(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<ImageFile> files;
    for (const auto& name : names) {
        std::ofstream(folder / name) << "pixels of " << name;
        ImageFile f;
        f.id = (folder / name).string();
        f.url = platform::URL::fileURL(f.id);
        files.push_back(f);
    }
    return files;
}

TEST(LibrarySyncCoreDormantRoots, TheStoredListIsNormalSortedUniqueAndSurvivesARead) {
    CoreRootsDefaults defaults;
    EXPECT_TRUE(DormantRoots::roots().empty());
    // Five spellings come down to three roots: /b/ and /c/../b are both /b, and /a/./ is /a. The
    // root / does not swallow the others here, since set only tidies the list it is given.
    DormantRoots::set({"/b/", "/a", "/a/./", "/c/../b", "/"});
    const CoreRoots expected{"/", "/a", "/b"};
    EXPECT_EQ(DormantRoots::roots(), expected);
    // Drops the list held in memory, so the next read has to decode what was stored.
    DormantRoots::forgetForTesting();
    EXPECT_EQ(DormantRoots::roots(), expected);

    // A stored value that does not decode reads as no roots.
    for (const auto& bad : {platform::Value("/a"), platform::Value(platform::Data{'[', '1', ']'}),
                            platform::Value(platform::Data{'{'})}) {
        platform::UserDefaults::standard().set(std::string(DormantRoots::key), bad);
        DormantRoots::forgetForTesting();
        EXPECT_TRUE(DormantRoots::roots().empty());
    }
}

// Roots are compared by whole path parts and not by leading characters: adding /Q removes /Q/a and
// /Q/b but leaves /Qz. A path already covered, by a favourite or by another root, adds nothing.
TEST(LibrarySyncCoreDormantRoots, AddingAndRemovingRespectFavouritesAndEnclosingRoots) {
    CoreRootsDefaults defaults;
    CoreRootsDefaults::favorites({"/F"});
    struct Case {
        const char* name;
        CoreRoots before;
        std::string path;
        bool added;
        CoreRoots after;
    };
    const Case cases[] = {
        {"inside a favourite", {}, "/F/x", false, {}},
        {"the favourite itself", {}, "/F/", false, {}},
        {"inside an existing root", {"/R"}, "/R/s", false, {"/R"}},
        {"a new root", {"/R"}, "/Q/", true, {"/Q", "/R"}},
        {"replaces the roots it contains", {"/Q/a", "/Q/b", "/Qz"}, "/Q", true, {"/Q", "/Qz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DormantRoots::set(c.before);
        EXPECT_EQ(DormantRoots::add(c.path), c.added);
        EXPECT_EQ(DormantRoots::roots(), c.after);
    }

    DormantRoots::set({"/A", "/A/B", "/C"});
    // Removing works downwards only. /A/B/c lies inside two roots but takes neither away, whereas
    // /A takes itself and /A/B.
    EXPECT_TRUE(DormantRoots::remove("/A/B/c").empty());
    EXPECT_EQ(DormantRoots::remove("/A/"), (CoreRoots{"/A", "/A/B"}));
    EXPECT_EQ(DormantRoots::roots(), CoreRoots{"/C"});

    // A root of "/" holds every folder that is no favourite.
    DormantRoots::set({"/"});
    const auto snapshot = DormantRoots::snapshot();
    EXPECT_EQ(snapshot.favorites, CoreRoots{"/F"});
    EXPECT_TRUE(snapshot.isDormant("/x/y"));
    EXPECT_FALSE(snapshot.isDormant("/F/y"));
    DormantRoots::set({});
    // With no roots the snapshot leaves the favourites out, although /F is still one. Do not use
    // it as a list of favourites.
    EXPECT_TRUE(DormantRoots::snapshot().favorites.empty());
}

TEST(LibrarySyncCoreDormantRoots, TheFirstSeedingKeepsTopFoldersOutsideFavouritesOnce) {
    CoreRootsDefaults defaults;
    CoreRootsDefaults::favorites({"/C"});
    DormantRoots::set({"/Z"});
    // /C and /C/D go because /C is a favourite, /A/B because /A encloses it, and the spellings of
    // /A become one. The result names only what was seeded; /Z, set before, is kept in the list.
    EXPECT_EQ(DormantRoots::seed({"/A/B", "/A/", "/C", "/C/D", "/A"}), CoreRoots{"/A"});
    EXPECT_EQ(DormantRoots::roots(), (CoreRoots{"/A", "/Z"}));
    // No value means seeding has already been done, which differs from a seeding that found
    // nothing. The mark is stored in the defaults, so only clearing them allows another.
    EXPECT_EQ(DormantRoots::seed({"/E"}), std::nullopt);
    EXPECT_EQ(DormantRoots::roots(), (CoreRoots{"/A", "/Z"}));
}

// Takes one folder out of the favourites and back in. Its photos must neither be sent nor counted
// in between, yet their masks stay, so the work can resume from the store.
TEST(LibrarySyncCoreDormantRoots, ARemovedFavouriteWaitsAndWakesWithItsPendingPhotos) {
    CoreRootsDefaults defaults;
    CoreWorld w(/*withEngine=*/false, /*realDormant=*/true);
    w.onCore([&] { w.core->applyDelta(CoreScanResult(coreDelta(w, true)), w.photos, true); });
    const auto owing = w.addRow("a.jpg", CorePending::record | CorePending::thumbnails);
    const auto words = w.addRow("b.jpg", CorePending::searchFields);
    w.addRow("c.jpg", CorePending::sidecar);  // owes nothing that goes up
    // Roots are stored in normal form, so expected values go through the same function and are not
    // compared with the raw path.
    const auto photos = LibrarySyncSettings::normalPath(w.photos.string());

    // Inside another favourite: no root and no line.
    CoreRootsDefaults::favorites({w.scratch.string()});
    auto log = w.logged([&] {
        w.core->favoriteRemoved(w.photos.string());
        // favoriteRemoved is called from the test's thread and does its work on the core's queue;
        // the empty block waits for it before the log is read.
        w.onCore([] {});
    });
    EXPECT_EQ(log.find("radice dormiente"), std::string::npos);
    EXPECT_TRUE(DormantRoots::roots().empty());

    // Its flag was sent as a favourite: the clear is queued before the root.
    const auto flagsKey = FavoriteSyncEnrollment::flagsSentKey(CloudKitEnvironment::current());
    {
        // The lock has to be held while the sent flag is noted. The block ends before the core is
        // called, so the core does not run against a lock held here.
        std::lock_guard guard(FavoriteSyncEnrollment::favoriteFlagsLock());
        FavoriteSyncEnrollment::noteFavoriteFlagSent(true, w.folderID);
    }
    CoreRootsDefaults::favorites({});
    log = w.logged([&] {
        w.core->favoriteRemoved(w.photos.string() + "/");
        w.onCore([] {});
    });
    platform::UserDefaults::standard().removeObject(flagsKey);
    const auto cleared = log.find("0 da segnare, 1 da togliere");
    const auto rooted = log.find("☁️ Sync: radice dormiente " + photos +
                                 " — 2 foto pendenti non salgono finché non torna fra i preferiti");
    ASSERT_NE(rooted, std::string::npos);
    // Compares positions in the log. A missing first line gives npos, the largest possible value,
    // so this fails in that case as well and not only when the order is wrong.
    EXPECT_LT(cleared, rooted);
    EXPECT_NE(log.find("[preferito tolto]"), std::string::npos);
    EXPECT_EQ(DormantRoots::roots(), CoreRoots{photos});
    // The rows still owe work, but under a dormant root they are left out of the count.
    EXPECT_EQ(w.lanes().durablePending, 0);

    CoreRootsDefaults::favorites({photos});
    log = w.logged([&] {
        w.core->favoriteAdded(w.photos.string(), "preferito aggiunto");
        w.onCore([] {});
    });
    // One photo and not the two named when the root was made: a.jpg returns to the bulk outbox,
    // while b.jpg owes only search words and goes to the search lane.
    EXPECT_NE(log.find("☁️ Sync: " + photos +
                       " di nuovo fra i preferiti — 1 foto pendenti riprendono a salire"),
              std::string::npos);
    EXPECT_TRUE(DormantRoots::roots().empty());
    const auto lanes = w.lanes();
    EXPECT_EQ(lanes.outbox, std::vector<UUID>{owing.assetID});
    EXPECT_EQ(lanes.searchOutbox, std::vector<UUID>{words.assetID});

    // A favourite inside a dormant root leaves the root; the favourite wins.
    DormantRoots::set({w.scratch.string()});
    w.onCore([&] { w.core->wakeDormantRoot(w.photos.string()); });
    EXPECT_EQ(DormantRoots::roots(),
              CoreRoots{LibrarySyncSettings::normalPath(w.scratch.string())});
    EXPECT_FALSE(DormantRoots::snapshot().isDormant(photos));
}

// The newer request cancels the older even though it is for another folder, so only the last
// folder asked for reaches the store.
TEST(LibrarySyncCoreScanRequests, ANewerScanCancelsTheOlderAndOnlyItsDeltaIsApplied) {
    CoreRootsDefaults defaults;
    CoreWorld w(/*withEngine=*/false, /*realDormant=*/true);
    const auto other = w.scratch / "other";
    fs::create_directories(other);
    const auto first = coreRootsFiles(w.photos, {"a.jpg", "b.jpg"});
    const auto second = coreRootsFiles(other, {"c.jpg"});

    std::promise<void> gate;
    // Blocks the scanner's queue until the gate opens, so both requests are in before either runs;
    // otherwise the first could finish before the second arrives. The future is shared because the
    // block that holds it may be copied.
    w.scanner->queue().async([held = gate.get_future().share()] { held.wait(); });
    w.core->scanFolder(w.photos, first);
    w.core->scanFolder(other, second);
    gate.set_value();
    // First the scans run out on the scanner's queue, then the core applies what they delivered.
    // In the other order the check could come too early.
    w.scanner->queue().sync([] {});
    w.onCore([] {});

    const auto folders = w.store.allFolders();
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().macPath, other.string());
    EXPECT_EQ(w.store.assets(folders->front())->size(), 1u);
    EXPECT_EQ(w.lanes().folderOutbox, std::vector<UUID>{folders->front().folderID});

    // A core released while its scan waits drops the outcome.
    LibrarySyncCore::Collaborators c;
    c.store = &w.store;
    c.scanner = w.scanner.get();
    auto parting = std::make_shared<LibrarySyncCore>(std::move(c));
    std::promise<void> gate2;
    w.scanner->queue().async([held = gate2.get_future().share()] { held.wait(); });
    parting->scanFolder(w.photos, first);
    // The core has to be released before the gate opens, or its scan could still be applied. The
    // store keeping its single folder shows that the waiting scan did not write through a core
    // that was gone.
    parting.reset();
    gate2.set_value();
    w.scanner->queue().sync([] {});
    EXPECT_EQ(w.store.allFolders()->size(), 1u);
}


// Steps one folder through never flagged, favourite, sent, excluded and cleared. A flag goes out
// only where the wanted state differs from the last one sent, so repeating a refresh after a send
// stays silent.
TEST(LibrarySyncCoreDormantRoots, FavouriteFlagsAreStagedOnlyWhenTheyDifferFromTheLastSent) {
    CoreRootsDefaults defaults;
    CoreWorld w(/*withEngine=*/false, /*realDormant=*/true);
    const auto environment = CloudKitEnvironment::current();
    const auto flagsKey = FavoriteSyncEnrollment::flagsSentKey(environment);
    auto& store = platform::UserDefaults::standard();
    store.removeObject(flagsKey);
    FavoriteSyncEnrollment::resetForTesting();
    w.onCore([&] { w.core->applyDelta(CoreScanResult(coreDelta(w, true)), w.photos, true); });
    // Applying the scan staged a folder record of its own. It is removed so that the record
    // checked below can only come from the refresh.
    w.onCore([&] { w.core->staging().removeAll(); });
    // Records a flag as sent, as a finished save would. Without an engine nothing else does it,
    // and the next refresh would find the same difference again.
    const auto note = [&](bool flag) {
        std::lock_guard guard(FavoriteSyncEnrollment::favoriteFlagsLock());
        FavoriteSyncEnrollment::noteFavoriteFlagSent(flag, w.folderID, environment);
    };
    const auto refresh = [&] {
        return w.logged([&] {
            w.core->refreshFavoriteFlags("avvio");
            w.onCore([] {});
        });
    };
    const std::string line = "☁️ Sync: preferiti sul BTFolder — ";
    const std::string tail =
        " (" + std::string(CloudKitEnvironment::rawValue(environment)) + ") [avvio]";

    // Never flagged and no favourite: nothing.
    EXPECT_EQ(refresh().find(line), std::string::npos);

    CoreRootsDefaults::favorites({w.photos.string()});
    EXPECT_NE(refresh().find(line + "1 da segnare, 0 da togliere" + tail), std::string::npos);
    const auto staged = w.core->staging().folder(w.folderID);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->isFavorite, true);
    EXPECT_EQ(w.lanes().folderOutbox, std::vector<UUID>{w.folderID});

    note(true);
    EXPECT_EQ(refresh().find(line), std::string::npos);

    // Sent as a favourite, now excluded: one clear; once it was sent, nothing more.
    LibrarySyncSettings::setExcludedFolders({w.photos.string()});
    EXPECT_NE(refresh().find(line + "0 da segnare, 1 da togliere" + tail), std::string::npos);
    // Still one entry although the folder was queued for the mark and again for the clear, with
    // nothing sent in between.
    EXPECT_EQ(w.lanes().folderOutbox, std::vector<UUID>{w.folderID});
    note(false);
    EXPECT_EQ(refresh().find(line), std::string::npos);

    // These two keys are not among those CoreRootsDefaults clears, so they are removed here to
    // keep them from reaching later tests.
    store.removeObject(flagsKey);
    store.removeObject(SyncDefaults::excludedFolders.key());
    FavoriteSyncEnrollment::resetForTesting();
}

// The outcome is returned by the call itself, so no queue has to be drained before the store is
// read. The folder is recognised by its normal path: photos and photos/. are one folder.
TEST(LibrarySyncCoreDormantRoots, AFavouritesFirstScanEnrolsOnceAndFailsOnAnUnpluggedDisk) {
    CoreRootsDefaults defaults;
    CoreWorld w(/*withEngine=*/false, /*realDormant=*/true);
    const auto files = coreRootsFiles(w.photos, {"a.jpg", "b.jpg"});
    using Kind = LibrarySyncCore::FavoriteFolderOutcome::Kind;
    EXPECT_EQ(w.core->enrollFavoriteFolder(w.photos, files),
              (LibrarySyncCore::FavoriteFolderOutcome{Kind::enrolled, 2}));
    EXPECT_EQ(w.core->enrollFavoriteFolder(w.photos / ".", files).kind, Kind::alreadyKnown);
    // The string view picks the lookup by path and not the one by folder ID. The check after it
    // needs both levels, a read that worked and a row that was found.
    const auto folder = w.store.folder(std::string_view(w.photos.string()));
    ASSERT_TRUE(folder && folder->has_value());
    EXPECT_EQ(w.store.assets(**folder)->size(), 2u);

    // A random name under /mnt gives a path whose volume does not exist. An empty file list there
    // must count as a failure and not as a favourite with no photos.
    const fs::path unplugged = fs::path("/mnt") / ("qm-roots-" + UUID::random().string()) / "Foto";
    EXPECT_EQ(w.core->enrollFavoriteFolder(unplugged, {}).kind, Kind::failed);
}

}  // namespace
}  // namespace quillmarsh
