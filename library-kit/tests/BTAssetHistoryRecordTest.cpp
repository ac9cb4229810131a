/*
 * Checks how dated history entries are keyed, turned into JSON and back, cut to their limits,
 * merged, and stored in a cloud record. Entries come from the small builder near the top. The
 * tests climb from one entry's key, through the JSON text, to lists and then whole records, so a
 * failure in an early test often explains later ones. The key is the thread between them: it drops
 * detail finer than a millisecond, and merging and comparing two devices' lists go by that coarser
 * identity. The tests share only constants.
 */
#include <gtest/gtest.h>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::Record;
using testing::kZone;

// Defined before the name below, which is built from it; constants in one file are initialised top
// to bottom, so swapping them would read an ID not yet set.
const auto kHistoryAssetID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
const std::string kHistoryName = "history-" + uppercaseUUIDString(kHistoryAssetID);

// Takes the payload before the origin, while the struct itself is filled as time, origin, payload.
// Swapping two string arguments here still compiles and silently tests something else.
BTHistoryVersion at(double unixSeconds, std::string payload = "{}",
                    std::optional<std::string> origin = std::nullopt) {
    return {Date::fromUnixTime(unixSeconds), std::move(origin), std::move(payload)};
}

TEST(BTAssetHistoryRecord, IdentityKeysRoundHalvesAwayFromZero) {
    struct Case {
        double seconds;
        std::string key;
    };
    // 1.0625 is exact in binary, so the time is a true tie at 1062.5 ms: it goes to 1063, and its
    // negative to -1063 rather than -1062. 1.0004 s is 1000.4 ms and falls to 1000.
    for (const auto& c : {Case{1.0625, "1063|o|p"}, Case{-1.0625, "-1063|o|p"},
                          Case{200.0, "200000|o|p"}, Case{1.0004, "1000|o|p"}})
        EXPECT_EQ(at(c.seconds, "p", "o").identityKey(), c.key) << c.seconds;
    // An absent origin and an empty one give the same key, which merging relies on further down.
    EXPECT_EQ(at(1, "p").identityKey(), at(1, "p", "").identityKey());
}

TEST(BTAssetHistoryRecord, JSONIsCompactSortedEscapedAndReadsBackToTheSameKey) {
    // The time lies half a millisecond past .789 and is written as .790, so the date read back
    // differs slightly from this one. The key still matches, because it rounds to the same
    // millisecond.
    const auto version = at(1'714'566'896.7895, R"({"a":"b/c"})", "Lap/top");
    const auto text = BTAssetHistoryRecord::encodeVersions({version, at(0, "x\n\x01")});
    EXPECT_EQ(
        text,
        R"([{"origin":"Lap\/top","payload":"{\"a\":\"b\/c\"}","savedAt":"2024-05-01T12:34:56.790Z"},)"
        R"({"payload":"x\n\u0001","savedAt":"1970-01-01T00:00:00.000Z"}])");
    const auto back = BTAssetHistoryRecord::decodeVersions(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].identityKey(), version.identityKey());
    EXPECT_EQ(back[0].origin, "Lap/top");
    EXPECT_FALSE(back[1].origin);
    // The byte 0xff cannot occur in UTF-8. The result is the same text as for an empty list, so
    // the text alone does not tell a caller which of the two happened.
    EXPECT_EQ(BTAssetHistoryRecord::encodeVersions({at(0, std::string("\xff"))}), "[]");
    EXPECT_EQ(BTAssetHistoryRecord::encodeVersions({}), "[]");

    struct Case {
        std::string json;
        std::size_t count;
    };
    // Fractions of a second are optional, unknown keys are ignored and a null origin counts as
    // absent. A missing payload or date, a blank in place of the T, a numeric origin, a top-level
    // object or cut-off JSON gives an empty list, not an exception.
    const Case cases[] = {
        {"", 0},
        {R"([{"payload":"p","savedAt":"2024-05-01T12:34:56Z"}])", 1},
        {R"([{"payload":"p","savedAt":"2024-05-01T12:34:56Z","extra":1,"origin":null}])", 1},
        {R"([{"payload":"p","savedAt":"2024-05-01 12:34:56"}])", 0},
        {R"([{"payload":"p"}])", 0},
        {R"([{"savedAt":"2024-05-01T12:34:56Z"}])", 0},
        {R"([{"payload":"p","savedAt":"2024-05-01T12:34:56Z","origin":3}])", 0},
        {R"({"payload":"p"})", 0},
        {"[", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BTAssetHistoryRecord::decodeVersions(c.json).size(), c.count) << c.json;
    // The checked variant hands back the reason, quoting the text it could not parse, where the
    // plain one would give just an empty list.
    EXPECT_EQ(
        BTAssetHistoryRecord::decodeVersionsChecked(R"([{"payload":"p","savedAt":"yesterday"}])")
            .error(),
        "data non ISO-8601: yesterday");
}

TEST(BTAssetHistoryRecord, NormaliseKeepsAnArrayOfExactlyTheBoundAndDropsPastIt) {
    constexpr std::size_t bound = BTSchema::maxHistoryJSONBytes;
    // Listed newest first, the order normalize returns. The quote, slash and newline take more
    // bytes encoded than raw, so a limit measured on raw payloads would fail this test.
    std::vector<BTHistoryVersion> three = {at(3, "new/\"q\""), at(2, "mid\n", "Studio"), at(1, "")};
    // Measured while the third payload is still empty. Each 'o' encodes to one byte, so filling in
    // the difference lands exactly on the bound.
    three[2].payload.assign(bound - BTAssetHistoryRecord::encodeVersions(three).size(), 'o');
    ASSERT_EQ(BTAssetHistoryRecord::encodeVersions(three).size(), bound);
    EXPECT_EQ(BTAssetHistoryRecord::normalize(three).size(), 3u);
    three[2].payload += "/";  // two bytes more once escaped
    const auto kept = BTAssetHistoryRecord::normalize(three);
    // At two bytes past the bound the oldest entry goes as a whole; its payload is not shortened.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].payload, "mid\n");

    // A text that is not UTF-8 encodes the array as "[]": nothing is dropped.
    three.push_back(at(0, "\xff"));
    // The first three entries are still over the bound by themselves. The size check sees just the
    // two bytes of "[]", so all four stay.
    EXPECT_EQ(BTAssetHistoryRecord::normalize(three).size(), 4u);
}

TEST(BTAssetHistoryRecord, NormaliseAndMergeBounds) {
    std::vector<BTHistoryVersion> many;
    for (int i = 0; i < 25; ++i) many.push_back(at(i, std::to_string(i)));
    // Entries 0 to 24 go in oldest first. Sorting comes before the cut to 20, so 24 down to 5
    // remain.
    const auto kept = BTAssetHistoryRecord::make(kHistoryAssetID, many).versions;
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front().payload, "24");
    EXPECT_EQ(kept.back().payload, "5");

    // Equal times keep their input order: "n" at 9 moves to the front, then a, b and c follow as
    // given. An unstable sort could shuffle them.
    const auto ties =
        BTAssetHistoryRecord::normalize({at(5, "a"), at(9, "n"), at(5, "b"), at(5, "c")});
    EXPECT_EQ(ties[1].payload + ties[2].payload + ties[3].payload, "abc");

    const std::string big(410'000, 'x');
    EXPECT_EQ(BTAssetHistoryRecord::normalize({at(1, big)}).size(), 1u);
    // Two entries are far below the limit of 20, so it is the size that drops one. The older
    // stands first in the input, yet the newer survives.
    const auto twoBig = BTAssetHistoryRecord::normalize({at(1, big), at(2, big + "new")});
    ASSERT_EQ(twoBig.size(), 1u);
    EXPECT_EQ(twoBig[0].savedAt, Date::fromUnixTime(2));

    // Sub-millisecond twins and absent versus empty origins are one version:
    // this device's.
    const auto mine = at(1000.0001, "p", "me");
    // 1000.0001 s and 1000.0003 s both round to 1000000 ms and share a key. On a shared key the
    // entry from the first argument wins, so swapping the arguments changes the result.
    const auto merged = BTAssetHistoryRecord::merge(
        {mine, at(3, "q")}, {at(1000.0003, "p", "me"), at(3, "q", ""), at(2, "r")});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], mine);
    EXPECT_FALSE(merged[1].origin);
    EXPECT_EQ(merged[2].payload, "r");

    struct Case {
        std::vector<BTHistoryVersion> mine, theirs;
        bool expected;
    };
    // True when the first list holds a key the second lacks; the lengths do not decide. {1, 3}
    // against {1, 2} is true because of 3, while 1.0001 and 1.0002 both become 1000 ms and count
    // as equal.
    const Case cases[] = {
        {{}, {at(1)}, false},
        {{at(1)}, {}, true},
        {{at(1)}, {at(1), at(2)}, false},
        {{at(1), at(3)}, {at(1), at(2)}, true},
        {{at(1.0001)}, {at(1.0002)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BTAssetHistoryRecord::hasNewVersions(c.mine, c.theirs), c.expected);
}

TEST(BTAssetHistoryRecord, RecordReadAndWriteTable) {
    struct Case {
        std::string name;
        Record record;
        std::optional<std::size_t> versions;  // none: no value
        // The default is also what read reports for a record without a schemaVersion field.
        std::int64_t schemaVersion = 1;
    };
    Record withVersions("BTAssetHistory", {kHistoryName, kZone});
    withVersions.set("versions", BTAssetHistoryRecord::encodeVersions({at(1), at(2, "b")}));
    // Names another asset on purpose: read takes the ID from the record name and does not let this
    // field override it.
    withVersions.set("assetID", std::string("FFFFFFFF-0000-4000-8000-000000000001"));
    withVersions.set("schemaVersion", std::int64_t{4});
    Record notText("BTAssetHistory", {kHistoryName, kZone});
    notText.set("versions", std::int64_t{2});
    // Just the record type and the name can make read give no value. Absent or mistyped versions
    // give an empty history instead.
    const Case cases[] = {
        {"asset type", Record("BTAsset", {kHistoryName, kZone}), std::nullopt},
        {"name without a UUID", Record("BTAssetHistory", {"history-abc", kZone}), std::nullopt},
        {"only the name", Record("BTAssetHistory", {kHistoryName, kZone}), 0},
        {"versions and a disagreeing assetID", withVersions, 2, 4},
        {"versions not a string", notText, 0},
    };
    for (const auto& c : cases) {
        const auto read = BTAssetHistoryRecord::read(c.record);
        // Must stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(read.has_value(), c.versions.has_value()) << c.name;
        if (!read) continue;
        EXPECT_EQ(read->assetID, kHistoryAssetID) << c.name;
        EXPECT_EQ(read->versions.size(), *c.versions) << c.name;
        EXPECT_EQ(read->schemaVersion, c.schemaVersion) << c.name;
    }

    // Writing merges with what the record holds, and with nothing readable
    // stores this device's versions alone.
    const auto value = BTAssetHistoryRecord::make(kHistoryAssetID, {at(3, "c")});
    for (const auto& [name, versions] :
         std::vector<std::pair<std::string, std::optional<platform::cloud::FieldValue>>>{
             {"missing", std::nullopt},
             {"not a string", std::int64_t{1}},
             {"unreadable", std::string("[{]")},
             {"readable", BTAssetHistoryRecord::encodeVersions({at(1, "a")})}}) {
        Record record("BTAssetHistory", {kHistoryName, kZone});
        if (versions) record.set("versions", *versions);
        value.write(record);
        const auto stored =
            BTAssetHistoryRecord::decodeVersions(*record.get<std::string>("versions"));
        // The readable record already holds an entry at 1, which joins the one at 3 to make two;
        // in the other cases nothing can be recovered and one is left.
        EXPECT_EQ(stored.size(), name == "readable" ? 2u : 1u) << name;
        EXPECT_EQ(stored.front().payload, "c") << name;
        // Count and latest date have to describe the merged list that was stored, not just the
        // entries passed in.
        EXPECT_EQ(*record.get<std::int64_t>("versionCount"), std::int64_t(stored.size())) << name;
        EXPECT_EQ(*record.get<Date>("latestVersionAt"), Date::fromUnixTime(3)) << name;
        EXPECT_EQ(*record.get<std::string>("assetID"), uppercaseUUIDString(kHistoryAssetID));
    }
    Record stale("BTAssetHistory", {kHistoryName, kZone});
    stale.set("latestVersionAt", Date::fromUnixTime(1));
    // With no versions there is no latest date, so write has to remove the old key; otherwise the
    // record would show a date for an empty history.
    BTAssetHistoryRecord::make(kHistoryAssetID, {}).write(stale);
    EXPECT_EQ(*stale.get<std::string>("versions"), "[]");
    EXPECT_EQ(*stale.get<std::int64_t>("versionCount"), 0);
    EXPECT_FALSE(stale.get("latestVersionAt"));
    EXPECT_EQ(
        BTAssetHistoryRecord::make(kHistoryAssetID, {}).makeRecord(kZone).recordID().recordName,
        kHistoryName);
}

}  // namespace
}  // namespace librarykit
