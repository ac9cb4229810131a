/*
 * Runs ZelkoCollectionSync against a SQLite-backed cloud fixture and checks the log lines it
 * writes, the cloud calls it makes and the collections that reach the store. Tests build chunk
 * records with zelkoRecords, then save them to zones and read them back through runStartupQuery or
 * start, or hand them over directly as fetched and deleted batches. A fault-injecting transport
 * wraps the backend's own, so a test can count calls or make a chosen one fail. The shared test
 * clock is advanced by hand, which lets the waiting pass be stepped probe by probe.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/cache/tests/CacheFixture.hpp"
#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/ZelkoCollectionSync.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultRule;

// The owner is the current-user placeholder name, so records saved here and zones listed from the
// private database refer to the same user.
cloud::RecordZoneID zelkoZone(const std::string& name) {
    return {name, std::string(cloud::currentUserDefaultName)};
}

// The chunks of one collection as cloud records of `zone`.
std::vector<cloud::Record> zelkoRecords(const std::string& zone, const std::string& name,
                                        std::vector<std::string> members,
                                        std::string library = "Library",
                                        std::string device = "device-1",
                                        std::int64_t perChunk = 2) {
    // Each call draws a fresh random collection UUID, so two calls with the same name make two
    // separate collections. Members are split by perChunk: five members at the default of 2 give
    // three records holding 2, 2 and 1.
    std::vector<cloud::Record> records;
    for (const auto& chunk : BTCollectionRecord::makeChunks(
             platform::UUID::random(), name, "L1", library, device, "Desk", "", members,
             platform::Date::fromReference(100), perChunk)) {
        // The record name comes from the chunk itself, which is what later allows a deletion,
        // carrying only record IDs, to be matched to a piece.
        cloud::Record record(std::string(librarykit::BTSchema::RecordType::collection),
                             cloud::RecordID{chunk.recordName(), zelkoZone(zone)});
        chunk.write(record);
        records.push_back(std::move(record));
    }
    return records;
}

class ZelkoCollectionSyncTest : public ::testing::Test {
protected:
    // Needs the shared clock to be a TestClock already, otherwise the cast yields null; the time
    // member is constructed before SetUp runs. Backend and sync then read the same clock.
    void SetUp() override {
        auto clock =
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer());
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite, clock);
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        // The callback receives the container's own transport and returns the wrapper to use in
        // its place. The wrapper is also kept in injector, so that tests can add rules and read
        // call counts after the container is built.
        container =
            fixture->container("alice", cloud::Environment::development, [this](auto inner) {
                injector = std::make_shared<cloud::testing::FaultInjectingTransport>(
                    inner, &fixture->clock());
                return injector;
            });
        // Lines may be written from the sync's queue while the test thread reads them, hence the
        // lock here and the copy returned by loggedLines.
        SiblingsLog::setSinkForTesting([this](const std::string& line) {
            std::lock_guard guard(linesLock);
            lines.push_back(line);
        });
    }
    // The sink captures this, so it has to be removed before the fixture object is destroyed.
    void TearDown() override { SiblingsLog::setSinkForTesting(nullptr); }

    cloud::Database& database() { return container->privateCloudDatabase(); }
    // A failed ASSERT in this helper or in save ends only the helper, not the calling test; the
    // test goes on with the failure recorded.
    void makeZones(const std::vector<std::string>& names) {
        cloud::ModifyRecordZonesRequest request;
        for (const auto& name : names) request.recordZonesToSave.push_back({zelkoZone(name), {}});
        ASSERT_TRUE(database().modifyRecordZones(request));
    }
    // Saves in requests of at most 200 records. With 401 records the loop runs at 0, 200 and 400
    // and sends 200, 200 and 1; the min keeps the last range inside the vector.
    void save(const std::vector<cloud::Record>& records) {
        for (std::size_t at = 0; at < records.size(); at += 200) {
            cloud::ModifyRecordsRequest request;
            request.recordsToSave.assign(records.begin() + at,
                                         records.begin() + std::min(records.size(), at + 200));
            ASSERT_TRUE(database().modifyRecords(request)) << records.size();
        }
    }
    // By default the sync is entitled to the program's container and uses the fixture's database.
    // Passing other entitlements or services replaces one condition at a time.
    ZelkoCollectionSync makeSync(
        ZelkoCollectionSync::Services services = {},
        platform::Entitlements entitlements = platform::Entitlements(
            {{std::string(platform::Entitlements::containerIdentifiersKey),
              std::vector<std::string>{std::string(platform::Entitlements::programContainer)}}})) {
        // Only an absent function is filled in. A test that wants no database must therefore pass
        // a function that returns null, as an empty one would get the real database.
        if (!services.privateDatabase) services.privateDatabase = [this] { return &database(); };
        return ZelkoCollectionSync(store, std::move(entitlements), std::move(services), queue);
    }
    std::vector<std::string> loggedLines() {
        std::lock_guard guard(linesLock);
        return lines;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container;
    platform::NotificationCenter center;
    // Must stay above store, as center must: members are initialised in declaration order and the
    // store's constructor takes both.
    std::filesystem::path mirror =
        platform::testing::makeScratchFolder("zelko-sync") / "zelko-collections.json";
    ZelkoCollectionStore store{mirror, center};
    platform::DispatchQueue queue{"ZelkoCollectionSyncTest"};
    std::mutex linesLock;
    std::vector<std::string> lines;
};

// The main library zone and each Zelko library zone, every page of each;
// "zelkolib-" alone and proxy zones are not read.
TEST_F(ZelkoCollectionSyncTest, TheStartupQueryReadsEveryPageOfTheLibraryZones) {
    const std::string library(librarykit::BTSchema::libraryZoneName);
    // Five zones exist but two qualify. The bare prefix and the proxies zone are near misses of a
    // Zelko library name, and Other does not match at all; the collections saved in the first two
    // of these must not show up in the totals.
    makeZones({library, "zelkolib-L1", "zelkolib-", "zelkolib-L1-proxies", "Other"});
    std::vector<std::string> many;
    for (int i = 0; i < 401; ++i) many.push_back("asset-" + std::to_string(i));
    save(zelkoRecords("zelkolib-L1", "Big", many, "", "device-9", 1));  // 401 chunks, 3 pages
    save(zelkoRecords(library, "Main", {"asset-a"}));
    save(zelkoRecords("zelkolib-", "Never", {"asset-n"}));
    save(zelkoRecords("zelkolib-L1-proxies", "Proxy", {"asset-p"}));

    auto sync = makeSync();
    const auto zones = sync.zonesToQuery(database());
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->size(), 2u);
    EXPECT_EQ((*zones)[0].zoneName, library);
    EXPECT_EQ((*zones)[1].zoneName, "zelkolib-L1");

    // Called directly, not through start, so the whole pass runs on the test thread and its
    // results can be checked at once.
    sync.runStartupQuery(database());
    // Three pages for the 401 chunks of Big plus one for the single chunk of Main. A query sent to
    // a rejected zone would raise this count.
    EXPECT_EQ(injector->callCount(CallKind::query), 4u);
    ASSERT_FALSE(loggedLines().empty());
    // 402 pieces are the 401 of Big and the one of Main; they assemble into two collections, both
    // new to the empty store.
    EXPECT_EQ(
        loggedLines().back(),
        "🗂 Zelko collezioni: 402 pezzi (2 collezioni complete, 2 librerie) letti da iCloud "
        "all'avvio in 2 zona/e — 2 nuove/aggiornate, 0 tolte");
    EXPECT_EQ(store.assembledCollections().size(), 2u);
}

TEST_F(ZelkoCollectionSyncTest, FailuresLeaveTheMirrorAsItWas) {
    const std::string library(librarykit::BTSchema::libraryZoneName);
    makeZones({"zelkolib-A", "zelkolib-B"});
    save(zelkoRecords("zelkolib-A", "First", {"asset-a"}));
    save(zelkoRecords("zelkolib-B", "Second", {"asset-b"}));
    auto sync = makeSync();

    // The main library zone is missing: skipped, the Zelko zones read.
    sync.runStartupQuery(database());
    EXPECT_NE(loggedLines().back().find("in 2 zona/e — 2 nuove/aggiornate"), std::string::npos)
        << loggedLines().back();

    // A failure in the third zone: nothing of the first two reaches the store.
    save(zelkoRecords("zelkolib-A", "Third", {"asset-c"}));
    // Third is saved into zelkolib-A, which is read before the failing third query, so its record
    // has already been fetched when the pass breaks off.
    FaultRule rule;
    rule.kind = CallKind::query;
    rule.nth = 3;
    rule.action =
        FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::serverRejectedRequest);
    injector->add(rule);
    sync.runStartupQuery(database());
    EXPECT_TRUE(
        loggedLines().back().starts_with("🗂 Zelko collezioni: lettura all'avvio fallita — "));
    EXPECT_TRUE(loggedLines().back().ends_with(
        " [lo specchio locale resta com'era; il fetch del motore continua]"));
    // Still First and Second. A count of 3 would mean that a pass which failed half way had
    // applied what it had read.
    EXPECT_EQ(store.assembledCollections().size(), 2u);

    // Code 11 from the zone listing: the "none" line only.
    injector->clear();
    // The same rule object is reused with a new kind, position and error. The clear before it
    // removes the earlier query failure, so only the zone listing fails now.
    rule.kind = CallKind::allRecordZones;
    rule.nth = 1;
    rule.action = FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::unknownItem);
    injector->add(rule);
    // Comparing sizes proves that exactly one line was added; looking at the last line alone would
    // miss an extra failure line before it.
    const auto before = loggedLines().size();
    sync.runStartupQuery(database());
    ASSERT_EQ(loggedLines().size(), before + 1);
    EXPECT_EQ(loggedLines().back(), "🗂 Zelko collezioni: nessuna su iCloud (11)");
}

// Code 11 logs the "none" line alone, whatever its text says; any other
// failure gets its line and at most one hint.
TEST(ZelkoCollectionSyncFailureTest, EachFailureGetsItsLinesAndAtMostOneHint) {
    const std::string none = "🗂 Zelko collezioni: nessuna su iCloud (11)";
    // The hints name the tool that installs the schema on the program's server.
    const std::string typeHint =
        "🗂 Zelko collezioni: il tipo BTCollection non esiste ancora in questo ambiente — "
        "nasce alla prima scrittura di Zelko (Development) o va promosso con "
        "`cloudctl schema deploy` (Production).";
    const std::string indexHint =
        "🗂 Zelko collezioni: sembra l'INDICE mancante — su BTCollection il campo "
        "recordName non e' QUERYABLE in questo ambiente (`cloudctl schema deploy` "
        "installa lo schema con recordName QUERYABLE e lo copia in Production).";
    const std::string failed = "🗂 Zelko collezioni: lettura all'avvio fallita — ";
    // An error and the opening of each line expected for it, in order. Prefixes are enough because
    // the failure line goes on with details of the error.
    struct Case {
        cloud::CloudError error;
        std::vector<std::string> starts;
    };
    // Here the telling text sits in userInfo under reason and not in the description, so the index
    // hint must be found from there too.
    auto queryable = cloud::CloudError::make(cloud::CloudErrorCode::invalidArguments);
    queryable.userInfo = {{"reason", "Field recordName is not marked Queryable"}};
    // The two invalidArguments cases share a code and differ only in text, yet must give different
    // hints. The first case is the opposite trap: its text speaks of a record type, but code
    // unknownItem must still give the single none line.
    const std::vector<Case> cases{
        {cloud::CloudError::make(cloud::CloudErrorCode::unknownItem,
                                 "Did not find record type: BTCollection"),
         {none}},
        {cloud::CloudError::make(cloud::CloudErrorCode::unknownItem), {none}},
        {cloud::CloudError::make(cloud::CloudErrorCode::invalidArguments,
                                 "Unknown record type BTCollection"),
         {failed, typeHint}},
        {queryable, {failed, indexHint}},
        {cloud::CloudError::make(cloud::CloudErrorCode::networkFailure), {failed}},
    };
    for (const auto& [error, starts] : cases) {
        const auto lines = ZelkoCollectionSync::failureLines(error);
        // Fatal on a mismatch, because the loop below indexes lines by the positions of starts.
        ASSERT_EQ(lines.size(), starts.size()) << error.description;
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with(starts[i])) << lines[i];
    }
}

TEST_F(ZelkoCollectionSyncTest, StartLaunchesOnePassAfterTheThumbnailsAreQuiet) {
    makeZones({"zelkolib-A"});
    save(zelkoRecords("zelkolib-A", "First", {"asset-a"}));
    // Atomic because the probe is counted on the sync's queue and read on the test thread.
    std::atomic<int> probes = 0;
    ZelkoCollectionSync::Services services;
    // Answers false twice and true on the third call, so the pass has to wait through two
    // intervals before it may run.
    services.pipelineIsQuiet = [&probes] { return ++probes > 2; };
    auto sync = makeSync(std::move(services));
    sync.start();
    // The second start must not launch another pass: the probe count of 1 and the single zone
    // listing below would both be higher if it did.
    sync.start();
    // An empty synchronous block returns once the work queued before it has finished, so the first
    // probe is over when probes is read.
    queue.sync([] {});
    EXPECT_EQ(probes, 1);
    // One second of test time brings the next probe: 1 before, 2 after this advance, 3 after the
    // next, when the pass runs.
    time.clock().advance(1.0);
    queue.sync([] {});
    time.clock().advance(1.0);
    queue.sync([] {});
    EXPECT_EQ(probes, 3);
    EXPECT_EQ(injector->callCount(CallKind::allRecordZones), 1u);
    EXPECT_EQ(store.assembledCollections().size(), 1u);

    // Without the container entitlement, or without a database: nothing, silently.
    const auto before = loggedLines().size();
    // A fresh object is needed for each condition, since the first sync has already been started.
    auto unentitled = makeSync({}, platform::Entitlements({}));
    unentitled.start();
    ZelkoCollectionSync::Services closed;
    closed.privateDatabase = [] { return static_cast<cloud::Database*>(nullptr); };
    auto noDatabase = makeSync(std::move(closed));
    noDatabase.start();
    queue.sync([] {});
    EXPECT_EQ(injector->callCount(CallKind::allRecordZones), 1u);
    EXPECT_EQ(loggedLines().size(), before);
}

// The pass waits while the shared scheduler opens a folder and while the
// shared cache holds queued work for the viewer's image; work for other
// images, or the viewer's image running, does not hold it back.
class ZelkoCollectionQuietTest : public cachetest::CacheFixture {
protected:
    // The shared instances belong to the whole process. They are put back before the base fixture
    // is torn down, so later tests do not find this test's cache or scheduler.
    void TearDown() override {
        platform::SharedInstance<MultiResolutionCache>::replace(previousCache);
        platform::SharedInstance<ThumbnailScheduler>::replace(previousScheduler);
        cachetest::CacheFixture::TearDown();
    }
    // Initialised when the fixture is constructed, which is before the test body replaces the
    // shared instances.
    std::shared_ptr<MultiResolutionCache> previousCache =
        platform::SharedInstance<MultiResolutionCache>::pointer();
    std::shared_ptr<ThumbnailScheduler> previousScheduler =
        platform::SharedInstance<ThumbnailScheduler>::pointer();
};

TEST_F(ZelkoCollectionQuietTest, ThePassWaitsForTheOpeningFolderAndTheViewersQueuedImage) {
    using cachetest::Lane;
    using cachetest::R;
    using cachetest::URL;
    // Holds the job for the raw file until release is set, which gives the test a period in which
    // one image is surely running and later requests stay queued.
    HeldEngine engine;
    const URL raw = rawFile("HELD.CR2");
    std::shared_ptr<MultiResolutionCache> cache = heldCache(engine, raw);
    platform::SharedInstance<MultiResolutionCache>::replace(cache);
    auto scheduler = std::make_shared<ThumbnailScheduler>();
    platform::SharedInstance<ThumbnailScheduler>::replace(scheduler);
    EXPECT_TRUE(ZelkoCollectionSync::thumbnailWorkIsQuiet());

    const URL shown = photo("SHOWN.jpg", 600, 400);
    const URL other = photo("OTHER.jpg", 600, 400);
    cache->setPriorityImage(raw);
    cache->requestLevelFile(raw, R::tiny, 0, Lane::visible, 0, false, {});
    // Without this wait the request might still be queued, and the viewer's image would then count
    // as waiting work.
    engine.started.get_future().wait();
    EXPECT_TRUE(ZelkoCollectionSync::thumbnailWorkIsQuiet()) << "the viewer's image runs";
    cache->requestLevelFile(other, R::small, 0, Lane::prefetch, 0, false, {});
    EXPECT_TRUE(ZelkoCollectionSync::thumbnailWorkIsQuiet()) << "another image waits";
    // The viewer moves on to another image while the engine is still held, so the request for it
    // queues behind the running job and the answer turns to not quiet.
    cache->setPriorityImage(shown);
    cache->requestLevelFile(shown, R::small, 0, Lane::visible, 0, false, {});
    EXPECT_FALSE(ZelkoCollectionSync::thumbnailWorkIsQuiet()) << "the viewer's image waits";
    // Letting the held job finish and draining the remaining work leaves nothing queued, so only
    // the scheduler can change the answer afterwards.
    engine.release.set_value();
    time.runUntilIdle();
    EXPECT_TRUE(ZelkoCollectionSync::thumbnailWorkIsQuiet());

    scheduler->folderOpening(URL::fileURL(photos.string(), true));
    EXPECT_FALSE(ZelkoCollectionSync::thumbnailWorkIsQuiet()) << "a folder opens";
}

// A fake library engine hands on what it fetched and what was deleted.
class FakeLibraryEngine {
public:
    // Takes the interface and not the sync type, so batches arrive the way a library engine would
    // deliver them. The feed is held by reference and must outlive this object.
    explicit FakeLibraryEngine(LibraryRecordFeed& feed) : feed_(feed) {}
    void fetched(const std::vector<cloud::Record>& records) { feed_.applyFetched(records); }
    void deleted(const std::vector<cloud::RecordID>& ids) { feed_.applyDeleted(ids); }

private:
    LibraryRecordFeed& feed_;
};

TEST_F(ZelkoCollectionSyncTest, EngineBatchesAreMergedAndLogged) {
    auto sync = makeSync();
    FakeLibraryEngine engine(sync);
    // A record of another type. Alone it must log nothing, and mixed into a batch it must not be
    // counted as a piece.
    cloud::Record photo("BTAsset", cloud::RecordID{"asset-1", zelkoZone("BrambletonLibrary")});
    engine.fetched({photo});
    EXPECT_TRUE(loggedLines().empty());

    auto three =
        zelkoRecords("zelkolib-A", "Trip", {"asset-a", "asset-b", "asset-c", "asset-d", "asset-e"});
    ASSERT_EQ(three.size(), 3u);
    // Two of the three chunks: the collection is incomplete, so the line reports 2 pieces from 1
    // collection as waiting. The photo is left out of the count.
    engine.fetched({three[0], three[1], photo});
    EXPECT_EQ(
        loggedLines().back(),
        "🗂 Zelko collezioni: 2 pezzo/i di 1 collezione/i dal fetch — in attesa dei pezzi "
        "mancanti o gia' noti");
    // The last chunk completes the collection held over from the earlier batch. One piece arrived,
    // but the (5) is the member count of the whole collection.
    engine.fetched({three[2]});
    EXPECT_EQ(loggedLines().back(),
              "🗂 Zelko collezioni: 1 aggiornata/e dal fetch (1 pezzi) — «Trip» (5)");

    // Names repeat between batches but the UUIDs do not, so batch(7) after batch(4) brings seven
    // new collections, not three.
    const auto batch = [](int count) {
        std::vector<cloud::Record> records;
        for (int i = 0; i < count; ++i)
            for (auto& r : zelkoRecords("zelkolib-A", "C" + std::to_string(i), {"asset-x"}))
                records.push_back(r);
        return records;
    };
    engine.fetched(batch(4));
    // Counts the names in a line by their opening quote marks, to show how many collections it
    // lists.
    const auto names = [](const std::string& line) {
        std::size_t count = 0;
        for (auto at = line.find("«"); at != std::string::npos; at = line.find("«", at + 1))
            ++count;
        return count;
    };
    // Four names fit without an ellipsis. With seven collections the line still lists four and
    // ends in the ellipsis, while its totals say 7.
    EXPECT_FALSE(loggedLines().back().ends_with(" …"));
    EXPECT_EQ(names(loggedLines().back()), 4u);
    engine.fetched(batch(7));
    EXPECT_TRUE(loggedLines().back().starts_with(
        "🗂 Zelko collezioni: 7 aggiornata/e dal fetch (7 pezzi) — «"));
    EXPECT_TRUE(loggedLines().back().ends_with(" …"));
    EXPECT_EQ(names(loggedLines().back()), 4u);

    // Five IDs are deleted but three count: the chunks of Trip. A name with no valid UUID and the
    // photo's ID are passed over without failing the batch.
    std::vector<cloud::RecordID> gone;
    for (const auto& record : three) gone.push_back(record.recordID());
    gone.push_back({"collection-not-a-uuid", zelkoZone("zelkolib-A")});
    gone.push_back(photo.recordID());
    engine.deleted(gone);
    EXPECT_EQ(loggedLines().back(),
              "🗂 Zelko collezioni: 3 pezzo/i tolto/i da Zelko, 1 collezione/i sparita/e");
    const auto before = loggedLines().size();
    // The same IDs again match nothing in the store, and a deletion that changes nothing must stay
    // silent.
    engine.deleted(gone);
    EXPECT_EQ(loggedLines().size(), before);
}

}  // namespace
}  // namespace quillmarsh
