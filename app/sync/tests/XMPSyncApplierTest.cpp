/*
 * Checks how XMPSyncApplier deals out records received from CloudKit, finds the local photo a
 * record speaks of, and forgets rows whose records were deleted. The fixture supplies services
 * that do no real work: they note a line in one shared recorder, so a test can compare which
 * service was reached and in what order. The store and the photo files are real and live in a
 * scratch folder. Part of the applier's work runs later on its own queue, so tests drain that
 * queue before they read events, logs or rows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using librarykit::BTSyncStoreLite;
using Scope = cloud::DatabaseScope;

// Without an owner the zone belongs to the current user. Tests pass another owner to make a zone
// of the same kind that is someone else's.
cloud::RecordZoneID applierZone(const std::string& name,
                                std::string owner = std::string(cloud::currentUserDefaultName)) {
    return {name, std::move(owner)};
}
const cloud::RecordZoneID applierLibraryZone = applierZone(std::string(BTSchema::libraryZoneName));

// What each service and queue pass received, in order.
class ApplierRecorder {
public:
    // The lock is needed because events arrive both from the thread that calls the applier and
    // from its work queue.
    void note(std::string event) {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(event));
    }
    void clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }
    // Returns a copy made under the lock, so a test can compare it while the recorder stays
    // usable.
    std::vector<std::string> events() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

// Names are joined by commas in the order received. An empty list gives an empty string, which is
// why some expected events end in a space, such as "originals shared ".
std::string applierNames(const std::vector<cloud::Record>& records) {
    std::string names;
    for (const auto& r : records) names += (names.empty() ? "" : ",") + r.recordID().recordName;
    return names;
}
std::string applierNames(const std::vector<cloud::RecordID>& ids) {
    std::string names;
    for (const auto& id : ids) names += (names.empty() ? "" : ",") + id.recordName;
    return names;
}
std::string applierScope(Scope scope) {
    return scope == Scope::sharedDatabase ? "shared" : "private";
}

// Each test gets its own scratch folder, store and recorder. The services capture this fixture, so
// an applier made from them must not run work after the fixture is gone.
class XMPSyncApplierTest : public ::testing::Test {
protected:
    // claimAll makes the shared folders' service claim the whole batch; otherwise it claims just
    // the record named claimName. Events that begin with "work" come from the callbacks reached
    // through the applier's queue.
    XMPSyncApplier::Services services(bool claimAll = false, std::string claimName = {}) {
        XMPSyncApplier::Services s;
        // The two parameters are captured by copy, because the callback runs after this function
        // has returned.
        s.sharedFolderClaims = [=, this](const std::vector<cloud::Record>& records) {
            std::unordered_set<cloud::RecordID> claimed;
            for (const auto& r : records)
                if (claimAll || r.recordID().recordName == claimName) claimed.insert(r.recordID());
            recorder.note("claims " + applierNames(records));
            return claimed;
        };
        s.sharedFolderApply = [this](const auto& r) { recorder.note("shared " + applierNames(r)); };
        s.sharedFolderDeletions = [this](const auto& ids) {
            recorder.note("shared- " + applierNames(ids));
        };
        s.galleryIntake = [this](const auto& r) { recorder.note("gallery " + applierNames(r)); };
        s.galleryDeletions = [this](const auto& ids) {
            recorder.note("gallery- " + applierNames(ids));
        };
        s.collectionIntake = [this](const auto& r) {
            recorder.note("collections " + applierNames(r));
        };
        s.collectionDeletions = [this](const auto& ids) {
            recorder.note("collections- " + applierNames(ids));
        };
        s.originalsIntake = [this](const auto& r, Scope scope) {
            recorder.note("originals " + applierScope(scope) + " " + applierNames(r));
        };
        s.originalsDeletions = [this](const auto& ids) {
            recorder.note("originals- " + applierNames(ids));
        };
        // The answer says whether the merge brought anything new. An empty version list returns
        // false, and the applier then asks for no thumbnails.
        s.mergeHistory = [this](const auto& versions, const platform::UUID& id) {
            recorder.note("work history " + BTAssetID::historyRecordName(id));
            return !versions.empty();
        };
        s.refreshHistoryThumbnails = [this](const platform::URL& url) {
            recorder.note("work thumbnails " + fs::path(url.path()).filename().string());
        };
        // Claims that the words of each photo were taken and that no names were. A test that needs
        // other counts replaces this callback.
        s.adoptSearchFields = [this](const XMPSyncApplier::SearchFieldList& fields) {
            std::string files;
            for (const auto& [path, f] : fields) files += fs::path(path).filename().string();
            recorder.note("work words " + files);
            return RemoteWriteCount{static_cast<int>(fields.size()), 0};
        };
        s.refreshImage = [this](const platform::URL& url) {
            recorder.note("work refreshed " + url.lastPathComponent());
        };
        return s;
    }

    // A photo file with a row in the store.
    BTSyncStoreLite::AssetRow addPhoto(const std::string& name, const std::string& bytes,
                                       const platform::UUID& folderID) {
        return synctest::addPhoto(store, root, name, bytes, folderID);
    }
    void addFolder(const platform::UUID& id, const std::string& zoneName) {
        synctest::addFolder(store, id, root, zoneName);
    }
    // The record names a root that does not exist here and carries no fingerprint, so a local
    // photo can be found for it only through the row of its asset ID. Passing a random ID
    // therefore makes a photo that is not on this computer.
    cloud::Record photoRecord(const platform::UUID& id, bool withSearch,
                              const cloud::RecordZoneID& zone = applierLibraryZone) {
        librarykit::BTAssetRecord asset;
        asset.id = id;
        asset.folderID = platform::UUID::random();
        asset.fileName = "x.jpg";
        asset.relativePath = "x.jpg";
        asset.macRootPath = "/elsewhere";
        asset.xmpContent = "<x:xmpmeta/>";
        if (withSearch) {
            // Tags and scores are parallel lists, so the one tag has one score.
            librarykit::BTAssetSearchFields fields;
            fields.tags = {"cat"};
            fields.tagScores = {0.9};
            fields.visionVersion = 1;
            asset.search = fields;
        }
        return asset.newRecord(zone);
    }
    static cloud::Record plainRecord(const std::string& type, const std::string& name,
                                     const cloud::RecordZoneID& zone = applierLibraryZone) {
        return cloud::Record(type, cloud::RecordID{name, zone});
    }
    // The empty job returns once the jobs queued before it are done, which makes their events, log
    // lines and row changes ready to check.
    void drain(const std::shared_ptr<XMPSyncApplier>& applier) {
        applier->work().sync([] {});
    }
    std::string capturedLog(const std::function<void()>& body) {
        return synctest::capturedLog(body);
    }

    fs::path scratch = platform::testing::makeScratchFolder("applier");
    // Members are initialised in the order they are declared: this initialiser and the store's
    // both read scratch, so scratch has to stay first.
    fs::path root = [this] {
        fs::create_directories(scratch / "Pictures");
        return scratch / "Pictures";
    }();
    SyncStore store{scratch / "sync", BTSyncStoreLite::Environment::production};
    ApplierRecorder recorder;
};

TEST_F(XMPSyncApplierTest, RecordsReachTheirServicesAndTheQueuePassesInOrder) {
    const auto folderID = platform::UUID::random();
    addFolder(folderID, std::string(BTSchema::libraryZoneName));
    const auto withWords = addPhoto("words.jpg", "aaaa", folderID);
    const auto historyPhoto = addPhoto("history.jpg", "bbbb", folderID);
    // No row is stored for this ID, so its record passes through the intakes but leads to no
    // refreshed image.
    const auto bare = platform::UUID::random();

    const auto words = photoRecord(withWords.assetID, true);
    const auto plain = photoRecord(bare, false);
    const auto history =
        librarykit::BTAssetHistoryRecord::make(
            historyPhoto.assetID, {librarykit::BTHistoryVersion{platform::Date::fromUnixTime(1.7e9),
                                                                "other", "{\"exposure\":1}"}})
            .makeRecord(applierLibraryZone);
    const auto gallery = plainRecord("BTPublishedGallery", "gallery-1");
    // This record and the next two should be dropped before any service sees them: this one for
    // its type, suiteZone for its zone, and othersZelko for its zone's owner. ownZelko has the
    // same kind of zone under the current user and is kept.
    const auto document = plainRecord("SDDocument", "doc-1");
    const auto suiteZone = plainRecord("BTAsset", "asset-s", applierZone("SuiteDocs-notes"));
    const auto othersZelko =
        plainRecord("BTCollection", "collection-o", applierZone("zelkolib-A", "_someoneElse"));
    const auto ownZelko = plainRecord("BTCollection", "collection-m", applierZone("zelkolib-B"));
    // Its name is the one given to services() below, so the shared folders' service claims it.
    const auto mirrored = plainRecord("BTFolder", "folder-m");
    // A history with no versions: mergeHistory is still asked, but its false answer ends the work
    // for this photo.
    const auto emptyHistory = librarykit::BTAssetHistoryRecord::make(historyPhoto.assetID, {})
                                  .makeRecord(applierLibraryZone);
    const auto emptyName = emptyHistory.recordID().recordName;
    const auto wordsName = words.recordID().recordName;
    const auto plainName = plain.recordID().recordName;
    const auto historyName = history.recordID().recordName;

    struct Case {
        std::string name;
        std::vector<cloud::Record> records;
        Scope scope;
        bool claimAll;
        std::vector<std::string> expected;
    };
    // What the private intakes receive in the first case: the batch in its own order, less the
    // dropped records and the claimed folder-m.
    const std::string privateList =
        "gallery-1,collection-m," + wordsName + "," + plainName + "," + historyName;
    // In the first case nine records go in, three are dropped, and the claims see six. One is
    // claimed, so five go on to the intakes. The queue then takes history before search words and
    // sidecars, although the words record came earlier in the batch. A shared batch asks for no
    // claims and reaches originals first. An empty private batch still asks for claims, while one
    // emptied by the exclusions asks nothing.
    const Case cases[] = {
        {"private: claims, intakes, then history, words and sidecars",
         {gallery, document, ownZelko, othersZelko, mirrored, words, suiteZone, plain, history},
         Scope::privateDatabase,
         false,
         {"claims gallery-1,collection-m,folder-m," + wordsName + "," + plainName + "," +
              historyName,
          "shared folder-m", "gallery " + privateList, "collections " + privateList,
          "originals private " + privateList, "work history " + historyName,
          "work thumbnails history.jpg", "work words words.jpg",
          "work refreshed words.jpg"}},
        {"shared: originals and shared folders only",
         {words, plain},
         Scope::sharedDatabase,
         false,
         {"originals shared " + wordsName + "," + plainName,
          "shared " + wordsName + "," + plainName}},
        {"shared: an empty list still reaches both",
         {},
         Scope::sharedDatabase,
         false,
         {"originals shared ", "shared "}},
        {"private: an empty list reaches no intake",
         {},
         Scope::privateDatabase,
         false,
         {"claims "}},
        {"private: all claimed",
         {words, gallery},
         Scope::privateDatabase,
         true,
         {"claims " + wordsName + ",gallery-1", "shared " + wordsName + ",gallery-1"}},
        {"a history without new versions looks up no row",
         {emptyHistory},
         Scope::privateDatabase,
         false,
         {"claims " + emptyName, "gallery " + emptyName, "collections " + emptyName,
          "originals private " + emptyName, "work history " + emptyName}},
        {"only excluded records",
         {document, suiteZone, othersZelko},
         Scope::privateDatabase,
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder serves all the cases, so the events of the previous one have to go first.
        recorder.clear();
        auto applier = XMPSyncApplier::make(store, services(c.claimAll, "folder-m"));
        applier->applyModifications(c.records, c.scope);
        // The events marked as work are noted on the queue; without this wait the comparison could
        // come too early.
        drain(applier);
        EXPECT_EQ(recorder.events(), c.expected);
    }
}

// Received sidecars are written without announcing a change set: that
// stays the scanned folders' own, whether the photos are this computer's or
// go to the shared folders' service.
TEST_F(XMPSyncApplierTest, ReceivedSidecarsAnnounceNoChangeSet) {
    // Gives the test a main loop of its own to run, which is needed below to deliver whatever was
    // posted there.
    platform::testing::TestTimeScope time;
    const auto folderID = platform::UUID::random();
    addFolder(folderID, std::string(BTSchema::libraryZoneName));
    std::vector<SyncDeltaApplied> told;
    auto token = platform::NotificationCenter::defaultCenter().observe<SyncDeltaApplied>(
        [&](const SyncDeltaApplied& delta) { told.push_back(delta); });
    std::vector<cloud::Record> own;
    // The name also serves as the file's bytes, so the two photos have different content and
    // different fingerprints.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        auto record = photoRecord(addPhoto(name, name, folderID).assetID, false);
        // The record is read back into its fields, given a sidecar with a rating, and turned into
        // a record again with the same asset ID.
        librarykit::BTAssetRecord asset = *librarykit::BTAssetRecord::read(record);
        asset.xmpContent =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
            "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>";
        own.push_back(asset.newRecord(applierLibraryZone));
    }
    // A random ID and a root that does not exist here: such a photo has neither a row nor a file
    // on this computer.
    const auto elsewhere = [&](const std::string& relativePath) {
        librarykit::BTAssetRecord asset =
            *librarykit::BTAssetRecord::read(photoRecord(platform::UUID::random(), false));
        asset.relativePath = relativePath;
        return asset.newRecord(applierLibraryZone);
    };
    struct Case {
        std::string name;
        Scope scope;
        std::vector<cloud::Record> records;
        bool toSharedFolders;
    };
    const Case cases[] = {
        {"this computer's photos", Scope::privateDatabase, own, false},
        {"another computer's folders",
         Scope::privateDatabase,
         {elsewhere("Day 1/a.jpg"), elsewhere("c.jpg")},
         true},
        {"a share", Scope::sharedDatabase, {elsewhere("Rome/a.jpg")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // In the private case this makes the shared folders' service claim the whole batch. For a
        // share no claim is asked for, and the records go to that service anyway.
        auto applier = XMPSyncApplier::make(store, services(c.toSharedFolders));
        const auto log = capturedLog([&] {
            applier->applyModifications(c.records, c.scope);
            drain(applier);
        });
        // Anything posted to the main loop is delivered here. Without this step an empty list
        // would prove nothing.
        time.mainLoop().runUntilIdle();
        if (!c.toSharedFolders) {
            // Shows that both sidecars were really written, so the silence checked next is not
            // just the result of no work.
            EXPECT_NE(log.find("2 sidecar aggiornati"), std::string::npos) << log;
        }
        EXPECT_TRUE(told.empty());
    }
}

TEST_F(XMPSyncApplierTest, APhotoIsFoundOnlyWhereARecordMayPointAndWithItsContent) {
    const auto folderID = platform::UUID::random();
    addFolder(folderID, std::string(BTSchema::libraryZoneName));
    const auto known = addPhoto("known.jpg", "known bytes", folderID);
    // This file and the next have no row in the store. A fingerprint search cannot find them; only
    // their path can.
    std::ofstream(root / "mine.jpg") << "this computer's picture";
    std::ofstream(root / "theirs.jpg") << "the other computer's picture";
    // The sizes are the byte lengths of the two texts written above, 28 and 23, and must change
    // along with them.
    const auto theirs = *contentFingerprint(root / "theirs.jpg", 28);
    const auto mine = *contentFingerprint(root / "mine.jpg", 23);
    auto applier = XMPSyncApplier::make(store, services());

    struct Case {
        std::string name;
        XMPSyncApplier::Location location;
        std::optional<std::string> found;  // file name
    };
    const auto other = platform::UUID::random();
    const auto rootText = root.string();
    // A location lists asset ID, root, relative path, fingerprint and zone. With the fingerprint
    // of theirs.jpg, mine.jpg is refused for its content, and theirs.jpg is not found either
    // because it has no row. The climbing path and the one with a NUL would both come down to the
    // existing mine.jpg if they were joined or cut carelessly. In the last case even a known asset
    // ID does not help, since its folder is not the one the zone names.
    const Case cases[] = {
        {"by the asset's row", {known.assetID, "", "", "", std::nullopt}, "known.jpg"},
        {"by the writer's place with its content",
         {other, rootText, "mine.jpg", mine, {}},
         "mine.jpg"},
        {"the writer's place without a fingerprint",
         {other, rootText, "mine.jpg", "", {}},
         "mine.jpg"},
        {"another picture at the writer's place",
         {other, rootText, "mine.jpg", theirs, {}},
         std::nullopt},
        {"by fingerprint", {other, "/elsewhere", "x.jpg", known.fingerprint, {}}, "known.jpg"},
        {"a path climbing out of its root",
         {other, rootText + "/sub", "../mine.jpg", "", {}},
         std::nullopt},
        {"an absolute relative path",
         {other, rootText, rootText + "/mine.jpg", "", {}},
         std::nullopt},
        {"a relative root", {other, "Pictures", "mine.jpg", "", {}}, std::nullopt},
        {"a NUL in the path",
         {other, rootText, std::string("mine.jpg\0x", 10), "", {}},
         std::nullopt},
        {"an over-long path", {other, rootText, std::string(5000, 'a'), "", {}}, std::nullopt},
        {"a shared zone outside its folders",
         {known.assetID, "", "", "", BTSchema::sharedFolderZoneName(platform::UUID::random())},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto located = applier->locate(c.location);
        // A refusal is an empty optional, so presence is compared first and the file name only
        // where a photo is expected.
        ASSERT_EQ(located.has_value(), c.found.has_value());
        if (c.found) {
            EXPECT_EQ(fs::path(located->imageURL.path()).filename(), *c.found);
        }
    }
    // A place found by path still carries its row.
    const auto byPlace = applier->locate({other, rootText, "known.jpg", "", {}});
    // The location used an unknown asset ID, so the row can only have come from the path.
    ASSERT_TRUE(byPlace && byPlace->row);
    EXPECT_EQ(byPlace->row->assetID, known.assetID);
}

TEST_F(XMPSyncApplierTest, ASharedFolderRecordReachesOnlyFilesReallyInsideThatFolder) {
    const auto sharedID = platform::UUID::random();
    const auto zone = BTSchema::sharedFolderZoneName(sharedID);
    fs::create_directories(root / "shared");
    // The row is built by hand because the fixture's addFolder would register root itself, and
    // here the folder has to be a subfolder with files outside it.
    BTSyncStoreLite::FolderRow folder;
    folder.folderID = sharedID;
    folder.macPath = (root / "shared").string();
    folder.displayPath = folder.macPath;
    folder.rootName = "Pictures";
    folder.zoneName = zone;
    ASSERT_TRUE(store.perform([&](BTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
    std::ofstream(root / "outside.jpg") << "outside";
    std::ofstream(root / "shared" / "inside.jpg") << "inside";
    // A link whose own path lies inside the shared folder while its target lies outside.
    fs::create_symlink(root / "outside.jpg", root / "shared" / "escape.jpg");
    auto applier = XMPSyncApplier::make(store, services());
    const auto rootText = (root / "shared").string();
    const auto other = platform::UUID::random();
    EXPECT_TRUE(applier->locate({other, rootText, "inside.jpg", "", zone}));
    // The path looks right as text, so the refusal depends on where the link leads.
    EXPECT_FALSE(applier->locate({other, rootText, "escape.jpg", "", zone}));
    EXPECT_FALSE(applier->locate({other, root.string(), "outside.jpg", "", zone}));
    // The same place is found once no shared zone is given, which shows that the refusal above
    // comes from the zone and not from the file.
    EXPECT_TRUE(applier->locate({other, root.string(), "outside.jpg", "", std::nullopt}));
}

TEST_F(XMPSyncApplierTest, SearchWordsOfPhotosNotOnThisComputerAreCountedAndLogged) {
    const auto folderID = platform::UUID::random();
    addFolder(folderID, std::string(BTSchema::libraryZoneName));
    const auto here = addPhoto("here.jpg", "here", folderID);
    auto s = services();
    // The callback reads this variable by reference, so each case can set the number of names
    // without building new services.
    int names = 0;
    s.adoptSearchFields = [&](const XMPSyncApplier::SearchFieldList& fields) {
        // One of the two records has a photo here, so the list holds one entry and the callback
        // reports 1 - 1 = 0 photos that took the tags.
        return RemoteWriteCount{static_cast<int>(fields.size()) - 1, names};
    };
    const auto batch = std::vector<cloud::Record>{photoRecord(here.assetID, true),
                                                  photoRecord(platform::UUID::random(), true)};
    struct Case {
        int names;
        std::string expected;  // empty: no line
    };
    // With no tags taken and no names, nothing is logged, even though one photo is missing here.
    // With two names the line accounts for the batch of two: 0 took the tags, 1 had a good
    // analysis already, and 1 is not on this computer.
    const Case cases[] = {
        {0, ""},
        {2,
         "☁️ Sync ↓ parole di ricerca: 0 foto prendono i tag di un altro dispositivo (1 "
         "avevano "
         "gia' un'analisi buona, 1 non sono su questo Mac) — Vision non ci ripassa; 2 foto "
         "prendono un nome di persona"},
    };
    for (const auto& c : cases) {
        names = c.names;
        auto applier = XMPSyncApplier::make(store, s);
        const auto log = capturedLog([&] {
            applier->applyModifications(batch, Scope::privateDatabase);
            drain(applier);
        });
        if (c.expected.empty())
            EXPECT_EQ(log.find("parole di ricerca"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    }
}

TEST_F(XMPSyncApplierTest, DeletionsForgetRowsOfTheirZoneAndNeverTouchFiles) {
    // Two folders in different zones: one in the library, the other with its row already in a
    // shared folder's zone. A deletion counts only if it comes from the zone the row now names.
    const auto libraryFolder = platform::UUID::random();
    const auto migrated = platform::UUID::random();
    addFolder(libraryFolder, std::string(BTSchema::libraryZoneName));
    const auto sharedZone = BTSchema::sharedFolderZoneName(migrated);
    addFolder(migrated, sharedZone);
    const auto a = addPhoto("a.jpg", "a", libraryFolder);
    const auto b = addPhoto("b.jpg", "b", libraryFolder);
    const auto kept = addPhoto("kept.jpg", "k", migrated);
    const auto lone = addPhoto("lone.jpg", "l", migrated);
    const auto rowless = platform::UUID::random();
    const auto id = [](std::string name, const std::string& zone) {
        return cloud::RecordID{std::move(name), applierZone(zone)};
    };
    const std::string library(BTSchema::libraryZoneName);
    auto applier = XMPSyncApplier::make(store, services());

    // Only other services' records: no line of the applier's own.
    auto log = capturedLog([&] {
        applier->applyDeletions({id("gallery-x", library)}, Scope::privateDatabase);
        // Neither of these IDs appears among the events below: one is in an excluded zone, the
        // other in a zone of another owner.
        applier->applyDeletions({id("doc-1", "SuiteDocs-notes"),
                                 cloud::RecordID{"collection-1", applierZone("zelkolib-A", "_o")}},
                                Scope::privateDatabase);
        drain(applier);
    });
    EXPECT_EQ(log.find("Sync ↓"), std::string::npos) << log;
    // The four events come from the first call alone. Deletions go to the services without a round
    // of claims, the shared folders' service first.
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"shared- gallery-x", "gallery- gallery-x",
                                        "collections- gallery-x", "originals- gallery-x"}));

    // The shared database: only the shared folders hear of it.
    recorder.clear();
    applier->applyDeletions({id(BTAssetID::assetRecordName(a.assetID), sharedZone)},
                            Scope::sharedDatabase);
    drain(applier);
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"shared- " + BTAssetID::assetRecordName(a.assetID)}));
    // The row stays: a deletion from the shared database is passed on to the shared folders'
    // service and forgets nothing here.
    EXPECT_TRUE(*store.asset(a.assetID));

    log = capturedLog([&] {
        // Five deletions with different ends. The library folder goes and takes a and b with it.
        // The migrated folder and kept are named from the library zone, which they have left, so
        // they stay. lone is named from its present zone and goes. The last ID has no row to
        // forget.
        applier->applyDeletions({id(BTAssetID::folderRecordName(libraryFolder), library),
                                 id(BTAssetID::folderRecordName(migrated), library),
                                 id(BTAssetID::assetRecordName(kept.assetID), library),
                                 id(BTAssetID::assetRecordName(lone.assetID), sharedZone),
                                 id(BTAssetID::assetRecordName(rowless), library)},
                                Scope::privateDatabase);
        drain(applier);
    });
    EXPECT_NE(log.find("☁️ Sync ↓: cancellazione da " + library +
                       " ignorata — quella cartella "
                       "ora vive in " +
                       sharedZone + " (migrazione di zona, BT-MAC-021)"),
              std::string::npos)
        << log;
    // The photo figure is not the number of rows that disappear: a, b and lone are all gone
    // afterwards, while the line says 2.
    EXPECT_NE(log.find("☁️ Sync ↓: 2 foto e 1 cartelle rimosse dal cloud — dimenticate dal "
                       "database locale, i file sul disco NON sono stati toccati"),
              std::string::npos)
        << log;
    EXPECT_FALSE(*store.folder(libraryFolder));
    EXPECT_FALSE(*store.asset(a.assetID));
    EXPECT_FALSE(*store.asset(b.assetID));
    EXPECT_TRUE(*store.folder(migrated));
    EXPECT_TRUE(*store.asset(kept.assetID));
    EXPECT_FALSE(*store.asset(lone.assetID));
    // Files are checked for the forgotten rows as well as the kept one, since a deletion in the
    // cloud must not remove a picture from the disk.
    for (const auto* name : {"a.jpg", "b.jpg", "kept.jpg", "lone.jpg"})
        EXPECT_TRUE(fs::exists(root / name)) << name;
}

TEST_F(XMPSyncApplierTest, WorkOfAReleasedApplierDoesNothing) {
    const auto folderID = platform::UUID::random();
    addFolder(folderID, std::string(BTSchema::libraryZoneName));
    const auto photo = addPhoto("p.jpg", "p", folderID);
    auto applier = XMPSyncApplier::make(store, services());
    // The queue handle is taken now, because the test still needs the queue after it has let go of
    // the applier.
    auto work = applier->work();
    std::promise<void> gate;
    // Blocks the queue, so the jobs of the next two calls pile up behind it. The future is shared
    // because a shared future can be copied along with the job.
    work.async([wait = gate.get_future().share()] { wait.wait(); });
    applier->applyModifications({photoRecord(photo.assetID, true)}, Scope::privateDatabase);
    applier->applyDeletions(
        {cloud::RecordID{BTAssetID::assetRecordName(photo.assetID), applierLibraryZone}},
        Scope::privateDatabase);
    // The intakes reached directly by the calls above have already noted their events; from here
    // on, only queued work could add one.
    recorder.clear();
    // Released while its jobs are still waiting, so they find no applier when their turn comes. If
    // a job kept the applier alive, it would run in full and the checks below would fail.
    applier.reset();
    gate.set_value();
    // Waits until the jobs behind the gate have had their turn, so that an empty recorder means
    // they did nothing and not that they have yet to run.
    work.sync([] {});
    EXPECT_TRUE(recorder.events().empty());
    // The deletion was queued as well, and the row is still there.
    EXPECT_TRUE(*store.asset(photo.assetID));
}

}  // namespace
}  // namespace quillmarsh
