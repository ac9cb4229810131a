#include <libpq-fe.h>

#include <fstream>
#include <span>

#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Privacy = Contract;
QM_CONTRACT_SUITE(Privacy);

// Alice's private zone with a record, a tombstone and an asset.
void fillAlicesZone(Container& alice, const std::filesystem::path& folder) {
    ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {
        RecordZone{RecordZoneID{"Private", std::string(currentUserDefaultName)}, std::nullopt}};
    ASSERT_TRUE(alice.privateCloudDatabase().modifyRecordZones(zones));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "secret.jpg") << "alice's secret";
    Record secret("BTAsset",
                  RecordID{"secret", RecordZoneID{"Private", std::string(currentUserDefaultName)}});
    secret.set("image", Asset(folder / "secret.jpg"));
    secret.set("caption", std::string("private"));
    ASSERT_TRUE(alice.privateCloudDatabase().saveRecord(secret));
    Record share = Record::makeZoneWideShare(secret.recordID().zoneID);
    auto carol = alice.shareParticipant(LookupInfo{"carol@example.org", std::nullopt});
    ASSERT_TRUE(carol);
    share.share()->addParticipant(*carol);
    ASSERT_TRUE(alice.privateCloudDatabase().saveRecord(share));
    Record gone("BTAsset", RecordID{"gone", secret.recordID().zoneID});
    ASSERT_TRUE(alice.privateCloudDatabase().saveRecord(gone));
    ASSERT_TRUE(alice.privateCloudDatabase().deleteRecord(gone.recordID()));
}

TEST_P(Privacy, NoCallReachesAnotherUsersPrivateZones) {
    fillAlicesZone(*alice, fixture->folder() / "in");
    const RecordZoneID theirs{"Private", fixture->recordName("alice")};
    const RecordID record{"secret", theirs};
    using E = CloudErrorCode;
    auto& priv = bob->privateCloudDatabase();
    auto& shared = bob->sharedCloudDatabase();
    auto code = [](const auto& result) {
        return result ? std::optional<E>{} : std::optional(result.error().code);
    };
    Record overwrite("BTAsset", record);
    overwrite.set("caption", std::string("bob was here"));
    struct Case {
        std::string call;
        std::optional<E> got;
        E expected;
    };
    const Case cases[] = {
        {"private fetch", code(priv.fetchRecord(record)), E::invalidArguments},
        {"shared fetch", code(shared.fetchRecord(record)), E::zoneNotFound},
        {"private save", code(priv.saveRecord(overwrite, SavePolicy::allKeys)),
         E::invalidArguments},
        {"shared save", code(shared.saveRecord(overwrite, SavePolicy::allKeys)), E::zoneNotFound},
        {"private delete", code(priv.deleteRecord(record)), E::invalidArguments},
        {"shared delete", code(shared.deleteRecord(record)), E::zoneNotFound},
        {"shared changes", code(shared.recordZoneChanges({theirs, std::nullopt, std::nullopt, 0})),
         E::zoneNotFound},
        {"private changes", code(priv.recordZoneChanges({theirs, std::nullopt, std::nullopt, 0})),
         E::invalidArguments},
        {"shared query",
         code(shared.query({Query{"BTAsset", Predicate::always()}, theirs, std::nullopt, 0})),
         E::zoneNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.call;
    // Bob's own zone of the same name is his, empty, and separate.
    makeZone(*bob, "Private");
    EXPECT_EQ(priv.fetchRecord(RecordID{"secret", zone("Private")}).error().code, E::unknownItem);
    auto zones = shared.allRecordZones();
    ASSERT_TRUE(zones);
    EXPECT_TRUE(zones->empty());
    // Alice's record is as she left it.
    auto mine = alice->privateCloudDatabase().fetchRecord(RecordID{"secret", zone("Private")});
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine->get<std::string>("caption"), "private");
}

// A client that skips the model and sends its own SQL as bob.
TEST_P(Privacy, RowSecurityHidesAndGuardsAnotherUsersRows) {
    auto conninfo = fixture->conninfo("bob");
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    fillAlicesZone(*alice, fixture->folder() / "in");
    const SqlCase cases[] = {
        {"SELECT count(*) FROM ck.records", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.record_index", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.record_assets", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.zones WHERE owner_id <> 0", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.blobs", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.blob_chunks", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.databases", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.zone_stamps", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.users", "SELECT 1", "1"},
        // The one key bob sees, his own, names his notice channel: random hex.
        {"SELECT count(*) FROM ck.users WHERE notify_key ~ '^[0-9a-f]{32}$'", "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.shares", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.participants", "SELECT 1", "0"},
        {"SELECT count(*) FROM generate_series(1, 100) z, ck.share_participants(z)", "SELECT 1",
         "0"},
        {"SELECT count(*) FROM generate_series(1, 100) z, ck.share_owner(z)", "SELECT 1", "0"},
        {"UPDATE ck.shares SET public_permission = 3", "UPDATE 0", ""},
        {"INSERT INTO ck.participants (zone_pk, user_id, permission, acceptance) SELECT zone_pk, "
         "2, 3, 2 FROM ck.shares",
         "INSERT 0 0", ""},
        {"SELECT coalesce(ck.record_name_of(user_id - 1), 'hidden') FROM ck.users", "SELECT 1",
         "hidden"},
        {"UPDATE ck.records SET fields = '{}', seq = 0, change_tag = 'x'", "UPDATE 0", ""},
        {"DELETE FROM ck.records", "DELETE 0", ""},
        {"DELETE FROM ck.zones", "DELETE 0", ""},
        {"UPDATE ck.zones SET change_seq = 0 WHERE owner_id <> 0", "UPDATE 0", ""},
        {"DELETE FROM ck.blob_chunks", "DELETE 0", ""},
        {"INSERT INTO ck.records SELECT zone_pk, 'x', 'T', 1, 't', 0, '{}', 0, 0, 1, 0, 1 "
         "FROM ck.zones WHERE zone_name = 'Private'",
         "INSERT 0 0", ""},
        // Alice was made just before bob.
        {"INSERT INTO ck.zones (env, owner_id, zone_name) SELECT 'development', user_id - 1, "
         "'Hers' FROM ck.users",
         "error", ""},
        {"INSERT INTO ck.blob_chunks SELECT 'development', user_id - 1, 'x', 0, 'x' FROM ck.users",
         "error", ""},
        {"UPDATE ck.users SET quota_bytes = NULL", "error", ""},
        {"INSERT INTO ck.users (record_name) VALUES ('_evil')", "error", ""},
        {"UPDATE ck.meta SET value = 'other'", "error", ""},
        {"INSERT INTO ck.schema_fields VALUES ('production', 'BTAsset', 'evil', 'STRING', 1)",
         "error", ""},
    };
    expectSqlCases(*conninfo, cases);
    auto mine = alice->privateCloudDatabase().fetchRecord(RecordID{"secret", zone("Private")});
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine->get<std::string>("caption"), "private");
    EXPECT_TRUE(mine->get<Asset>("image")->fileURL());
}

TEST_P(Privacy, APublicReaderSeesPublicRowsAlone) {
    auto conninfo = fixture->publicReaderConninfo();
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    fillAlicesZone(*alice, fixture->folder() / "in");
    std::ofstream(fixture->folder() / "in" / "public.jpg") << "everyone may see this";
    Record open("Gallery", RecordID{"open", RecordZoneID{}});
    open.set("coverThumb", Asset(fixture->folder() / "in" / "public.jpg"));
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(open));
    Record withdrawn("Gallery", RecordID{"withdrawn", RecordZoneID{}});
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(withdrawn));
    ASSERT_TRUE(alice->publicCloudDatabase().deleteRecord(withdrawn.recordID()));

    const SqlCase cases[] = {
        {"SELECT count(*) FROM ck.records WHERE deleted = 0", "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.records r JOIN ck.zones z USING (zone_pk) WHERE z.owner_id <> 0",
         "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.zones WHERE owner_id <> 0", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.record_assets", "SELECT 1", "1"},
        // The chunks of the public cover only, not alice's private image.
        {"SELECT count(DISTINCT sha256) FROM ck.blob_chunks", "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.meta WHERE key = 'schema_version'", "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.users", "error", ""},
        {"SELECT count(*) FROM ck.shares", "error", ""},
        {"SELECT count(*) FROM ck.participants", "error", ""},
        {"SELECT count(*) FROM ck.blobs", "error", ""},
        {"SELECT count(*) FROM ck.databases", "error", ""},
        {"SELECT ck.me()", "error", ""},
        {"SELECT ck.record_name_of(1)", "error", ""},
        {"SELECT * FROM ck.share_owner(1)", "error", ""},
        {"UPDATE ck.records SET fields = '{}'", "error", ""},
        {"DELETE FROM ck.records", "error", ""},
        {"INSERT INTO ck.zones (env, owner_id, zone_name) VALUES ('development', 0, 'x')", "error",
         ""},
    };
    expectSqlCases(*conninfo, cases);
}

}  // namespace
}  // namespace platform::cloud::testing
