/*
 * Puts the record operations of a database through their rules: saves, batches, fetches, deletes
 * and the zone changes that follow, mostly in the private database and for quotas in the public
 * one too. A zone is made before the private records that go into it. Many tests are tables in
 * which an empty error means success and the row's index is printed when a check fails. A record
 * returned by a save or fetch carries its change tag while one built afresh under the same name
 * has none, so which of the two a test sends decides what the server compares.
 */
#include <regex>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Records = Contract;
QM_CONTRACT_SUITE(Records);

TEST_P(Records, NamesOwnZonesByTheDefaultOwnerAndUsersByTheirRecordNames) {
    makeZone(*alice, "Library");
    Record folder = record("f1");
    folder.set("title", std::string("Trips"));
    auto saved = alice->privateCloudDatabase().saveRecord(folder);
    ASSERT_TRUE(saved) << saved.error().description;
    auto me = alice->userRecordID();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->recordName, fixture->recordName("alice"));
    EXPECT_EQ(me->recordName.size(), 33u);

    auto fetched = alice->privateCloudDatabase().fetchRecord(folder.recordID());
    ASSERT_TRUE(fetched);
    // The owner of the caller's own zone reads back as the default name, although the creator and
    // the last modifier are given by the user's real record name.
    EXPECT_EQ(fetched->recordID().zoneID.ownerName, currentUserDefaultName);
    EXPECT_EQ(fetched->creatorUserRecordID()->recordName, me->recordName);
    EXPECT_EQ(fetched->lastModifiedUserRecordID()->recordName, me->recordName);
    // Fetching gives the tag of the last save unchanged, and a fetched record has no changed keys,
    // so it starts with nothing waiting to be sent.
    EXPECT_EQ(fetched->recordChangeTag(), saved->recordChangeTag());
    EXPECT_TRUE(fetched->changedKeys().empty());
    // The caller's own record name addresses the same zone.
    RecordID byName{"f1", RecordZoneID{"Library", me->recordName}};
    EXPECT_TRUE(alice->privateCloudDatabase().fetchRecord(byName));
    // Another owner's zone cannot be addressed in the private database.
    RecordID foreign{"f1", RecordZoneID{"Library", fixture->recordName("bob")}};
    EXPECT_EQ(alice->privateCloudDatabase().fetchRecord(foreign).error().code,
              CloudErrorCode::invalidArguments);
    EXPECT_EQ(bob->privateCloudDatabase().fetchRecord(byName).error().code,
              CloudErrorCode::invalidArguments);
    // This ID names the default owner, which for bob means bob himself. He has made no "Library",
    // so the zone is missing, whereas byName spells out alice and is refused as an argument.
    EXPECT_EQ(bob->privateCloudDatabase().fetchRecord(folder.recordID()).error().code,
              CloudErrorCode::zoneNotFound);
}

// What each save policy does over each server state.
TEST_P(Records, SavePoliciesAndChangeTags) {
    // "nothing" means the name was never saved, "live" that it was saved twice, and "tombstone"
    // that it was saved twice and then deleted.
    enum class Server { nothing, live, tombstone };
    // "current" is the tag of the second save and "stale" that of the first. Where the server
    // holds nothing, a stale tag is a made-up one.
    enum class Tag { none, current, stale };
    struct Case {
        SavePolicy policy;
        Server server;
        Tag tag;
        std::optional<CloudErrorCode> error;
        // Fields after the save: "title" written by the client, "note" only on the server.
        std::optional<std::string> title, note;
    };
    using P = SavePolicy;
    using E = CloudErrorCode;
    // Only ifServerRecordUnchanged looks at the tag. With a live record and a stale tag it refuses
    // and leaves "old", while changedKeys writes "new" and keeps the server's note, which the
    // client never set. A save over a tombstone starts a new record, so the earlier note does not
    // come back.
    const Case cases[] = {
        {P::ifServerRecordUnchanged, Server::nothing, Tag::none, {}, "new", {}},
        {P::ifServerRecordUnchanged, Server::nothing, Tag::stale, E::unknownItem, {}, {}},
        {P::ifServerRecordUnchanged, Server::live, Tag::current, {}, "new", "server"},
        {P::ifServerRecordUnchanged, Server::live, Tag::stale, E::serverRecordChanged, "old",
         "server"},
        {P::ifServerRecordUnchanged, Server::live, Tag::none, E::serverRecordChanged, "old",
         "server"},
        {P::ifServerRecordUnchanged, Server::tombstone, Tag::none, {}, "new", {}},
        {P::ifServerRecordUnchanged, Server::tombstone, Tag::stale, E::unknownItem, {}, {}},
        {P::changedKeys, Server::live, Tag::stale, {}, "new", "server"},
        {P::changedKeys, Server::nothing, Tag::stale, {}, "new", {}},
        {P::allKeys, Server::live, Tag::none, {}, "new", "server"},
        {P::allKeys, Server::tombstone, Tag::stale, {}, "new", {}},
    };
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::string name = "r" + std::to_string(i);
        // Holds the tag the client will send, whichever kind the row asks for. It stays empty only
        // where nothing was saved.
        std::optional<std::string> staleTag;
        if (c.server != Server::nothing) {
            Record first = record(name);
            first.set("title", std::string("old"));
            first.set("note", std::string("server"));
            auto saved = db.saveRecord(first);
            ASSERT_TRUE(saved) << i;
            staleTag = saved->recordChangeTag();
            Record touch = *saved;
            // The second save exists to move the tag on. It writes a third key, so the title and
            // note checked later keep their first values.
            touch.set("other", std::int64_t{1});
            auto again = db.saveRecord(touch);
            ASSERT_TRUE(again) << i;
            if (c.server == Server::tombstone) {
                ASSERT_TRUE(db.deleteRecord(first.recordID())) << i;
            }
            if (c.tag == Tag::current) staleTag = again->recordChangeTag();
        }
        // The client's record is built afresh, so "title" is the only key it changes and it has a
        // tag only if one is put in below.
        Record client = record(name);
        if (c.tag != Tag::none) {
            SystemFields fields;
            fields.recordChangeTag = staleTag.value_or("zz.zz");
            client.setSystemFields(fields);
        }
        client.set("title", std::string("new"));
        auto result = db.saveRecord(client, c.policy);
        if (c.error) {
            ASSERT_FALSE(result) << i;
            EXPECT_EQ(result.error().code, *c.error) << i;
            // A conflict hands back both sides, so the caller can merge: the server's record with
            // its fields and the client's own.
            if (*c.error == E::serverRecordChanged) {
                ASSERT_TRUE(result.error().serverRecord) << i;
                EXPECT_EQ(*result.error().serverRecord->get<std::string>("note"), "server") << i;
                ASSERT_TRUE(result.error().clientRecord) << i;
            }
        } else {
            ASSERT_TRUE(result) << i << " " << result.error().description;
            EXPECT_TRUE(result->changedKeys().empty()) << i;
        }
        // The server's state is read after refused saves too. A row without a title expects no
        // live record at all, as when a tagged save finds nothing and ends in unknownItem.
        auto now = db.fetchRecord(client.recordID());
        if (!c.title) {
            EXPECT_FALSE(now) << i;
            continue;
        }
        ASSERT_TRUE(now) << i;
        EXPECT_EQ(*now->get<std::string>("title"), *c.title) << i;
        if (c.note) {
            ASSERT_NE(now->get<std::string>("note"), nullptr) << i;
            EXPECT_EQ(*now->get<std::string>("note"), *c.note) << i;
        } else {
            // A null pointer means the record does not hold the key, which is not the same as an
            // empty string.
            EXPECT_EQ(now->get("note"), nullptr) << i;
        }
    }
}

TEST_P(Records, RemovedKeysClearFieldsAndKeysNeverHeldStay) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    Record first = record("f");
    first.set("title", std::string("a"));
    first.set("isFavorite", true);
    auto saved = db.saveRecord(first);
    ASSERT_TRUE(saved);
    for (SavePolicy policy : {SavePolicy::changedKeys, SavePolicy::allKeys}) {
        // The partial record has no tag and never held "isFavorite". The removal must still reach
        // the server and clear the field, under either policy.
        Record partial = record("f");
        partial.remove("isFavorite");
        partial.set("title", std::string("b"));
        ASSERT_TRUE(db.saveRecord(partial, policy));
        auto now = db.fetchRecord(first.recordID());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->get("isFavorite"), nullptr);
        EXPECT_EQ(*now->get<std::string>("title"), "b");
        Record again = *now;
        // The field is put back so that the second policy also has something to clear, and so that
        // the check after the loop finds a value.
        again.set("isFavorite", true);
        ASSERT_TRUE(db.saveRecord(again));
    }
    // A Boolean comes back as an integer.
    auto now = db.fetchRecord(first.recordID());
    EXPECT_NE(now->get<std::int64_t>("isFavorite"), nullptr);
    EXPECT_EQ(now->boolean("isFavorite"), true);
}

TEST_P(Records, AbsentDeletesSucceedAndWriteNothing) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    Record gone = record("gone");
    ASSERT_TRUE(db.saveRecord(gone));
    // The deletion comes before the token is taken, so it belongs to the past and cannot show up
    // as a change later.
    ASSERT_TRUE(db.deleteRecord(gone.recordID()));
    auto before = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(before);
    struct Case {
        RecordID id;
        DatabaseScope scope;
        std::optional<CloudErrorCode> error;
    };
    // In the private database a record that never was, one already deleted and one in a missing
    // zone all count as deleted. In the shared database a zone alice cannot reach is an error
    // instead.
    const Case cases[] = {
        {RecordID{"never", zone("Library")}, DatabaseScope::privateDatabase, {}},
        {gone.recordID(), DatabaseScope::privateDatabase, {}},
        {RecordID{"x", zone("NoSuchZone")}, DatabaseScope::privateDatabase, {}},
        {RecordID{"x", RecordZoneID{"Library", fixture->recordName("bob")}},
         DatabaseScope::sharedDatabase, CloudErrorCode::zoneNotFound},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Database& target = cases[i].scope == DatabaseScope::privateDatabase
                               ? alice->privateCloudDatabase()
                               : alice->sharedCloudDatabase();
        auto result = target.deleteRecord(cases[i].id);
        if (cases[i].error) {
            ASSERT_FALSE(result) << i;
            EXPECT_EQ(result.error().code, *cases[i].error) << i;
        } else {
            EXPECT_TRUE(result) << i;
        }
    }
    // Reading on from the earlier token finds nothing, and the token itself is the same, so the
    // deletes that changed nothing did not advance the zone either.
    auto after = db.recordZoneChanges({zone("Library"), before->token, std::nullopt, 0});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->modifications.empty());
    EXPECT_TRUE(after->deletions.empty());
    EXPECT_EQ(after->token, before->token);
}

TEST_P(Records, FetchRecordsAnswersEveryIDInRequestOrder) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    makeZone(*alice, "Proxies");
    Record a = record("a");
    a.set("title", std::string("A"));
    // The note is here to be left out: the fetch below asks for "title" alone, and the callback
    // checks that this key is missing.
    a.set("note", std::string("n"));
    Record b = record("b", "Proxies");
    ASSERT_TRUE(db.modifyRecords({{a}, {}, SavePolicy::ifServerRecordUnchanged, true, {}, {}, {}}));
    ASSERT_TRUE(db.saveRecord(b));
    FetchRecordsRequest request;
    // The IDs mix two zones, a missing record, a missing zone and a repeat. "b" is asked for twice
    // but answered once, at its first place, so five IDs give four answers.
    request.recordIDs = {b.recordID(), RecordID{"missing", zone("Library")}, a.recordID(),
                         RecordID{"x", zone("NoZone")}, b.recordID()};
    request.desiredKeys = std::vector<std::string>{"title"};
    std::vector<std::pair<std::string, std::optional<CloudErrorCode>>> seen;
    // The callback gets each outcome as it comes, found or not. It is the way to the records that
    // were found, since the call as a whole returns an error.
    request.perRecord = [&](const RecordID& id, const Result<Record>& entry) {
        seen.emplace_back(id.recordName, entry ? std::nullopt : std::optional(entry.error().code));
        if (entry && id.recordName == "a") {
            EXPECT_NE(entry->get("title"), nullptr);
            EXPECT_EQ(entry->get("note"), nullptr);
        }
    };
    auto result = db.fetchRecords(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, CloudErrorCode::partialFailure);
    // Only the missing record and the missing zone are listed. The found records are no part of
    // the error.
    ASSERT_EQ(result.error().partialErrors.size(), 2u);
    using E = CloudErrorCode;
    std::vector<std::pair<std::string, std::optional<CloudErrorCode>>> expected{
        {"b", {}}, {"missing", E::unknownItem}, {"a", {}}, {"x", E::zoneNotFound}};
    EXPECT_EQ(seen, expected);

    // Empty keys: system fields only.
    auto bare = db.fetchRecord(a.recordID(), std::vector<std::string>{});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->allKeys().empty());
    EXPECT_TRUE(bare->recordChangeTag());
    FetchRecordsRequest tooMany;
    // All 401 entries are the same ID, so the limit counts the entries of the request and not the
    // distinct records.
    tooMany.recordIDs.resize(401, a.recordID());
    EXPECT_EQ(db.fetchRecords(tooMany).error().code, CloudErrorCode::limitExceeded);
}

TEST_P(Records, BatchesAtomicAndNot) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    Record existing = record("taken");
    ASSERT_TRUE(db.saveRecord(existing));
    struct Case {
        bool atomic;
        std::vector<CloudErrorCode> itemErrors;  // by item, empty: saved
        bool firstSaved;
    };
    using E = CloudErrorCode;
    // The fresh "taken" has no tag and meets a live record, so it conflicts in both rounds. In an
    // atomic batch its neighbours fail with batchRequestFailed, in request order around the real
    // cause. Otherwise only the conflict is listed and the neighbours are saved.
    const Case cases[] = {
        {true, {E::batchRequestFailed, E::serverRecordChanged, E::batchRequestFailed}, false},
        {false, {E::serverRecordChanged}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        ++round;
        // Each round has its own names, n1-1 and n1-3, then n2-1 and n2-3, so a record found
        // afterwards can only come from that round.
        std::string p = "n" + std::to_string(round) + "-";
        ModifyRecordsRequest request;
        request.atomic = c.atomic;
        request.recordsToSave = {record(p + "1"), record("taken"), record(p + "3")};
        auto result = db.modifyRecords(request);
        ASSERT_FALSE(result);
        ASSERT_EQ(result.error().code, E::partialFailure);
        std::vector<CloudErrorCode> codes;
        for (const auto& item : result.error().partialErrors) codes.push_back(item.error.code);
        EXPECT_EQ(codes, c.itemErrors) << c.atomic;
        EXPECT_EQ(db.fetchRecord(RecordID{p + "1", zone("Library")}).has_value(), c.firstSaved);
        EXPECT_EQ(db.fetchRecord(RecordID{p + "3", zone("Library")}).has_value(), c.firstSaved);
    }
    // A stop before the request ends it with 20 and writes nothing.
    std::stop_source stop;
    stop.request_stop();
    ModifyRecordsRequest request;
    request.recordsToSave = {record("late")};
    EXPECT_EQ(db.modifyRecords(request, stop.get_token()).error().code,
              CloudErrorCode::operationCancelled);
    EXPECT_FALSE(db.fetchRecord(RecordID{"late", zone("Library")}));
}

TEST_P(Records, DeleteSelfReferencesCascadeWithinTheZone) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    makeZone(*alice, "Other");
    Record parent = record("gallery");
    Record child = record("photo", "Library", "BTAsset");
    // The references form a chain, detail to photo to gallery. Deleting the gallery must therefore
    // go on from the photo to the detail, which does not name the gallery itself.
    child.set("folderRef", Reference{parent.recordID(), Reference::Action::deleteSelf});
    Record grandchild = record("detail", "Library", "BTAsset");
    grandchild.set("folderRef", Reference{child.recordID(), Reference::Action::deleteSelf});
    Record keeps = record("keeps", "Library", "BTAsset");
    // With the action none this record outlives what it refers to, and its reference is left
    // pointing at a deleted record.
    keeps.set("folderRef", Reference{parent.recordID(), Reference::Action::none});
    ModifyRecordsRequest request;
    // Each record comes after the one it refers to, and one batch brings them all.
    request.recordsToSave = {parent, child, grandchild, keeps};
    ASSERT_TRUE(db.modifyRecords(request));
    ASSERT_TRUE(db.deleteRecord(parent.recordID()));
    EXPECT_FALSE(db.fetchRecord(child.recordID()));
    EXPECT_FALSE(db.fetchRecord(grandchild.recordID()));
    EXPECT_TRUE(db.fetchRecord(keeps.recordID()));

    Record crossing = record("crossing", "Other", "BTAsset");
    // The target is alive and the action is none, so only the crossing from one zone to another
    // can be the reason for the refusal.
    crossing.set("folderRef", Reference{keeps.recordID(), Reference::Action::none});
    EXPECT_EQ(db.saveRecord(crossing).error().code, CloudErrorCode::invalidArguments);
}

TEST_P(Records, NamesKeysAndSizeLimits) {
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    struct Case {
        std::string name, key;
        std::size_t bytes;
        std::optional<CloudErrorCode> error;
    };
    using E = CloudErrorCode;
    // The names test the edge from both sides: 255 characters pass and 256 do not, "été" passes
    // while the lone byte 0xff, which is no valid UTF-8, does not, and an underscore is refused
    // only in front. The last row is 1,048,577 bytes, one more than 1 MiB.
    const Case cases[] = {
        {"Gallery: summer 2024 / été", "title", 10, {}},
        {std::string(255, 'n'), "title", 10, {}},
        {std::string(256, 'n'), "title", 10, E::invalidArguments},
        {"", "title", 10, E::invalidArguments},
        {"tab\there", "title", 10, E::invalidArguments},
        {"bad\xff", "title", 10, E::invalidArguments},
        // A leading "_" is the user records' own: no record takes a user's name.
        {fixture->recordName("bob"), "title", 10, E::invalidArguments},
        {"_leading", "title", 10, E::invalidArguments},
        {"inner_underscore_", "title", 10, {}},
        {"k1", "9lives", 10, E::invalidArguments},
        {"k2", "with-dash", 10, E::invalidArguments},
        {"k3", "title", (1u << 20) + 1, E::limitExceeded},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Record r("BTFolder", RecordID{cases[i].name, zone("Library")});
        r.set(cases[i].key, std::string(cases[i].bytes, 'x'));
        auto result = db.saveRecord(r);
        if (cases[i].error) {
            ASSERT_FALSE(result) << i;
            EXPECT_EQ(result.error().code, *cases[i].error) << i;
        } else {
            EXPECT_TRUE(result) << i << " " << result.error().description;
        }
    }
    ModifyRecordsRequest request;
    // The same ID is repeated 401 times, so for deletes as well the limit counts entries before
    // any are merged.
    for (int i = 0; i < 401; ++i)
        request.recordIDsToDelete.push_back(RecordID{"d", zone("Library")});
    EXPECT_EQ(db.modifyRecords(request).error().code, CloudErrorCode::limitExceeded);
    ModifyRecordsRequest big;
    for (int i = 0; i < 3; ++i) {
        Record r = record("big" + std::to_string(i));
        // One record of 900,000 bytes stays under the 1 MiB that the table above goes past. Three
        // make 2,700,000, so it is their sum that breaks the request.
        r.set("blob", Bytes(900'000, 1));
        big.recordsToSave.push_back(r);
    }
    EXPECT_EQ(db.modifyRecords(big).error().code, CloudErrorCode::limitExceeded);
}

TEST_P(Records, QuotaCountsFieldBytesAndDeletesFreeSpace) {
    auto dora = userWithQuota(3000);
    ASSERT_TRUE(dora);
    auto container = dora->container;
    auto& db = container->privateCloudDatabase();
    makeZone(*container, "Library");
    Record first = record("one");
    first.set("blob", Bytes(2000, 1));
    ASSERT_TRUE(db.saveRecord(first));
    Record second = record("two");
    second.set("blob", Bytes(2000, 1));
    // The two blobs need 4000 bytes together and the quota is 3000, although each fits alone.
    EXPECT_EQ(db.saveRecord(second).error().code, CloudErrorCode::quotaExceeded);
    // Field bytes are given back by the delete itself: the next save succeeds with no garbage
    // collection in between.
    ASSERT_TRUE(db.deleteRecord(first.recordID()));
    EXPECT_TRUE(db.saveRecord(second));
}

// A file's bytes count whenever a save brings them, into a new record or in
// place of the file an existing one holds, privately and in public.
TEST_P(Records, AFileSwappedIntoARecordCountsAgainstTheQuota) {
    const std::string big(200'000, 'b');
    for (const bool inPublic : {false, true}) {
        // Each round gets a new user, so the private round's use cannot weigh on the public one.
        auto dora = userWithQuota(3000);
        ASSERT_TRUE(dora);
        Database& db = inPublic ? dora->container->publicCloudDatabase()
                                : dora->container->privateCloudDatabase();
        const RecordID gallery{"doras", RecordZoneID{}};
        if (inPublic)
            ASSERT_TRUE(db.saveRecord(Record("Gallery", gallery)));
        else
            makeZone(*dora->container, "Library");
        const auto folder = fixture->folder() / (inPublic ? "public" : "private");
        // The size is part of the file's name, so "kept" with 100 bytes becomes "kept100" and
        // files of different lengths do not overwrite each other. Only the public photo refers to
        // the gallery, which must exist by then.
        auto withFile = [&](const std::string& name, const std::string& bytes) {
            Record r = inPublic ? Record("Photo", RecordID{name, RecordZoneID{}}) : record(name);
            if (inPublic) r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
            r.set("image", Asset(writeFile(folder / (name + std::to_string(bytes.size())), bytes)));
            return r;
        };
        auto small = db.saveRecord(withFile("kept", std::string(100, 's')));
        ASSERT_TRUE(small) << small.error().description;
        EXPECT_EQ(db.saveRecord(withFile("new", big)).error().code, CloudErrorCode::quotaExceeded)
            << inPublic;
        // The swap starts from the saved record and so carries its current tag. A refusal is then
        // for the quota and not for a conflict.
        Record swapped = *small;
        swapped.set("image", Asset(writeFile(folder / "swapped", big)));
        auto saved = db.saveRecord(swapped);
        EXPECT_EQ(saved ? std::nullopt : std::optional(saved.error().code),
                  CloudErrorCode::quotaExceeded)
            << inPublic;
        auto kept = db.fetchRecord(small->recordID());
        ASSERT_TRUE(kept);
        ASSERT_TRUE(kept->get<Asset>("image"));
        // The refused swap must leave the old file in place, so the size is still 100 and not
        // 200,000.
        EXPECT_EQ(kept->get<Asset>("image")->content()->size, 100u) << inPublic;
    }
}

// A save refused for its quota keeps nothing of what it sent: the small
// change after it goes through, privately and in public.
TEST_P(Records, ASaveRefusedForItsQuotaLeavesNothingCounted) {
    for (const bool inPublic : {false, true}) {
        auto dora = userWithQuota(3000);
        ASSERT_TRUE(dora);
        Database& db = inPublic ? dora->container->publicCloudDatabase()
                                : dora->container->privateCloudDatabase();
        if (!inPublic) makeZone(*dora->container, "Library");
        const auto folder = fixture->folder() / (inPublic ? "public" : "private");
        auto photo = [&](const std::string& name) {
            return inPublic ? Record("Photo", RecordID{name, RecordZoneID{}})
                            : record(name, "Library", "BTAsset");
        };
        // The two record types keep their file under different keys: "image" on the public photo
        // and "thumb" on the private one.
        const std::string key = inPublic ? "image" : "thumb";
        Record small = photo("small");
        small.set(key, Asset(writeFile(folder / "small", std::string(100, 's'))));
        auto saved = db.saveRecord(small);
        ASSERT_TRUE(saved) << saved.error().description;
        Record big = photo("big");
        big.set(key, Asset(writeFile(folder / "big", std::string(200'000, 'b'))));
        auto refused = db.saveRecord(big);
        ASSERT_FALSE(refused) << inPublic;
        EXPECT_EQ(refused.error().code, CloudErrorCode::quotaExceeded) << inPublic;
        // The small file took 100 of the 3000 bytes. Had the refused 200,000 stayed counted, even
        // this one integer would be over the quota.
        saved->set(inPublic ? "sortOrder" : "rating", std::int64_t{5});
        auto changed = db.saveRecord(*saved);
        EXPECT_TRUE(changed) << inPublic << " " << changed.error().description;
    }
}

TEST_P(Records, ConcurrentTaggedSavesLetExactlyOneWin) {
    makeZone(*alice, "Library");
    // A second container for the same user plays another device, so both saves have the same
    // rights and only the tag can tell them apart.
    auto other = fixture->container("alice");
    Record base = record("shared");
    auto saved = alice->privateCloudDatabase().saveRecord(base);
    ASSERT_TRUE(saved);
    std::vector<std::thread> threads;
    std::atomic<int> wins{0}, conflicts{0};
    for (auto* device : {alice.get(), other.get()}) {
        // The device is captured by value because the loop variable changes with each turn. The
        // rest is captured by reference, which holds because the threads are joined before those
        // variables go out of scope.
        threads.emplace_back([&, device] {
            // Both threads copy the same saved record and so send the same tag. The save that
            // lands first changes the tag on the server, and the other must find its own out of
            // date.
            Record mine = *saved;
            mine.set("title", std::string("mine"));
            auto result = device->privateCloudDatabase().saveRecord(mine);
            if (result)
                ++wins;
            else if (result.error().code == CloudErrorCode::serverRecordChanged)
                ++conflicts;
        });
    }
    for (auto& t : threads) t.join();
    // The two counts must add up to the two threads. A save that fails for another reason is
    // counted in neither, so it makes one of these checks fail.
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(conflicts, 1);
}

}  // namespace
}  // namespace platform::cloud::testing
