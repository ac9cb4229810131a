/*
 * Checks, on both the SQLite and the PostgreSQL store, how a database reports record changes per
 * zone, zone changes per database, and the tokens that mark how far a reader has got. The usual
 * pattern is a read without a token for a baseline, then some writes, then a read from the
 * returned token that must list just the difference. Other steps alter a token, expire it through
 * the admin calls or hand it to another zone or user, and expect an error instead of a misleading
 * answer. Steps inside a test build on one another's stored state, so their order matters.
 */
#include <algorithm>
#include <functional>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Changes = Contract;
// Changes is an alias and adds nothing to the fixture. The macros use the name itself as the
// suite's name, so it has to match the one given to each TEST_P below.
QM_CONTRACT_SUITE(Changes);

// Keeps the page's order and any duplicates, so comparing the result checks the order of the
// records as well as which ones came.
std::vector<std::string> names(const ZoneChanges& changes) {
    std::vector<std::string> out;
    for (const auto& [id, record] : changes.modifications) out.push_back(id.recordName);
    return out;
}

// Saves r0 to r4 and deletes r1, so the tombstone lies between live records and a page of two must
// step over it: r0 and r2, not r0 and r1.
TEST_P(Changes, ZoneChangesPageTombstonesAndTokens) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    ModifyRecordsRequest save;
    for (int i = 0; i < 5; ++i) save.recordsToSave.push_back(record("r" + std::to_string(i)));
    ASSERT_TRUE(db.modifyRecords(save));
    ASSERT_TRUE(db.deleteRecord(RecordID{"r1", zone("Library")}));

    // No token: live records only, in pages.
    auto first = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 2});
    ASSERT_TRUE(first);
    EXPECT_EQ(names(*first), (std::vector<std::string>{"r0", "r2"}));
    EXPECT_TRUE(first->moreComing);
    std::vector<std::string> all = names(*first);
    auto token = first->token;
    // Passes on the token of the page just read; sending the first one again would fetch the same
    // page. These reads do have a token, so r1's deletion may turn up here, but no other. After
    // the loop the token stands behind the last page, which the next part relies on.
    for (bool more = first->moreComing; more;) {
        auto page = db.recordZoneChanges({zone("Library"), token, std::nullopt, 2});
        ASSERT_TRUE(page);
        for (auto& n : names(*page)) all.push_back(n);
        for (const auto& deletion : page->deletions) EXPECT_EQ(deletion.recordID.recordName, "r1");
        token = page->token;
        more = page->moreComing;
    }
    // Two names from the first page and two from the loop, with nothing repeated or lost where the
    // pages meet.
    EXPECT_EQ(all, (std::vector<std::string>{"r0", "r2", "r3", "r4"}));

    // From a token: changes and deletions with their types.
    Record changed = *db.fetchRecord(RecordID{"r2", zone("Library")});
    // Gives r2 a field, so that finding no keys on it below is the effect of the request and not
    // of an empty record.
    changed.set("title", std::string("t"));
    ASSERT_TRUE(db.saveRecord(changed));
    ASSERT_TRUE(db.deleteRecord(RecordID{"r3", zone("Library")}));
    // The third member lists the wanted keys. With an empty list r2 must still be reported as
    // changed, but without its title.
    auto later = db.recordZoneChanges({zone("Library"), token, std::vector<std::string>{}, 0});
    ASSERT_TRUE(later);
    EXPECT_EQ(names(*later), (std::vector<std::string>{"r2"}));
    EXPECT_TRUE(later->modifications[0].second->allKeys().empty());
    ASSERT_EQ(later->deletions.size(), 1u);
    // The record is gone by now, so the type has to come with the deletion. BTFolder is the
    // default type of the fixture's record helper.
    EXPECT_EQ(later->deletions[0], (RecordDeletion{RecordID{"r3", zone("Library")}, "BTFolder"}));
    EXPECT_FALSE(later->moreComing);
    auto quiet = db.recordZoneChanges({zone("Library"), later->token, std::nullopt, 0});
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->modifications.empty());
}

// A token holds for one zone, environment, container instance and lifetime of a zone. Outside
// these a read must fail with an error that tells the client to start again, not return a list
// with gaps.
TEST_P(Changes, TokensExpireOrMissTheirZone) {
    makeZone(*alice, "Library");
    makeZone(*alice, "Other");
    auto& db = alice->privateCloudDatabase();
    ASSERT_TRUE(db.saveRecord(record("a")));
    auto library = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    auto other = db.recordZoneChanges({zone("Other"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(library && other);
    // The altered tokens are copies of Library's real one with a single member changed, so a
    // refusal has just one possible cause.
    auto contents = library->token.contents();
    auto ahead = contents;
    ahead.seq += 10;
    auto foreign = contents;
    foreign.containerInstance = "another-container";
    auto production = contents;
    production.environment = Environment::production;
    struct Case {
        RecordZoneID zone;
        ServerChangeToken token;
        CloudErrorCode error;
    };
    using E = CloudErrorCode;
    // In the last case the zone is missing and the token belongs to another zone as well. The
    // expected zoneNotFound means that the missing zone outranks the unfit token.
    const Case cases[] = {
        {zone("Library"), other->token, E::changeTokenExpired},
        {zone("Library"), ServerChangeToken(ahead), E::changeTokenExpired},
        {zone("Library"), ServerChangeToken(foreign), E::changeTokenExpired},
        {zone("Library"), ServerChangeToken(production), E::changeTokenExpired},
        {zone("Missing"), library->token, E::zoneNotFound},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto result = db.recordZoneChanges({cases[i].zone, cases[i].token, std::nullopt, 0});
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(result.error().code, cases[i].error) << i;
    }
    // Expiry hits tokens already handed out, not the zone: a read without a token still works, and
    // the token it returns is accepted.
    ASSERT_TRUE(server::admin::expireTokens(fixture->store()));
    EXPECT_EQ(db.recordZoneChanges({zone("Library"), library->token, std::nullopt, 0}).error().code,
              CloudErrorCode::changeTokenExpired);
    auto fresh = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(db.recordZoneChanges({zone("Library"), fresh->token, std::nullopt, 0}));

    // A zone deleted and made again is another incarnation: its old token expires.
    ModifyRecordZonesRequest remake;
    // Uses the token fetched after the expiry above, so its refusal further down can only come
    // from the zone being made again.
    remake.recordZoneIDsToDelete = {zone("Library")};
    ASSERT_TRUE(db.modifyRecordZones(remake));
    EXPECT_EQ(db.recordZoneChanges({zone("Library"), fresh->token, std::nullopt, 0}).error().code,
              CloudErrorCode::zoneNotFound);
    makeZone(*alice, "Library");
    EXPECT_EQ(db.recordZoneChanges({zone("Library"), fresh->token, std::nullopt, 0}).error().code,
              CloudErrorCode::changeTokenExpired);
}

// Two tokens lie on either side of one deletion. Once the tombstone is collected, the older token
// can no longer be told of the deletion and must expire, while the newer one has missed nothing
// and stays good.
TEST_P(Changes, OldTombstonesGoAndTheTokensThatExpectThemExpire) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    ASSERT_TRUE(db.saveRecord(record("kept")));
    ASSERT_TRUE(db.saveRecord(record("gone")));
    auto before = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(before);
    ASSERT_TRUE(db.deleteRecord(RecordID{"gone", zone("Library")}));
    auto after = db.recordZoneChanges({zone("Library"), before->token, std::nullopt, 0});
    ASSERT_TRUE(after);
    auto now = fixture->clock().now();
    // The time is passed in, so the fixture's clock need not move. After 29 days (2,505,600
    // seconds) nothing is collected, after 31 days the one tombstone is, so the limit lies between
    // the two.
    EXPECT_EQ(server::admin::collectGarbage(fixture->store(), now.addingSeconds(29 * 86400.0)), 0);
    EXPECT_EQ(server::admin::collectGarbage(fixture->store(), now.addingSeconds(31 * 86400.0)), 1);
    EXPECT_EQ(db.recordZoneChanges({zone("Library"), before->token, std::nullopt, 0}).error().code,
              CloudErrorCode::changeTokenExpired);
    auto current = db.recordZoneChanges({zone("Library"), after->token, std::nullopt, 0});
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->deletions.empty());
    auto fresh = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->modifications.size(), 1u);
}

TEST_P(Changes, DatabaseChangesListZonesMadeChangedAndDeleted) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    auto start = db.fetchDatabaseChanges(std::nullopt);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->modifications, (std::vector<RecordZoneID>{zone("Library")}));
    // Bob has made no zone, and Alice's must not show up in his private database.
    EXPECT_TRUE(
        bob->privateCloudDatabase().fetchDatabaseChanges(std::nullopt)->modifications.empty());

    makeZone(*alice, "Proxies");
    ASSERT_TRUE(db.saveRecord(record("a")));
    makeZone(*alice, "Gone");
    ModifyRecordZonesRequest remove;
    // Deleting a zone that never existed counts as success, hence two deleted IDs, yet NeverMade
    // must not appear among the changes below.
    remove.recordZoneIDsToDelete = {zone("Gone"), zone("NeverMade")};
    auto removed = db.modifyRecordZones(remove);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->deletedZoneIDs.size(), 2u);
    ASSERT_TRUE(server::admin::purgeZone(fixture->store(), Environment::development,
                                         fixture->recordName("alice"), "Proxies"));

    // Gone and Proxies were both made and removed after the start token. They are reported as
    // deletions all the same, with the reason telling a user's delete from an administrator's
    // purge. Library is listed because a record was saved in it.
    auto changes = db.fetchDatabaseChanges(start->token);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->modifications, (std::vector<RecordZoneID>{zone("Library")}));
    EXPECT_EQ(changes->deletions,
              (std::vector<ZoneDeletion>{{zone("Gone"), ZoneDeletionReason::deleted},
                                         {zone("Proxies"), ZoneDeletionReason::purged}}));
    auto quiet = db.fetchDatabaseChanges(changes->token);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->modifications.empty() && quiet->deletions.empty());
    // A database token belongs to the user it was given to, so Alice's is refused for Bob although
    // it is still good for her.
    EXPECT_EQ(bob->privateCloudDatabase().fetchDatabaseChanges(changes->token).error().code,
              CloudErrorCode::changeTokenExpired);
}

// One call fetches three zones, of which two fail. The callbacks must still report all of A, and
// the failures must come back both per zone and in the overall result.
TEST_P(Changes, SeveralZonesFetchedPageByPageAndZoneErrorsEndOnlyTheirZone) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "A");
    makeZone(*alice, "B");
    ModifyRecordsRequest save;
    for (int i = 0; i < 5; ++i) save.recordsToSave.push_back(record("a" + std::to_string(i), "A"));
    save.recordsToSave.push_back(record("b0", "B"));
    ASSERT_TRUE(db.modifyRecords(save));
    ASSERT_TRUE(db.deleteRecord(RecordID{"a4", zone("A")}));
    auto b = db.recordZoneChanges({zone("B"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(b);
    auto stale = b->token.contents();
    // Five steps past the token B has just given, so it points beyond anything the zone has
    // recorded and the read of B must be refused.
    stale.seq += 5;

    struct Case {
        bool fetchAll;
        std::vector<std::string> log;
    };
    // With pages of two, A gives a0 and a1, then a2 and a3, then the deletion of a4, with a token
    // after each page. Without fetchAll it stops after the first page and says that more is
    // coming, but Gone and B are still tried.
    const Case cases[] = {
        {true,
         {"A:a0", "A:a1", "A:token", "A:a2", "A:a3", "A:token", "A:deleted a4", "A:token", "A:end",
          "Gone:error26", "B:error21"}},
        {false, {"A:a0", "A:a1", "A:token", "A:end+more", "Gone:error26", "B:error21"}},
    };
    for (const auto& c : cases) {
        // All callbacks write to one log, so the comparison also checks their order across kinds
        // and zones. They hold it by reference, which works because the log is compared and
        // dropped in the same pass as the fetch.
        std::vector<std::string> log;
        FetchRecordZoneChangesCallbacks callbacks;
        callbacks.recordWasChanged = [&](const RecordID& id, const Result<Record>&) {
            log.push_back(id.zoneID.zoneName + ":" + id.recordName);
        };
        callbacks.recordWithIDWasDeleted = [&](const RecordID& id, const std::string&) {
            log.push_back(id.zoneID.zoneName + ":deleted " + id.recordName);
        };
        callbacks.zoneTokenUpdated = [&](const RecordZoneID& z, const ServerChangeToken&) {
            log.push_back(z.zoneName + ":token");
        };
        // Called once per zone, with either the final token or that zone's error. The more flag is
        // logged only on success.
        callbacks.zoneFetchCompleted = [&](const RecordZoneID& z,
                                           const Result<ServerChangeToken>& end, bool more) {
            log.push_back(z.zoneName + (end ? (more ? ":end+more" : ":end")
                                            : ":error" + std::to_string(end.error().number())));
        };
        auto result =
            db.fetchRecordZoneChanges({{zone("A"), {std::nullopt, std::nullopt, 2}},
                                       {zone("Gone"), {}},
                                       {zone("B"), {ServerChangeToken(stale), std::nullopt, 0}}},
                                      callbacks, c.fetchAll);
        // Two failing zones make the whole call a partialFailure with two entries; A succeeded and
        // has none.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, CloudErrorCode::partialFailure);
        EXPECT_EQ(result.error().partialErrors.size(), 2u);
        EXPECT_EQ(log, c.log) << c.fetchAll;
    }
}

TEST_P(Changes, ZonesAreMadeInThePrivateDatabaseOnly) {
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{zone("Library"), std::nullopt}};
    EXPECT_EQ(alice->sharedCloudDatabase().modifyRecordZones(request).error().code,
              CloudErrorCode::invalidArguments);
    ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(request));
    // Saving the same zone again must succeed and add nothing: the list below still has exactly
    // one zone.
    ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(request));
    auto zones = alice->privateCloudDatabase().allRecordZones();
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->size(), 1u);
    EXPECT_EQ(zones->front().zoneID, zone("Library"));
    EXPECT_TRUE(alice->privateCloudDatabase().fetchRecordZone(zone("Library")));
    EXPECT_EQ(alice->privateCloudDatabase().fetchRecordZone(zone("Nope")).error().code,
              CloudErrorCode::zoneNotFound);
    ModifyRecordZonesRequest bad;
    // A name of 256 characters is refused for that zone alone, so the error is partialFailure,
    // unlike the invalidArguments that turns down the whole request on the shared database.
    bad.recordZonesToSave = {RecordZone{zone(std::string(256, 'z')), std::nullopt}};
    EXPECT_EQ(alice->privateCloudDatabase().modifyRecordZones(bad).error().code,
              CloudErrorCode::partialFailure);
}

// The first token is given to a user who has written nothing yet. It must stay valid once a write
// follows, or new users would be sent back to a full fetch at once.
TEST_P(Changes, AFreshUsersFirstDatabaseTokenOutlivesTheirFirstWrite) {
    auto carol = fixture->container("carol");
    for (auto* database : {&carol->privateCloudDatabase(), &carol->sharedCloudDatabase()}) {
        auto first = database->fetchDatabaseChanges(std::nullopt);
        ASSERT_TRUE(first);
        // Zones can be made in the private database only, so the second pass writes nothing and
        // checks that a token from a database with no changes can be used again.
        if (database == &carol->privateCloudDatabase()) makeZone(*carol, "Library");
        auto next = database->fetchDatabaseChanges(first->token);
        ASSERT_TRUE(next) << next.error().description;
    }
}

// What lets a sync engine skip a fetch: the tokens read from the counters
// alone are the ones the database-change reads end with, and move exactly
// when one of those reads would list something.
TEST_P(Changes, CurrentDatabaseTokensMoveWithEveryChangeADatabaseReadLists) {
    auto carol = fixture->container("carol");
    auto fresh = carol->privateCloudDatabase().currentDatabaseTokens();
    ASSERT_TRUE(fresh) << fresh.error().description;
    EXPECT_TRUE(fresh->empty()) << "no counter before the first read";

    makeZone(*alice, "Library");
    makeZone(*alice, "Spare");
    // Bob gets a Library of his own, so the cases below show that zones are told apart by owner
    // and not just by name.
    makeZone(*bob, "Library");
    // Alice shares her whole Library with Bob, who may write to it. The participant is added
    // before the save, and the URL is read from the saved record. All this comes before the first
    // tokens are taken, so the sharing itself is not counted as a change.
    Record share = Record::makeZoneWideShare(zone("Library"));
    auto person = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(person);
    person->permission = ParticipantPermission::readWrite;
    share.share()->addParticipant(*person);
    auto saved = alice->privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(saved) << saved.error().description;
    auto metadata = bob->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));

    struct Watched {
        std::string name;
        Database& database;
        std::optional<ServerChangeToken> token;
    };
    // The names must match the strings in the cases' moved lists, which are looked up by them.
    std::vector<Watched> watched = {{"alice private", alice->privateCloudDatabase(), {}},
                                    {"bob private", bob->privateCloudDatabase(), {}},
                                    {"bob shared", bob->sharedCloudDatabase(), {}}};
    // Picks the token for this database's own scope out of the list. Gives nullopt both when the
    // call fails and when the list has no such entry, so either one shows up as a mismatch with
    // the token held.
    const auto current = [](Database& database) -> std::optional<ServerChangeToken> {
        auto tokens = database.currentDatabaseTokens();
        if (!tokens) return std::nullopt;
        for (const auto& entry : *tokens)
            if (entry.scope == database.databaseScope()) return entry.token;
        return std::nullopt;
    };
    for (auto& w : watched) {
        auto read = w.database.fetchDatabaseChanges(std::nullopt);
        ASSERT_TRUE(read) << w.name;
        w.token = read->token;
        EXPECT_EQ(current(w.database), w.token) << w.name;
    }

    // Bob has to name Alice as the owner. The zone helper uses the current user's default name,
    // which in his session would mean his own Library.
    const RecordZoneID alicesLibrary{"Library", fixture->recordName("alice")};
    struct Case {
        std::string what;
        // An ASSERT that fails in here leaves only the lambda, so the loop still goes on to check
        // the databases after a failed write.
        std::function<void()> write;
        std::vector<std::string> moved;  // the databases whose reads list something
    };
    // A write to the shared zone moves two tokens, Alice's private one and Bob's shared one,
    // whichever of them writes. Bob's private token moves only for his own zone, and reads move
    // none.
    const Case cases[] = {
        {"reads alone",
         [&] {
             ASSERT_TRUE(alice->privateCloudDatabase().fetchRecord(share.recordID()));
             ASSERT_TRUE(bob->sharedCloudDatabase().fetchDatabaseChanges(std::nullopt));
         },
         {}},
        {"alice saves in her shared zone",
         [&] { ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(record("a"))); },
         {"alice private", "bob shared"}},
        {"bob saves in alice's zone",
         [&] {
             ASSERT_TRUE(bob->sharedCloudDatabase().saveRecord(
                 Record("BTFolder", RecordID{"b", alicesLibrary})));
         },
         {"alice private", "bob shared"}},
        {"bob saves in his own zone",
         [&] { ASSERT_TRUE(bob->privateCloudDatabase().saveRecord(record("c"))); },
         {"bob private"}},
        {"alice deletes a zone she did not share",
         [&] {
             ModifyRecordZonesRequest remove;
             remove.recordZoneIDsToDelete = {zone("Spare")};
             ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(remove));
         },
         {"alice private"}},
    };
    for (const auto& c : cases) {
        c.write();
        for (auto& w : watched) {
            const bool expected = std::ranges::find(c.moved, w.name) != c.moved.end();
            auto now = current(w.database);
            // Compares with the token left by the previous case, so just this case's write counts.
            // The token from the counters must differ exactly when the read below lists something,
            // and must then equal the token which that read returns.
            EXPECT_EQ(now != w.token, expected) << c.what << ": " << w.name;
            auto read = w.database.fetchDatabaseChanges(w.token);
            ASSERT_TRUE(read) << c.what << ": " << w.name;
            EXPECT_EQ(!read->modifications.empty() || !read->deletions.empty(), expected)
                << c.what << ": " << w.name;
            EXPECT_EQ(read->token, now) << c.what << ": " << w.name;
            // Moves the baseline on; otherwise the next case would see this one's changes again.
            w.token = read->token;
        }
    }
}

}  // namespace
}  // namespace platform::cloud::testing
