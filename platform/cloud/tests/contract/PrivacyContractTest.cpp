/*
 * Checks that one user's data stays out of the reach of others, and that a user's own SQL cannot
 * get round the quota. Data is first written through alice's or dora's containers; then other
 * users act on it, through the database API or by SQL under their own database roles, and the
 * owner reads it again to show that it is unchanged. The SQL tests hand lists of statements with
 * their expected results to expectSqlCases, and skip or pass over that part where the fixture has
 * no connection for the role. Within a list order matters, as transactions and settings span
 * several statements.
 */
#include <fmt/format.h>
#include <libpq-fe.h>

#include <fstream>
#include <span>

#include "platform/SHA256.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Privacy = Contract;
QM_CONTRACT_SUITE(Privacy);

// Alice's private zone with a record, a tombstone and an asset.
void fillAlicesZone(Container& alice, const std::filesystem::path& folder) {
    ModifyRecordZonesRequest zones;
    // currentUserDefaultName makes the zone alice's own. Others have to name the same zone by her
    // record name, as the tests do.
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
    // The share puts rows into the tables of shares and participants. Carol is invited but does
    // not accept here, and bob is not named at all.
    Record share = Record::makeZoneWideShare(secret.recordID().zoneID);
    auto carol = alice.shareParticipant(LookupInfo{"carol@example.org", std::nullopt});
    ASSERT_TRUE(carol);
    share.share()->addParticipant(*carol);
    ASSERT_TRUE(alice.privateCloudDatabase().saveRecord(share));
    // Saving and then deleting leaves the tombstone: the record is gone for alice, but others must
    // not learn of it either.
    Record gone("BTAsset", RecordID{"gone", secret.recordID().zoneID});
    ASSERT_TRUE(alice.privateCloudDatabase().saveRecord(gone));
    ASSERT_TRUE(alice.privateCloudDatabase().deleteRecord(gone.recordID()));
}

// Bob names alice's zone by its true owner and tries each kind of call in both of his databases.
// The private database rejects a zone of another owner as an invalid argument; the shared one
// answers zoneNotFound, since nobody shared the zone with him.
TEST_P(Privacy, NoCallReachesAnotherUsersPrivateZones) {
    fillAlicesZone(*alice, fixture->folder() / "in");
    const RecordZoneID theirs{"Private", fixture->recordName("alice")};
    const RecordID record{"secret", theirs};
    using E = CloudErrorCode;
    auto& priv = bob->privateCloudDatabase();
    auto& shared = bob->sharedCloudDatabase();
    // Brings results of different types down to one comparable value. A call that succeeds gives
    // nullopt, which equals no expected code, so a call that gets through fails the test.
    auto code = [](const auto& result) {
        return result ? std::optional<E>{} : std::optional(result.error().code);
    };
    // Both saves use allKeys and expect an error about the zone, so the refusal does not hang on a
    // change tag.
    Record overwrite("BTAsset", record);
    overwrite.set("caption", std::string("bob was here"));
    struct Case {
        std::string call;
        std::optional<E> got;
        E expected;
    };
    // The calls run in this order while the array is being built, before the first comparison. All
    // of bob's writes have therefore been tried by the time alice's record is read again.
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
    // unknownItem instead of an error about the zone shows that the zone now exists for bob and
    // that alice's record of the same name is not in it.
    EXPECT_EQ(priv.fetchRecord(RecordID{"secret", zone("Private")}).error().code, E::unknownItem);
    // Creating a zone called Private gives bob no way into alice's: his shared database still
    // lists nothing.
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
    // Each case gives a statement, the command tag Postgres should answer with or error, and the
    // first value. Row security does not reject a read, update or delete of hidden rows, it just
    // matches none, hence counts of 0 and UPDATE 0. An INSERT that selects from hidden rows
    // likewise inserts none. Statements marked error are rejected outright. Bob sees his own row
    // in ck.users, so user_id - 1 taken from there is alice's number.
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
    // The statements above report what bob was told; reading as alice shows that the record and
    // its file are in fact still there.
    auto mine = alice->privateCloudDatabase().fetchRecord(RecordID{"secret", zone("Private")});
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine->get<std::string>("caption"), "private");
    EXPECT_TRUE(mine->get<Asset>("image")->fileURL());
}

// Alice's published gallery with a photo in the public database of both
// environments, and her zone "Shared" that carol accepted with read and
// write permission; bob is a stranger to both.
class Published : public Contract {
protected:
    void SetUp() override {
        Contract::SetUp();
        // A skip or a fatal failure in the base's SetUp returns from that function only, so it has
        // to be asked for here before the containers are used.
        if (IsSkipped() || HasFatalFailure()) return;
        carol = fixture->container("carol");
        production = fixture->container("alice", Environment::production);
        ASSERT_TRUE(carol && production);
        // The same two records go into both environments under the same IDs, but with files that
        // name their environment, such as "cover of production". Bytes that crossed from one
        // environment to the other would show up in the comparison.
        for (auto* by : {alice.get(), production.get()}) {
            const std::string env = by == alice.get() ? "development" : "production";
            Record gallery("Gallery", galleryID);
            gallery.set("title", std::string("Summer"));
            gallery.set("coverThumb",
                        Asset(writeFile(fixture->folder() / env / "cover", cover(env))));
            ASSERT_TRUE(by->publicCloudDatabase().saveRecord(gallery));
            Record photo("Photo", photoID);
            // deleteSelf ties the photo to its gallery: deleting the gallery takes the photo too,
            // which a later test relies on.
            photo.set("gallery", Reference{galleryID, Reference::Action::deleteSelf});
            photo.set("image", Asset(writeFile(fixture->folder() / env / "image", image(env))));
            photo.set("width", std::int64_t{4000});
            ASSERT_TRUE(by->publicCloudDatabase().saveRecord(photo));
        }
        makeZone(*alice, "Shared");
        Record photo = record("photo", "Shared", "BTAsset");
        photo.set("thumb",
                  Asset(writeFile(fixture->folder() / "shared" / "thumb", "shared thumb")));
        ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(photo));
        Record share = Record::makeZoneWideShare(zone("Shared"));
        auto person = alice->shareParticipant(LookupInfo{"carol@example.org", std::nullopt});
        ASSERT_TRUE(person);
        // The permission is set before carol is added and the share saved, so that what she
        // accepts below already includes writing.
        person->permission = ParticipantPermission::readWrite;
        share.share()->addParticipant(*person);
        auto saved = alice->privateCloudDatabase().saveRecord(share);
        ASSERT_TRUE(saved);
        auto metadata = carol->shareMetadata(*saved->share()->url);
        ASSERT_TRUE(metadata);
        // acceptShares takes a span; this makes one of a single element without a container around
        // it.
        ASSERT_TRUE(carol->acceptShares(std::span(&*metadata, 1)));
    }

    static std::string cover(const std::string& env) { return "cover of " + env; }
    static std::string image(const std::string& env) { return "image of " + env; }
    // The key must hold an asset. If its bytes cannot be had, the reason is returned as text, so
    // the comparison in the caller fails and prints it.
    static std::string bytesOf(const Record& record, const std::string& key) {
        auto url = record.get<Asset>(key)->materialize();
        return url ? readFile(url->path()) : "unreadable: " + url.error().description;
    }

    // Alice's published records as she left them, in both environments.
    void expectPublishedIntact() {
        for (auto* by : {alice.get(), production.get()}) {
            const std::string env = by == alice.get() ? "development" : "production";
            auto& db = by->publicCloudDatabase();
            auto gallery = db.fetchRecord(galleryID);
            auto photo = db.fetchRecord(photoID);
            ASSERT_TRUE(gallery && photo) << env;
            EXPECT_EQ(*gallery->get<std::string>("title"), "Summer") << env;
            EXPECT_EQ(bytesOf(*gallery, "coverThumb"), cover(env)) << env;
            EXPECT_EQ(bytesOf(*photo, "image"), image(env)) << env;
            QueryRequest photos;
            // The photo was stored with deleteSelf and is looked up with none: the match goes by
            // the record referred to, not by the action.
            photos.queryOrCursor =
                Query{"Photo",
                      Predicate::equals("gallery", Reference{galleryID, Reference::Action::none})};
            auto found = db.query(photos);
            ASSERT_TRUE(found) << env;
            EXPECT_EQ(found->records.size(), 1u) << env;
        }
    }

    const RecordID galleryID{"gallery", RecordZoneID{}};
    const RecordID photoID{"photo", RecordZoneID{}};
    // carol is the participant with write permission; production is alice again, in the other
    // environment.
    std::shared_ptr<Container> carol, production;
};
QM_CONTRACT_SUITE(Published);

// Clients that skip the model and send their own SQL: a stranger and a
// participant try every write on every table against rows not theirs.
TEST_P(Published, OtherUsersRolesCannotWritePublishedOrSharedRows) {
    if (!fixture->conninfo("bob")) GTEST_SKIP() << "the embedded store has no roles";
    const std::string real = "the bytes alice uploads later";
    // The hash is known before the bytes are stored, so the statements below can try to occupy its
    // place in advance. Alice uploads exactly these bytes at the end.
    const std::string realHash = SHA256::hexDigest(real);
    // Public zones are the ones with owner 0, one for each environment.
    constexpr const char* published =
        "zone_pk IN (SELECT zone_pk FROM ck.zones WHERE owner_id = 0)";
    // Carol may write records in the zone shared with her. Without this condition her statements
    // could match rows she has a right to, and UPDATE 0 would no longer be the right answer.
    auto where = [&](std::string sql) { return sql + " WHERE " + published; };
    // Run unchanged for both users. UPDATE 0 and DELETE 0 mean that no row was open to the
    // statement; error means that it was rejected. Inserts aimed at rows that exist have to be
    // rejected, as public records are readable and the SELECT does find some.
    const std::vector<SqlCase> everyone = {
        {where("UPDATE ck.records SET fields = '{}', seq = 0"), "UPDATE 0", ""},
        {where("DELETE FROM ck.records"), "DELETE 0", ""},
        {where("UPDATE ck.record_index SET value = 'x'"), "UPDATE 0", ""},
        {where("DELETE FROM ck.record_index"), "DELETE 0", ""},
        {where("UPDATE ck.record_refs SET target_name = 'x'"), "UPDATE 0", ""},
        {where("DELETE FROM ck.record_refs"), "DELETE 0", ""},
        {where("UPDATE ck.record_assets SET sha256 = 'x'"), "UPDATE 0", ""},
        {where("DELETE FROM ck.record_assets"), "DELETE 0", ""},
        {where("INSERT INTO ck.record_index SELECT zone_pk, 'Photo', 'gallery', 'x', record_name "
               "FROM ck.records"),
         "error", ""},
        {where("INSERT INTO ck.record_refs SELECT zone_pk, record_name, 'x' FROM ck.records"),
         "error", ""},
        {where("INSERT INTO ck.record_assets SELECT zone_pk, record_name, 'x' FROM ck.records"),
         "error", ""},
        {"UPDATE ck.blob_chunks SET data = 'evil'", "error", ""},
        {"DELETE FROM ck.blob_chunks", "DELETE 0", ""},
        {"UPDATE ck.blobs SET size = 1", "error", ""},
        {"DELETE FROM ck.blobs", "error", ""},
        // Bytes under a hash someone will upload later, and a blob row
        // claiming bytes nobody stored.
        {"INSERT INTO ck.blob_chunks VALUES ('development', 0, '" + realHash + "', 0, 'planted')",
         "error", ""},
        {"INSERT INTO ck.blobs VALUES ('development', 0, '" + realHash + "', 1000000, ck.me(), 0)",
         "error", ""},
        {"UPDATE ck.zones SET change_seq = 0, floor_seq = 0", "error", ""},
        {"UPDATE ck.zones SET change_seq = 9000000000000000000", "error", ""},
        {"DELETE FROM ck.zones", "DELETE 0", ""},
        {"UPDATE ck.schema_fields SET value_type = 'STRING' WHERE record_type = 'Photo' AND "
         "field = 'width'",
         "error", ""},
        {"UPDATE ck.schema_fields SET queryable = 0 WHERE record_type = 'Photo'", "error", ""},
        {"UPDATE ck.schema_types SET record_name_queryable = 0", "error", ""},
        {"DELETE FROM ck.schema_fields", "DELETE 0", ""},
        {"DELETE FROM ck.schema_types", "DELETE 0", ""},
        {"UPDATE ck.shares SET public_permission = 3", "UPDATE 0", ""},
        {"DELETE FROM ck.shares", "DELETE 0", ""},
        {"UPDATE ck.participants SET permission = 3", "UPDATE 0", ""},
        {"DELETE FROM ck.participants", "DELETE 0", ""},
        {"UPDATE ck.meta SET value = 'other'", "error", ""},
        {"UPDATE ck.users SET disabled = 1", "error", ""},
        {"UPDATE ck.databases SET change_seq = 0 WHERE user_id <> ck.me()", "UPDATE 0", ""},
    };
    // Planting through the service's own function: bytes under an incoming
    // name, then named by a hash they do not have (and kept under that name
    // past the transaction, which its end refuses).
    auto planted = [&](const std::string& owner, const std::string& name) {
        const std::string chunk = "INSERT INTO ck.blob_chunks VALUES ('development', " + owner +
                                  ", '" + name + "', 0, 'planted')";
        return std::vector<SqlCase>{
            {"BEGIN", "BEGIN", ""},
            {chunk, "INSERT 0 1", ""},
            {"SELECT ck.name_incoming_blob('development', " + owner + ", '" + name + "', '" +
                 realHash + "')",
             "error", ""},
            {"ROLLBACK", "ROLLBACK", ""},
            {chunk, "error", ""},
        };
    };
    // The subquery runs as the user who sends it and needs to see the zone, so it is used for
    // carol, who accepted the share.
    const std::string alicesID = "(SELECT owner_id FROM ck.zones WHERE zone_name = 'Shared')";
    // The service's other functions, called on keys the caller guesses: only
    // the public zones and the zone carol may write take a number, nobody
    // removes another's participants, and bob learns nothing of alice's blobs
    // nor joins her share.
    auto functions = [&](const std::string& writableZones) {
        return std::vector<SqlCase>{
            {"SELECT count(ck.next_zone_seq(z)) FROM generate_series(1, 50) z", "SELECT 1",
             writableZones},
            {"SELECT count(*) FROM generate_series(1, 50) p, ck.remove_participant(p)", "SELECT 1",
             ""},
        };
    };
    auto bobs = functions("2");
    const std::string alicesHash = SHA256::hexDigest(std::string_view("shared thumb"));
    for (const char* probe :
         {"blob_stored('development', (SELECT user_id - 1 FROM ck.users), '%s', 12)",
          "blob_exists('development', (SELECT user_id - 1 FROM ck.users), '%s')",
          "blob_recorded('development', (SELECT user_id - 1 FROM ck.users), '%s')"})
        bobs.push_back(
            {"SELECT ck." + fmt::format(fmt::runtime(probe), alicesHash), "SELECT 1", "f"});
    bobs.push_back({"SELECT code FROM ck.accept_share('development', '" +
                        fixture->recordName("alice") + "', 'Shared')",
                    "SELECT 1", "11"});
    auto plantedByBob = planted("0", "incoming-bob");
    bobs.insert(bobs.end(), plantedByBob.begin(), plantedByBob.end());
    auto carols = functions("3");
    // Carol plants twice, among the public bytes and among alice's own, since she may write in a
    // zone alice owns.
    for (const auto& more :
         {planted("0", "incoming-carol"), planted(alicesID, "incoming-carol-shared")})
        carols.insert(carols.end(), more.begin(), more.end());
    for (const auto& [user, extra] :
         {std::pair{std::string("bob"), bobs}, std::pair{std::string("carol"), carols}}) {
        SCOPED_TRACE(user);
        // Each user starts from a fresh copy of the common list, with the user's own cases behind
        // it.
        auto cases = everyone;
        cases.insert(cases.end(), extra.begin(), extra.end());
        expectSqlCases(*fixture->conninfo(user), cases);
    }
    // This comes before the uploads below: the record "later" joins the same gallery, and the
    // query for its photos would then find two.
    expectPublishedIntact();

    // What alice uploads afterwards is what she reads back, public or shared.
    const auto file = writeFile(fixture->folder() / "real", real);
    Record photo("Photo", RecordID{"later", RecordZoneID{}});
    photo.set("gallery", Reference{galleryID, Reference::Action::deleteSelf});
    photo.set("image", Asset(file));
    auto savedPhoto = alice->publicCloudDatabase().saveRecord(photo);
    ASSERT_TRUE(savedPhoto);
    EXPECT_EQ(bytesOf(*alice->publicCloudDatabase().fetchRecord(photo.recordID()), "image"), real);
    Record mine = record("later", "Shared", "BTAsset");
    mine.set("thumb", Asset(file));
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(mine));
    EXPECT_EQ(bytesOf(*alice->privateCloudDatabase().fetchRecord(mine.recordID()), "thumb"), real);
    // Carol is still in the share, and reads what alice saved there.
    auto seen = carol->sharedCloudDatabase().fetchRecord(
        RecordID{"later", RecordZoneID{"Shared", fixture->recordName("alice")}});
    // Carol reaches the zone through her shared database and names alice as its owner; her own
    // default name would mean a zone of hers.
    ASSERT_TRUE(seen);
    EXPECT_EQ(bytesOf(*seen, "thumb"), real);
}

// Through the API, after others' roles tried to undo them: a stale tag
// still meets 14, saves still meet the schema they were made for, and a
// gallery's deletion still takes its photos.
TEST_P(Published, PublishedRecordsKeepTheirGuaranteesAgainstOthersSql) {
    auto& db = alice->publicCloudDatabase();
    Record changed = *db.fetchRecord(galleryID);
    changed.set("title", std::string("Autumn"));
    ASSERT_TRUE(db.saveRecord(changed));
    // Another device of alice's holds this version while the zone's counter is tampered with.
    auto stale = db.fetchRecord(galleryID);
    ASSERT_TRUE(stale);
    for (const char* user : {"bob", "carol"})
        if (auto conninfo = fixture->conninfo(user)) {
            // The statements go for what the API relies on: the counter of the public zones, the
            // declared type of a field, and the rows that tie photos to their gallery and make
            // them searchable.
            const SqlCase tamper[] = {
                {"UPDATE ck.zones SET change_seq = change_seq - 1 WHERE owner_id = 0", "error", ""},
                {"UPDATE ck.schema_fields SET value_type = 'STRING' WHERE env = 'development' AND "
                 "record_type = 'Photo' AND field = 'width'",
                 "error", ""},
                {"DELETE FROM ck.record_refs", "DELETE 0", ""},
                {"DELETE FROM ck.record_index", "DELETE 0", ""},
            };
            expectSqlCases(*conninfo, tamper);
        }
    Record again = *db.fetchRecord(galleryID);
    again.set("title", std::string("Winter"));
    auto resaved = db.saveRecord(again);
    ASSERT_TRUE(resaved);
    // If the counter had been turned back, a later save could come out with a tag already given.
    // The two tags must differ, or the outdated copy would pass for the current one.
    EXPECT_NE(resaved->recordChangeTag(), stale->recordChangeTag());
    Record lost = *stale;
    lost.set("title", std::string("stale"));
    auto refused = db.saveRecord(lost);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudErrorCode::serverRecordChanged);

    // This photo is saved after the tampering and photoID before it, so the deletion below tests
    // an old reference and a new one. Its whole-number width would no longer fit the schema if the
    // type had become STRING.
    Record second("Photo", RecordID{"second", RecordZoneID{}});
    second.set("gallery", Reference{galleryID, Reference::Action::deleteSelf});
    second.set("width", std::int64_t{1200});
    ASSERT_TRUE(db.saveRecord(second));
    // Strangers still cannot change or delete what alice published.
    EXPECT_EQ(bob->publicCloudDatabase().deleteRecord(photoID).error().code,
              CloudErrorCode::permissionFailure);
    // One call deletes the gallery. Both photos refer to it with deleteSelf and must be gone
    // afterwards, though others tried to remove those ties.
    ASSERT_TRUE(db.deleteRecord(galleryID));
    for (const auto& id : {photoID, second.recordID()})
        EXPECT_EQ(db.fetchRecord(id).error().code, CloudErrorCode::unknownItem) << id.recordName;
}

// The reader's role has no user behind it. It may read the tables that public records need, where
// other owners' rows are hidden, and is refused the tables and functions about users altogether.
TEST_P(Privacy, APublicReaderSeesPublicRowsAlone) {
    auto conninfo = fixture->publicReaderConninfo();
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    fillAlicesZone(*alice, fixture->folder() / "in");
    std::ofstream(fixture->folder() / "in" / "public.jpg") << "everyone may see this";
    Record open("Gallery", RecordID{"open", RecordZoneID{}});
    open.set("coverThumb", Asset(fixture->folder() / "in" / "public.jpg"));
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(open));
    // A deleted public record leaves a row behind, which is why the first count below asks for
    // deleted = 0 and still expects just the gallery "open".
    Record withdrawn("Gallery", RecordID{"withdrawn", RecordZoneID{}});
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(withdrawn));
    ASSERT_TRUE(alice->publicCloudDatabase().deleteRecord(withdrawn.recordID()));

    // Counts of 0 stand for tables the reader may query without seeing private rows; error stands
    // for what it may not touch at all. Both kinds of owner have an asset at this point, so a
    // single asset row and a single hash mean that the private image stays hidden. Hashes are
    // counted as distinct, because one file may take several chunks.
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

// A user's own SQL stores no bytes past the quota: chunks go in under
// incoming names and must have left them for a blob's row when their
// transaction ends, a blob's size is the one its import read, and a blob
// that takes its owner past the quota is refused. Chunks left under incoming
// names go at the next collection.
TEST_P(Privacy, AUsersOwnSqlStoresNoBytesPastTheQuota) {
    // The limit is 3000 bytes. Ordinary files here have 100 bytes and fit easily, while a single
    // planted chunk has 200000.
    auto dora = userWithQuota(3000);
    ASSERT_TRUE(dora);
    auto conninfo = fixture->conninfo(dora->recordName);
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {RecordZone{zone("Library"), std::nullopt}};
    ASSERT_TRUE(dora->container->privateCloudDatabase().modifyRecordZones(zones));
    auto withFile = [&](const std::string& name) {
        Record r("BTAsset", RecordID{name, zone("Library")});
        r.set("thumb", Asset(writeFile(fixture->folder() / "in" / name, std::string(100, 'd'))));
        return dora->container->privateCloudDatabase().saveRecord(r);
    };
    auto first = withFile("first");
    ASSERT_TRUE(first) << first.error().description;

    // Builds one insert of count rows, numbered from 0: the default 5 gives chunks 0 to 4, a
    // million bytes in all, and 1 gives chunk 0 alone.
    auto chunks = [](const std::string& owner, const std::string& name, int count = 5) {
        return "INSERT INTO ck.blob_chunks (env, owner_id, sha256, chunk_no, data) SELECT "
               "'development', " +
               owner + ", '" + name + "', g, convert_to(repeat('x', 200000), 'UTF8') FROM " +
               fmt::format("generate_series(0, {}) g", count - 1);
    };
    // The first three inserts are transactions of their own and fail by themselves. The next group
    // gives its bytes their true hash but adds no row in ck.blobs, so COMMIT refuses it. The group
    // after that adds the row too, but 100 + 200000 bytes are past 3000. A COMMIT that fails also
    // ends its transaction, so the next BEGIN can follow. The last two cases find just the 100
    // bytes of the first file.
    const SqlCase cases[] = {
        {chunks("ck.me()", "incoming-junk"), "error", ""},
        {chunks("ck.me()", std::string(64, 'a')), "error", ""},
        {chunks("0", "incoming-junk"), "error", ""},
        {"BEGIN", "BEGIN", ""},
        {chunks("ck.me()", "incoming-junk", 1), "INSERT 0 1", ""},
        {"SELECT ck.name_incoming_blob('development', ck.me(), 'incoming-junk', encode(sha256("
         "string_agg(data, ''::bytea ORDER BY chunk_no)), 'hex')) FROM ck.blob_chunks WHERE "
         "sha256 = 'incoming-junk'",
         "SELECT 1", ""},
        {"COMMIT", "error", ""},
        // Bytes imported whole, with their row, past the quota.
        {"BEGIN", "BEGIN", ""},
        {chunks("ck.me()", "incoming-whole", 1), "INSERT 0 1", ""},
        {"SELECT ck.name_incoming_blob('development', ck.me(), 'incoming-whole', encode(sha256("
         "convert_to(repeat('x', 200000), 'UTF8')), 'hex'))",
         "SELECT 1", ""},
        {"INSERT INTO ck.blobs (env, owner_id, sha256, size, uploader_id, created_at) VALUES "
         "('development', ck.me(), encode(sha256(convert_to(repeat('x', 200000), 'UTF8')), "
         "'hex'), 200000, ck.me(), 0)",
         "INSERT 0 1", ""},
        {"COMMIT", "error", ""},
        {"UPDATE ck.blobs SET size = 0", "error", ""},
        {"UPDATE ck.blob_chunks SET data = convert_to(repeat('x', 200000), 'UTF8')", "error", ""},
        {"SELECT count(*) FROM ck.blob_chunks", "SELECT 1", "1"},
        {"SELECT sum(size) FROM ck.blobs", "SELECT 1", "100"},
    };
    expectSqlCases(*conninfo, cases);
    // The refused imports must not count against dora: another ordinary save still has room.
    auto second = withFile("second");
    EXPECT_TRUE(second) << second.error().description;

    // Chunks an older server kept under an incoming name are collected.
    auto admin = fixture->adminConninfo();
    ASSERT_TRUE(admin);
    // Setting the role to replica keeps ordinary triggers from firing in that session, so five
    // chunks can stay under an incoming name after their transaction. Both statements have to
    // share a session for this to work.
    const SqlCase kept[] = {
        {"SET session_replication_role = replica", "SET", ""},
        {chunks("0", "incoming-left"), "INSERT 0 5", ""},
    };
    expectSqlCases(*admin, kept);
    // After the collection no chunk may be left under an incoming name, whoever owned it.
    ASSERT_TRUE(server::admin::collectGarbage(fixture->store(), fixture->clock().now()));
    const SqlCase gone[] = {
        {"SELECT count(*) FROM ck.blob_chunks WHERE sha256 LIKE 'incoming-%'", "SELECT 1", "0"},
    };
    expectSqlCases(*admin, gone);
}

// Two sessions of one user each import a blob that fits the quota alone but
// not with the other's: the first has counted when the second commits, and
// exactly one of them keeps its blob. A transaction that reads an older
// snapshot is refused, as it would not see the other's bytes.
TEST_P(Privacy, ImportsOfOneUserNeverPassTheQuotaTogether) {
    auto admin = fixture->adminConninfo();
    if (!admin) GTEST_SKIP() << "the embedded store has no roles";
    struct Case {
        const char* begin;
        const char* refusedState;
    };
    // The first transaction is a plain one in both cases; begin applies to the second. At the
    // default level the second sees the other's committed bytes and is refused for the quota. With
    // repeatable read it keeps its earlier snapshot and fails with 40001, the Postgres state for a
    // serialization failure.
    const Case cases[] = {
        {"BEGIN", "QM025"},
        {"BEGIN ISOLATION LEVEL REPEATABLE READ", "40001"},
    };
    for (const auto& c : cases) {
        // Each case gets a user of its own, so that the 2000 bytes kept in one do not use up the
        // quota of the next. Either blob fits into 3000, but the two together make 4000.
        auto dora = userWithQuota(3000);
        ASSERT_TRUE(dora);
        auto conninfo = fixture->conninfo(dora->recordName);
        ASSERT_TRUE(conninfo);
        PGconn* first = PQconnectdb(conninfo->c_str());
        PGconn* second = PQconnectdb(conninfo->c_str());
        PGconn* watcher = PQconnectdb(admin->c_str());
        for (PGconn* conn : {first, second, watcher})
            ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        const auto run = runSql;
        // Does a whole import except for the commit: a chunk under an incoming name, its naming by
        // the true hash, and the row with its size. The byte differs between the sessions, so that
        // the two blobs have different hashes and both count.
        auto import = [&](PGconn* conn, const std::string& begin, char byte) {
            const std::string bytes = fmt::format("convert_to(repeat('{}', 2000), 'UTF8')", byte);
            const std::string incoming = fmt::format("'incoming-{}'", byte);
            run(conn, begin);
            run(conn,
                "INSERT INTO ck.blob_chunks (env, owner_id, sha256, chunk_no, data) VALUES "
                "('development', ck.me(), " +
                    incoming + ", 0, " + bytes + ")");
            run(conn, "SELECT ck.name_incoming_blob('development', ck.me(), " + incoming +
                          ", encode(sha256(" + bytes + "), 'hex'))");
            run(conn,
                "INSERT INTO ck.blobs (env, owner_id, sha256, size, uploader_id, created_at) "
                "VALUES ('development', ck.me(), encode(sha256(" +
                    bytes + "), 'hex'), 2000, ck.me(), 0)");
        };
        import(first, "BEGIN", 'p');
        import(second, c.begin, 'q');
        // The first counts now, as its commit would.
        run(first, "SET CONSTRAINTS ALL IMMEDIATE");
        // The commit is sent without waiting for its answer. It may block until the first
        // transaction ends, and this same thread has to end that one, so a blocking call could
        // wait forever.
        ASSERT_EQ(PQsendQuery(second, "COMMIT"), 1) << PQerrorMessage(second);
        auto waiting = [&] { return sessionsWaitingForALock(watcher) == "1"; };
        // A connection that fails while reading also counts as answered, so the loop does not go
        // on polling it.
        auto answered = [&] { return PQconsumeInput(second) == 0 || PQisBusy(second) == 0; };
        // Goes on until the second commit has answered or is seen waiting for a lock, so the first
        // commits when the two really overlap. The number of rounds is bounded, and each round
        // that asks the watcher makes a trip to the server.
        for (int i = 0; i < 100'000 && !answered() && !waiting(); ++i) {
        }
        run(first, "COMMIT");
        // libpq returns null for a field the result does not have; the empty string takes its
        // place.
        auto field = [](const PGresult* r, int code) {
            const char* text = PQresultErrorField(r, code);
            return std::string(text ? text : "");
        };
        PGresult* r = PQgetResult(second);
        EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << c.begin;
        EXPECT_EQ(field(r, PG_DIAG_SQLSTATE), c.refusedState) << c.begin;
        // The message is checked for the quota refusal alone; for the serialization failure the
        // state is enough.
        if (std::string_view(c.refusedState) == "QM025") {
            EXPECT_EQ(field(r, PG_DIAG_MESSAGE_PRIMARY), "Quota exceeded");
        }
        PQclear(r);
        while ((r = PQgetResult(second)) != nullptr) PQclear(r);
        // 2000 is the size of one blob, so the first session kept its import and nothing of the
        // second was stored.
        EXPECT_EQ(run(first, "SELECT sum(size) FROM ck.blobs"), "2000") << c.begin;
        for (PGconn* conn : {first, second, watcher}) PQfinish(conn);
    }
}

}  // namespace
}  // namespace platform::cloud::testing
