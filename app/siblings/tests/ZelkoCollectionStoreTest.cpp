/*
 * Exercises ZelkoCollectionStore, which gathers chunked collection records by zone, publishes a
 * collection once its chunks are complete and keeps a JSON mirror on disk. The first tests read
 * hand-written mirrors. The fixture tests feed chunks through ingest, reconcile and removePieces,
 * then check the returned counts, the assembled collections, the change notices and the file.
 * Opening a second store on the same path stands for the next launch and shows what was really
 * saved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "app/siblings/tests/ZelkoMirrorFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::collection;
using testing::storedPiece;

// Sorted, so that the tests do not depend on the order in which the store lists its collections.
std::vector<std::string> names(std::vector<BTCollectionRecord::Assembled> list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    std::ranges::sort(out);
    return out;
}

TEST(ZelkoCollectionStoreTest, SelectsALibrarysCollectionsByDeviceOrLibraryID) {
    const auto file = platform::testing::makeScratchFolder("zelko") / "zelko-collections.json";
    auto byDevice = collection("ByDevice", "", {}, "device-1");
    auto byLibrary = collection("ByLibrary", "", {}, "");
    byLibrary.libraryID = "L1";
    auto other = collection("Other", "", {}, "device-2");
    other.libraryID = "L2";
    testing::writeMirror(file, {byDevice, byLibrary, other});

    ZelkoCollectionStore store(file);
    // ByDevice matches through its device, ByLibrary through L1 although its device is empty, and
    // Other through neither.
    EXPECT_EQ(names(store.collections("device-1", {"L1"})),
              (std::vector<std::string>{"ByDevice", "ByLibrary"}));
    EXPECT_EQ(names(store.collections("device-1", {})), std::vector<std::string>{"ByDevice"});
    // An empty key matches no collection through its (empty) device identifier.
    EXPECT_EQ(names(store.collections("", {"L2"})), std::vector<std::string>{"Other"});
    EXPECT_EQ(store.assembledCollections().size(), 3u);
}

TEST(ZelkoCollectionStoreTest, AssemblesChunksAndIgnoresBadMirrors) {
    const auto folder = platform::testing::makeScratchFolder("zelko");
    auto big = collection("Big", "", {"asset-a", "asset-b", "asset-c"});
    auto partial = collection("Partial", "", {"asset-x"});
    // The chunks of Big are stored in reverse, so the members come out in order only if the chunk
    // index is used. Partial has one of its two chunks and must not appear.
    nlohmann::json complete = nlohmann::json::array(
        {nlohmann::json::array(
             {storedPiece(big, 1, 2, {"asset-c"}), storedPiece(big, 0, 2, {"asset-a", "asset-b"})}),
         nlohmann::json::array({storedPiece(partial, 0, 2, {"asset-x"})})});
    const auto good = folder / "good.json";
    (void)platform::FileSystem::writeAtomically(
        good, nlohmann::json{{"pieces", nlohmann::json::object()}, {"complete", complete}}.dump());
    ZelkoCollectionStore store(good);
    const auto all = store.assembledCollections();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].memberAssetIDs, (std::vector<std::string>{"asset-a", "asset-b", "asset-c"}));

    // The outer object is never closed and the name is a number. Such a mirror counts as empty,
    // just like the missing file below, and raises no error.
    const auto broken = folder / "broken.json";
    (void)platform::FileSystem::writeAtomically(broken,
                                                "{\"pieces\": {}, \"complete\": [[{\"name\": 1}]]");
    EXPECT_TRUE(ZelkoCollectionStore(broken).assembledCollections().empty());
    EXPECT_TRUE(ZelkoCollectionStore(folder / "missing.json").assembledCollections().empty());
}

using ZonePieces = std::vector<ZelkoCollectionStore::ZonePiece>;

// The chunks of one state of a collection, `perChunk` members each.
std::vector<BTCollectionRecord> zelkoChunks(const platform::UUID& id, const std::string& name,
                                            std::vector<std::string> members, double modified,
                                            std::int64_t perChunk = 2) {
    // The modification time is in seconds from the reference date. With two members per chunk,
    // three members give 2 chunks and five give 3.
    return BTCollectionRecord::makeChunks(id, name, "L1", "Library", "device-1", "Desk", "",
                                          members, platform::Date::fromReference(modified),
                                          perChunk);
}

ZonePieces inZone(const std::vector<BTCollectionRecord>& chunks,
                  const std::string& zone = "zelkolib-L1") {
    ZonePieces out;
    for (const auto& chunk : chunks) out.emplace_back(zone, chunk);
    return out;
}

// Gives each test its own scratch folder and notification centre, and collects the change notices
// and log lines.
struct ZelkoStoreFixture : ::testing::Test {
    platform::testing::TestTimeScope time;
    std::filesystem::path folder = platform::testing::makeScratchFolder("zelko-store");
    // The sync folder does not exist yet, so the first save has to create it.
    std::filesystem::path file = folder / "sync" / "zelko-collections.json";
    int notices = 0;
    platform::NotificationCenter center;
    // Declared after the counter and the centre, and therefore destroyed before them, so the
    // handler cannot run on a counter that is gone.
    platform::Subscription observed = center.observe<ZelkoCollectionsChanged>(
        [this](const ZelkoCollectionsChanged&) { ++notices; });
    std::vector<std::string> lines;
    ZelkoStoreFixture() {
        SiblingsLog::setSinkForTesting([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink writes into lines, so it has to be removed while that field is still alive; the
    // destructor's body runs before the fields are destroyed.
    ~ZelkoStoreFixture() override { SiblingsLog::setSinkForTesting(nullptr); }
};

TEST_F(ZelkoStoreFixture, IngestKeepsTheLastCompleteStateUntilARevisionIsWhole) {
    ZelkoCollectionStore store(file, center);
    const auto id = platform::UUID::random();
    const auto first = zelkoChunks(id, "Trip", {"asset-a", "asset-b", "asset-c"}, 100);
    ASSERT_EQ(first.size(), 2u);
    // The result counts collections whose complete state changed, not pieces: two chunks went in
    // and the answer is 1.
    EXPECT_EQ(store.ingest(inZone(first)), 1);
    time.runUntilIdle();
    EXPECT_EQ(notices, 1);
    ASSERT_TRUE(std::filesystem::exists(file));

    // Equal pieces change nothing and save nothing.
    const auto writtenAt = std::filesystem::last_write_time(file);
    EXPECT_EQ(store.ingest(inZone(first)), 0);
    // A newer revision in three chunks, two of them here: the old state stays.
    const auto second =
        zelkoChunks(id, "Trip", {"asset-a", "asset-b", "asset-c", "asset-d", "asset-e"}, 200);
    ASSERT_EQ(second.size(), 3u);
    // The two chunks are kept in memory, but no complete state has changed. So there is no notice
    // and no write, and readers still see the three members of the old revision.
    EXPECT_EQ(store.ingest(inZone({second[0], second[1]})), 0);
    time.runUntilIdle();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);
    ASSERT_EQ(store.assembledCollections().size(), 1u);
    EXPECT_EQ(store.assembledCollections()[0].memberAssetIDs.size(), 3u);

    // An older piece is ignored; one of the same date with other content replaces.
    auto older = second[0];
    older.name = "Stale";
    // Between the two revisions: newer than the complete state of 100, older than the piece of 200
    // already held. The comparison is with the held piece, so this one is dropped.
    older.modifiedAt = platform::Date::fromReference(150);
    EXPECT_EQ(store.ingest(inZone({older})), 0);
    // The missing third chunk completes the revision, and all five members appear in one step. Had
    // the stale piece replaced the first chunk, the revision would not be whole here.
    EXPECT_EQ(store.ingest(inZone({second[2]})), 1);
    EXPECT_EQ(store.assembledCollections()[0].memberAssetIDs.size(), 5u);
    auto renamed = second;
    for (auto& chunk : renamed) chunk.name = "Trip 2025";
    EXPECT_EQ(store.ingest(inZone(renamed)), 1);
    EXPECT_EQ(store.assembledCollections()[0].name, "Trip 2025");

    // The same collection in another zone is another piece.
    EXPECT_EQ(
        store.piecesForTesting().count(ZelkoCollectionStore::pieceKey("zelkolib-L1", renamed[0])),
        1u);
    // The key is the zone, a bar, "collection-", the id in upper case and the chunk index, which
    // is 1 for the second chunk.
    EXPECT_EQ(ZelkoCollectionStore::pieceKey("BrambletonLibrary", renamed[1]),
              "BrambletonLibrary|collection-" + uppercaseUUIDString(id) + "-1");
}

// The mirror written by one store is what the next launch restores; a
// truncated one starts empty and the next save replaces it whole.
TEST_F(ZelkoStoreFixture, TheMirrorRoundTripsAndATruncatedOneIsReplaced) {
    const auto id = platform::UUID::random();
    auto chunks = zelkoChunks(id, "Birds", {"asset-a", "asset-b", "asset-c"}, 100);
    for (auto& chunk : chunks) {
        // A quote, a line break, a backslash and a control character each need escaping in JSON,
        // so this path tests the writer as well as the reader. The date gets a fraction that
        // binary floating point holds exactly, so it can be compared for equality.
        chunk.parentSetPath = "Sets/\"Trips\"\n\\2024\x01";
        chunk.modifiedAt = platform::Date::fromReference(100.125);
    }
    const auto pending =
        zelkoChunks(platform::UUID::random(), "Half", {"asset-x", "asset-y", "asset-z"}, 100);
    {
        ZelkoCollectionStore store(file, center);
        // Only one of the two chunks of Half goes in, so nothing is complete. The save caused by
        // the next call writes this piece too, which gives the restored store 1 + 2 = 3 pieces.
        EXPECT_EQ(store.ingest(inZone({pending[0]})), 0);
        EXPECT_EQ(store.ingest(inZone(chunks)), 1);
    }
    auto text = *platform::FileSystem::readFile(file);
    const std::string json(text.begin(), text.end());
    // Compares the raw text, so the order of the keys in the file is fixed by this test and not
    // only their values.
    EXPECT_TRUE(json.starts_with("{\"pieces\":{")) << json.substr(0, 40);
    EXPECT_NE(json.find("{\"collectionID\":\"" + uppercaseUUIDString(id) + "\",\"chunkIndex\":0,"),
              std::string::npos);
    {
        ZelkoCollectionStore restored(file, center);
        EXPECT_EQ(restored.piecesForTesting().size(), 3u);  // the half collection's piece too
        ASSERT_EQ(restored.assembledCollections().size(), 1u);
        EXPECT_EQ(restored.assembledCollections()[0].name, "Birds");
        EXPECT_EQ(restored.assembledCollections()[0].parentSetPath, chunks[0].parentSetPath);
        EXPECT_EQ(restored.assembledCollections()[0].modifiedAt, chunks[0].modifiedAt);
    }
    {
        // A name that is not UTF-8 is written with replacement characters,
        // so the mirror still reads.
        const auto odd = folder / "odd" / "zelko-collections.json";
        ZelkoCollectionStore writer(odd, center);
        // The byte ff never occurs in valid UTF-8. It comes back as U+FFFD, the three bytes ef bf
        // bd.
        writer.ingest(
            inZone(zelkoChunks(platform::UUID::random(), "bad \xff name", {"asset-q"}, 1)));
        ZelkoCollectionStore reader(odd, center);
        ASSERT_EQ(reader.assembledCollections().size(), 1u);
        EXPECT_EQ(reader.assembledCollections()[0].name, "bad \xef\xbf\xbd name");
    }
    // Cutting the file in half leaves JSON that cannot be parsed. The store then starts with
    // nothing, so the same chunks count as new again and the result below is 1.
    std::filesystem::resize_file(file, json.size() / 2);
    ZelkoCollectionStore truncated(file, center);
    EXPECT_TRUE(truncated.assembledCollections().empty());
    EXPECT_EQ(truncated.ingest(inZone(chunks)), 1);
    ZelkoCollectionStore again(file, center);
    EXPECT_EQ(again.assembledCollections().size(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "zelko-collections.json");  // no temporary left
}

TEST_F(ZelkoStoreFixture, ReconcileDropsWhatTheQueryNoLongerSawUnlessFetchedSince) {
    const auto restoredID = platform::UUID::random(), earlyID = platform::UUID::random(),
               lateID = platform::UUID::random(), keptID = platform::UUID::random();
    const auto restored = zelkoChunks(restoredID, "Restored", {"asset-r"}, 10);
    {
        // Saved by a separate store, so that the one under test knows Restored from the mirror
        // alone and has no time of receipt for it.
        ZelkoCollectionStore writer(file, center);
        writer.ingest(inZone(restored));
    }
    ZelkoCollectionStore store(file, center);
    const auto early = zelkoChunks(earlyID, "Early", {"asset-e"}, 10);
    const auto late = zelkoChunks(lateID, "Late", {"asset-l"}, 10);
    const auto kept = zelkoChunks(keptID, "Kept", {"asset-k"}, 10);
    const auto fresh = zelkoChunks(platform::UUID::random(), "Fresh", {"asset-f"}, 10);
    store.ingest(inZone(early));
    // The clock is moved so that Early arrives one second before the query starts and Late five
    // seconds after it. Late may be missing from the answer simply because the query began too
    // soon, so it has to survive.
    time.clock().advance(1);
    const platform::Date queryStart = platform::Date::now();
    time.clock().advance(5);
    store.ingest(inZone(late));
    ZonePieces queried = inZone(kept);
    queried.push_back(queried.front());  // a repeat
    for (auto& piece : inZone(fresh)) queried.push_back(piece);
    // Kept is already in the store when the query reports it, so it counts neither as new nor as
    // removed, and its repeat in the query changes nothing.
    store.ingest(inZone(kept));
    const auto counts = store.reconcile(queried, queryStart);
    EXPECT_EQ(counts.newOrUpdated, 1);  // Fresh
    EXPECT_EQ(counts.removed, 2);       // Restored (never received) and Early
    std::vector<std::string> left;
    for (const auto& c : store.assembledCollections()) left.push_back(c.name);
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"Fresh", "Kept", "Late"}));
}

TEST_F(ZelkoStoreFixture, RemovingTheLastPieceDropsTheCollectionFromTheMirror) {
    ZelkoCollectionStore store(file, center);
    const auto chunks =
        zelkoChunks(platform::UUID::random(), "Gone", {"asset-a", "asset-b", "asset-c"}, 100);
    store.ingest(inZone(chunks));
    std::vector<std::string> keys;
    for (const auto& chunk : chunks)
        keys.push_back(ZelkoCollectionStore::pieceKey("zelkolib-L1", chunk));
    // The unknown key is skipped without being counted. One chunk of the collection remains, so
    // its last complete state stays visible.
    auto counts = store.removePieces({keys[0], "zelkolib-L1|collection-unknown"});
    EXPECT_EQ(counts.removedPieces, 1);
    EXPECT_EQ(counts.vanishedCollections, 0);  // the last complete state stays
    // The first key is already gone, so one piece is removed. It was the last one, and the
    // collection goes with it.
    counts = store.removePieces(keys);
    EXPECT_EQ(counts.removedPieces, 1);
    EXPECT_EQ(counts.vanishedCollections, 1);
    EXPECT_EQ(store.removePieces(keys).removedPieces, 0);
    // Read straight away by a new store, without running the loop, so the removal must already be
    // on disk when removePieces returns.
    EXPECT_TRUE(ZelkoCollectionStore(file, center).assembledCollections().empty());
}

TEST_F(ZelkoStoreFixture, AFailedSaveIsLoggedAndStillAnnounced) {
    const auto blocked = folder / "blocked";
    (void)platform::FileSystem::writeAtomically(blocked, std::string_view("a file, not a folder"));
    // The parent of this path is an ordinary file, so neither the folder nor the mirror can be
    // created. The collection still counts as changed and stays available in memory.
    ZelkoCollectionStore store(blocked / "zelko-collections.json", center);
    EXPECT_EQ(store.ingest(inZone(zelkoChunks(platform::UUID::random(), "X", {"asset-x"}, 1))), 1);
    time.runUntilIdle();
    EXPECT_EQ(notices, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(
        "🗂 Zelko collezioni: salvataggio di zelko-collections.json fallito — "))
        << lines[0];
    EXPECT_EQ(store.assembledCollections().size(), 1u);
}

// Concurrent first operations all wait for the mirror to be read, so the
// first save never drops the file's collections.
TEST_F(ZelkoStoreFixture, EveryFirstOperationWaitsForTheMirror) {
    std::vector<BTCollectionRecord::Assembled> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(
            testing::collection("C" + std::to_string(i), "", {"asset-" + std::to_string(i)}));
    // Needed before the mirror is written by hand, since no store has created the folder yet.
    std::filesystem::create_directories(file.parent_path());
    testing::writeMirror(file, many);
    ZelkoCollectionStore store(file, center);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&store, i] {
            // Each thread adds a collection with an id of its own, so none replaces another: 300
            // from the mirror and 4 new ones make 304. A save made from a store that had not read
            // the file would leave far fewer.
            store.ingest(inZone(
                zelkoChunks(platform::UUID::random(), "T" + std::to_string(i), {"asset-t"}, 1)));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ZelkoCollectionStore(file, center).assembledCollections().size(), 304u);
}

}  // namespace
}  // namespace quillmarsh
