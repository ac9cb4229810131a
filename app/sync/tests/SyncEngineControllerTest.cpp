/*
 * Drives the sync engine controller against a test cloud backend, with up to two simulated
 * computers of one account exchanging folders, photos, previews and histories. A device stages a
 * record, queues its save and lets the test clock reach the engine's send; the outcome is read
 * from callbacks, log text, the server's records or the other device's downstream. Faults injected
 * between engine and server play dropped networks, refused records and slow answers. Blocking
 * engine calls run off the main thread while the main loop is served. Log lines are compared in
 * the app's own Italian wording, so a change there shows here.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <span>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/folders/FolderDefaults.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncCoreWorld.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/server/Admin.hpp"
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
using librarykit::BTSchema;
using librarykit::BTSyncStoreLite;
using platform::UUID;
using ControllerKind = SyncEngineActivity::Kind;

// Marks every photo's upload state of the store file unverified, as a store
// converted from the old format leaves them.
void controllerUnverifyAll(const fs::path& storeFile) {
    // Writes through a connection of its own, beside the one the open store holds. Call it once
    // the rows are stored and before startEngines(), because the start is what looks for
    // unverified rows.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE uploadState SET verified = 0;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Matches do not overlap, since the search goes on behind the whole needle: "aaa" holds "aa" once.
// The needle must not be empty, or the search would stay at the same place.
int controllerCount(const std::string& text, std::string_view needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The server holds every database-changes fetch until `answered` is ready;
// `entered` is made ready when the first one arrives.
cloudtesting::FaultRule heldFetches(std::shared_future<void> answered,
                                    std::shared_ptr<std::promise<void>> entered = nullptr) {
    // With count 0 the rule does not run out after a match, so it goes on holding fetches for as
    // long as it is installed or until the future is ready.
    cloudtesting::FaultRule hold;
    hold.kind = cloudtesting::CallKind::fetchDatabaseChanges;
    hold.count = 0;
    hold.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::run);
    // Several fetches may run the hook, perhaps at once, while a promise can be set only once; the
    // flag lets the first one alone report. It is shared so that copies of the rule use the same
    // flag.
    auto once = std::make_shared<std::once_flag>();
    hold.action.hook = [answered, entered, once] {
        if (entered) std::call_once(*once, [&] { entered->set_value(); });
        answered.wait();
    };
    return hold;
}

// Records what reaches the downstream and passes it on to an applier, when one is given.
class ControllerRecordingDownstream : public SyncDownstreamApplying {
public:
    void applyModifications(const std::vector<cloud::Record>& records,
                            cloud::DatabaseScope scope) override {
        {
            // The lock covers the lists only and is given back before the applier runs, so a slow
            // applier does not keep a test from reading what arrived.
            std::lock_guard guard(lock);
            for (const auto& r : records) modified.push_back(r.recordID().recordName);
            calls.push_back("modifications " + std::to_string(records.size()));
        }
        if (inner) inner->applyModifications(records, scope);
    }
    void applyDeletions(const std::vector<cloud::RecordID>& ids,
                        cloud::DatabaseScope scope) override {
        {
            std::lock_guard guard(lock);
            for (const auto& id : ids) deleted.push_back(id.recordName);
            calls.push_back("deletions " + std::to_string(ids.size()));
        }
        if (inner) inner->applyDeletions(ids, scope);
    }
    std::mutex lock;
    std::vector<std::string> modified, deleted;
    std::vector<std::string> calls;  // "modifications N", "deletions N", in order
    // Without one a batch is recorded and goes no further. It is read outside the lock, so it is
    // set before the engines start.
    std::shared_ptr<SyncDownstreamApplying> inner;
};

// One computer signed in to the shared test container: its own sync store,
// staging table, injector and controller, and what the controller reported.
struct ControllerDevice {
    fs::path folder;
    SyncStore store;
    std::shared_ptr<SyncStagingTable> staging = std::make_shared<SyncStagingTable>();
    // Filled while the container is made in the constructor. Rules added here act on this device's
    // calls and leave the other device's alone.
    std::shared_ptr<cloudtesting::FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<SyncEngineController> controller;
    std::shared_ptr<ControllerRecordingDownstream> downstream =
        std::make_shared<ControllerRecordingDownstream>();
    std::mutex lock;
    std::vector<std::string> reports;  // callbacks, in order
    std::vector<SyncEngineActivity> activities;
    std::vector<std::string> verifications;  // "<requeued> <folder>…"

    // Builds the device but starts no engine, so a test can add rows and faults first. The
    // callbacks hold the address of this object, which is why it must stay where it was made; the
    // test class keeps it behind a pointer.
    ControllerDevice(cloudtesting::BackendFixture& fixture, const fs::path& scratch,
                     const std::string& name,
                     cloud::Environment environment = cloud::Environment::development)
        : folder(scratch / name), store(scratch / name / "sync", BTSyncStoreLite::Environment::production) {
        // The fixture hands over the transport it would use and takes the returned one in its
        // place, so the calls of this container pass the injector on their way to the server.
        container = fixture.container("alice", environment, [this](auto inner) {
            injector = std::make_shared<cloudtesting::FaultInjectingTransport>(inner);
            return injector;
        });
        SyncEngineController::Options options;
        // The container is captured by value, and each request for one gets the same container as
        // the tests use for their direct reads.
        options.container = [c = container] { return cloud::Result<std::shared_ptr<cloud::Container>>(c); };
        options.entitled = true;
        controller = SyncEngineController::make(store, staging, options);
        controller->setDownstream(downstream);
        controller->setOnActivity([this](const SyncEngineActivity& a) {
            std::lock_guard guard(lock);
            activities.push_back(a);
        });
        SyncEngineControlling::Callbacks c;
        // Callbacks may arrive on another thread than the one that reads the list, hence the lock.
        // Kind and ID go into one line, so a test can compare whole sequences in order.
        const auto note = [this](std::string line) {
            std::lock_guard guard(lock);
            reports.push_back(std::move(line));
        };
        c.assetSaved = [note](const UUID& id, const std::optional<std::string>& tag) {
            // Records whether a change tag came, not which one, because the server picks its value
            // and a test could not predict it.
            note("assetSaved " + id.string() + (tag ? " tagged" : " untagged"));
        };
        c.assetSaveFailed = [note](const UUID& id, const cloud::CloudError& e) {
            note("assetSaveFailed " + id.string() + " " + std::to_string(e.number()));
        };
        c.folderSaved = [note](const UUID& id) { note("folderSaved " + id.string()); };
        c.proxySaved = [note](const UUID& id) { note("proxySaved " + id.string()); };
        c.payloadMissing = [note](const UUID& id) { note("payloadMissing " + id.string()); };
        c.uploadVerificationFinished = [this](const std::vector<UUID>& folders, int count) {
            // Kept out of the reports, so a start that verifies uploads does not disturb a test
            // that compares the sequence of saves.
            std::lock_guard guard(lock);
            std::string line = std::to_string(count);
            for (const auto& f : folders) line += " " + f.string();
            verifications.push_back(line);
        };
        c.accountSignedOut = [this, note] {
            // The count is taken inside the callback itself, which shows whether the staging table
            // was already empty at the moment the owner was told.
            note("signedOut staged=" + std::to_string(staging->assetCount()));
        };
        controller->setCallbacks(std::move(c));
    }
    // Empties the list as it hands it over, so each check sees only what arrived since the one
    // before.
    std::vector<std::string> takeReports() {
        std::lock_guard guard(lock);
        return std::exchange(reports, {});
    }
    std::vector<SyncEngineActivity> takeActivities() {
        std::lock_guard guard(lock);
        return std::exchange(activities, {});
    }
};

// Holds one backend, the test clock and up to two devices. The devices are made by the tests
// through device() rather than in SetUp(), since some tests have to shape the server's schema or
// write to the server before a device connects.
class SyncEngineControllerTest : public ::testing::Test {
protected:
    // Overridden by the parameterised suite below; SetUp() asks it, and by then the object is
    // complete and the override is in effect.
    virtual cloudtesting::Backend backend() const { return cloudtesting::Backend::sqlite; }
    void SetUp() override {
        // The server gets the same clock that the time member installed, so a retry delay runs out
        // on the server and in the engine when a test moves that one clock.
        auto made = cloudtesting::BackendFixture::make(
            backend(),
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
        if (!made) {
            // Only a missing PostgreSQL server outside CI skips.
            const char* ci = std::getenv("CI");
            // With QM_TEST_PG set, or in CI, the same error fails the test, so a broken server
            // setup cannot go unnoticed as a row of skipped tests.
            if (backend() == cloudtesting::Backend::postgresql && !std::getenv("QM_TEST_PG") &&
                !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        // What the gate learned about the schema outlives a test, both in the defaults and in
        // memory. Either one left over would make this test's photos go up without fields that an
        // earlier test's server lacked.
        platform::UserDefaults::standard().removeObject(std::string(SchemaFieldGate::defaultsKey));
        SchemaFieldGate::resetForTesting();
    }
    void TearDown() override {
        // Engines stop and the loop runs dry before the devices are destroyed, because callbacks
        // still queued hold their addresses. A slot is empty when the test made only one device or
        // SetUp() skipped.
        for (auto* device : {a.get(), b.get()})
            if (device) device->controller->stop();
        time.runUntilIdle();
        a.reset();
        b.reset();
        XMPWriteGuard::resetForTesting();
    }

    // Used again on a filled slot, it builds the new device before it destroys the old one, so
    // each device needs a folder name of its own.
    ControllerDevice& device(std::unique_ptr<ControllerDevice>& slot, const std::string& name,
                             cloud::Environment environment = cloud::Environment::development) {
        slot = std::make_unique<ControllerDevice>(*fixture, scratch, name, environment);
        return *slot;
    }
    // Runs a blocking call off the test's (main) thread and waits for every queue.
    void offMain(std::function<void()> body) {
        // The body runs on a global queue while this thread goes on serving the main loop, which a
        // blocking engine call may be waiting for. The wait for idle also keeps alive whatever the
        // body captured by reference.
        platform::DispatchQueue::global().async(std::move(body));
        time.runUntilIdle();
    }
    void startBoth() {
        offMain([this] { a->controller->startEngines(); });
        offMain([this] { b->controller->startEngines(); });
    }
    // Staging comes before queueing: the engine is given only an ID and the controller builds the
    // record from the staging table when it is sent. A photo queued without a staged record comes
    // back as payloadMissing.
    static void queueFolder(ControllerDevice& on, const UUID& folderID, const std::string& name) {
        librarykit::BTFolderRecord folder;
        folder.id = folderID;
        folder.displayName = name;
        on.staging->stageFolder(folder);
        on.controller->queueFolderSave(folderID);
    }
    // The photo `fileName` of the folder, with nothing else set.
    static librarykit::BTAssetRecord photoNamed(const UUID& assetID, const UUID& folderID,
                                                const std::string& fileName) {
        librarykit::BTAssetRecord photo;
        photo.id = assetID;
        photo.folderID = folderID;
        photo.fileName = fileName;
        return photo;
    }
    // A's photo IMG_1.JPG with a sidecar rated `rating`.
    static librarykit::BTAssetRecord photoOnA(const UUID& folderID, const UUID& assetID,
                                              const std::string& fingerprint, int rating,
                                              const std::string& date = "2030-01-01T10:00:00Z") {
        // A fingerprint equal to that of the other computer's row is what ties the two copies
        // together, as their folders, paths and IDs differ.
        librarykit::BTAssetRecord photo = photoNamed(assetID, folderID, "IMG_1.JPG");
        photo.relativePath = "IMG_1.JPG";
        photo.macRootPath = "/home/a/Pictures/Holiday";
        photo.contentFingerprint = fingerprint;
        photo.xmpContent = packet(rating, date);
        return photo;
    }
    // The smallest packet that carries a rating. A test that plays a later edit passes a later
    // date along with the new rating.
    static std::string packet(int rating, const std::string& date = "2030-01-01T10:00:00Z") {
        return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") +
               "http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:xmp=\"" + std::string(XMPNamespace::xmp) + "\" xmp:Rating=\"" +
               std::to_string(rating) +
               "\" xmp:ModifyDate=\"" + date + "\"/></rdf:RDF></x:xmpmeta>";
    }
    // What another computer of the account (or another account) writes
    // straight to the server: a zone, and a folder record in it.
    static void makeZone(cloud::Container& on, const std::string& zoneName) {
        // Saves into a zone need the zone to be there first. The owner is given as the placeholder
        // for the current user, so the zone belongs to whichever account the container is signed
        // in to.
        cloud::ModifyRecordZonesRequest request;
        request.recordZonesToSave = {cloud::RecordZone{
            {zoneName, std::string(cloud::currentUserDefaultName)}, std::nullopt}};
        ASSERT_TRUE(on.privateCloudDatabase().modifyRecordZones(request));
    }
    // Goes past every controller, straight to the database, and returns the random record name so
    // that received() can look for it on the device under test.
    static std::string saveFolderRecord(cloud::Database& database,
                                        const cloud::RecordZoneID& zone) {
        const auto name = BTAssetID::folderRecordName(UUID::random());
        auto saved = database.saveRecord(cloud::Record("BTFolder", {name, zone}));
        EXPECT_TRUE(saved) << saved.error().description;
        return name;
    }
    static bool received(ControllerDevice& on, const std::string& recordName) {
        std::lock_guard guard(on.downstream->lock);
        return std::ranges::count(on.downstream->modified, recordName) > 0;
    }
    // The fetching calls the device's engines made (database and zone change reads).
    static std::size_t fetchCalls(ControllerDevice& on,
                                  std::optional<cloud::DatabaseScope> scope = {}) {
        // Counts requests rather than results: a tick that asked and found nothing new still
        // raises the number. Without a scope the private and the shared database are added
        // together.
        std::size_t count = 0;
        for (const auto& call : on.injector->calls())
            if ((call.kind == cloudtesting::CallKind::fetchDatabaseChanges ||
                 call.kind == cloudtesting::CallKind::recordZoneChanges) &&
                (!scope || call.scope == *scope))
                ++count;
        return count;
    }
    // Development learns the photo's fields, then Production gets them all
    // but `lacking` ("Type.name").
    void productionWithout(const librarykit::BTAssetRecord& photo,
                           const std::vector<std::string>& lacking) {
        // Saving one photo is what teaches Development its fields, so the photo must have a value
        // in each field the test relies on. The schema is then copied to Production and the listed
        // fields are taken out. A failed ASSERT leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        auto development = fixture->container("alice", cloud::Environment::development);
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{SyncEngineController::libraryZoneID(), std::nullopt}};
        ASSERT_TRUE(development->privateCloudDatabase().modifyRecordZones(zones));
        ASSERT_TRUE(development->privateCloudDatabase().saveRecord(
            photo.newRecord(SyncEngineController::libraryZoneID())));
        ASSERT_TRUE(cloud::server::admin::deploySchema(fixture->store()));
        fixture->withoutProductionFields(lacking);
    }
    // Plays one beat of the periodic check and waits until its fetches have ended.
    void tick(ControllerDevice& on) {
        offMain([&] { on.controller->pollTick(); });
    }
    // A file that does not exist reads as empty text, so an absent sidecar shows up as a failed
    // search in the test and not as an error here.
    static std::string slurp(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The order of these members is their order of life: the clock is made first and goes last,
    // and the backend outlives the devices whose containers talk to it.
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("syncengine");
    std::unique_ptr<cloudtesting::BackendFixture> fixture;
    std::unique_ptr<ControllerDevice> a, b;
};

// Its tests run once for each backend, so they cover what must hold whatever the server keeps its
// data in; the tests on the plain fixture run on SQLite alone.
class SyncEngineControllerStores : public SyncEngineControllerTest,
                                   public ::testing::WithParamInterface<cloudtesting::Backend> {
protected:
    cloudtesting::Backend backend() const override { return GetParam(); }
};

// Follows one photo from A's staging table to the sidecar beside B's copy of the same picture,
// then an edit of it, then its deletion.
TEST_P(SyncEngineControllerStores, AnEditOnOneComputerReachesTheOtherComputersSidecar) {
    device(a, "a");
    device(b, "b");
    // B has the same picture under another path and its own row for it.
    const auto photos = b->folder / "Pictures";
    fs::create_directories(photos);
    const auto bFolder = UUID::random();
    synctest::addFolder(b->store, bFolder, photos, std::string(BTSchema::libraryZoneName));
    const auto bRow = synctest::addPhoto(b->store, photos, "IMG_1.JPG", "the same pixels", bFolder);
    auto applier = XMPSyncApplier::make(b->store, XMPSyncApplier::Services{});
    // The recorder passes batches on to a real applier from here on, so B's sidecars are truly
    // written. It is set before the engines start, as their first fetch may already bring records.
    b->downstream->inner = applier;
    startBoth();

    const auto folderID = UUID::random(), assetID = UUID::random(), unstaged = UUID::random();
    const auto sent = synctest::capturedLog([&] {
        queueFolder(*a, folderID, "Holiday");
        a->staging->stageAsset(photoOnA(folderID, assetID, bRow.fingerprint, 4));
        a->controller->queueAssetSave(assetID, folderID);
        // A photo queued without its record is handed back; its zone is queued once.
        a->controller->queueAssetSave(unstaged, folderID);
        // Queued saves wait for the engine's scheduled send, which comes due as the clock moves
        // on.
        time.advanceAndRun(1.0);
    });
    const auto reports = a->takeReports();
    // The photo without a record is found while the batch is put together, before the server is
    // asked, so its line comes first. The other two follow the server's answer, the folder ahead
    // of the photo that belongs to it.
    EXPECT_EQ(reports, (std::vector<std::string>{"payloadMissing " + unstaged.string(),
                                                 "folderSaved " + folderID.string(),
                                                 "assetSaved " + assetID.string() + " tagged"}))
        << sent;
    EXPECT_NE(sent.find("☁️ Sync: zona BrambletonLibrary messa in coda per la creazione"),
              std::string::npos);
    EXPECT_EQ(controllerCount(sent, "messa in coda"), 1) << sent;
    EXPECT_NE(sent.find("☁️ ⇧ BTFolder «Holiday»"), std::string::npos);
    EXPECT_NE(sent.find("☁️ ⇧ BTAsset IMG_1.JPG — metadati"), std::string::npos);
    // An accepted save leaves nothing behind on either side: no pending change in the engine and
    // no record in the staging table.
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);
    EXPECT_EQ(a->staging->assetCount(), 0u);

    {
        std::lock_guard guard(b->downstream->lock);
        // Drops what was recorded while the engines started, so the comparison below sees this one
        // fetch.
        b->downstream->calls.clear();
    }
    const auto fetched = synctest::capturedLog([&] { offMain([&] { b->controller->fetchNow(); }); });
    {
        // The folder goes first, then the photo; the batch's deletions, none
        // here, are handed over after its records.
        std::lock_guard guard(b->downstream->lock);
        EXPECT_EQ(b->downstream->calls,
                  (std::vector<std::string>{"modifications 1", "modifications 1", "deletions 0"}))
            << fetched;
    }
    EXPECT_NE(fetched.find("☁️ Sync ↓ motore privato: 2 record — BrambletonLibrary: BTAsset×1 BTFolder×1"),
              std::string::npos)
        << fetched;
    // The rating lands beside B's own picture, though the record names A's root folder and A's
    // photo ID.
    const auto sidecar = slurp(photos / "IMG_1.xmp");
    EXPECT_NE(sidecar.find("xmp:Rating=\"4\""), std::string::npos) << sidecar << fetched;
    // Every fetched photo's tag is stored, also for a photo this computer
    // lacks: a verified state row with the tag and no photo row (confirmed
    // counts B's own photo and A's).
    const auto stored = b->store.perform([&](BTSyncStoreLite& lite) { return lite.uploadSummary(); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->total, 1);
    EXPECT_EQ(stored->confirmed, 2);
    EXPECT_EQ(stored->unverified, 0);

    // A's next edit starts from the server's fields it stored: no conflict.
    const auto edited = photoOnA(folderID, assetID, bRow.fingerprint, 1, "2030-01-02T10:00:00Z");
    a->staging->stageAsset(edited);
    a->controller->queueAssetSave(assetID, folderID);
    const auto resent = synctest::capturedLog([&] { time.advanceAndRun(1.0); });
    // A requeue line would mean that the record was built without the tag stored from the last
    // save, met a conflict and had to go a second time.
    EXPECT_EQ(resent.find("rimessi in coda"), std::string::npos) << resent;
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + assetID.string() + " tagged"});
    offMain([&] { b->controller->fetchNow(); });
    EXPECT_NE(slurp(photos / "IMG_1.xmp").find("xmp:Rating=\"1\""), std::string::npos);

    // A deletion leaves the photo's staged record alone and reaches B as a deletion.
    a->staging->stageAsset(edited);
    a->controller->queueDelete(assetID, folderID);
    // The record staged just before is still there: a deletion needs only the ID, and queueing one
    // does not take staged content out.
    EXPECT_EQ(a->staging->assetCount(), 1u);
    time.advanceAndRun(1.0);
    offMain([&] { b->controller->fetchNow(); });
    std::lock_guard guard(b->downstream->lock);
    EXPECT_EQ(b->downstream->deleted, std::vector<std::string>{BTAssetID::assetRecordName(assetID)});
}

// Runs a favourite folder through the whole chain of defaults, enrolment, core, controller and
// server, with the network failing once on the way. Two folders hold one photo each and a third is
// empty, which gives the two folders and two photos the log must name.
TEST_F(SyncEngineControllerTest, AnEnrolledFavouriteReachesTheServerFolderByFolderPastAFault) {
    device(a, "a");
    device(b, "b");
    startBoth();
    // Made canonical because this path is compared as text with the stored ones further down; a
    // symbolic link in the scratch path would make equal folders look different.
    const auto favorite = fs::canonical(scratch) / "Holiday";
    for (const auto& file : {favorite / "a.jpg", favorite / "Sub" / "b.jpg"}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << file.filename().string();
    }
    fs::create_directories(favorite / "Empty");
    auto& defaults = platform::UserDefaults::standard();
    // Sync has to be switched on and the favourite listed before the core is asked to enrol. These
    // defaults are shared by the whole process and are removed at the end of the test.
    defaults.set(SyncDefaults::enabled.key(), true);
    defaults.set(FolderDefaults::favorites.key(),
                 platform::Value(platform::ValueArray{platform::Value(
                     platform::ValueMap{{"path", platform::Value(favorite.string())}})}));

    auto scanner = LibraryScanner::make(a->store, [] {
        LibraryScanner::Ports ports;
        ports.deviceUUID = [] {
            return std::expected<UUID, SyncStoreError>(
                *UUID::parse("5A1C0B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D"));
        };
        return ports;
    }());
    auto pipeline = std::make_shared<synccoretest::CoreFakeRenderPipeline>();
    // Preparations answer at once with neither thumbnail nor proxy, so the photos pass the render
    // step without a picture being decoded; the files here hold only text.
    pipeline->answer = [](const UUID& id, bool, bool) {
        SyncRenderPipeline::Staged staged;
        staged.assetID = id;
        return staged;
    };
    // Lent to the core by address, so it is declared before the core and lives longer.
    BTBackgroundGovernor governor{{}, [](std::string) {}};
    LibrarySyncCore::Collaborators c;
    c.store = &a->store;
    c.scanner = scanner.get();
    c.engine = a->controller;
    c.staging = a->staging;
    c.pipeline = pipeline;
    c.isOnUnpluggedVolume = [](const std::string&) { return false; };
    c.searchFields = [](const std::string&, const std::string&) {
        return std::optional<librarykit::BTAssetSearchFields>{};
    };
    c.isOpenInEditor = [](const std::string&) { return false; };
    c.favoriteEnrollment.governor = &governor;
    c.favoriteEnrollment.isBrowsingBusy = [] { return false; };
    // A pause in the enrolment moves the test clock on instead of sleeping, so it takes no real
    // time.
    c.favoriteEnrollment.sleep = [this](double seconds) { time.clock().advance(seconds); };
    auto core = std::make_shared<LibrarySyncCore>(std::move(c));
    core->installEngineCallbacks();

    // The first send of the folder records fails as the network drops.
    cloudtesting::FaultRule rule;
    // Only requests with a folder record match. The 2.0 is the delay in seconds the client is told
    // to keep, and the clock is advanced by the same amount between the two sends below.
    rule.kind = cloudtesting::CallKind::modifyRecords;
    rule.recordNamePrefix = "folder-";
    rule.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::failCall,
                                            cloud::CloudErrorCode::networkFailure, 2.0);
    a->injector->add(rule);
    const auto log = synctest::capturedLog([&] {
        core->enrollFavorites({}, "avvio");
        time.runUntilIdle();
        // Waits for the core's queue, so that the folder saves it hands to the controller are
        // queued before the send is asked for.
        core->queue().sync([] {});
        // This send meets the fault. After the delay the second one carries the same folder
        // records, which stayed in the engine's queue.
        offMain([&] { a->controller->sendNow(); });
        time.advanceAndRun(2.0);
        offMain([&] { a->controller->sendNow(); });
    });
    EXPECT_NE(log.find("☁️ Sync: preferito «Holiday» — 2 cartelle iscritte (2 foto alla pompa)"),
              std::string::npos)
        << log;
    // Empty both when the read fails and when the folder has no row; the check for the empty
    // folder relies on the second.
    const auto row = [&](const fs::path& folder) {
        const auto found = a->store.folder(std::string_view(folder.string()));
        return found && *found ? std::optional((*found)->folderID) : std::nullopt;
    };
    ASSERT_TRUE(row(favorite) && row(favorite / "Sub"));
    EXPECT_FALSE(row(favorite / "Empty")) << "a folder without photos is not enrolled";
    EXPECT_EQ(FavoriteSyncEnrollment::enrolledPaths(),
              std::vector<std::string>{favorite.string()});

    offMain([&] { b->controller->fetchNow(); });
    {
        std::lock_guard guard(b->downstream->lock);
        // Exactly one arrival for each folder: the failed first attempt must neither lose a record
        // nor bring it to the other computer twice.
        for (const auto& folder : {favorite, favorite / "Sub"})
            EXPECT_EQ(std::ranges::count(b->downstream->modified,
                                         BTAssetID::folderRecordName(*row(folder))),
                      1)
                << folder;
    }
    EXPECT_GE(a->injector->callCount(cloudtesting::CallKind::modifyRecords), 2u);
    // The core is switched off and its queue drained while the scanner and the governor it borrows
    // still exist. Only then is the render gate opened and the shared defaults removed.
    core->switchOff();
    core->queue().sync([] {});
    pipeline->release.set_value();
    time.runUntilIdle();
    defaults.removeObject(SyncDefaults::enabled.key());
    defaults.removeObject(FolderDefaults::favorites.key());
    defaults.removeObject(std::string(FavoriteSyncEnrollment::enrolledKey));
}

// Guards against a tick that leaves its fetch out because the last one found nothing. The number
// of requests has to rise on each of three idle ticks, and a record written after them must come
// with the very next tick.
TEST_P(SyncEngineControllerStores, EveryTickFetchesAndTheNextWriteIsFetchedByTheNextTick) {
    device(a, "a");
    auto other = fixture->container("alice");
    const auto library = SyncEngineController::libraryZoneID();
    makeZone(*other, library.zoneName);
    offMain([&] { a->controller->startEngines(); });
    tick(*a);
    // A tick with nothing new still fetches.
    for (int i = 0; i < 3; ++i) {
        const auto fetched = fetchCalls(*a, cloud::DatabaseScope::privateDatabase);
        tick(*a);
        EXPECT_GT(fetchCalls(*a, cloud::DatabaseScope::privateDatabase), fetched);
    }

    const auto name = saveFolderRecord(other->privateCloudDatabase(), library);
    tick(*a);
    EXPECT_TRUE(received(*a, name));
}

// A fetch first asks which zones changed and then reads those zones. A write that lands between
// the two steps is not part of that round, and must be found by the next tick instead of being
// taken as seen.
TEST_P(SyncEngineControllerStores, AWriteLandingDuringAFetchIsFetchedByTheFollowingTick) {
    device(a, "a");
    auto other = fixture->container("alice");
    const auto library = SyncEngineController::libraryZoneID();
    const cloud::RecordZoneID spare{"Spare", std::string(cloud::currentUserDefaultName)};
    makeZone(*other, library.zoneName);
    makeZone(*other, spare.zoneName);
    offMain([&] { a->controller->startEngines(); });
    tick(*a);

    // The next tick fetches the library's new record; while it reads that
    // zone, a record lands in a zone its database read did not list.
    const auto first = saveFolderRecord(other->privateCloudDatabase(), library);
    std::string late;
    cloudtesting::FaultRule during;
    during.kind = cloudtesting::CallKind::recordZoneChanges;
    during.zoneName = library.zoneName;
    during.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::run);
    // Runs inside the read of the library zone, when the list of changed zones is already fixed.
    // The record goes into the spare zone, so this round has no reason to look there.
    during.action.hook = [&] { late = saveFolderRecord(other->privateCloudDatabase(), spare); };
    a->injector->add(during);
    tick(*a);
    // Had the hook not run, there would be no late record and the checks below would prove
    // nothing.
    ASSERT_FALSE(late.empty()) << "the tick fetched the library";
    EXPECT_TRUE(received(*a, first));
    EXPECT_FALSE(received(*a, late));
    tick(*a);
    EXPECT_TRUE(received(*a, late));
}

// A second account shares a whole zone with this device's account. Records written there reach the
// device through the shared database, which has an engine of its own.
TEST_P(SyncEngineControllerStores, ASharedZonesWriteReachesTheSharedEnginesTick) {
    auto bob = fixture->container("bob");
    makeZone(*bob, "Trip");
    // A share of a whole zone is itself a record saved in the owner's database. The saved copy
    // carries the link by which the invited account finds it, so the copy from the answer is used
    // further down, not this one.
    cloud::Record share =
        cloud::Record::makeZoneWideShare({"Trip", std::string(cloud::currentUserDefaultName)});
    auto person = bob->shareParticipant(cloud::LookupInfo{"alice@example.org", std::nullopt});
    ASSERT_TRUE(person);
    share.share()->addParticipant(*person);
    auto saved = bob->privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(saved) << saved.error().description;
    device(a, "a");
    auto metadata = a->container->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    // Accepted before the engines start, so the zone is already part of the shared database when
    // the shared engine makes its first fetch.
    ASSERT_TRUE(a->container->acceptShares(std::span(&*metadata, 1)));
    offMain([&] { a->controller->startEngines(); });
    ASSERT_TRUE(a->controller->sharedEngine());
    tick(*a);

    // Both counts are taken after a first tick, so the requests of the start are not mistaken for
    // those of the tick under test.
    const auto privateFetches = fetchCalls(*a, cloud::DatabaseScope::privateDatabase);
    const auto sharedFetches = fetchCalls(*a, cloud::DatabaseScope::sharedDatabase);
    const auto name = saveFolderRecord(bob->privateCloudDatabase(),
                                       {"Trip", std::string(cloud::currentUserDefaultName)});
    tick(*a);
    EXPECT_TRUE(received(*a, name));
    EXPECT_GT(fetchCalls(*a, cloud::DatabaseScope::sharedDatabase), sharedFetches);
    // The private engine fetches too, though its database did not move.
    EXPECT_GT(fetchCalls(*a, cloud::DatabaseScope::privateDatabase), privateFetches);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncEngineControllerStores,
                         ::testing::Values(cloudtesting::Backend::sqlite,
                                           cloudtesting::Backend::postgresql),
                         [](const auto& info) { return cloudtesting::backendName(info.param); });

// Takes the controller through two starts at once, a sign-out, a stop with nothing running, an
// account that ends under running engines, and a build without the entitlement. The recorded
// activities and reports are taken between the steps, which lets each step's order be checked by
// itself.
TEST_F(SyncEngineControllerTest, StartsOncePerRunAndAnAccountResetGoesInItsOrder) {
    device(a, "a");
    // Two starts at once make one pair of engines.
    SyncEngineActivity first, second;
    std::string log = synctest::capturedLog([&] {
        // Two blocks on a global queue can overlap. Whichever comes second must join the first
        // start and not build engines of its own, and both callers get the idle result.
        platform::DispatchQueue::global().async([&] { first = a->controller->startEngines(); });
        platform::DispatchQueue::global().async([&] { second = a->controller->startEngines(); });
        time.runUntilIdle();
    });
    EXPECT_EQ(controllerCount(log, "motori accesi"), 1) << log;
    EXPECT_TRUE(a->controller->hasPrivateEngine());
    EXPECT_EQ(first.kind, ControllerKind::idle);
    EXPECT_EQ(second.kind, ControllerKind::idle);
    a->takeActivities();

    // A sign-out empties the staging table before the owner hears of it, and
    // stops the engines before the controller waits for an account.
    librarykit::BTAssetRecord staged;
    // One staged photo gives the table something to lose; without it the count of 0 in the
    // callback would say nothing.
    staged.id = UUID::random();
    a->staging->stageAsset(staged);
    a->controller->noteFolderZone("shared-x", UUID::random());
    log = synctest::capturedLog([&] {
        // Hands the account event straight to the controller, with no change on the server.
        a->controller->handleAccountChange({cloud::events::AccountChange::Kind::signOut, {}, {}});
    });
    // Both lines are searched as one text, so the test also fails if something is logged between
    // the reset and the stop.
    EXPECT_NE(log.find("☁️ Sync: uscita dal cloud — azzero lo stato locale\n☁️ Sync: motori spenti"),
              std::string::npos)
        << log;
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"signedOut staged=0"});
    const auto reset = a->takeActivities();
    ASSERT_EQ(reset.size(), 2u);
    EXPECT_EQ(reset[0].kind, ControllerKind::stopped);
    EXPECT_EQ(reset[1].kind, ControllerKind::waitingForAccount);
    EXPECT_FALSE(a->controller->hasPrivateEngine());
    // With the engines off nothing is queued, and a second stop says nothing.
    a->controller->queueAssetSave(UUID::random(), UUID::random());
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);
    EXPECT_EQ(synctest::capturedLog([&] { a->controller->stop(); }), "");
    EXPECT_TRUE(a->takeActivities().empty());

    // The account ending under running engines resets the same way.
    offMain([&] { a->controller->startEngines(); });
    ASSERT_TRUE(a->controller->hasPrivateEngine());
    a->takeActivities();
    // Here nobody hands the controller an event: it finds out through its engine, and the reset
    // must show up in the log of the fetch that follows.
    a->container->accountEnded();
    log = synctest::capturedLog([&] { offMain([&] { a->controller->fetchNow(); }); });
    EXPECT_NE(log.find("☁️ Sync: uscita dal cloud — azzero lo stato locale"), std::string::npos) << log;
    EXPECT_FALSE(a->controller->hasPrivateEngine());
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"signedOut staged=0"});
    // The fetch the engine cut short is the explicit fetch's failure: logged
    // and reported after the wait for an account.
    const auto ended = a->takeActivities();
    // Read from the end of the list, because how many activities come before the last two is not
    // what is being tested.
    ASSERT_GE(ended.size(), 2u);
    EXPECT_EQ(ended[ended.size() - 2].kind, ControllerKind::waitingForAccount);
    EXPECT_EQ(ended.back(), SyncEngineActivity::failed("Operation cancelled"));
    EXPECT_NE(
        log.find("☁️ Sync: motori spenti\n☁️ Sync: fetch fallito — Operation cancelled"),
        std::string::npos)
        << log;

    // A build without the container never asks for an account.
    SyncStore store(scratch / "unentitled", BTSyncStoreLite::Environment::production);
    SyncEngineController::Options options;
    options.entitled = false;
    // The factory itself fails the test, so even one request for a container is caught.
    options.container = [] {
        ADD_FAILURE() << "asked for a container";
        return cloud::Result<std::shared_ptr<cloud::Container>>(nullptr);
    };
    std::shared_ptr<SyncEngineController> unentitled;
    log = synctest::capturedLog([&] {
        unentitled = SyncEngineController::make(store, nullptr, options);
        offMain([&] { EXPECT_EQ(unentitled->startEngines().kind, ControllerKind::waitingForAccount); });
    });
    EXPECT_NE(log.find("non e' negli entitlement di questo binario — sync spenta (l'app parte "
                       "lo stesso)."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("nessun account cloud disponibile (stato 0) — motore spento"), std::string::npos)
        << log;
}

// Covers three kinds of stored state a start can meet: one written by an ordinary stop, one handed
// over late because a fetch was still running, and one that cannot be read.
TEST_F(SyncEngineControllerTest, TheSavedEngineStateBringsBackWhatWasQueued) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    // A history queued and never sent in this run goes up at the next start,
    // though the run stopped before the engine's next state update (the
    // clock stands still).
    const auto folderID = UUID::random(), assetID = UUID::random();
    a->staging->stageHistory(librarykit::BTAssetHistoryRecord::make(assetID, {}));
    a->controller->queueHistorySave(assetID, folderID);
    // Unlike a sign-out, a stop leaves the staging table alone. That matters here, since the
    // engines of the next start remember that the history was queued but its content must still be
    // found in the table.
    a->controller->stop();
    time.runUntilIdle();
    const cloud::RecordID history{BTAssetID::historyRecordName(assetID),
                                  SyncEngineController::libraryZoneID()};
    // Nothing may be on the server yet, otherwise the fetch after the restart could succeed
    // without any state having been kept.
    ASSERT_FALSE(a->container->privateCloudDatabase().fetchRecord(history));
    offMain([&] { a->controller->startEngines(); });
    EXPECT_TRUE(a->container->privateCloudDatabase().fetchRecord(history));
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);
    a->controller->queueHistorySave(UUID::random(), folderID);

    // A stop while a fetch runs on the engine returns at once; the next start
    // waits for the state the engine hands over once the fetch ended.
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> answer;
    a->injector->add(heldFetches(answer.get_future().share(), entered));
    const auto heldID = UUID::random();
    // This fetch is meant to hang, so offMain() will not do: it waits for idle and would not come
    // back until the answer is given.
    platform::DispatchQueue::global().async(
        [controller = a->controller] { controller->fetchNow(); });
    // Goes on only when the fetch has reached the server. Stopping any sooner would repeat the
    // ordinary stop tested above.
    entered->get_future().wait();
    a->staging->stageHistory(librarykit::BTAssetHistoryRecord::make(heldID, {}));
    a->controller->queueHistorySave(heldID, folderID);
    a->controller->stop();
    // The start is asked for before the answer is given, so it can meet the old engine while its
    // fetch is still open. The history queued during that fetch must reach the server all the
    // same.
    platform::DispatchQueue::global().async(
        [controller = a->controller] { controller->startEngines(); });
    answer.set_value();
    time.runUntilIdle();
    a->injector->clear();
    EXPECT_TRUE(a->container->privateCloudDatabase().fetchRecord(
        {BTAssetID::historyRecordName(heldID), SyncEngineController::libraryZoneID()}));

    // A stored state that is not the engine's starts it from nothing.
    a->controller->stop();
    time.runUntilIdle();
    // The loop ran dry just before, so the stopped engine has written its last state and cannot
    // overwrite this text afterwards.
    ASSERT_TRUE(a->store.perform([](BTSyncStoreLite& lite) {
        const std::string junk = "{not json";
        return lite.setMetaValue(BTSyncStoreLite::Bytes(junk.begin(), junk.end()), "engineState");
    }));
    const auto log = synctest::capturedLog([&] { offMain([&] { a->controller->startEngines(); }); });
    EXPECT_NE(
        log.find("☁️ Sync: stato del motore illeggibile (engineState) — riparto da zero: "
                 "not JSON: syntax error at byte 3"),
        std::string::npos)
        << log;
    // Starting from nothing also means that saves remembered only in the unreadable state are no
    // longer pending.
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);
}

// Sets one server error at a time against one staged photo and compares the log line, the
// callback, what is left in the engine and the retry date. Each case has a device of its own, so
// the attempts counted for one error do not carry over to the next.
TEST_F(SyncEngineControllerTest, FailedSavesAreLeftTakenOutOrReportedByTheirError) {
    struct Case {
        cloud::CloudErrorCode code;
        std::optional<double> retryAfter;  // with one, the whole request fails
        // Explicit sends to make. A save that is given up at its third attempt needs three of them
        // before the report can come.
        int sends;
        std::vector<std::string> reports;  // "<id>" stands for the photo's ID
        // Text the log must contain, in some cases only the telling part of a longer line.
        std::string line;
        int pendingAfter;
    };
    // A network error leaves the save queued without a report, and its delay of 12.7 seconds is
    // logged as 12, the fraction cut off. A busy zone is let go at the third attempt and reported
    // with error number 23. A full quota keeps the save for later, and a refused permission ends
    // it at the first attempt.
    const std::vector<Case> cases = {
        {cloud::CloudErrorCode::networkFailure, 12.7, 2, {},
         "☁️ Sync: 1 record non salvati per un errore TRANSITORIO (networkFailure ×1) — il server "
         "chiede di riprovare fra 12 s; restano nella coda del motore",
         1},
        {cloud::CloudErrorCode::zoneBusy, std::nullopt, 3, {"assetSaveFailed <id> 23"},
         "(zoneBusy ×1) — il server chiede di riprovare fra 1 s; 1 al 3° tentativo escono dal "
         "motore e liberano i loro slot",
         0},
        {cloud::CloudErrorCode::quotaExceeded, std::nullopt, 1, {}, "spazio nel cloud esaurito", 1},
        {cloud::CloudErrorCode::permissionFailure, std::nullopt, 1, {"assetSaveFailed <id> 10"},
         "☁️ Sync: save fallita (asset-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.code)));
        device(a, "a-" + std::to_string(static_cast<int>(c.code)));
        offMain([&] { a->controller->startEngines(); });
        cloudtesting::FaultRule rule;
        rule.kind = cloudtesting::CallKind::modifyRecords;
        rule.recordNamePrefix = "asset-";
        // The fault has to last through all the sends of the case, so it gets no limit.
        rule.count = 0;
        // A retry delay goes with the failure of the whole request; without one, the request
        // succeeds and the error sits on the record inside the answer.
        rule.action = cloudtesting::FaultAction(c.retryAfter ? cloudtesting::FaultAction::Kind::failCall
                                                             : cloudtesting::FaultAction::Kind::failItems,
                                                c.code, c.retryAfter);
        a->injector->add(rule);
        const auto folderID = UUID::random(), assetID = UUID::random();
        librarykit::BTAssetRecord photo = photoNamed(assetID, folderID, "IMG_2.JPG");
        a->staging->stageAsset(photo);
        a->controller->queueAssetSave(assetID, folderID);
        a->takeActivities();
        const auto log = synctest::capturedLog([&] {
            for (int i = 0; i < c.sends; ++i) offMain([&] { a->controller->sendNow(); });
        });
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        std::vector<std::string> expected;
        // Works on a copy of the text. Each expected report must contain the placeholder, since
        // replace() throws when find() comes back without a position.
        for (auto r : c.reports) expected.push_back(r.replace(r.find("<id>"), 4, assetID.string()));
        EXPECT_EQ(a->takeReports(), expected);
        EXPECT_EQ(a->controller->pendingSaveCount(), c.pendingAfter);
        const auto memo = a->controller->memo();
        if (c.retryAfter) {
            // The memo keeps the delay to the fraction while the log line rounds it down. It can
            // be measured from now because the test clock has not moved since the failure.
            ASSERT_TRUE(memo.retryNotBefore &&
                        std::abs(memo.retryNotBefore->secondsSince(platform::Date::now()) - 12.7) < 1e-3);
        }
        if (c.code == cloud::CloudErrorCode::quotaExceeded) {
            const auto activities = a->takeActivities();
            // The failure may stand among other activities of the same sends, so it is looked for
            // anywhere in the list.
            EXPECT_TRUE(std::ranges::any_of(activities, [](const SyncEngineActivity& x) {
                return x.kind == ControllerKind::failed && x.text == "Spazio cloud esaurito";
            }));
        }
        // The next round puts a new device into the same slot, and TearDown() reaches only the
        // last one, so this device is stopped here.
        a->controller->stop();
        time.runUntilIdle();
    }
}

// While rating 1 is on its way, rating 4 is staged for the same photo. The answer to the first
// save must not take the newer record out of the staging table, and a second send has to follow
// without anyone asking.
TEST_F(SyncEngineControllerTest, AValueStagedWhileItsPhotoIsInFlightIsSentAfterIt) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    const auto folderID = UUID::random(), assetID = UUID::random();
    librarykit::BTAssetRecord photo = photoNamed(assetID, folderID, "IMG_5.JPG");
    photo.rating = 1;
    // The render lane stages the photo again while its first value is on the wire.
    cloudtesting::FaultAction restage(cloudtesting::FaultAction::Kind::run);
    // Runs as the batch passes the injector: the record with rating 1 is already built and its
    // answer is still to come, which is the gap this test is about.
    restage.hook = [&] {
        auto newer = photo;
        newer.rating = 4;
        a->staging->stageAsset(newer);
        a->controller->queueAssetSave(assetID, folderID);
    };
    cloudtesting::FaultRule rule;
    rule.kind = cloudtesting::CallKind::modifyRecords;
    rule.recordNamePrefix = "asset-";
    rule.action = restage;
    a->injector->add(rule);
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(assetID, folderID);
    time.advanceAndRun(1.0);
    // The second send is planned with a delay of its own; several rounds leave it time to be
    // planned, sent and answered.
    for (int i = 0; i < 3; ++i) time.advanceAndRun(SyncEngineController::resendDelay);
    const auto saved = a->container->privateCloudDatabase().fetchRecord(
        {BTAssetID::assetRecordName(assetID), SyncEngineController::libraryZoneID()});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->get<std::int64_t>("rating"), 4) << "the newer value was dropped";
    EXPECT_EQ(a->staging->assetCount(), 0u);
    // One report and not two: the save of the older value is not announced, as the photo still
    // owed the newer one at that point.
    EXPECT_EQ(a->takeReports(),
              std::vector<std::string>{"assetSaved " + assetID.string() + " tagged"});
}

// Three cases in which the server holds something else than the device expects: a record the
// device has never seen, its own write whose answer got lost, and a record the other device
// deleted.
TEST_F(SyncEngineControllerTest, AConflictRebuildsOnTheServersRecordAndALostAnswerIsAbsorbed) {
    device(a, "a");
    device(b, "b");
    startBoth();
    const auto folderID = UUID::random(), assetID = UUID::random();
    librarykit::BTAssetRecord photo = photoNamed(assetID, folderID, "IMG_3.JPG");
    photo.rating = 2;
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(assetID, folderID);
    time.advanceAndRun(1.0);
    ASSERT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + assetID.string() + " tagged"});

    // B has never seen the record: its save meets A's and is rebuilt on it.
    photo.rating = 5;
    b->staging->stageAsset(photo);
    b->controller->queueAssetSave(assetID, folderID);
    const auto log = synctest::capturedLog([&] { time.advanceAndRun(1.0); });
    EXPECT_NE(log.find("☁️ Sync: 1 record rimessi in coda (conflitto, zona o schema) — rilancio l'invio"),
              std::string::npos)
        << log;
    {
        std::lock_guard guard(b->downstream->lock);
        // The server's record that comes with the conflict is passed downstream like a fetched
        // one, so B also learns what A had written.
        EXPECT_EQ(b->downstream->modified, std::vector<std::string>{BTAssetID::assetRecordName(assetID)});
    }
    // The server's record is kept as the base for the rebuilt save, and the photo is not reported
    // yet. The base is dropped once the second send is accepted, as the same count of 0 shows
    // below.
    EXPECT_EQ(b->controller->memo().conflictBases, 1u);
    EXPECT_TRUE(b->takeReports().empty());
    time.advanceAndRun(SyncEngineController::resendDelay);
    EXPECT_EQ(b->takeReports(), std::vector<std::string>{"assetSaved " + assetID.string() + " tagged"});
    EXPECT_EQ(b->controller->memo().conflictBases, 0u);
    auto saved = b->container->privateCloudDatabase().fetchRecord(
        {BTAssetID::assetRecordName(assetID), SyncEngineController::libraryZoneID()});
    ASSERT_TRUE(saved);
    // The rebuilt save takes the server's record with its tag and lays B's value over it, so 5
    // replaces A's 2.
    EXPECT_EQ(*saved->get<std::int64_t>("rating"), 5);

    // The answer to A's next save is lost after the server wrote it: the
    // retry meets its own write and the photo is saved once.
    cloudtesting::FaultRule lost;
    lost.kind = cloudtesting::CallKind::modifyRecords;
    lost.recordNamePrefix = "asset-";
    // The server stores the record, but the client sees a failed request and has to try again. The
    // retry then finds a record it did not know to be there.
    lost.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::lostAfterCommit);
    a->injector->add(lost);
    const auto second = UUID::random();
    photo.id = second;
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(second, folderID);
    time.advanceAndRun(1.0);
    // The retry is timed by the engine, so the clock goes on in small steps until it has been sent
    // and answered.
    for (int i = 0; i < 4; ++i) time.advanceAndRun(2.0);
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + second.string() + " tagged"});
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);

    // Deleted meanwhile by B: A's save with the old tag is made a new record.
    const cloud::RecordID secondID{BTAssetID::assetRecordName(second),
                                   SyncEngineController::libraryZoneID()};
    // A has not fetched since, so it still holds the tag of its last save. Its next save then
    // names a version that the server no longer has.
    ASSERT_TRUE(b->container->privateCloudDatabase().deleteRecord(secondID));
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(second, folderID);
    const auto gone = synctest::capturedLog([&] {
        time.advanceAndRun(1.0);
        time.advanceAndRun(SyncEngineController::resendDelay);
    });
    EXPECT_NE(gone.find("☁️ Sync: " + secondID.recordName + " non e' piu' lassu' — lo ricreo"),
              std::string::npos)
        << gone;
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + second.string() + " tagged"});
    EXPECT_TRUE(a->container->privateCloudDatabase().fetchRecord(secondID));
}

// Production refuses a record with a field it does not know. The controller must learn the field
// from the refusal, leave it out, send the photo again by itself and keep note that the photo went
// up incomplete.
TEST_F(SyncEngineControllerTest, FieldsProductionLacksAreLearnedAndThePhotoGoesWithoutThem) {
    const auto folderID = UUID::random(), assetID = UUID::random();
    librarykit::BTAssetRecord photo = photoNamed(assetID, folderID, "IMG_4.JPG");
    // The recognised text "hello" among these values gives the record its ocrText field, the one
    // Production will be without.
    photo.search =
        librarykit::BTAssetSearchFields::make({"cat"}, {0.9}, "hello", 1, 3, "box", std::nullopt);
    // Development learns the photo's fields; Production gets them all but the recognised text.
    ASSERT_NO_FATAL_FAILURE(productionWithout(photo, {"BTAsset.ocrText"}));
    device(a, "a", cloud::Environment::production);
    offMain([&] { a->controller->startEngines(); });
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(assetID, folderID);
    const auto log = synctest::capturedLog([&] {
        time.advanceAndRun(1.0);
        time.advanceAndRun(SyncEngineController::resendDelay);
    });
    // The requeue shows that the field was first sent and refused, and not held back from the
    // beginning.
    EXPECT_NE(log.find("1 record rimessi in coda"), std::string::npos) << log;
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + assetID.string() + " tagged"});
    auto saved = a->container->privateCloudDatabase().fetchRecord(
        {BTAssetID::assetRecordName(assetID), SyncEngineController::libraryZoneID()});
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->get("ocrText"));
    EXPECT_TRUE(saved->get("fileName"));
    // The photo stays listed as sent without one of its fields, although its save was reported as
    // an ordinary success.
    EXPECT_EQ(SchemaFieldGate::takeDeferred().assets, std::vector<UUID>{assetID});
}

// The first refusal of the batch teaches the gate the fields and is put
// back; the others teach it nothing and fail as any save does, to go
// without the fields when offered again.
TEST_F(SyncEngineControllerTest, ABatchRefusedForOneFieldResendsTheSaveThatTaughtIt) {
    const auto folderID = UUID::random();
    std::vector<librarykit::BTAssetRecord> photos(3);
    for (int i = 0; i < 3; ++i) {
        photos[i].id = UUID::random();
        photos[i].folderID = folderID;
        photos[i].fileName = "IMG_" + std::to_string(10 + i) + ".JPG";
        photos[i].rating = 3;
    }
    // Production knows the photos' fields but their rating and file name.
    ASSERT_NO_FATAL_FAILURE(productionWithout(photos[0], {"BTAsset.rating", "BTAsset.fileName"}));
    device(a, "a", cloud::Environment::production);
    offMain([&] { a->controller->startEngines(); });
    // Stages and queues the given photos, lets the scheduled send and up to three resends pass,
    // and returns the log. It serves first for all three photos and then for the two that failed.
    const auto offer = [&](const std::vector<librarykit::BTAssetRecord>& which) {
        for (const auto& photo : which) {
            a->staging->stageAsset(photo);
            a->controller->queueAssetSave(photo.id, folderID);
        }
        return synctest::capturedLog([&] {
            time.advanceAndRun(1.0);
            for (int i = 0; i < 3; ++i) time.advanceAndRun(SyncEngineController::resendDelay);
        });
    };
    const auto log = offer(photos);
    EXPECT_NE(log.find("1 record rimessi in coda"), std::string::npos) << log;
    // Three photos are refused: one goes back into the queue and two are given up, which accounts
    // for the whole batch.
    EXPECT_EQ(controllerCount(log, "save fallita"), 2) << log;
    std::vector<librarykit::BTAssetRecord> failed;
    int saved = 0;
    // Which photo's refusal is handled first is not assumed, so each report is matched to its
    // photo instead of being compared in order.
    for (const auto& report : a->takeReports()) {
        for (const auto& photo : photos)
            if (report == "assetSaved " + photo.id.string() + " tagged")
                ++saved;
            else if (report.starts_with("assetSaveFailed " + photo.id.string()))
                failed.push_back(photo);
    }
    EXPECT_EQ(saved, 1);
    ASSERT_EQ(failed.size(), 2u);

    offer(failed);
    EXPECT_EQ(a->takeReports().size(), 2u);
    // Both fields must be absent on all three records, on the one that was resent as well as on
    // the two that were offered again.
    for (const auto& photo : photos) {
        auto record = a->container->privateCloudDatabase().fetchRecord(
            {BTAssetID::assetRecordName(photo.id), SyncEngineController::libraryZoneID()});
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->get("rating"));
        EXPECT_FALSE(record->get("fileName"));
    }
    SchemaFieldGate::takeDeferred();
}

// The gate learns of the rating after the record was built with it: the
// refusal teaches it nothing, so the save fails as any other does, and a
// later offer goes without the field.
TEST_F(SyncEngineControllerTest, ARefusalOfAFieldTheGateKnewAlreadyIsAnOrdinaryFailure) {
    // The photo is built with a rating that Production lacks, and the gate does not know this yet
    // when the record is put together.
    const auto folderID = UUID::random();
    librarykit::BTAssetRecord photo = photoNamed(UUID::random(), folderID, "IMG_20.JPG");
    photo.rating = 4;
    ASSERT_NO_FATAL_FAILURE(productionWithout(photo, {"BTAsset.rating"}));
    device(a, "a", cloud::Environment::production);
    offMain([&] { a->controller->startEngines(); });
    cloudtesting::FaultRule meanwhile;
    meanwhile.kind = cloudtesting::CallKind::modifyRecords;
    meanwhile.recordNamePrefix = "asset-";
    meanwhile.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::run);
    // Teaches the gate in the middle of the request, as the refusal of some other photo could. The
    // request then goes on to the server with the rating still in it.
    meanwhile.action.hook = [] { SchemaFieldGate::learn({{std::string("BTAsset"), "rating"}}); };
    a->injector->add(meanwhile);
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(photo.id, folderID);
    const auto log = synctest::capturedLog([&] {
        time.advanceAndRun(1.0);
        time.advanceAndRun(SyncEngineController::resendDelay);
    });
    EXPECT_NE(log.find("☁️ Sync: save fallita (" + BTAssetID::assetRecordName(photo.id) + ")"),
              std::string::npos)
        << log;
    // That text belongs to the path that learns a field and resends at once. Its absence shows
    // that the refusal was treated as a plain failure.
    EXPECT_EQ(log.find("li tolgo e rimando"), std::string::npos) << log;
    const auto reports = a->takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("assetSaveFailed " + photo.id.string())) << reports[0];

    // Offered again, it goes without the rating.
    a->injector->clear();
    a->staging->stageAsset(photo);
    a->controller->queueAssetSave(photo.id, folderID);
    time.advanceAndRun(1.0);
    // This time the gate knew the field before the record was built, so the photo is accepted
    // without a refusal.
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"assetSaved " + photo.id.string() + " tagged"});
    auto saved = a->container->privateCloudDatabase().fetchRecord(
        {BTAssetID::assetRecordName(photo.id), SyncEngineController::libraryZoneID()});
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->get("rating"));
    SchemaFieldGate::takeDeferred();
}

// The engine believes the zone exists while the server has purged it. The save fails for want of
// its zone, the controller queues the zone again together with the save, and the caller sees
// nothing but a normal folderSaved.
TEST_F(SyncEngineControllerTest, APurgedZoneIsCreatedAgainAndTheSaveGoesThrough) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    const auto folderID = UUID::random();
    queueFolder(*a, folderID, "Trip");
    time.advanceAndRun(1.0);
    ASSERT_EQ(a->takeReports(), std::vector<std::string>{"folderSaved " + folderID.string()});
    ASSERT_TRUE(cloud::server::admin::purgeZone(fixture->store(), cloud::Environment::development,
                                                fixture->recordName("alice"),
                                                std::string(BTSchema::libraryZoneName)));
    // Staged a second time because the first accepted save used up the staged record.
    queueFolder(*a, folderID, "Trip");
    const auto log = synctest::capturedLog([&] {
        time.advanceAndRun(1.0);
        time.advanceAndRun(SyncEngineController::resendDelay);
    });
    EXPECT_NE(log.find("☁️ Sync: zona assente — la ricreo e riprovo"), std::string::npos) << log;
    EXPECT_NE(log.find("☁️ Sync: zona BrambletonLibrary messa in coda per la creazione"),
              std::string::npos)
        << log;
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"folderSaved " + folderID.string()});
}

// Preview records are held out of the engine's scheduled sends and leave later, in explicit sends
// of at most three records each.
TEST_F(SyncEngineControllerTest, PreviewsLeaveOnlyInExplicitSendsOfThree) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    const auto folderID = UUID::random();
    queueFolder(*a, folderID, "Big");
    std::vector<UUID> previews;
    for (int i = 0; i < 5; ++i) {
        const auto id = previews.emplace_back(UUID::random());
        // The record carries only a path, so the file has to be on disk by the time the preview is
        // sent.
        std::ofstream(scratch / (id.string() + ".heic")) << "preview " << i;
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = id;
        proxy.proxy = cloud::Asset(scratch / (id.string() + ".heic"));
        a->staging->stageProxy(proxy);
        a->controller->queueProxySave(id, folderID);
    }
    const auto log = synctest::capturedLog([&] { time.advanceAndRun(1.0); });
    EXPECT_NE(log.find("☁️ Sync: 5 BTAssetProxy fuori dall'invio automatico"), std::string::npos)
        << log;
    // The scheduled send took the folder alone.
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"folderSaved " + folderID.string()});
    // The explicit sends run on a delay of their own after the scheduled one, and one wait is
    // enough for all five previews.
    time.advanceAndRun(SyncEngineController::explicitProxySendDelay);
    EXPECT_EQ(a->takeReports().size(), 5u);
    std::vector<std::size_t> batches;
    for (const auto& call : a->injector->calls())
        if (call.kind == cloudtesting::CallKind::modifyRecords) batches.push_back(call.recordIDs.size());
    // The first request is the scheduled send with the folder alone; the five previews follow as
    // three and two.
    EXPECT_EQ(batches, (std::vector<std::size_t>{1, 3, 2}));
    EXPECT_EQ(a->controller->pendingSaveCount(), 0);

    // An explicit send planned for engines stopped meanwhile sends nothing;
    // the next engines hold the preview back again and send it themselves.
    const auto late = UUID::random();
    std::ofstream(scratch / "late.heic") << "late preview";
    librarykit::BTAssetProxyRecord proxy;
    proxy.assetID = late;
    proxy.proxy = cloud::Asset(scratch / "late.heic");
    a->staging->stageProxy(proxy);
    a->controller->queueProxySave(late, folderID);
    // The scheduled send passes, sets the preview aside and plans an explicit send for it. The
    // engines are stopped before that send comes due.
    time.advanceAndRun(1.0);
    a->controller->stop();
    time.runUntilIdle();
    // Counted before the delay runs out. An unchanged number shows that no request was made, which
    // an empty list of reports alone would not prove.
    const auto sendsBefore = a->injector->callCount(cloudtesting::CallKind::modifyRecords);
    time.advanceAndRun(SyncEngineController::explicitProxySendDelay);
    EXPECT_EQ(a->injector->callCount(cloudtesting::CallKind::modifyRecords), sendsBefore);
    EXPECT_TRUE(a->takeReports().empty());
    // The preview is still staged and still in the engine's saved state, so the new engines find
    // it without its being queued again.
    offMain([&] { a->controller->startEngines(); });
    time.advanceAndRun(SyncEngineController::explicitProxySendDelay);
    EXPECT_EQ(a->takeReports(), std::vector<std::string>{"proxySaved " + late.string()});
}

// Builds the records through recordToSend() without sending them, so each log line can be compared
// whole, line end included.
TEST_F(SyncEngineControllerTest, EachRecordsSendLineGivesTheSizeOfItsStagedFiles) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    const auto engine = a->controller->privateEngine();
    ASSERT_TRUE(engine);
    // Makes a file of exactly that many bytes, so the sizes in the expected lines can be worked
    // out by hand.
    const auto file = [&](const std::string& name, std::size_t bytes) {
        std::ofstream(scratch / name) << std::string(bytes, 'x');
        return cloud::Asset(scratch / name);
    };
    const auto zone = SyncEngineController::libraryZoneID();
    const auto send = [&](const std::string& recordName) {
        return synctest::capturedLog([&] {
            EXPECT_TRUE(a->controller->recordToSend({recordName, zone}, *engine)) << recordName;
        });
    };

    librarykit::BTFolderRecord folder;
    folder.id = UUID::random();
    folder.displayName = "Mosaic";
    folder.thumbnail = file("mosaic.png", 1'500);
    a->staging->stageFolder(folder);
    librarykit::BTFolderRecord bare;
    bare.id = UUID::random();
    bare.displayName = "Bare";
    a->staging->stageFolder(bare);

    // The proxy's line names the photo by its ID's first eight characters, upper case.
    librarykit::BTAssetRecord photo =
        photoNamed(*UUID::parse("9fa1c2d4-0b1e-4c3d-8e2f-5a6b7c8d9e0f"), folder.id, "IMG_1.JPG");
    photo.thumb256 = file("256.heic", 100'000);
    photo.thumb = file("512.heic", 200'000);
    photo.thumb1024 = file("1024.heic", 400'000);
    photo.thumb2048 = file("2048.heic", 800'000);
    a->staging->stageAsset(photo);
    librarykit::BTAssetRecord partial = photo;
    partial.id = UUID::random();
    partial.fileName = "IMG_2.JPG";
    partial.thumb256 = cloud::Asset(scratch / "late.heic");
    partial.thumb = file("small.heic", 3'000);
    partial.thumb1024.reset();
    partial.thumb2048.reset();
    a->staging->stageAsset(partial);
    // Sizes are read as the record is built: a tier written after staging counts.
    file("late.heic", 20'000);
    // The tier whose file cannot be read still counts in the "×2", because the record refers to
    // it. Only its size is left out, so the line shows the 3,000 bytes of the other tier as 3 KB.
    librarykit::BTAssetRecord unread = partial;
    unread.id = UUID::random();
    unread.fileName = "IMG_3.JPG";
    unread.thumb256 = cloud::Asset(scratch / "never-written.heic");  // counts nothing
    a->staging->stageAsset(unread);

    librarykit::BTAssetProxyRecord proxy;
    proxy.assetID = photo.id;
    proxy.proxy = file("proxy.heic", 2'345'678);
    a->staging->stageProxy(proxy);

    // Units are powers of ten. Kilobytes are whole numbers cut off, so 1,500 bytes show as 1 KB
    // and 20,000 + 3,000 as 23 KB. Megabytes keep one decimal: the four tiers add up to 1,500,000
    // bytes, or 1.5 MB, and 2,345,678 bytes show as 2.3 MB.
    const struct {
        std::string recordName, line;
    } cases[] = {
        {BTAssetID::folderRecordName(folder.id), "☁️ ⇧ BTFolder «Mosaic» + mosaico 1 KB\n"},
        {BTAssetID::folderRecordName(bare.id), "☁️ ⇧ BTFolder «Bare»\n"},
        {BTAssetID::assetRecordName(photo.id),
         "☁️ ⇧ BTAsset IMG_1.JPG — metadati + piramide ×4 (1.5 MB)\n"},
        {BTAssetID::assetRecordName(partial.id),
         "☁️ ⇧ BTAsset IMG_2.JPG — metadati + piramide ×2 (23 KB)\n"},
        {BTAssetID::assetRecordName(unread.id),
         "☁️ ⇧ BTAsset IMG_3.JPG — metadati + piramide ×2 (3 KB)\n"},
        {BTAssetID::proxyRecordName(photo.id),
         "☁️ ⇧ BTAssetProxy 9FA1C2D4… — anteprima neutra 2.3 MB\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(send(c.recordName), c.line);
}

// Four ticks, each a quiet time apart, meet a server that does not answer. The first three start a
// fetch, the fourth finds three still waiting and gets no engines. The delay is logged once, not
// at each tick.
TEST_F(SyncEngineControllerTest, AStuckPeriodicFetchIsNoticedOnceAndAtMostThreeWait) {
    device(a, "a");
    offMain([&] { a->controller->startEngines(); });
    // Another computer's write: the ticks have something to fetch.
    auto other = fixture->container("alice");
    makeZone(*other, "Elsewhere");
    // The server holds every fetch until the test lets it answer.
    std::promise<void> answer;
    a->injector->add(heldFetches(answer.get_future().share()));
    const auto log = synctest::capturedLog([&] {
        for (int tick = 0; tick < 4; ++tick) {
            // Whether to fetch is decided here and not in runPoll(). Asked again during the first
            // tick, the plan is already empty, even if the first fetch has not begun to run.
            auto plan = a->controller->planPoll();
            EXPECT_EQ(plan.engines.empty(), tick == 3) << tick;
            if (!plan.engines.empty())
                platform::DispatchQueue::global().async(
                    [controller = a->controller, plan] { controller->runPoll(plan); });
            // Within the quiet time no other fetch is asked.
            if (tick == 0) {
                EXPECT_TRUE(a->controller->planPoll().engines.empty());
            }
            // Moves only the clock and does not wait for idle, which would not come while the
            // fetches hang.
            time.clock().advance(SyncEngineController::pollQuietSeconds);
        }
        // Stopping the engines neither ends the fetches still waiting nor
        // waits for them.
        a->controller->stop();
        // The three fetches stay counted after the stop and leave the count only when they return,
        // as the last check of the test shows.
        EXPECT_EQ(a->controller->memo().pollsInFlight, 3u);
        answer.set_value();
        time.runUntilIdle();
    });
    EXPECT_EQ(controllerCount(log, "☁️ Sync: controllo periodico — il fetch chiesto 90 s fa non "
                                   "e' ancora tornato"),
              1)
        << log;
    EXPECT_EQ(controllerCount(log, "non e' ancora tornato"), 1) << log;
    // Fetches that end after their engines were stopped are not logged as failed checks.
    EXPECT_EQ(controllerCount(log, "☁️ Sync: controllo periodico fallito — "), 0) << log;
    EXPECT_EQ(a->controller->memo().pollsInFlight, 0u);
}

// A start with unverified rows asks the server what it holds and settles each photo by the answer.
// The test then shows that a complete run is not repeated at the next start, and that purging the
// zone makes the check due again.
TEST_F(SyncEngineControllerTest, ReverificationSettlesEachPhotoByWhatTheServerHolds) {
    device(a, "a");
    const auto photos = a->folder / "Pictures";
    fs::create_directories(photos);
    const auto kept = UUID::random(), gone = UUID::random();
    synctest::addFolder(a->store, kept, photos, std::string(BTSchema::libraryZoneName));
    // This folder has a row here but no record on the server, which makes it the one folder to
    // publish again.
    synctest::addFolder(a->store, gone, photos / "gone", std::string(BTSchema::libraryZoneName));
    auto& db = a->container->privateCloudDatabase();
    const auto zone = SyncEngineController::libraryZoneID();
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    ASSERT_TRUE(db.modifyRecordZones(zones));
    ASSERT_TRUE(db.saveRecord(cloud::Record("BTFolder", {BTAssetID::folderRecordName(kept), zone})));
    struct Row {
        const char* name;
        std::optional<double> serverOffset;  // none: no record on the server
        bool serverHasProxy;
        // Whether the row claims that the proxy went up for the present date of the file.
        bool proxyBelievedUp;
        int pendingBefore;
        int pendingAfter;
    };
    // Dates are compared with a small tolerance: half a millisecond apart is still the same
    // version, two milliseconds is another one. A mask of 7 follows when the photo has to go up
    // again, while 4 remains when the photo is confirmed and only its proxy is owed.
    const std::vector<Row> table = {
        {"same.jpg", 0.0, true, false, 4, 4},           // confirmed; its proxy is looked up
        {"close.jpg", 0.0005, false, true, 0, 4},      // confirmed, proxy missing: resent
        {"other.jpg", 0.002, false, false, 0, 7},      // another version of the file
        {"missing.jpg", std::nullopt, false, false, 0, 7},
    };
    std::map<std::string, UUID> ids;
    for (const auto& r : table) {
        auto row = synctest::addPhoto(a->store, photos, r.name, std::string("pixels ") + r.name, kept);
        row.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.0);
        row.pendingMask = r.pendingBefore;
        if (r.proxyBelievedUp) row.proxyUploadedForMtime = row.fileModifiedAt;
        ASSERT_TRUE(a->store.upsertAsset(row));
        ids[r.name] = row.assetID;
        // A photo without an offset gets no record, so the server will answer that it does not
        // know it.
        if (!r.serverOffset) continue;
        cloud::Record record("BTAsset", {BTAssetID::assetRecordName(row.assetID), zone});
        record.set("fileModifiedAt", platform::Date::fromUnixTime(1'700'000'000.0 + *r.serverOffset));
        record.set("hasProxy", std::int64_t{r.serverHasProxy ? 1 : 0});
        ASSERT_TRUE(db.saveRecord(record));
    }
    controllerUnverifyAll(a->folder / "sync" / "library.sqlite");
    const auto log = synctest::capturedLog([&] { offMain([&] { a->controller->startEngines(); }); });
    EXPECT_NE(log.find("☁️ Sync: riverifica di Production finita — 2 foto confermate lassù, 1 con il "
                       "record di un'altra versione del file e 1 assenti → rimesse in coda; 1 "
                       "proxy creduti saliti ma assenti; 1 cartelle da ripubblicare"),
              std::string::npos)
        << log;
    // Three photos were put back in the queue: close.jpg for its proxy, other.jpg and missing.jpg
    // as a whole. The mask of same.jpg did not change, so it does not count.
    EXPECT_EQ(a->verifications, std::vector<std::string>{"3 " + gone.string()});
    for (const auto& r : table) {
        const auto row = **a->store.asset(ids[r.name]);
        EXPECT_EQ(row.pendingMask, r.pendingAfter) << r.name;
    }
    const auto summary = a->store.perform([](BTSyncStoreLite& lite) { return lite.uploadSummary(); });
    ASSERT_TRUE(summary);
    // An answer of "not there" settles a row as well, so no photo is left to be checked.
    EXPECT_EQ(summary->unverified, 0);
    // Folders, the photos, and the one proxy the server claims.
    std::vector<std::size_t> requests;
    for (const auto& call : a->injector->calls())
        if (call.kind == cloudtesting::CallKind::fetchRecords) requests.push_back(call.recordIDs.size());
    // Two folders, then four photos, then one proxy. Only same.jpg has a server record that claims
    // a proxy; for close.jpg the record itself says there is none, so no lookup is needed.
    EXPECT_EQ(requests, (std::vector<std::size_t>{2, 4, 1}));

    // A complete run left its marker: the next start checks nothing.
    a->controller->stop();
    time.runUntilIdle();
    const auto again = synctest::capturedLog([&] { offMain([&] { a->controller->startEngines(); }); });
    EXPECT_EQ(again.find("riverifica"), std::string::npos) << again;

    // The library zone purged on the server: every photo in it is checked
    // again at the next start.
    ASSERT_TRUE(cloud::server::admin::purgeZone(fixture->store(), cloud::Environment::development,
                                                fixture->recordName("alice"),
                                                std::string(BTSchema::libraryZoneName)));
    // The purge is learned by fetching, so the state changes here, ahead of the next start.
    const auto purged = synctest::capturedLog([&] { offMain([&] { a->controller->fetchNow(); }); });
    EXPECT_NE(purged.find("☁️ Sync: zona rimossa BrambletonLibrary (purged)"), std::string::npos)
        << purged;
    const auto after = a->store.perform([](BTSyncStoreLite& lite) { return lite.uploadSummary(); });
    ASSERT_TRUE(after);
    // All four rows lose their confirmation, including the one that had been found absent before.
    // The marker checked below must go as well, as it would make the next start pass over them.
    EXPECT_EQ(after->unverified, 4);
    const auto marker = a->store.perform(
        [](BTSyncStoreLite& lite) { return lite.metaValue("uploadVerification"); });
    ASSERT_TRUE(marker);
    // The read worked and found no value; the outer check above covers the read, this one the
    // value.
    EXPECT_FALSE(*marker);
}

// The 450 photos are asked for in slices of at most 200, after a first request for the one folder:
// 1, 200, 200 and 50. The answer for one photo is left out, so 449 are settled as absent, one
// stays unverified and the run does not count as complete.
TEST_F(SyncEngineControllerTest, AReverificationLeftUnansweredGoesInSlicesAndWritesNoMarker) {
    device(a, "a");
    const auto folderID = UUID::random();
    synctest::addFolder(a->store, folderID, a->folder, std::string(BTSchema::libraryZoneName));
    std::vector<UUID> assets;
    // Rows alone are enough here: no picture files are made, since the check is about what the
    // server holds.
    for (int i = 0; i < 450; ++i) {
        BTSyncStoreLite::AssetRow row;
        row.assetID = assets.emplace_back(UUID::random());
        row.folderID = folderID;
        row.rootPath = a->folder.string();
        row.relativePath = "p" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(a->store.upsertAsset(row));
    }
    controllerUnverifyAll(a->folder / "sync" / "library.sqlite");
    cloudtesting::FaultRule drop;
    drop.kind = cloudtesting::CallKind::fetchRecords;
    // A full record name used as the prefix matches this photo alone. Its entry vanishes from the
    // answer, so the server says neither that the record exists nor that it does not.
    drop.recordNamePrefix = BTAssetID::assetRecordName(assets[300]);
    drop.action = cloudtesting::FaultAction(cloudtesting::FaultAction::Kind::dropEntry);
    a->injector->add(drop);
    const auto log = synctest::capturedLog([&] { offMain([&] { a->controller->startEngines(); }); });
    EXPECT_NE(log.find("☁️ Sync: riverifica di Production parziale — 0 foto confermate lassù, 0 con "
                       "il record di un'altra versione del file e 449 assenti"),
              std::string::npos)
        << log;
    std::vector<std::size_t> requests;
    for (const auto& call : a->injector->calls())
        if (call.kind == cloudtesting::CallKind::fetchRecords) requests.push_back(call.recordIDs.size());
    EXPECT_EQ(requests, (std::vector<std::size_t>{1, 200, 200, 50}));
    const auto marker = a->store.perform(
        [](BTSyncStoreLite& lite) { return lite.metaValue("uploadVerification"); });
    ASSERT_TRUE(marker);
    // A marker written after a partial run would make the next start skip the photo that got no
    // answer.
    EXPECT_FALSE(*marker);
    const auto summary = a->store.perform([](BTSyncStoreLite& lite) { return lite.uploadSummary(); });
    ASSERT_TRUE(summary);
    // The unanswered photo keeps its state. Taking silence for absence would have queued it for a
    // needless upload.
    EXPECT_EQ(summary->unverified, 1);
}

// Hands invented batches and zone deletions straight to the controller, so the rules on zone name
// and owner can be tried without setting up an account for each owner.
TEST_F(SyncEngineControllerTest, FetchedChangesAreFilteredAndZoneDeletionsGoWhereTheyBelong) {
    device(a, "a");
    std::vector<std::string> removed;
    SyncEngineController::Hooks hooks;
    hooks.sharedZoneRemoved = [&](const cloud::RecordZoneID& zone) { removed.push_back(zone.zoneName); };
    a->controller->setHooks(hooks);
    offMain([&] { a->controller->startEngines(); });
    auto privateEngine = a->controller->privateEngine();
    auto sharedEngine = a->controller->sharedEngine();
    ASSERT_TRUE(privateEngine && sharedEngine);
    const std::string shared = "shared-" + UUID::random().string();
    // The same zone name appears once under another owner and once under the current user, and
    // only the second counts as the library's own. The zone with the "shared-" prefix is accepted
    // although someone else owns it.
    const cloud::RecordZoneID suite{"SuiteDocs-notes", "_someone"};
    const cloud::RecordZoneID othersZelko{"zelkolib-x", "_someone"};
    const cloud::RecordZoneID ownZelko{"zelkolib-x", std::string(cloud::currentUserDefaultName)};
    const cloud::RecordZoneID sharedZone{shared, "_someone"};

    // Only the library's own records reach the downstream; the summary counts what came.
    const auto received = [&](const std::vector<cloud::Record>& records, cloud::DatabaseScope scope) {
        return synctest::capturedLog([&] { a->controller->applyFetchedChanges(records, {}, scope); });
    };
    const auto asset = BTAssetID::assetRecordName(UUID::random());
    auto log = received({cloud::Record("SDDocument", {"doc-1", suite}),
                         cloud::Record("BTAsset", {asset, othersZelko})},
                        cloud::DatabaseScope::sharedDatabase);
    EXPECT_EQ(log,
              "☁️ Sync ↓ motore condiviso: 2 record — SuiteDocs-notes: SDDocument×1; zelkolib-x: "
              "BTAsset×1\n");
    log = received({cloud::Record("BTAsset", {asset, ownZelko}),
                    cloud::Record("BTAsset", {BTAssetID::assetRecordName(UUID::random()), sharedZone})},
                   cloud::DatabaseScope::sharedDatabase);
    {
        std::lock_guard guard(a->downstream->lock);
        // Two after both batches: the records of the second one, and none of the first, although
        // the first was counted in the log.
        EXPECT_EQ(a->downstream->modified.size(), 2u);
    }
    // A shared batch leaves no system fields behind.
    time.runUntilIdle();
    const auto keys = a->store.perform([](BTSyncStoreLite& lite) { return lite.serverRecordKeys(); });
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->empty());

    // Without a downstream a batch is only counted in the log.
    a->controller->setDownstream({});
    log = received(
        {cloud::Record("BTAsset", {BTAssetID::assetRecordName(UUID::random()), sharedZone})},
        cloud::DatabaseScope::sharedDatabase);
    EXPECT_NE(log.find("☁️ Sync: ricevuti 1 record e 0 cancellazioni (nessun applicatore "
                       "installato — BT-MAC-016)"),
              std::string::npos)
        << log;

    // A shared zone's deletion goes to the shared folders; the suite's, another
    // owner's Zelko library and the private database's are only logged.
    const std::vector<cloud::ZoneDeletion> deletions = {
        {suite, cloud::ZoneDeletionReason::deleted},
        {othersZelko, cloud::ZoneDeletionReason::deleted},
        {sharedZone, cloud::ZoneDeletionReason::purged}};
    log = synctest::capturedLog([&] {
        // The same three deletions go through each engine. The log gets a line for each of them,
        // six in all, while the hook fires once, for the shared zone reported by the shared
        // engine.
        a->controller->handleEvent(cloud::events::FetchedDatabaseChanges{{}, deletions}, *sharedEngine);
        a->controller->handleEvent(cloud::events::FetchedDatabaseChanges{{}, deletions}, *privateEngine);
    });
    EXPECT_EQ(removed, std::vector<std::string>{shared});
    EXPECT_EQ(controllerCount(log, "☁️ Sync: zona rimossa " + shared + " (purged)"), 2) << log;
    EXPECT_EQ(controllerCount(log, "☁️ Sync: zona rimossa "), 6) << log;
}

// Pages fetched while the store is busy reach it together, each row in the
// order it came: a later save or deletion of a record wins.
TEST_F(SyncEngineControllerTest, SystemFieldsOfPagesFetchedWhileTheStoreWaitsKeepTheirOrder) {
    device(a, "a");
    const auto zone = SyncEngineController::libraryZoneID();
    // Turns one letter into a valid photo ID, 'a' giving aaaaaaaa-0000-4000-8000-000000000000. The
    // letter has to be a hexadecimal digit, or parsing gives no value.
    const auto name = [](char which) {
        return BTAssetID::assetRecordName(
            UUID::parse(std::string(8, which) + "-0000-4000-8000-000000000000").value());
    };
    // The change tag is the only system field set; it serves to tell which of several saves of one
    // record ended up in the store.
    const auto tagged = [&](char which, const std::string& tag) {
        cloud::Record record("BTAsset", {name(which), zone});
        cloud::SystemFields fields;
        fields.recordChangeTag = tag;
        record.setSystemFields(fields);
        return record;
    };
    const auto gone = [&](char which) { return cloud::RecordID{name(which), zone}; };
    std::promise<void> gate;
    // Keeps the store busy until the gate opens, so the pages below pile up behind this job
    // instead of being written one by one.
    a->store.performAsync([held = gate.get_future().share()](BTSyncStoreLite&) {
        held.wait();
        return SyncStore::Result<void>{};
    });
    const auto page = [&](std::vector<cloud::Record> records,
                          std::vector<cloud::RecordID> deletions) {
        a->controller->applyFetchedChanges(records, deletions,
                                           cloud::DatabaseScope::privateDatabase);
    };
    // Read by record: a is saved as t1, deleted and saved again as t2, so t2 stays. b is saved
    // once as t3. c is saved as t4 and deleted a page later. d is saved here as t0 and deleted by
    // the page that brings c.
    page({tagged('a', "t1"), tagged('d', "t0")}, {});
    page({}, {gone('a')});
    page({tagged('a', "t2"), tagged('b', "t3")}, {});
    page({tagged('c', "t4")}, {gone('d')});
    page({}, {gone('c')});
    gate.set_value();
    time.runUntilIdle();

    const auto tagOf = [&](char which) -> std::optional<std::string> {
        // Empty means that no fields are stored for the record. A failed read or a blob that
        // cannot be decoded fails the test besides, so it cannot pass for a deletion.
        auto blob = a->store.perform([&](BTSyncStoreLite& lite) {
            return lite.systemFields({zone.zoneName, zone.ownerName, name(which)});
        });
        EXPECT_TRUE(blob) << which;
        if (!blob || !*blob) return std::nullopt;
        const auto record = cloud::Record::decodeSystemFields(**blob);
        EXPECT_TRUE(record) << which;
        return record ? record->recordChangeTag() : std::nullopt;
    };
    EXPECT_EQ(tagOf('a'), "t2");
    EXPECT_EQ(tagOf('b'), "t3");
    EXPECT_EQ(tagOf('c'), std::nullopt);
    EXPECT_EQ(tagOf('d'), std::nullopt);

    // Another store job queued between two pages (the zone's stored fields
    // dropped, as for a zone the server lost) runs between them: the later
    // page's fields stay.
    std::promise<void> second;
    a->store.performAsync([held = second.get_future().share()](BTSyncStoreLite&) {
        held.wait();
        return SyncStore::Result<void>{};
    });
    // e is written before the zone's fields are dropped and goes with them, and so does a from the
    // first part; f comes after and stays. If the two pages were written together on one side of
    // the drop, e and f would share the same fate.
    page({tagged('e', "t5")}, {});
    // Queued without waiting: the store is still held, so a blocking call would not return until
    // the promise below is set.
    a->store.performAsync([zone](BTSyncStoreLite& lite) {
        return syncstore_detail::fromLite(
            lite.deleteServerSystemFields(zone.zoneName, zone.ownerName));
    });
    page({tagged('f', "t6")}, {});
    second.set_value();
    time.runUntilIdle();
    EXPECT_EQ(tagOf('a'), std::nullopt);
    EXPECT_EQ(tagOf('e'), std::nullopt);
    EXPECT_EQ(tagOf('f'), "t6");
}

}  // namespace
}  // namespace quillmarsh
