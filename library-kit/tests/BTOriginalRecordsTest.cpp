/*
 * Checks the two records behind the handing over of an original file: the request a device makes
 * for an asset, and the payload that carries the file. For both, the identifiers come from the
 * record name, a bad name or type makes read return nothing, and missing fields get defaults, with
 * the date passed in standing for a missing time. Writing into an existing record removes optional
 * values that are gone, except for the file itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTOriginalRecords.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::Asset;
using platform::cloud::Record;
using testing::kZone;

const auto kOrigAsset = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
const auto kOrigDevice = *platform::UUID::parse("FFFFFFFF-0000-4000-8000-000000000001");
// Passed to read as the current time. A fixed value lets the tests compare the fallback dates
// exactly.
const Date kNow = Date::fromUnixTime(1'800'000'000);

TEST(BTOriginalRequestRecord, ReadTable) {
    // After "origreq-" come two UUIDs of 36 characters and a dash, 73 in all. The cases named 72
    // and 74 cut one character off or add one, and both are refused.
    const auto requestName = BTAssetID::originalRequestRecordName(kOrigAsset, kOrigDevice);
    struct Case {
        std::string name;
        std::string recordName;
        std::function<void(Record&)> change;
        std::function<bool(const std::optional<BTOriginalRequestRecord>&)> expect;
    };
    // Shared by the cases with a missing, unknown or wrongly typed state: such a request counts as
    // pending and is not dropped, and its time is the one passed to read.
    const auto pendingNow = [](const auto& v) {
        return v && v->state == BTOriginalRequestState::pending && v->requestedAt == kNow &&
               !v->requesterName && !v->decidedAt && v->fileName.empty() && v->schemaVersion == 1;
    };
    const Case cases[] = {
        {"only the name", requestName, [](Record&) {}, pendingNow},
        {"unknown state", requestName, [](Record& r) { r.set("state", std::string("lost")); },
         pendingNow},
        {"state as a number", requestName, [](Record& r) { r.set("state", std::int64_t{2}); },
         pendingNow},
        {"denied with a decision", requestName,
         [](Record& r) {
             r.set("state", std::string("denied"));
             r.set("decidedAt", Date::fromUnixTime(7));
             r.set("requesterName", std::string("Bo"));
             // Contradicts the asset in the record name. The expectation below shows that the name
             // wins.
             r.set("assetID", std::string("00000000-0000-4000-8000-000000000000"));
         },
         [](const auto& v) {
             return v && v->state == BTOriginalRequestState::denied &&
                    v->decidedAt == Date::fromUnixTime(7) && v->requesterName == "Bo" &&
                    v->assetID == kOrigAsset && v->requesterDeviceID == kOrigDevice;
         }},
        {"lower-case name",
         "origreq-11111111-2222-4333-8444-555555555555-ffffffff-0000-4000-8000-000000000001",
         [](Record&) {}, [](const auto& v) { return v && v->requesterDeviceID == kOrigDevice; }},
        {"72 characters", requestName.substr(0, requestName.size() - 1), [](Record&) {},
         [](const auto& v) { return !v; }},
        {"74 characters", requestName + "1", [](Record&) {}, [](const auto& v) { return !v; }},
        {"payload name", BTAssetID::originalPayloadRecordName(kOrigAsset), [](Record&) {},
         [](const auto& v) { return !v; }},
    };
    for (const auto& c : cases) {
        Record record("BTOriginalRequest", {c.recordName, kZone});
        c.change(record);
        EXPECT_TRUE(c.expect(BTOriginalRequestRecord::read(record, kNow))) << c.name;
    }
    // The name is a valid request name, so the refusal rests on the record type.
    EXPECT_FALSE(
        BTOriginalRequestRecord::read(Record("BTOriginalPayload", {requestName, kZone}), kNow));
}

TEST(BTOriginalRequestRecord, WriteRemovesWithdrawnValuesAndRoundTrips) {
    // The values are matched to members by position, so reordering the struct's members changes
    // what this sets. The two dates differ, 5 and 6, so that a swap of requestedAt and decidedAt
    // would show.
    BTOriginalRequestRecord request{kOrigAsset,
                                    kOrigDevice,
                                    "Bo",
                                    "IMG_1.CR2",
                                    Date::fromUnixTime(5),
                                    BTOriginalRequestState::approved,
                                    Date::fromUnixTime(6),
                                    1};
    auto record = request.newRecord(kZone);
    EXPECT_EQ(record.recordType(), "BTOriginalRequest");
    EXPECT_EQ(*record.get<std::string>("state"), "approved");
    EXPECT_EQ(*record.get<std::string>("requesterDeviceID"), uppercaseUUIDString(kOrigDevice));
    EXPECT_EQ(BTOriginalRequestRecord::read(record, kNow), request);
    // The record still holds both values from the first write. Unless write removes them, a
    // withdrawn decision would be read back as if it stood.
    request.decidedAt.reset();
    request.requesterName.reset();
    request.write(record);
    EXPECT_FALSE(record.get("decidedAt"));
    EXPECT_FALSE(record.get("requesterName"));
    // The list of states is kept by hand, so a new state has to be added here to have its stored
    // text checked.
    for (auto state : {BTOriginalRequestState::pending, BTOriginalRequestState::approved,
                       BTOriginalRequestState::fulfilled, BTOriginalRequestState::denied})
        EXPECT_EQ(originalRequestState(storedText(state)), state);
}

TEST(BTOriginalPayloadRecord, ReadWriteAndExpiry) {
    testing::AssetFiles files;
    const auto name = BTAssetID::originalPayloadRecordName(kOrigAsset);
    // A payload record with no fields is still readable. Callers therefore have to expect one
    // without a file and with a size of 0.
    Record bare("BTOriginalPayload", {name, kZone});
    const auto read = BTOriginalPayloadRecord::read(bare, kNow);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->byteSize, 0);
    EXPECT_EQ(read->uploadedAt, kNow);
    EXPECT_FALSE(read->original);
    // An unreadable uploader is dropped by itself; the rest of the record stays usable.
    bare.set("uploaderDeviceID", std::string("not a uuid"));
    EXPECT_FALSE(BTOriginalPayloadRecord::read(bare, kNow)->uploaderDeviceID);
    EXPECT_FALSE(
        BTOriginalPayloadRecord::read(Record("BTOriginalPayload", {"orig-x", kZone}), kNow));
    // A request name also contains the asset's UUID, yet it is not accepted as a payload name.
    EXPECT_FALSE(BTOriginalPayloadRecord::read(
        Record("BTOriginalPayload",
               {BTAssetID::originalRequestRecordName(kOrigAsset, kOrigDevice), kZone}),
        kNow));
    EXPECT_FALSE(BTOriginalPayloadRecord::read(Record("BTOriginalRequest", {name, kZone}), kNow));

    BTOriginalPayloadRecord payload{
        kOrigAsset, files.make("IMG_1.CR2"), "IMG_1.CR2", 9, kOrigDevice, Date::fromUnixTime(100),
        1};
    auto record = payload.makeRecord(kZone);
    EXPECT_EQ(BTOriginalPayloadRecord::read(record, kNow), payload);
    // The two missing values are treated differently on purpose of the next checks: an absent
    // original leaves the stored file alone, while an absent uploader removes its field.
    payload.original.reset();
    payload.uploaderDeviceID.reset();
    payload.write(record);
    EXPECT_TRUE(record.get<Asset>("original"));
    EXPECT_FALSE(record.get("uploaderDeviceID"));

    // A payload lasts seven days, 7 * 86,400 = 604,800 seconds after uploadedAt. The last second
    // still counts, and expiry begins one second later.
    EXPECT_FALSE(payload.isExpired(Date::fromUnixTime(100 + 604'800)));
    EXPECT_TRUE(payload.isExpired(Date::fromUnixTime(100 + 604'801)));
}

}  // namespace
}  // namespace librarykit
