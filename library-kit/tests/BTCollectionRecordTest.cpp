/*
 * Checks how a collection travels through the cloud as chunk records. makeChunks splits the member
 * list and stamps the chunks with one revision, write and read move a chunk into and out of a
 * record, and assemble groups chunks by collection and revision and joins them again. The tables
 * show which incomplete or contradictory sets assemble turns down and which revision it prefers
 * when several are complete. The last test covers the order of the result, the set path text and
 * the way from member names back to UUIDs.
 */
#include <gtest/gtest.h>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTCollectionRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"
#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::List;
using platform::cloud::Record;
using testing::kZone;

// The two identifiers differ in the last digit alone, so kCollection sorts before
// kOtherCollection. The order test relies on that.
const auto kCollection = *platform::UUID::parse("CCCCCCCC-0000-4000-8000-000000000001");
const auto kOtherCollection = *platform::UUID::parse("CCCCCCCC-0000-4000-8000-000000000002");

// The names are random, so a test has to keep the returned vector and compare against it; a second
// call gives other names.
std::vector<std::string> members(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(BTAssetID::assetRecordName(platform::UUID::random()));
    return ids;
}

// Fills the fields as given, without checking them against each other, so a case can state a
// chunkCount or memberCount that does not fit its ids. Chunks that leave out the date share the
// value 10 and therefore tie on modifiedAt.
BTCollectionRecord chunk(platform::UUID id, std::string revision, std::int64_t index,
                         std::int64_t count, std::vector<std::string> ids, std::int64_t memberCount,
                         double modified = 10, std::string name = "C") {
    BTCollectionRecord c;
    c.collectionID = id;
    c.revision = std::move(revision);
    c.chunkIndex = index;
    c.chunkCount = count;
    c.memberAssetIDs = std::move(ids);
    c.memberCount = memberCount;
    c.modifiedAt = Date::fromReference(modified);
    c.name = std::move(name);
    return c;
}

TEST(BTCollectionRecord, ChunksRevisionAndRecordForm) {
    // With at most 2000 members in a chunk, 4001 members split into 2000 + 2000 + 1, which puts a
    // single member past the second boundary.
    const auto all = members(4001);
    const auto chunks = BTCollectionRecord::makeChunks(kCollection, "Trip", "L", "Home", "D", "Mac",
                                                       "A/B", all, Date::fromReference(5));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].memberAssetIDs.size(), 2000u);
    EXPECT_EQ(chunks[2].memberAssetIDs.size(), 1u);
    for (const auto& c : chunks) {
        // Every chunk carries the totals of the whole collection, not its own share, and the same
        // revision. assemble needs both to tell whether a set is complete.
        EXPECT_EQ(c.chunkCount, 3);
        EXPECT_EQ(c.memberCount, 4001);
        EXPECT_EQ(c.revision, chunks[0].revision);
    }
    EXPECT_EQ(chunks[2].recordName(), BTAssetID::collectionRecordName(kCollection, 2));
    // The last argument is the chunk size. A size of 0 is treated as 1, so three members give
    // three chunks.
    EXPECT_EQ(
        BTCollectionRecord::makeChunks(kCollection, "T", "", "", "", "", "", members(3), Date{}, 0)
            .size(),
        3u);
    // A collection without members still yields one chunk; otherwise there would be no record to
    // hold its name.
    const auto empty =
        BTCollectionRecord::makeChunks(kCollection, "T", "", "", "", "", "", {}, Date{});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].memberCount, 0);

    // The revision covers content only, and is 32 lower-case hex digits of a
    // fixed digest: SHA-256 of "n\0p\0regular\0l\0ln\0" + "m\n".
    EXPECT_EQ(BTCollectionRecord::computeRevision("n", "p", "l", "ln", {"m"}),
              platform::SHA256::hexDigest(std::string_view("n\0p\0regular\0l\0ln\0m\n", 19))
                  .substr(0, 32));
    // A repeated member changes the revision, so the list is hashed as it stands and not as a set.
    EXPECT_NE(BTCollectionRecord::computeRevision("n", "p", "l", "ln", {"m"}),
              BTCollectionRecord::computeRevision("n", "p", "l", "ln", {"m", "m"}));

    // The record starts with an old member list. Writing an empty chunk has to remove that field,
    // or the old members would come back on the next read.
    Record record("BTCollection", {empty[0].recordName(), kZone});
    record.set("memberAssetIDs", List{std::vector<std::string>{"old"}});
    empty[0].write(record);
    EXPECT_FALSE(record.get("memberAssetIDs"));
    EXPECT_EQ(*record.get<std::string>("kind"), "regular");
    EXPECT_EQ(BTCollectionRecord::read(record), empty[0]);
    EXPECT_EQ(BTCollectionRecord::kindFromRawValue("regular"), BTCollectionRecord::Kind::regular);
    EXPECT_FALSE(BTCollectionRecord::kindFromRawValue("smart"));
}

TEST(BTCollectionRecord, ReadTable) {
    const auto bare = BTAssetID::collectionRecordName(kCollection, 0);
    // The name is valid here, so it is the record type alone that leads to the refusal.
    EXPECT_FALSE(BTCollectionRecord::read(Record("BTAsset", {bare, kZone})));
    // Chunk 0 goes by the bare name, so a "-0" suffix is refused and one chunk cannot have two
    // names.
    EXPECT_FALSE(BTCollectionRecord::read(Record("BTCollection", {bare + "-0", kZone})));
    // Without any fields the index comes from the name suffix, and the rest falls back to defaults
    // that describe a single, empty, undated chunk.
    const auto minimal = BTCollectionRecord::read(Record("BTCollection", {bare + "-4", kZone}));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->chunkIndex, 4);
    EXPECT_EQ(minimal->chunkCount, 1);
    EXPECT_EQ(minimal->memberCount, 0);
    EXPECT_EQ(minimal->modifiedAt, BTCollectionRecord::distantPast);
    EXPECT_EQ(minimal->schemaVersion, 1);
    Record record("BTCollection", {bare, kZone});
    // The name says chunk 0 of kCollection while the fields say index 2 and another collection.
    // The chunkIndex field beats the name, but the identifier in the name beats the collectionID
    // field. A lone string reads as a list of one, and the missing memberCount is then taken from
    // that list, giving 1. An unknown kind falls back to regular, and a name of the wrong type to
    // an empty one.
    record.set("chunkIndex", std::int64_t{2});
    record.set("collectionID", std::string("CCCCCCCC-0000-4000-8000-000000000002"));
    record.set("memberAssetIDs", std::string("asset-x"));
    record.set("kind", std::string("smart"));
    record.set("name", std::int64_t{3});
    const auto read = *BTCollectionRecord::read(record);
    EXPECT_EQ(read.collectionID, kCollection);
    EXPECT_EQ(read.chunkIndex, 2);
    EXPECT_EQ(read.memberAssetIDs, (std::vector<std::string>{"asset-x"}));
    EXPECT_EQ(read.memberCount, 1);
    EXPECT_EQ(read.kind, BTCollectionRecord::Kind::regular);
    EXPECT_EQ(read.name, "");
}

TEST(BTCollectionRecord, AssemblyTable) {
    const auto a = members(2), b = members(1);
    struct Case {
        std::string name;
        std::vector<BTCollectionRecord> chunks;
        std::optional<std::string> revision;  // of kCollection; none: nothing assembled
    };
    // List a has two members and b has one, so a full two-chunk set must state 3. The chunk
    // arguments after the revision are index, chunkCount, ids, memberCount and date. A complete
    // revision beats an incomplete one even when older: r2 dated 1 wins over r1 dated 10, which
    // lacks index 1. In the duplicate case b alone would give 1 member against the stated 2, so
    // the result proves that the later a replaced it. Indices 0 and 5 are the right number of
    // chunks but leave index 1 empty.
    const Case cases[] = {
        {"one complete revision",
         {chunk(kCollection, "r1", 1, 2, b, 3), chunk(kCollection, "r1", 0, 2, a, 3)},
         "r1"},
        {"missing chunk, another complete",
         {chunk(kCollection, "r1", 0, 2, a, 3), chunk(kCollection, "r2", 0, 1, a, 2, 1)},
         "r2"},
        {"later modifiedAt wins",
         {chunk(kCollection, "r1", 0, 1, a, 2, 20), chunk(kCollection, "r2", 0, 1, a, 2, 30)},
         "r2"},
        {"undated loses",
         {chunk(kCollection, "r1", 0, 1, a, 2,
                BTCollectionRecord::distantPast.secondsSinceReferenceDate),
          chunk(kCollection, "r2", 0, 1, a, 2, -1e9)},
         "r2"},
        {"equal dates: the revision met first",
         {chunk(kCollection, "r2", 0, 1, a, 2), chunk(kCollection, "r1", 0, 1, a, 2)},
         "r2"},
        {"later duplicate index counts",
         {chunk(kCollection, "r1", 0, 1, b, 2), chunk(kCollection, "r1", 0, 1, a, 2)},
         "r1"},
        {"other chunkCount ignored",
         {chunk(kCollection, "r1", 0, 2, a, 3), chunk(kCollection, "r1", 1, 3, b, 3)},
         std::nullopt},
        {"member count disagrees", {chunk(kCollection, "r1", 0, 1, a, 5)}, std::nullopt},
        {"indices 0 and 5 of two",
         {chunk(kCollection, "r1", 0, 2, a, 3), chunk(kCollection, "r1", 5, 2, b, 3)},
         std::nullopt},
        {"indices 0, 1, 2 of two",
         {chunk(kCollection, "r1", 0, 2, a, 3), chunk(kCollection, "r1", 1, 2, b, 3),
          chunk(kCollection, "r1", 2, 2, b, 3)},
         std::nullopt},
        {"chunkCount 0", {chunk(kCollection, "r1", 0, 0, {}, 0)}, std::nullopt},
        {"no members", {chunk(kCollection, "r1", 0, 1, {}, 0)}, "r1"},
        // Chunk 0 tells the count of chunks and members, whatever comes first.
        {"stray chunk after chunk 0",
         {chunk(kCollection, "r1", 0, 1, a, 2), chunk(kCollection, "r1", 1, 2, b, 3)},
         "r1"},
        {"stray chunk before chunk 0",
         {chunk(kCollection, "r1", 1, 2, b, 3), chunk(kCollection, "r1", 0, 1, a, 2)},
         "r1"},
        {"member count of chunk 1 disagrees, first",
         {chunk(kCollection, "r1", 1, 2, b, 9), chunk(kCollection, "r1", 0, 2, a, 3)},
         "r1"},
        {"member count of chunk 1 disagrees, last",
         {chunk(kCollection, "r1", 0, 2, a, 3), chunk(kCollection, "r1", 1, 2, b, 9)},
         "r1"},
        {"no chunk 0", {chunk(kCollection, "r1", 1, 1, b, 1)}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto assembled = BTCollectionRecord::assemble(c.chunks);
        // The size is asserted before assembled[0] is touched, because indexing an empty vector is
        // undefined. A failure here ends the whole test, so later cases are not run.
        ASSERT_EQ(assembled.size(), c.revision ? 1u : 0u) << c.name;
        if (c.revision) {
            EXPECT_EQ(assembled[0].revision, *c.revision) << c.name;
        }
    }
    // The chunks arrive in reverse. Members are joined by chunk index and not by arrival, so the
    // two of a come before the one of b.
    const auto joined = BTCollectionRecord::assemble(
        {chunk(kCollection, "r1", 1, 2, b, 3), chunk(kCollection, "r1", 0, 2, a, 3)});
    EXPECT_EQ(joined[0].memberAssetIDs, (std::vector<std::string>{a[0], a[1], b[0]}));
    const auto replaced = BTCollectionRecord::assemble(
        {chunk(kCollection, "r1", 0, 1, b, 1), chunk(kCollection, "r1", 0, 1, a, 1)});
    EXPECT_TRUE(replaced.empty());  // the later chunk counts, and its two members are not 1
}

TEST(BTCollectionRecord, OrderSetPathsAndMemberUUIDs) {
    // The larger identifier goes in first, so a result that merely kept the input order would
    // fail.
    auto first = chunk(kOtherCollection, "r", 0, 1, {}, 0, 1, "Caf\u00e9");
    auto second =
        chunk(kCollection, "r", 0, 1, {}, 0, 1, "Cafe\u0301");  // the same name, decomposed
    // By name alone "B" would come before both others; it ends up last because of its set path.
    auto third = chunk(kCollection, "q", 0, 1, {}, 0, 1, "B");
    // The chunk was built with kCollection, like second. Without an identifier of its own it would
    // be a competing revision of that collection, and two results would come back instead of
    // three.
    third.collectionID = *platform::UUID::parse("CCCCCCCC-0000-4000-8000-000000000003");
    third.parentSetPath = "A";
    const auto assembled = BTCollectionRecord::assemble({first, second, third});
    ASSERT_EQ(assembled.size(), 3u);
    EXPECT_EQ(assembled[0].collectionID, kCollection);  // equivalent names: by identifier
    EXPECT_EQ(assembled[1].collectionID, kOtherCollection);
    EXPECT_EQ(assembled[2].name, "B");  // a set path sorts after none

    // A slash inside a component is replaced by U+2215, which leaves the plain slash free to
    // separate components. Splitting does not turn it back, so the first component keeps the
    // replacement character.
    const auto path = BTCollectionRecord::joinSetPath({"a/b", "c"});
    EXPECT_EQ(path, "a\u2215b/c");
    EXPECT_EQ(BTCollectionRecord::joinSetPath({}), "");
    BTCollectionRecord withPath;
    withPath.parentSetPath = path;
    EXPECT_EQ(withPath.parentSetComponents(), (std::vector<std::string>{"a\u2215b", "c"}));
    // Empty pieces from leading, doubled or trailing slashes are dropped.
    withPath.parentSetPath = "/x//y/";
    EXPECT_EQ(withPath.parentSetComponents(), (std::vector<std::string>{"x", "y"}));

    const auto id = platform::UUID::random();
    BTCollectionRecord::Assembled c;
    c.memberAssetIDs = {"asset-" + uppercaseUUIDString(id), "photo-" + uppercaseUUIDString(id),
                        "asset-not-a-uuid", "asset-" + id.string(), uppercaseUUIDString(id)};
    // Two of the five names yield a UUID and the others are skipped without an error. The same id
    // appears twice because duplicates are kept.
    EXPECT_EQ(c.memberAssetUUIDs(), (std::vector<platform::UUID>{id, id}));
}

}  // namespace
}  // namespace librarykit
