// Meta values, server system fields, summaries and verdicts.
#include <gtest/gtest.h>

#include "library-kit/tests/SyncStoreFixture.hpp"

namespace librarykit::testing {
namespace {

using Bytes = BTSyncStoreLite::Bytes;
using Key = BTSyncStoreLite::RecordKey;
using Row = BTSyncStoreLite::AssetRow;

// One key can own three rows. setMetaData writes under the bare key and setMetaValue under
// key@environment, so the writes of 1, 2 and 3 to engineState end up side by side and none
// replaces another.
TEST(BTSyncStoreLiteState, MetaValuesAreGlobalOrPerEnvironmentAndEmptyReadsAsNone) {
    StoreFile file;
    auto production = file.mustOpen(Env::production);
    auto development = file.mustOpen(Env::development);
    ASSERT_TRUE(production->setMetaValue(Bytes{1}, "engineState"));
    ASSERT_TRUE(development->setMetaValue(Bytes{2}, "engineState"));
    ASSERT_TRUE(development->setMetaData(Bytes{3}, "engineState"));
    EXPECT_EQ(*production->metaValue("engineState"), Bytes{1});
    EXPECT_EQ(*development->metaValue("engineState"), Bytes{2});
    EXPECT_EQ(*production->metaData("engineState"), Bytes{3});
    EXPECT_EQ(file.rows("SELECT key FROM meta ORDER BY key;"),
              (std::vector<std::string>{"engineState", "engineState@Development",
                                        "engineState@Production"}));

    // Writing nullopt clears the value of the store's own environment, so Production still reads 1
    // afterwards.
    ASSERT_TRUE(development->setMetaValue(std::nullopt, "engineState"));
    EXPECT_EQ(*development->metaValue("engineState"), std::nullopt);
    EXPECT_EQ(*production->metaValue("engineState"), Bytes{1});
    // Empty bytes are stored as a zero-length blob in a real row, not as NULL, yet they read back
    // as none. A reader therefore cannot tell a stored empty value from a key that was never
    // written.
    ASSERT_TRUE(production->setMetaData(Bytes{}, "empty"));
    EXPECT_EQ(file.one("SELECT typeof(value) FROM meta WHERE key = 'empty';"), "blob");
    EXPECT_EQ(*production->metaData("empty"), std::nullopt);
    EXPECT_EQ(*production->metaData("never"), std::nullopt);
    // The bytes start and end with NUL, so handling them as a C string would lose data. The key
    // holds a quote and a second statement, so it survives only if it is bound as a parameter and
    // not pasted into the SQL text.
    const Bytes withNul{0, 'a', 0};
    ASSERT_TRUE(production->setMetaData(withNul, "k'; DROP TABLE meta; --"));
    EXPECT_EQ(*production->metaData("k'; DROP TABLE meta; --"), withNul);
}

// The second argument of saveServerSystemFields chooses what happens to a key that already has a
// row: true keeps the old bytes, false replaces them. A nullopt value deletes the row in both
// modes.
TEST(BTSyncStoreLiteState, SystemFieldsAreKeptOrReplacedPerEnvironmentAndDeletedByZone) {
    StoreFile file;
    auto production = file.mustOpen(Env::production);
    auto development = file.mustOpen(Env::development);
    const Key a{"Z", "owner", "a"}, b{"Z", "owner", "b"}, other{"Y", "owner", "c"};
    ASSERT_TRUE(production->saveServerSystemFields({{a, Bytes{1}}, {b, Bytes{1}}}, false));
    // Development gets its own bytes for key a, which the later Production writes and deletes must
    // not touch. The empty value for the other key still creates a row.
    ASSERT_TRUE(development->saveServerSystemFields({{a, Bytes{9}}, {other, Bytes{}}}, true));
    // An empty batch counts as success, so callers need no check before saving.
    ASSERT_TRUE(production->saveServerSystemFields({}, true));

    // Production already holds 1 for this key, so offering 2 with the keep flag changes nothing.
    // The same offer with false, two lines on, does replace it.
    ASSERT_TRUE(production->saveServerSystemFields({{a, Bytes{2}}}, true));
    EXPECT_EQ(*production->systemFields(a), Bytes{1}) << "kept";
    ASSERT_TRUE(production->saveServerSystemFields({{a, Bytes{2}}, {b, std::nullopt}}, false));
    EXPECT_EQ(*production->systemFields(a), Bytes{2}) << "replaced";
    EXPECT_EQ(*production->systemFields(b), std::nullopt) << "deleted";
    ASSERT_TRUE(production->saveServerSystemFields({{a, std::nullopt}}, true));
    EXPECT_EQ(*production->systemFields(a), std::nullopt) << "deleted while keeping";
    EXPECT_EQ(*development->systemFields(other), std::nullopt) << "empty blob reads as none";
    // The key saved with empty bytes is listed although its fields read as none. Presence in this
    // set comes from the row, not from its content.
    EXPECT_EQ(*development->serverRecordKeys(), (std::set<Key>{a, other}));

    // Both Production rows are gone by now, so one is written again to give the deletion by zone
    // something to remove.
    ASSERT_TRUE(production->saveServerSystemFields({{a, Bytes{3}}}, false));
    ASSERT_TRUE(production->deleteServerSystemFields("Z", "owner"));
    EXPECT_TRUE(production->serverRecordKeys()->empty());
    EXPECT_EQ(*development->systemFields(a), Bytes{9}) << "the other environment's rows stay";
}

// The trigger lets the record named good through and aborts on bad. The batch has to run in one
// transaction, or the good row could outlive the failure.
TEST(BTSyncStoreLiteState, ABatchOfSystemFieldsIsSavedWhollyOrNotAtAll) {
    StoreFile file;
    auto store = file.mustOpen();
    file.sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON serverSystemFields WHEN NEW.recordName = "
        "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(store->saveServerSystemFields(
        {{{"Z", "o", "good"}, Bytes{1}}, {{"Z", "o", "bad"}, Bytes{1}}}, false));
    // Zero means that not even the acceptable record was kept, in whichever order the two were
    // written.
    EXPECT_EQ(file.one("SELECT COUNT(*) FROM serverSystemFields;"), "0");
}

// Four photos: one confirmed, one pending, one unverified, one without state.
TEST(BTSyncStoreLiteState, TheSummaryAndTheCheckListCountPhotosWithoutStateAsUnverified) {
    // Photo 3 is both unverified and pending, so the groups of the summary overlap. In Production
    // one photo is confirmed, photos 2 and 3 have pending work and photos 3 and 4 are unverified:
    // 1 + 2 + 2 is more than the total of 4.
    StoreFile file;
    auto store = file.mustOpen(Env::production);
    Row confirmed = assetRow(1), pending = assetRow(2), unverified = assetRow(3),
        stateless = assetRow(4);
    confirmed.recordChangeTag = "t";
    confirmed.thumbTiersUploaded = 15;
    pending.pendingMask = 1;
    unverified.thumbTiersUploaded = 15;
    stateless.thumbTiersUploaded = 15;
    // The newest file has pending work; it is checked first.
    unverified.fileModifiedAt = platform::Date::fromUnixTime(2'000'000'000);
    unverified.pendingMask = 2;
    for (const auto& r : {confirmed, pending, unverified, stateless})
        ASSERT_TRUE(store->upsertAsset(r));
    // Neither statement names an environment, so both reach the state rows of these photos in
    // every environment. Deleting photo 4's state leaves its asset row, which still has to be
    // counted.
    file.sql("UPDATE uploadState SET verified = 0 WHERE assetID = '" + uuidText(3) +
             "';"
             "DELETE FROM uploadState WHERE assetID = '" +
             uuidText(4) + "';");
    EXPECT_EQ(*store->uploadSummary(),
              (BTSyncStoreLite::UploadSummary{Env::production, 1, 2, 2, 4}));
    // The check list runs from the newest file date down, so photo 3, dated 2'000'000'000, comes
    // before photo 4. Photo 2 has pending work but verified state, and it is not listed.
    std::vector<platform::UUID> order;
    const auto listed = store->unverifiedAssets();
    ASSERT_TRUE(listed);
    for (const auto& r : *listed) order.push_back(r.assetID);
    EXPECT_EQ(order, (std::vector{uuid(3), uuid(4)}));

    auto development = file.mustOpen(Env::development);
    EXPECT_EQ(*development->uploadSummary(),
              (BTSyncStoreLite::UploadSummary{Env::development, 0, 2, 3, 4}));
}

// A verdict is applied to a state row that is unverified, or to a photo with no row at all, and
// leaves the state verified. A row that is already verified keeps its values whatever the verdict
// says.
TEST(BTSyncStoreLiteState, VerdictsApplyOnlyToStateStillUnverified) {
    using Confirmed = BTSyncStoreLite::Confirmed;
    using Stale = BTSyncStoreLite::Stale;
    using Missing = BTSyncStoreLite::Missing;
    struct Case {
        const char* name;
        bool hasState;
        bool verified;
        BTSyncStoreLite::UploadVerdict verdict;
        std::string after;  // thumbDate|proxyDate|tiers|mask|tag|verified
    };
    // The bits of a stale or confirmed verdict are added to the mask already there: 1 with 2 gives
    // 3, and 1 with 4 gives 5. Confirmed keeps the thumbnail date and tiers but drops the proxy
    // date when the proxy is gone, while stale and missing reset dates and tiers. Missing also
    // clears the tag. The ∅ stands for NULL.
    const Case cases[] = {
        {"missing, no state row", false, false, Missing{7}, "∅|∅|0|7|∅|1"},
        {"confirmed, proxy there", true, false, Confirmed{"t2", true, 0}, "5.0|6.0|15|1|t2|1"},
        {"confirmed, proxy gone", true, false, Confirmed{std::nullopt, false, 4}, "5.0|∅|15|5|∅|1"},
        {"stale", true, false, Stale{"t3", 2}, "∅|∅|0|3|t3|1"},
        {"missing", true, false, Missing{1}, "∅|∅|0|1|∅|1"},
        {"already verified", true, true, Missing{7}, "5.0|6.0|15|1|t1|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile file;
        auto store = file.mustOpen();
        Row row = assetRow(1);
        ASSERT_TRUE(store->upsertAsset(row));
        // The row is forced to known values with SQL, so the expected text depends on the verdict
        // and not on what upsertAsset writes. Without a row, the verdict has to insert one.
        file.sql(c.hasState
                     ? "UPDATE uploadState SET thumbUploadedForMtime = 5.0, proxyUploadedForMtime "
                       "= 6.0, thumbTiersUploaded = 15, pendingMask = 1, recordChangeTag = 't1', "
                       "verified = " +
                           std::string(c.verified ? "1" : "0") + " WHERE env = 'Production';"
                     : "DELETE FROM uploadState WHERE env = 'Production';");
        ASSERT_TRUE(store->applyVerdicts({{row.assetID, c.verdict}}));
        EXPECT_EQ(file.one("SELECT thumbUploadedForMtime, proxyUploadedForMtime, "
                           "thumbTiersUploaded, pendingMask, recordChangeTag, verified FROM "
                           "uploadState WHERE env = 'Production';"),
                  c.after);
    }
}

// The table starts empty, so both verdicts need an insert, and the trigger refuses the second
// photo. The verdict for the first must be rolled back with it.
TEST(BTSyncStoreLiteState, ABatchOfVerdictsIsAppliedWhollyOrNotAtAll) {
    StoreFile file;
    auto store = file.mustOpen();
    ASSERT_TRUE(store->applyVerdicts({}));
    file.sql("CREATE TRIGGER refuse BEFORE INSERT ON uploadState WHEN NEW.assetID = '" +
             uuidText(2) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(store->applyVerdicts(
        {{uuid(1), BTSyncStoreLite::Missing{1}}, {uuid(2), BTSyncStoreLite::Missing{1}}}));
    EXPECT_EQ(file.one("SELECT COUNT(*) FROM uploadState;"), "0");
}

// Three folders: one without a zone name, one in the library zone, one shared.
TEST(BTSyncStoreLiteState, AZoneGoneFromTheServerUnverifiesItsPhotosOrOwesTheirPreviews) {
    // The records flag sets verified to 0 and the previews flag sets bit 4 of pendingMask, each
    // without the other's effect. A folder without a zone name counts as part of
    // BrambletonLibrary, which is why photo 1 goes along with photo 2.
    struct Case {
        const char* zone;
        bool records, previews;
        std::vector<std::string> unverified;  // of the photos 1, 2, 3
        std::vector<std::string> owingPreview;
    };
    const std::vector<Case> cases = {
        {"BrambletonLibrary", true, false, {"1", "2"}, {}},
        {"BrambletonLibrary", false, true, {}, {"1", "2"}},
        {"shared-x", true, true, {"3"}, {"3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + (c.records ? " records" : "") + (c.previews ? " previews" : ""));
        StoreFile file;
        auto store = file.mustOpen(Env::production);
        auto development = file.mustOpen(Env::development);
        const char* zones[] = {"", "BrambletonLibrary", "shared-x"};
        // Photo n lies in folder 100 + n, so the three photos cover the three zone names in order.
        for (int n = 1; n <= 3; ++n) {
            BTSyncStoreLite::FolderRow folder;
            folder.folderID = uuid(100 + n);
            folder.zoneName = zones[n - 1];
            ASSERT_TRUE(store->upsertFolder(folder));
            auto row = assetRow(n, 100 + n);
            // The photo is given a preview uploaded for its current file date, so that forgetting
            // the zone has an upload to turn into owed work.
            row.proxyUploadedForMtime = row.fileModifiedAt;
            ASSERT_TRUE(store->upsertAsset(row));
            ASSERT_TRUE(development->upsertAsset(row));
        }
        ASSERT_TRUE(store->forgetZoneUploads(c.zone, c.records, c.previews));
        // Just the last character of the identifier is kept. That is enough to tell the photos
        // apart while their numbers have one digit.
        const auto ids = [&](const std::string& where) {
            std::vector<std::string> out;
            for (const auto& id : file.rows("SELECT assetID FROM uploadState WHERE env = "
                                            "'Production' AND " + where + " ORDER BY assetID;"))
                out.push_back(id.substr(id.size() - 1));
            return out;
        };
        EXPECT_EQ(ids("verified = 0"), c.unverified);
        // In SQLite the & operator binds tighter than !=, so this tests bit 4 of the mask. The
        // same text in C++ would compare 4 with 0 first.
        EXPECT_EQ(ids("pendingMask & 4 != 0"), c.owingPreview);
        // The other environment's state stays.
        EXPECT_EQ(file.one("SELECT COUNT(*) FROM uploadState WHERE env = 'Development' AND "
                           "(verified = 0 OR pendingMask != 0);"),
                  "0");
    }
}

}  // namespace
}  // namespace librarykit::testing
