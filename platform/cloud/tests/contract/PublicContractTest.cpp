/*
 * Two users of the shared fixture, alice and bob, publish, change, query and delete records in the
 * public database, and each outcome is compared with an expected error code or with none. Where a
 * photo refers to a gallery, the gallery is saved first. Where the fixture gives a connection
 * string, tests also reach the ck tables through libpq, to see what a user's own session can touch
 * or to set up and lock rows directly. Blobs outlive the records that held them until a garbage
 * collection, so the tests on withdrawn photos run one at a later time before they check what is
 * left.
 */
#include <libpq-fe.h>

#include <thread>

#include "platform/SHA256.hpp"
#include "platform/cloud/Limits.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Public = Contract;
// TEST_P takes its first argument both as the fixture class and as the suite name, so the alias
// lets these cases share Contract under a name of their own.
QM_CONTRACT_SUITE(Public);

TEST_P(Public, EveryoneReadsOnlyTheCreatorChanges) {
    const RecordID id{"gallery-1", RecordZoneID{}};
    Record gallery("Gallery", id);
    gallery.set("title", std::string("Summer"));
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(gallery));

    // Bob's copy comes from the server as it stands, so the refusals below are for who he is and
    // not for a stale change tag.
    auto seen = bob->publicCloudDatabase().fetchRecord(id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen->get<std::string>("title"), "Summer");
    EXPECT_EQ(seen->creatorUserRecordID()->recordName, fixture->recordName("alice"));
    Record changed = *seen;
    changed.set("title", std::string("Bob's now"));
    EXPECT_EQ(bob->publicCloudDatabase().saveRecord(changed).error().code,
              CloudErrorCode::permissionFailure);
    EXPECT_EQ(bob->publicCloudDatabase().deleteRecord(id).error().code,
              CloudErrorCode::permissionFailure);
    // Alice fetches again so that her save starts from the server's current state. That it
    // succeeds also shows that bob's refused delete left the record in place.
    Record own = *alice->publicCloudDatabase().fetchRecord(id);
    own.set("title", std::string("Autumn"));
    EXPECT_TRUE(alice->publicCloudDatabase().saveRecord(own));

    if (auto conninfo = fixture->conninfo("bob")) {
        PGconn* conn = PQconnectdb(conninfo->c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
        // Neither statement names a row, so what it touches depends on what bob's own database
        // role may change.
        for (const char* sql : {"UPDATE ck.records SET fields = '{}'", "DELETE FROM ck.records"}) {
            PGresult* r = PQexec(conn, sql);
            EXPECT_EQ(std::string(PQcmdStatus(r)).back(), '0') << sql;
            PQclear(r);
        }
        PQfinish(conn);
    }
    // Photos go only into their creator's own galleries.
    struct Case {
        Container* who;
        std::string name;
        std::optional<CloudErrorCode> error;
    };
    // Alice created the gallery, so only her photo may refer to it. Bob may publish records, but
    // not into her gallery.
    const Case cases[] = {
        {alice.get(), "photo-a", {}},
        {bob.get(), "photo-b", CloudErrorCode::permissionFailure},
    };
    for (const auto& c : cases) {
        Record photo("Photo", RecordID{c.name, RecordZoneID{}});
        photo.set("gallery", Reference{id, Reference::Action::deleteSelf});
        auto saved = c.who->publicCloudDatabase().saveRecord(photo);
        // Success and failure are folded into one optional code, so a single comparison covers
        // both: photo-a must give nullopt, photo-b must give permissionFailure.
        EXPECT_EQ(saved ? std::nullopt : std::optional(saved.error().code), c.error) << c.name;
    }
    QueryRequest photos;
    // The stored reference has the action deleteSelf and this one has none. The match rests on the
    // record referred to, not on the action.
    photos.queryOrCursor =
        Query{"Photo", Predicate::equals("gallery", Reference{id, Reference::Action::none})};
    auto found = bob->publicCloudDatabase().query(photos);
    ASSERT_TRUE(found) << found.error().description;
    // Exactly one result also shows that bob's refused photo-b left no record behind.
    ASSERT_EQ(found->records.size(), 1u);
    EXPECT_EQ(found->records[0].recordID().recordName, "photo-a");

    auto still = bob->publicCloudDatabase().fetchRecord(id);
    ASSERT_TRUE(still);
    // "Autumn" is alice's last title. It would be missing had the direct UPDATE emptied the
    // fields, and the fetch would fail had the DELETE gone through.
    EXPECT_EQ(*still->get<std::string>("title"), "Autumn");
}

TEST_P(Public, AssetsOfPublicRecordsDownloadForEveryoneAndSaveBack) {
    const std::string bytes(2'000, 'p');
    Record photo("Photo", RecordID{"photo-1", RecordZoneID{}});
    photo.set("image", Asset(writeFile(fixture->folder() / "in" / "photo.jpg", bytes)));
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(photo));

    for (Container* reader : {alice.get(), bob.get()}) {
        auto fetched = reader->publicCloudDatabase().fetchRecord(photo.recordID());
        ASSERT_TRUE(fetched);
        const Asset* asset = fetched->get<Asset>("image");
        ASSERT_NE(asset, nullptr);
        // Materializing yields a URL whose path is a local file, so the bytes compared are those
        // the reader gets and not just the asset's description.
        auto url = asset->materialize();
        ASSERT_TRUE(url) << url.error().description;
        EXPECT_EQ(readFile(url->path()), bytes);
    }
    // The creator saves the record back whole, its asset as fetched.
    auto own = *alice->publicCloudDatabase().fetchRecord(photo.recordID());
    own.set("filename", std::string("photo.jpg"));
    EXPECT_TRUE(alice->publicCloudDatabase().saveRecord(own, SavePolicy::allKeys));
}

// An unpublished gallery's photos leave the public site: no signed-in
// user's role reads their bytes, nor another's their rows, and a collection
// removes them; what a live photo holds stays.
TEST_P(Public, AnUnpublishedGallerysPhotosAreReadableByNobody) {
    auto& db = alice->publicCloudDatabase();
    const RecordID withdrawn{"withdrawn", RecordZoneID{}}, kept{"kept", RecordZoneID{}};
    const std::string gone = "a withdrawn photo", stays = "a photo still public";
    // The two galleries are built alike and differ only in what happens to them later. Their
    // photos hold different bytes, so each has a hash and a blob of its own and the checks cannot
    // mix them up.
    for (const auto& [gallery, bytes] : {std::pair{withdrawn, gone}, std::pair{kept, stays}}) {
        ASSERT_TRUE(db.saveRecord(Record("Gallery", gallery)));
        Record photo("Photo", RecordID{gallery.recordName + "-photo", RecordZoneID{}});
        photo.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
        photo.set("image", Asset(writeFile(fixture->folder() / "in" / gallery.recordName, bytes)));
        ASSERT_TRUE(db.saveRecord(photo));
    }
    // Only the gallery is deleted here. Its photo goes with it because its reference carries
    // deleteSelf, and that is what leaves the blob without a record.
    ASSERT_TRUE(db.deleteRecord(withdrawn));
    const auto goneHash = SHA256::hexDigest(gone), staysHash = SHA256::hexDigest(stays);
    for (const std::string user : {"alice", "bob"})
        if (auto conninfo = fixture->conninfo(user)) {
            SCOPED_TRACE(user);
            // A count gives one row even when the role sees nothing, so hidden rows show up as "0"
            // and not as an empty result. Public blobs are stored under owner 0.
            auto count = [&](const std::string& table, const std::string& hash) {
                return "SELECT count(*) FROM ck." + table + " WHERE owner_id = 0 AND sha256 = '" +
                       hash + "'";
            };
            // Bytes and rows are judged apart: after the withdrawal nobody reads the chunks, while
            // the row in blobs stays visible to alice alone. A chunk count of 1 relies on the
            // photo being short enough to fit in one chunk.
            const SqlCase cases[] = {
                {count("blob_chunks", goneHash), "SELECT 1", "0"},
                {count("blob_chunks", staysHash), "SELECT 1", "1"},
                // Its uploader still sees the row of what she sent.
                {count("blobs", goneHash), "SELECT 1", user == "alice" ? "1" : "0"},
                {count("blobs", staysHash), "SELECT 1", "1"},
            };
            expectSqlCases(*conninfo, cases);
        }
    // The collection is given a time two hours (7200 s) past the fixture's clock, and the clock
    // itself stays where it is.
    ASSERT_TRUE(server::admin::collectGarbage(fixture->store(),
                                              fixture->clock().now().addingSeconds(2 * 3600)));
    for (const auto& [hash, held] : {std::pair{goneHash, false}, std::pair{staysHash, true}}) {
        auto t = fixture->store().begin(false);
        ASSERT_TRUE(t);
        auto row = (*t)->blob(Environment::development, 0, hash);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), held) << hash;
        // The transaction is dropped before the blob is read, so this test holds none open while
        // the store does the reading.
        t->reset();
        // The sink throws the bytes away because only the outcome counts: the withdrawn hash must
        // fail with assetFileNotFound and the kept one must read through.
        auto read = fixture->store().readBlob(
            Environment::development, 0, hash,
            [](std::span<const std::uint8_t>) -> Result<void> { return {}; }, {});
        EXPECT_EQ(read ? std::nullopt : std::optional(read.error().code),
                  held ? std::nullopt : std::optional(CloudErrorCode::assetFileNotFound))
            << hash;
    }
}

// The public database's owner has no quota: what a user publishes counts
// against their own, with what they keep privately.
TEST_P(Public, PublicRecordsAndTheirBlobsCountAgainstTheirSaversQuota) {
    auto dora = userWithQuota(3000);
    ASSERT_TRUE(dora);
    auto& db = dora->container->publicCloudDatabase();
    const RecordID gallery{"doras", RecordZoneID{}};
    ASSERT_TRUE(db.saveRecord(Record("Gallery", gallery)));
    // The private case below needs this zone. Without it the save would fail for the zone and say
    // nothing about the quota.
    makeZone(*dora->container, "Library");
    // The fill byte keeps the photos' contents apart, so the second brings 2000 new bytes instead
    // of repeating the first one's.
    auto photo = [&](const std::string& name, char fill) {
        Record r("Photo", RecordID{name, RecordZoneID{}});
        r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
        r.set("image", Asset(writeFile(fixture->folder() / "in" / name, std::string(2000, fill))));
        return r;
    };
    Record wordy("Gallery", RecordID{"wordy", RecordZoneID{}});
    wordy.set("title", std::string(2000, 't'));
    Record kept = record("kept");
    kept.set("blob", Bytes(1500, 1));
    struct Case {
        std::string what;
        Database* database;
        Record record;
        std::optional<CloudErrorCode> error;
    };
    // The order matters: the first photo uses 2000 of the 3000 bytes, and the other rows count on
    // that. The private record's 1500 bytes would fit alone, but 2000 + 1500 = 3500 does not,
    // which shows that public and private use share one quota.
    const Case cases[] = {
        {"a photo within the quota", &db, photo("first", 'a'), std::nullopt},
        {"a second photo's bytes", &db, photo("second", 'b'), CloudErrorCode::quotaExceeded},
        {"a gallery's fields", &db, wordy, CloudErrorCode::quotaExceeded},
        {"a private record", &dora->container->privateCloudDatabase(), kept,
         CloudErrorCode::quotaExceeded},
    };
    for (const auto& c : cases) {
        auto saved = c.database->saveRecord(c.record);
        EXPECT_EQ(saved ? std::nullopt : std::optional(saved.error().code), c.error) << c.what;
    }
    // Withdrawn and collected, the photo gives its room back.
    ASSERT_TRUE(db.deleteRecord(RecordID{"first", RecordZoneID{}}));
    ASSERT_TRUE(server::admin::collectGarbage(fixture->store(),
                                              fixture->clock().now().addingSeconds(2 * 3600)));
    // This is the photo refused above, built again. It fits now only because the first one's 2000
    // bytes are no longer counted.
    EXPECT_TRUE(db.saveRecord(photo("second", 'b')));
    // Others publish as before.
    EXPECT_TRUE(alice->publicCloudDatabase().saveRecord(wordy));
}

// An anonymous listing reads what refers to its gallery: one record is
// referred to by a bounded number of public records of one type.
TEST_P(Public, OneRecordIsReferredToByAtMostTheLimitOfPublicRecords) {
    auto& db = alice->publicCloudDatabase();
    const RecordID full{"gallery-full", RecordZoneID{}}, other{"gallery-other", RecordZoneID{}};
    for (const auto& id : {full, other}) ASSERT_TRUE(db.saveRecord(Record("Gallery", id)));
    // Seeding stops one short of the limit, at 9999 with the 10000 that the message below names,
    // so the next save can test the last place.
    ASSERT_TRUE(fixture->seedPublicReferrers("alice", Environment::development, "Photo", "gallery",
                                             full.recordName, limits::publicReferrers - 1));
    auto photo = [](const RecordID& gallery, const std::string& name) {
        Record r("Photo", RecordID{gallery.recordName + "-" + name, RecordZoneID{}});
        r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
        return r;
    };
    // This takes the last place and must succeed: the limit itself is allowed and only going past
    // it is refused.
    ASSERT_TRUE(db.saveRecord(photo(full, "last")));
    auto kept = db.fetchRecord(photo(full, "last").recordID());
    ASSERT_TRUE(kept);
    kept->set("filename", std::string("again.jpg"));
    auto elsewhere = db.saveRecord(photo(other, "0"));
    ASSERT_TRUE(elsewhere);
    // The saved result is changed instead of a new record, so the save is an update that turns an
    // existing reference towards the full gallery.
    Record moved = *elsewhere;
    moved.set("gallery", Reference{full, Reference::Action::deleteSelf});
    struct Case {
        std::string what;
        Record record;
        std::optional<CloudErrorCode> error;
    };
    // The gallery stays full through all four rows. A record that already refers to it takes no
    // further place when saved again, and the other gallery is counted by itself.
    const Case cases[] = {
        {"one more", photo(full, "more"), CloudErrorCode::limitExceeded},
        {"one moved in", moved, CloudErrorCode::limitExceeded},
        {"a kept one saved again", *kept, std::nullopt},
        {"another gallery's", photo(other, "1"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto saved = db.saveRecord(c.record);
        EXPECT_EQ(saved ? std::nullopt : std::optional(saved.error().code), c.error) << c.what;
        if (!saved && c.error == CloudErrorCode::limitExceeded) {
            // The text holds the number itself, so a change to limits::publicReferrers needs a
            // change here too.
            EXPECT_EQ(saved.error().description,
                      "At most 10000 public records of type 'Photo' may refer to one record "
                      "through 'gallery'");
        }
    }
    // A deleted photo gives its place back.
    ASSERT_TRUE(db.deleteRecord(photo(full, "last").recordID()));
    // The deletion brings the count back to one below the limit, so the photo that was refused
    // above now goes in.
    EXPECT_TRUE(db.saveRecord(photo(full, "more")));
}

// Two requests race for a gallery's last three places: the first counts,
// fails one photo and saves another; the second saves three meanwhile. The
// test holds the public zone until both wait for it, so the first goes first.
TEST_P(Public, SavesRacingForAGallerysLastPlacesNeverPassTheLimit) {
    const auto admin = fixture->adminConninfo();
    if (!admin) GTEST_SKIP() << "the embedded store's writes take turns whole";
    const RecordID full{"gallery-full", RecordZoneID{}};
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(Record("Gallery", full)));
    // One connection holds the zone; another watches who waits for it.
    PGconn* holder = PQconnectdb(admin->c_str());
    PGconn* watcher = PQconnectdb(admin->c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher), CONNECTION_OK);
    // Everything run here goes through the holder's session. Between BEGIN and COMMIT that means
    // inside the transaction that holds the lock.
    auto run = [&](const std::string& sql) { return runSql(holder, sql); };
    const std::string alicesID =
        "(SELECT user_id FROM ck.users WHERE record_name = '" + fixture->recordName("alice") + "')";
    const std::string publicZone =
        "(SELECT zone_pk FROM ck.zones WHERE owner_id = 0 AND env = 'development')";
    // With a limit of 10000 this writes 9997 records, which leaves three places. Their field_bytes
    // are 0.
    run("INSERT INTO ck.records (zone_pk, record_name, record_type, seq, change_tag, deleted, "
        "fields, field_bytes, created_at, created_by, modified_at, modified_by) SELECT " +
        publicZone + ", 'seed-' || i, 'Photo', 0, 'seed-' || i, 0, '{}', 0, 0, " + alicesID +
        ", 0, " + alicesID + " FROM generate_series(1, " +
        std::to_string(limits::publicReferrers - 3) + ") i");
    // The index row is what ties a seeded record to the gallery. Its value, 'r:gallery-full', is
    // the same one the final count looks for.
    run("INSERT INTO ck.record_index SELECT zone_pk, 'Photo', 'gallery', 'r:gallery-full', "
        "record_name FROM ck.records WHERE record_name LIKE 'seed-%'");
    // The first request's first photo is refused for alice's quota, after it counted.
    run("UPDATE ck.users SET quota_bytes = 100000 WHERE user_id = " + alicesID);
    auto photos = [&](const std::string& prefix, int count) {
        ModifyRecordsRequest request;
        // Without atomic, one photo can be refused while the others in the request are still
        // saved, and the race depends on that.
        request.atomic = false;
        for (int i = 0; i < count; ++i) {
            Record r("Photo", RecordID{prefix + std::to_string(i), RecordZoneID{}});
            r.set("gallery", Reference{full, Reference::Action::deleteSelf});
            request.recordsToSave.push_back(r);
        }
        return request;
    };
    auto first = photos("first-", 2);
    first.recordsToSave[0].set("blob", Bytes(200'000, 1));
    const auto second = photos("second-", 3);
    auto waiting = [&] { return sessionsWaitingForALock(watcher); };
    auto one = fixture->container("alice"), other = fixture->container("alice");
    ASSERT_TRUE(one && other);
    run("BEGIN");
    // The row lock lasts until COMMIT, so both requests pile up behind it.
    run("SELECT 1 FROM ck.zones WHERE zone_pk = " + publicZone + " FOR UPDATE");
    // The result is dropped on purpose: some photos are bound to be refused, and the count at the
    // end decides the test.
    std::thread a([&] { (void)one->publicCloudDatabase().modifyRecords(first); });
    // The second request starts only once the first is seen waiting, or after the polls run out.
    // The bound keeps a missing waiter from hanging the test, and the check on "2" below then
    // reports it.
    for (int i = 0; i < 100'000 && waiting() != "1"; ++i) {
    }
    std::thread b([&] { (void)other->publicCloudDatabase().modifyRecords(second); });
    for (int i = 0; i < 100'000 && waiting() != "2"; ++i) {
    }
    // Both wait well within the requests' lock timeout (5 s).
    EXPECT_EQ(waiting(), "2");
    run("COMMIT");
    a.join();
    b.join();
    // From 9997, the first request counts one photo, loses it to the quota and saves the other,
    // which makes 9998. The second then has room for two of its three, so the total must be
    // exactly 10000. Tombstones are left out by r.deleted = 0.
    EXPECT_EQ(run("SELECT count(*) FROM ck.record_index i JOIN ck.records r USING (zone_pk, "
                  "record_name) WHERE i.field = 'gallery' AND i.value = 'r:gallery-full' AND "
                  "r.deleted = 0"),
              std::to_string(limits::publicReferrers));
    PQfinish(holder);
    PQfinish(watcher);
}

}  // namespace
}  // namespace platform::cloud::testing
