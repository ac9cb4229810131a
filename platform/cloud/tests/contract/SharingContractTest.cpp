/*
 * Plays out zone-wide sharing between the fixture's users: an owner looks up accounts and saves a
 * share over her zone, and the others open its link and accept it. The usual path is
 * shareParticipant, addParticipant, saveRecord, shareMetadata and acceptShares, where the later
 * steps use what the earlier ones returned. From then on a participant reaches the zone through
 * the shared database, under the owner's record name, while the owner keeps using her private
 * database. Several tests repeat the forbidden writes as raw SQL in bob's role, where the store
 * has roles, to show that the tables refuse them too.
 */
#include <libpq-fe.h>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Sharing = Contract;
// As the alias of the shared fixture class, Sharing gives these tests their suite name and their
// base class at once.
QM_CONTRACT_SUITE(Sharing);

// The owner's zone "Library" shared with `who` (by `address`) for reading
// and writing, accepted.
void shareLibrary(Container& owner, Container& who, const std::string& address) {
    // The zone is named with the current user's default owner name, because the owner speaks of
    // her own zone here. A failed ASSERT leaves only this helper, by a plain return, and the
    // calling test runs on.
    Record share =
        Record::makeZoneWideShare(RecordZoneID{"Library", std::string(currentUserDefaultName)});
    auto person = owner.shareParticipant(LookupInfo{address, std::nullopt});
    ASSERT_TRUE(person);
    // The permission is raised before the participant is added; one left as the lookup returned it
    // is saved as readOnly.
    person->permission = ParticipantPermission::readWrite;
    share.share()->addParticipant(*person);
    auto saved = owner.privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(saved) << saved.error().description;
    // The link is read from the saved reply, since the share built above was made without one.
    auto metadata = who.shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    // acceptShares takes a range, so the single metadata is passed as a span of length one over
    // the value inside the result.
    ASSERT_TRUE(who.acceptShares(std::span(&*metadata, 1)));
}

// An address is exactly one of email or phone. Both, neither or an empty one is invalidArguments,
// while a well-formed address that belongs to nobody is unknownItem.
TEST_P(Sharing, LookupFindsAccountsByTheirAddressAndTellsNothingMore) {
    using E = CloudErrorCode;
    auto email = [](std::string a) { return LookupInfo{std::move(a), std::nullopt}; };
    auto phone = [](std::string p) { return LookupInfo{std::nullopt, std::move(p)}; };
    struct Case {
        LookupInfo address;
        std::optional<std::string> user;  // found: this fixture user
        // This default only fills the rows that expect a user; it is compared in none of them.
        E error = E::internalError;
    };
    const Case cases[] = {
        {email("bob@example.org"), "bob"},
        {email("BOB@Example.ORG"), "bob"},
        {email("alice@example.org"), "alice"},
        {phone("+39 03"), "carol"},
        {email("nobody@example.org"), std::nullopt, E::unknownItem},
        {phone("+39 09"), std::nullopt, E::unknownItem},
        {email("bob@example.org' OR '1'='1"), std::nullopt, E::unknownItem},
        {email(""), std::nullopt, E::invalidArguments},
        {LookupInfo{"bob@example.org", "+39 02"}, std::nullopt, E::invalidArguments},
        {LookupInfo{}, std::nullopt, E::invalidArguments},
    };
    for (const auto& c : cases) {
        // The label takes the email, else the phone, else stays empty, so the row without any
        // address prints no label.
        const std::string label =
            c.address.emailAddress.value_or(c.address.phoneNumber.value_or(""));
        auto found = alice->shareParticipant(c.address);
        if (!c.user) {
            ASSERT_FALSE(found) << label;
            EXPECT_EQ(found.error().code, c.error) << label;
            continue;
        }
        ASSERT_TRUE(found) << label << ": " << found.error().description;
        // The lookup info comes back as it was asked, so the upper-case email returns in upper
        // case and the phone lookup returns no email.
        const auto& identity = found->userIdentity;
        EXPECT_EQ(identity.userRecordID, (RecordID{fixture->recordName(*c.user), RecordZoneID{}}))
            << label;
        // Only the address asked about comes back, never the other one.
        EXPECT_EQ(identity.lookupInfo, c.address) << label;
        ASSERT_TRUE(identity.nameComponents) << label;
        EXPECT_EQ(identity.nameComponents->familyName, "Tester") << label;
        // A lookup only describes a person. The participant's key is given when a share holding
        // that person is saved.
        EXPECT_TRUE(found->participantID.empty()) << label;
    }
    // This comes last because the same container is used for the lookups above. Bob's address,
    // found before, now fails for want of an account.
    alice->accountEnded();
    auto ended = alice->shareParticipant(email("bob@example.org"));
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code, E::notAuthenticated);
}

// Follows one share through saving, fetching, changing, deleting and making anew, and compares the
// later states with the first saved reply.
TEST_P(Sharing, AZoneWideShareKeepsItsLinkAndItsParticipantsKeys) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    auto bob = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    auto carol = alice->shareParticipant(LookupInfo{std::nullopt, "+39 03"});
    auto self = alice->shareParticipant(LookupInfo{"alice@example.org", std::nullopt});
    ASSERT_TRUE(bob && carol && self);
    // Only bob's permission is set, so that carol shows what an untouched lookup result is saved
    // with.
    bob->permission = ParticipantPermission::readWrite;
    Record share = Record::makeZoneWideShare(zone("Library"));
    ASSERT_TRUE(share.share());
    share.set(std::string(shareTitleKey), std::string("Holidays"));
    share.share()->addParticipant(*bob);
    share.share()->addParticipant(*carol);
    share.share()->addParticipant(*self);  // the owner is never a participant

    auto saved = db.saveRecord(share);
    ASSERT_TRUE(saved) << saved.error().description;
    ASSERT_TRUE(saved->share());
    // A copy, so the baseline stays as it was while later records are edited.
    const ShareData first = *saved->share();
    ASSERT_TRUE(first.url);
    EXPECT_TRUE(first.url->starts_with("quillmarsh-cloud://")) << *first.url;
    EXPECT_NE(first.url->find("/share/"), std::string::npos);
    // Three people were added and two are left, in the order they were added, because the save
    // drops the owner from the list.
    ASSERT_EQ(first.participants.size(), 2u);
    // The pair holds copies of both participants and lives as long as the reference, so b and c
    // outlast the edits below.
    const auto& [b, c] = std::pair(first.participants[0], first.participants[1]);
    EXPECT_EQ(b.userIdentity.userRecordID, bob->userIdentity.userRecordID);
    EXPECT_EQ(b.permission, ParticipantPermission::readWrite);
    EXPECT_EQ(b.acceptanceStatus, ParticipantAcceptance::pending);
    EXPECT_EQ(c.permission, ParticipantPermission::readOnly);
    // Keys are given by the save; they must be present and differ, since the later steps tell
    // participants apart by them.
    EXPECT_FALSE(b.participantID.empty());
    EXPECT_NE(b.participantID, c.participantID);
    EXPECT_EQ(first.owner.role, ParticipantRole::owner);
    EXPECT_EQ(first.owner.userIdentity.userRecordID,
              (RecordID{fixture->recordName("alice"), RecordZoneID{}}));
    // The reply also holds the caller's own entry: for alice that is the owner's, though she is
    // missing from the participants.
    ASSERT_TRUE(first.currentUserParticipant);
    EXPECT_EQ(first.currentUserParticipant->role, ParticipantRole::owner);
    EXPECT_EQ(first.publicPermission, ParticipantPermission::none);

    auto fetched = db.fetchRecord(share.recordID());
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(fetched->share());
    // The whole share is compared, link and keys included, so the save's reply may not differ from
    // what is stored.
    EXPECT_EQ(*fetched->share(), first);
    EXPECT_EQ(*fetched->get<std::string>(std::string(shareTitleKey)), "Holidays");

    // Bob removed, carol may now write, the link opens to anyone: carol keeps her key.
    Record again = *saved;
    again.share()->removeParticipant(b);
    // With bob taken out, carol has moved from index 1 to index 0.
    again.share()->participants[0].permission = ParticipantPermission::readWrite;
    again.share()->publicPermission = ParticipantPermission::readOnly;
    auto resaved = db.saveRecord(again);
    ASSERT_TRUE(resaved) << resaved.error().description;
    ASSERT_EQ(resaved->share()->participants.size(), 1u);
    EXPECT_EQ(resaved->share()->participants[0].participantID, c.participantID);
    EXPECT_EQ(resaved->share()->participants[0].permission, ParticipantPermission::readWrite);
    // Neither the new list of participants nor the public permission may change the link, or links
    // already handed out would stop working.
    EXPECT_EQ(resaved->share()->url, first.url);
    EXPECT_EQ(resaved->share()->publicPermission, ParticipantPermission::readOnly);

    // A deleted share takes its link along; the next one has a new link.
    ASSERT_TRUE(db.deleteRecord(share.recordID()));
    auto renewed = db.saveRecord(Record::makeZoneWideShare(zone("Library")));
    ASSERT_TRUE(renewed) << renewed.error().description;
    // The zone and the record name are the same as before, so only the link and the empty list
    // tell the new share from the deleted one.
    EXPECT_NE(renewed->share()->url, first.url);
    EXPECT_TRUE(renewed->share()->participants.empty());
}

// Each case breaks one rule for a share record, and the final fetch shows that none of the refused
// saves left a share behind.
TEST_P(Sharing, SharesAreZoneWideOwnedAndListOnlyAccounts) {
    makeZone(*alice, "Library");
    using E = CloudErrorCode;
    // Takes the record by value and returns it with one more key, so that a case can be written in
    // a single expression.
    auto titled = [](Record r, std::string key) {
        r.set(std::move(key), std::string("x"));
        return r;
    };
    // Built by hand and pushed straight into the list, because a lookup would not return an
    // address without an account. It carries no user record ID, so the save itself has to find
    // that nobody is there.
    Record stranger = Record::makeZoneWideShare(zone("Library"));
    stranger.share()->participants.push_back(ShareParticipant{
        "",
        UserIdentity{std::nullopt, LookupInfo{"nobody@example.org", std::nullopt}, std::nullopt},
        ParticipantRole::privateUser, ParticipantPermission::readOnly,
        ParticipantAcceptance::pending});
    struct Case {
        std::string label;
        Container& by;
        // A pointer to the member function that picks the database, so one loop can drive private
        // and shared saves alike.
        Database& (Container::*database)();
        Record share;
        E expected;
    };
    // Bob names alice's zone twice. His private database rejects a zone of another owner as an
    // invalid argument, while his shared database reports zoneNotFound, as he has accepted no
    // share of it.
    const Case cases[] = {
        {"named otherwise", *alice, &Container::privateCloudDatabase,
         Record::makeShare(RecordID{"folder-share", zone("Library")}), E::invalidArguments},
        {"another key", *alice, &Container::privateCloudDatabase,
         titled(Record::makeZoneWideShare(zone("Library")), "title"), E::invalidArguments},
        {"share keys elsewhere", *alice, &Container::privateCloudDatabase,
         titled(record("r"), std::string(shareTitleKey)), E::invalidArguments},
        {"in another's zone", *bob, &Container::privateCloudDatabase,
         Record::makeZoneWideShare(RecordZoneID{"Library", fixture->recordName("alice")}),
         E::invalidArguments},
        {"in the shared database", *bob, &Container::sharedCloudDatabase,
         Record::makeZoneWideShare(RecordZoneID{"Library", fixture->recordName("alice")}),
         E::zoneNotFound},
        {"no such account", *alice, &Container::privateCloudDatabase, stranger, E::unknownItem},
    };
    for (const auto& c : cases) {
        // The inner parentheses are needed: the call binds tighter than the member pointer
        // operator.
        auto saved = (c.by.*c.database)().saveRecord(c.share);
        ASSERT_FALSE(saved) << c.label;
        EXPECT_EQ(saved.error().code, c.expected) << c.label << ": " << saved.error().description;
    }
    EXPECT_FALSE(alice->privateCloudDatabase().fetchRecord(
        RecordID{std::string(zoneWideShareRecordName), zone("Library")}));
}

// Opens one share's link as different users, in different spellings and environments, and then
// again after the link is opened to the public.
TEST_P(Sharing, ALinkOpensItsShareToWhomItLetsIn) {
    makeZone(*alice, "Library");
    auto bobsAddress = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(bobsAddress);
    bobsAddress->permission = ParticipantPermission::readWrite;
    Record share = Record::makeZoneWideShare(zone("Library"));
    share.share()->addParticipant(*bobsAddress);
    // The quotes in the title show that it reaches the metadata unchanged, with no escaping left
    // in it.
    share.set(std::string(shareTitleKey), std::string("Lake \"photos\""));
    auto saved = alice->privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(saved);
    const std::string url = *saved->share()->url;
    // The token is what follows the last slash, so a link ending in "/share/abc" would give "abc".
    // The row with another base puts it behind a different host.
    const std::string token = url.substr(url.rfind('/') + 1);
    auto carol = fixture->container("carol");
    auto production = fixture->container("bob", Environment::production);
    // Others see the zone under alice's record name; alice sees the same zone as her own, which is
    // why the rows differ in zoneID.
    const RecordZoneID hers{"Library", fixture->recordName("alice")};

    using R = ParticipantRole;
    using S = ParticipantAcceptance;
    using P = ParticipantPermission;
    struct Case {
        std::string label;
        Container& by;
        std::string link;
        std::optional<R> role;  // none: 11
        S status = S::unknown;
        P permission = P::unknown;
        RecordZoneID zoneID = {};
    };
    // Only the token counts: a fragment or another base in front of it changes nothing. A caller
    // who is not let in gets the same unknownItem as a link that leads nowhere, and bob's
    // invitation does not carry over to Production.
    const std::vector<Case> cases = {
        {"the owner", *alice, url, R::owner, S::accepted, P::readWrite, zone("Library")},
        {"an invited user", *bob, url, R::privateUser, S::pending, P::readWrite, hers},
        {"with its fragment", *bob, url + "#~development", R::privateUser, S::pending, P::readWrite,
         hers},
        {"under another base", *bob, "https://gallery.example.org/share/" + token, R::privateUser,
         S::pending, P::readWrite, hers},
        {"someone not invited", *carol, url, std::nullopt},
        {"another environment", *production, url, std::nullopt},
        {"an unknown token", *bob, "quillmarsh-cloud://local/share/AAAAAAAAAAAAAAAAAAAAAA",
         std::nullopt},
        {"a damaged link", *bob, "quillmarsh-cloud://local/share/' OR 1=1 --", std::nullopt},
        {"no link", *bob, "quillmarsh-cloud://local/", std::nullopt},
    };
    for (const auto& c : cases) {
        auto metadata = c.by.shareMetadata(c.link);
        if (!c.role) {
            ASSERT_FALSE(metadata) << c.label;
            EXPECT_EQ(metadata.error().code, CloudErrorCode::unknownItem) << c.label;
            continue;
        }
        ASSERT_TRUE(metadata) << c.label << ": " << metadata.error().description;
        EXPECT_EQ(metadata->participantRole, *c.role) << c.label;
        EXPECT_EQ(metadata->participantStatus, c.status) << c.label;
        EXPECT_EQ(metadata->participantPermission, c.permission) << c.label;
        // The zone is named from the caller's side, ready for use in the database where that
        // caller will find it.
        EXPECT_EQ(metadata->zoneID, c.zoneID) << c.label;
        EXPECT_EQ(metadata->share, (RecordID{std::string(zoneWideShareRecordName), c.zoneID}));
        EXPECT_EQ(metadata->ownerIdentity.userRecordID, (RecordID{hers.ownerName, RecordZoneID{}}));
        ASSERT_TRUE(metadata->ownerIdentity.nameComponents) << c.label;
        EXPECT_EQ(metadata->ownerIdentity.nameComponents->formatted(), "Alice Tester") << c.label;
        // An invited user learns the owner's name and record ID, but not the address she can be
        // looked up by.
        EXPECT_FALSE(metadata->ownerIdentity.lookupInfo) << c.label;
        EXPECT_EQ(metadata->title, "Lake \"photos\"") << c.label;
        EXPECT_EQ(metadata->containerIdentifier, BackendFixture::containerIdentifier);
    }

    // Open to anyone with the link: others join as public users.
    Record open = *saved;
    // The change is made on the saved record, which keeps bob in the list. Carol was refused with
    // this very link in the table above.
    open.share()->publicPermission = ParticipantPermission::readOnly;
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(open));
    auto anyone = carol->shareMetadata(url);
    ASSERT_TRUE(anyone);
    EXPECT_EQ(anyone->participantRole, R::publicUser);
    EXPECT_EQ(anyone->participantPermission, P::readOnly);
}

// Someone who joined by the link is one of the share's participants: the
// owner saves the share with them in it, invites others and closes the link.
TEST_P(Sharing, TheOwnerSavesAShareThatSomeoneJoinedByItsLink) {
    // Carol comes in through the public link and not by invitation, so the share gains a
    // participant the owner never added.
    makeZone(*alice, "Library");
    auto& mine = alice->privateCloudDatabase();
    Record share = Record::makeZoneWideShare(zone("Library"));
    // The share starts with no participants at all; the public permission alone lets carol in.
    share.share()->publicPermission = ParticipantPermission::readOnly;
    auto saved = mine.saveRecord(share);
    ASSERT_TRUE(saved);
    auto carol = fixture->container("carol");
    auto opened = carol->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(carol->acceptShares(std::span(&*opened, 1)));

    // The share is read again because the owner's earlier copy does not know carol. A save
    // replaces the participant list, so saving the old copy would leave her out.
    auto fetched =
        mine.fetchRecord(RecordID{std::string(zoneWideShareRecordName), zone("Library")});
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->share()->participants.size(), 1u);
    EXPECT_EQ(fetched->share()->participants[0].role, ParticipantRole::publicUser);
    auto bobsAddress = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(bobsAddress);
    fetched->share()->addParticipant(*bobsAddress);
    // Closing the link and inviting bob happen in the same save, with carol still in the list.
    fetched->share()->publicPermission = ParticipantPermission::none;
    auto restricted = mine.saveRecord(*fetched);
    ASSERT_TRUE(restricted) << restricted.error().description;
    EXPECT_EQ(restricted->share()->publicPermission, ParticipantPermission::none);
    std::vector<std::pair<ParticipantRole, std::string>> people;
    for (const auto& p : restricted->share()->participants)
        people.emplace_back(p.role, p.userIdentity.userRecordID->recordName);
    // Sorting the pairs makes the comparison independent of the order in which the service lists
    // the participants.
    std::ranges::sort(people);
    EXPECT_EQ(people, (std::vector<std::pair<ParticipantRole, std::string>>{
                          {ParticipantRole::privateUser, fixture->recordName("bob")},
                          {ParticipantRole::publicUser, fixture->recordName("carol")}}));
    // The public permission is none by now, yet carol still reads: the link's permission decides
    // who may join, not who stays.
    EXPECT_TRUE(carol->sharedCloudDatabase().fetchRecord(
        RecordID{std::string(zoneWideShareRecordName),
                 RecordZoneID{"Library", fixture->recordName("alice")}}));
}

// One long story whose stages build on each other: before accepting, accepting, reading, the
// owner's next write, leaving and coming back, and three ways to lose the zone. The tokens are
// handed from stage to stage, so moving a step changes what later ones report.
TEST_P(Sharing, AcceptedSharesAppearInTheParticipantsSharedDatabase) {
    makeZone(*alice, "Library");
    // This zone is never shared. Its one record must stay out of bob's reach through the whole
    // test.
    makeZone(*alice, "Private");
    auto& mine = alice->privateCloudDatabase();
    Record photo = record("photo");
    photo.set("title", std::string("Lake"));
    ASSERT_TRUE(mine.saveRecord(photo));
    ASSERT_TRUE(mine.saveRecord(record("hidden", "Private")));
    auto bobsAddress = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(bobsAddress);
    Record share = Record::makeZoneWideShare(zone("Library"));
    // Bob is added with the permission the lookup gave him, so he may read and not write.
    share.share()->addParticipant(*bobsAddress);
    auto saved = mine.saveRecord(share);
    ASSERT_TRUE(saved);
    const std::string url = *saved->share()->url;
    auto carol = fixture->container("carol");
    const RecordZoneID hers{"Library", fixture->recordName("alice")};
    auto& shared = bob->sharedCloudDatabase();

    // Not accepted yet: nothing in bob's shared database.
    auto before = shared.fetchDatabaseChanges(std::nullopt);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->modifications.empty());
    // The answer is zoneNotFound and not permissionFailure: without an accepted share the zone
    // does not exist for bob.
    EXPECT_EQ(shared.fetchRecord(RecordID{"photo", hers}).error().code,
              CloudErrorCode::zoneNotFound);

    auto metadata = bob->shareMetadata(url);
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->title) << "a share without a title gives none";
    std::vector<CloudErrorCode> outcomes;
    // Keeps one code for each share, in call order. internalError stands for success here, as
    // there is no code for it.
    auto note = [&](const ShareMetadata&, const Result<void>& r) {
        outcomes.push_back(r ? CloudErrorCode::internalError : r.error().code);
    };
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1), note));
    // Accepting twice fails as a whole with partialFailure, and the reason, alreadyShared, is
    // given only through the callback.
    auto again = bob->acceptShares(std::span(&*metadata, 1), note);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, CloudErrorCode::partialFailure);
    EXPECT_EQ(outcomes,
              (std::vector{CloudErrorCode::internalError, CloudErrorCode::alreadyShared}));
    EXPECT_EQ(bob->shareMetadata(url)->participantStatus, ParticipantAcceptance::accepted);
    // Carol was not invited, and the owner's own link accepts nothing.
    ShareMetadata uninvited = *metadata;
    // Carol presents metadata that was fetched for bob, so the acceptance has to check the caller
    // and not the metadata it is given.
    EXPECT_FALSE(carol->acceptShares(std::span(&uninvited, 1)));
    auto own = alice->shareMetadata(url);
    ASSERT_TRUE(own);
    EXPECT_TRUE(alice->acceptShares(std::span(&*own, 1)));

    // The zone, its records and their writers' names reach bob; alice's other zone does not.
    auto after = shared.fetchDatabaseChanges(before->token);
    ASSERT_TRUE(after) << after.error().description;
    EXPECT_EQ(after->modifications, (std::vector<RecordZoneID>{hers}));
    auto listed = shared.allRecordZones();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].zoneID, hers);
    // The zone's share, read there, tells bob his own place in it.
    ASSERT_TRUE((*listed)[0].share);
    // The share is reached by the record ID in the zone listing, so bob needs no knowledge of how
    // that record is named.
    auto theirs = shared.fetchRecord((*listed)[0].share->recordID);
    ASSERT_TRUE(theirs) << theirs.error().description;
    ASSERT_TRUE(theirs->share());
    EXPECT_EQ(theirs->share()->url, url);
    ASSERT_TRUE(theirs->share()->currentUserParticipant);
    // The current user's entry depends on who reads: here it is bob's, while the owner's own reply
    // shows her as the owner.
    EXPECT_EQ(theirs->share()->currentUserParticipant->permission, ParticipantPermission::readOnly);
    EXPECT_EQ(theirs->share()->currentUserParticipant->acceptanceStatus,
              ParticipantAcceptance::accepted);
    EXPECT_EQ(theirs->share()->owner.userIdentity.userRecordID,
              (RecordID{hers.ownerName, RecordZoneID{}}));
    // Bob sees whose share it is by her name, and nothing else of her account.
    const auto& owner = theirs->share()->owner.userIdentity;
    ASSERT_TRUE(owner.nameComponents);
    EXPECT_EQ(owner.nameComponents->givenName, "Alice");
    EXPECT_EQ(owner.nameComponents->familyName, "Tester");
    EXPECT_FALSE(owner.lookupInfo);
    auto fetched = shared.fetchRecord(RecordID{"photo", hers});
    ASSERT_TRUE(fetched) << fetched.error().description;
    EXPECT_EQ(*fetched->get<std::string>("title"), "Lake");
    EXPECT_EQ(fetched->creatorUserRecordID(), (RecordID{hers.ownerName, RecordZoneID{}}));
    // Reading is all an accepted share lets bob do, also in SQL of his own.
    if (auto conninfo = fixture->conninfo("bob")) {
        PGconn* conn = PQconnectdb(conninfo->c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
        // Updates and deletes leave out rows bob may not write, so they succeed with a count of 0,
        // while an insert is refused as an error. Bob has made no zone or record in this test, so
        // a count above 0 on the records would mean a row of alice's.
        const std::pair<std::string, std::string> cases[] = {
            {"SELECT count(*) FROM ck.records WHERE record_name = 'photo'", "SELECT 1"},
            {"UPDATE ck.records SET fields = '{}'", "UPDATE 0"},
            {"DELETE FROM ck.records", "DELETE 0"},
            {"DELETE FROM ck.record_index", "DELETE 0"},
            {"DELETE FROM ck.shares", "DELETE 0"},
            {"UPDATE ck.participants SET permission = 3", "UPDATE 0"},
            {"INSERT INTO ck.record_index SELECT zone_pk, 'BTFolder', 'f', 'v', 'x' FROM ck.zones",
             "error"},
            {"INSERT INTO ck.record_refs SELECT zone_pk, 'x', 'photo' FROM ck.zones", "error"},
        };
        for (const auto& [sql, expected] : cases) {
            PGresult* r = PQexec(conn, sql.c_str());
            // PQcmdStatus gives the command tag, such as "UPDATE 0". It is copied into a string
            // here because PQclear frees the text it points to.
            std::string status = PQresultStatus(r) == PGRES_FATAL_ERROR ? "error" : PQcmdStatus(r);
            // A count query returns one row, so its tag is "SELECT 1" whatever the count is. The
            // value itself is compared as well, and before the result is cleared.
            if (status == "SELECT 1") {
                EXPECT_STREQ(PQgetvalue(r, 0, 0), "1") << sql;
            }
            PQclear(r);
            EXPECT_EQ(status, expected) << sql;
        }
        PQfinish(conn);
    }
    // No token means the zone's changes from its beginning.
    auto changes = shared.recordZoneChanges({hers, std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->modifications.size(), 2u);  // the photo and the share
    EXPECT_EQ(shared.fetchRecord(RecordID{"hidden", RecordZoneID{"Private", hers.ownerName}})
                  .error()
                  .code,
              CloudErrorCode::zoneNotFound);
    EXPECT_EQ(carol->sharedCloudDatabase().fetchRecord(RecordID{"photo", hers}).error().code,
              CloudErrorCode::zoneNotFound);

    // The owner's next write shows the zone as changed in bob's shared database.
    auto quiet = shared.fetchDatabaseChanges(after->token);
    // Nothing has been written since the last token, and bob's refused statements must not have
    // counted as changes.
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->modifications.empty());
    ASSERT_TRUE(mine.saveRecord(record("later")));
    auto changed = shared.fetchDatabaseChanges(quiet->token);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->modifications, (std::vector<RecordZoneID>{hers}));
    // The token from the first reading of the zone leaves out the photo and the share, so only the
    // new record is reported.
    auto next = shared.recordZoneChanges({hers, changes->token, std::nullopt, 0});
    ASSERT_TRUE(next);
    ASSERT_EQ(next->modifications.size(), 1u);
    EXPECT_EQ(next->modifications[0].first.recordName, "later");

    // Bob leaves: the zone goes from his shared database, alice sees him removed
    // under the same key, and his link takes him back.
    const std::string key = saved->share()->participants[0].participantID;
    // For a participant, deleting the share record means leaving: alice still finds the share
    // afterwards, with bob in it.
    ASSERT_TRUE(shared.deleteRecord(RecordID{std::string(zoneWideShareRecordName), hers}));
    auto gone = shared.fetchDatabaseChanges(changed->token);
    ASSERT_TRUE(gone);
    ASSERT_EQ(gone->deletions.size(), 1u);
    EXPECT_EQ(gone->deletions[0].zoneID, hers);
    EXPECT_EQ(shared.fetchRecord(RecordID{"photo", hers}).error().code,
              CloudErrorCode::zoneNotFound);
    auto seen = mine.fetchRecord(share.recordID());
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->share()->participants.size(), 1u);
    // Bob's entry is kept and only marked as removed. That is what lets the return below use the
    // same key.
    EXPECT_EQ(seen->share()->participants[0].participantID, key);
    EXPECT_EQ(seen->share()->participants[0].acceptanceStatus, ParticipantAcceptance::removed);
    EXPECT_EQ(seen->share()->participants[0].permission, ParticipantPermission::none);
    auto back = bob->shareMetadata(url);
    ASSERT_TRUE(back);
    // Accepting again needs no new invitation and brings back the permission he was invited with.
    ASSERT_TRUE(bob->acceptShares(std::span(&*back, 1)));
    EXPECT_TRUE(shared.fetchRecord(RecordID{"photo", hers}));
    auto returned = mine.fetchRecord(share.recordID());
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->share()->participants[0].participantID, key);
    EXPECT_EQ(returned->share()->participants[0].permission, ParticipantPermission::readOnly);

    // The owner's removal, her deleting the share, and her deleting the zone
    // show in the participants' shared databases as the zone's deletion.
    enum class Ending { removed, shareDeleted, zoneDeleted };
    // The order matters. Removing bob leaves the share in place for the second round, deleting the
    // share makes the third round build a new one, and the zone can only be deleted last.
    for (const Ending ending : {Ending::removed, Ending::shareDeleted, Ending::zoneDeleted}) {
        const int label = static_cast<int>(ending);
        // Bob loses his place in the first round, so carol takes the part of the participant in
        // the other two.
        auto& who = ending == Ending::removed ? *bob : *carol;
        if (ending != Ending::removed) {
            // Carol comes in by an open link, to a share made anew after the last one went.
            auto current = mine.fetchRecord(share.recordID());
            // In the second round the share is still there and is only opened; in the third the
            // fetch fails and a new share is made, with a new link.
            Record open = current ? *current : Record::makeZoneWideShare(zone("Library"));
            open.share()->publicPermission = ParticipantPermission::readOnly;
            auto opened = mine.saveRecord(open);
            ASSERT_TRUE(opened) << label << ": " << opened.error().description;
            auto link = carol->shareMetadata(*opened->share()->url);
            ASSERT_TRUE(link) << label;
            ASSERT_TRUE(carol->acceptShares(std::span(&*link, 1))) << label;
        }
        // Reading without a token both proves that the zone is there now and gives the point from
        // which its deletion is counted.
        auto base = who.sharedCloudDatabase().fetchDatabaseChanges(std::nullopt);
        ASSERT_TRUE(base);
        ASSERT_EQ(base->modifications, (std::vector<RecordZoneID>{hers})) << label;
        if (ending == Ending::zoneDeleted) {
            ModifyRecordZonesRequest remove;
            remove.recordZoneIDsToDelete = {zone("Library")};
            ASSERT_TRUE(mine.modifyRecordZones(remove));
        } else if (ending == Ending::shareDeleted) {
            ASSERT_TRUE(mine.deleteRecord(share.recordID()));
        } else {
            Record without = *mine.fetchRecord(share.recordID());
            // Saving the share with an empty list removes bob, while the share and its link stay.
            without.share()->participants.clear();
            ASSERT_TRUE(mine.saveRecord(without));
        }
        auto after = who.sharedCloudDatabase().fetchDatabaseChanges(base->token);
        ASSERT_TRUE(after) << after.error().description;
        // The three endings look the same to the participant: one deleted zone and a record that
        // answers zoneNotFound.
        ASSERT_EQ(after->deletions.size(), 1u) << label;
        EXPECT_EQ(after->deletions[0].zoneID, hers);
        EXPECT_EQ(who.sharedCloudDatabase().fetchRecord(RecordID{"photo", hers}).error().code,
                  CloudErrorCode::zoneNotFound)
            << label;
    }
}

// Bob may write and carol may only read, and both do the same things in the same zone, so the
// difference in the answers comes from the permission alone.
TEST_P(Sharing, ParticipantsWriteWhatTheirPermissionLets) {
    makeZone(*alice, "Library");
    auto& mine = alice->privateCloudDatabase();
    const std::string bytes(5'000, 'p');
    Record photo = record("photo", "Library", "BTAsset");
    photo.set("thumb", Asset(writeFile(fixture->folder() / "in" / "photo.jpg", bytes)));
    ASSERT_TRUE(mine.saveRecord(photo));
    auto carol = fixture->container("carol");
    Record share = Record::makeZoneWideShare(zone("Library"));
    // The two invitations differ only in permission and go into one share, so both people use the
    // same link.
    for (const auto& [address, permission] :
         {std::pair{"bob@example.org", ParticipantPermission::readWrite},
          std::pair{"carol@example.org", ParticipantPermission::readOnly}}) {
        auto person = alice->shareParticipant(LookupInfo{address, std::nullopt});
        ASSERT_TRUE(person);
        person->permission = permission;
        share.share()->addParticipant(*person);
    }
    auto saved = mine.saveRecord(share);
    ASSERT_TRUE(saved) << saved.error().description;
    for (auto* who : {bob.get(), carol.get()}) {
        auto metadata = who->shareMetadata(*saved->share()->url);
        ASSERT_TRUE(metadata);
        ASSERT_TRUE(who->acceptShares(std::span(&*metadata, 1)));
    }
    const RecordZoneID hers{"Library", fixture->recordName("alice")};
    const RecordID photoID{"photo", hers};
    auto& bobs = bob->sharedCloudDatabase();
    auto& carols = carol->sharedCloudDatabase();
    // Both tokens are taken before the first edit, so the check further down sees every write made
    // in between.
    auto carolsStart = carols.fetchDatabaseChanges(std::nullopt);
    auto alicesStart = mine.fetchDatabaseChanges(std::nullopt);
    ASSERT_TRUE(carolsStart && alicesStart);

    // Both download the photo's asset; only bob changes the record, and his
    // name stands as its last modifier beside alice's as its creator.
    for (auto* who : {&bobs, &carols}) {
        auto fetched = who->fetchRecord(photoID);
        ASSERT_TRUE(fetched) << fetched.error().description;
        auto url = fetched->get<Asset>("thumb")->fileURL();
        ASSERT_TRUE(url);
        // Compares the bytes and not just the presence of a file: a participant must be able to
        // download what the owner uploaded.
        EXPECT_EQ(readFile(url->path()), bytes);
    }
    // Carol can change her own copy freely; the refusal comes with the save. It is
    // permissionFailure and not zoneNotFound, since she does see the zone.
    Record theirs = *carols.fetchRecord(photoID);
    theirs.set("title", std::string("Carol's"));
    auto refused = carols.saveRecord(theirs, SavePolicy::ifServerRecordUnchanged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudErrorCode::permissionFailure);
    EXPECT_EQ(carols.deleteRecord(photoID).error().code, CloudErrorCode::permissionFailure);
    Record edit = *bobs.fetchRecord(photoID);
    edit.set("title", std::string("Bob's"));
    // Passes because edit still carries the tag of the record just fetched.
    auto changed = bobs.saveRecord(edit, SavePolicy::ifServerRecordUnchanged);
    ASSERT_TRUE(changed) << changed.error().description;
    auto seen = mine.fetchRecord(photo.recordID());
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen->get<std::string>("title"), "Bob's");
    EXPECT_EQ(seen->lastModifiedUserRecordID(),
              (RecordID{fixture->recordName("bob"), RecordZoneID{}}));
    EXPECT_EQ(seen->creatorUserRecordID(),
              (RecordID{fixture->recordName("alice"), RecordZoneID{}}));

    // A stale tag answers 14 with the server's record; a new record and its
    // deletion go through; the zone moves on for the owner and the others.
    auto stale = bobs.saveRecord(edit, SavePolicy::ifServerRecordUnchanged);
    // The reply to the first save went into changed, so edit still holds the older tag and its
    // second save must fail.
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, CloudErrorCode::serverRecordChanged);
    // The error brings the stored record along, so a caller can merge without another fetch.
    ASSERT_TRUE(stale.error().serverRecord);
    EXPECT_EQ(*stale.error().serverRecord->get<std::string>("title"), "Bob's");
    // The record ID is spelled out with alice's zone, because bob writes into her zone and not
    // into one of his own.
    Record added(std::string("BTAsset"), RecordID{"added", hers});
    added.set("title", std::string("New"));
    const std::string his(7'000, 'b');
    added.set("thumb", Asset(writeFile(fixture->folder() / "in" / "his.jpg", his)));
    auto made = bobs.saveRecord(added);
    ASSERT_TRUE(made) << made.error().description;
    // The same record has two names: alice finds it in her own Library, bob in the Library that
    // carries her record name.
    auto arrived = mine.fetchRecord(RecordID{"added", zone("Library")});
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->creatorUserRecordID(),
              (RecordID{fixture->recordName("bob"), RecordZoneID{}}));
    auto hisURL = arrived->get<Asset>("thumb")->fileURL();
    ASSERT_TRUE(hisURL);
    EXPECT_EQ(readFile(hisURL->path()), his);
    ASSERT_TRUE(bobs.deleteRecord(RecordID{"added", hers}));
    EXPECT_EQ(mine.fetchRecord(RecordID{"added", zone("Library")}).error().code,
              CloudErrorCode::unknownItem);
    // An edit, a new record and a deletion add up to one changed zone for the owner and for the
    // other participant, because zones are reported and not single writes.
    for (const auto& [db, start] :
         {std::pair{&mine, alicesStart->token}, std::pair{&carols, carolsStart->token}}) {
        auto moved = db->fetchDatabaseChanges(start);
        ASSERT_TRUE(moved) << moved.error().description;
        EXPECT_EQ(moved->modifications.size(), 1u);
    }

    // In SQL of his own bob writes none of her records, and never the zone.
    if (auto conninfo = fixture->conninfo("bob")) {
        PGconn* conn = PQconnectdb(conninfo->c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
        // The common start of two inserts. The rest of each supplies the record's name, its values
        // and the two user columns.
        const std::string columns =
            "INSERT INTO ck.records (zone_pk, record_name, record_type, seq, change_tag, fields, "
            "field_bytes, created_at, created_by, modified_at, modified_by) SELECT zone_pk, ";
        // 'forged' names the owner as creator and 'mimic' names her as last modifier. Bob can pass
        // off a row as hers in neither way.
        const std::pair<std::string, std::string> cases[] = {
            {"UPDATE ck.zones SET zone_name = 'Mine'", "error"},
            {"UPDATE ck.zones SET owner_id = ck.me()", "error"},
            {"UPDATE ck.zones SET change_seq = 0 WHERE owner_id <> 0", "UPDATE 0"},
            {"DELETE FROM ck.zones", "DELETE 0"},
            {columns +
                 "'forged', 'BTFolder', 99, 't', '{}', 2, 0, owner_id, 0, ck.me() FROM ck.zones",
             "error"},
            {columns +
                 "'mimic', 'BTFolder', 99, 't', '{}', 2, 0, ck.me(), 0, owner_id FROM ck.zones",
             "error"},
            {"UPDATE ck.records SET created_by = modified_by", "UPDATE 0"},
        };
        for (const auto& [sql, expected] : cases) {
            PGresult* r = PQexec(conn, sql.c_str());
            std::string status = PQresultStatus(r) == PGRES_FATAL_ERROR ? "error" : PQcmdStatus(r);
            PQclear(r);
            EXPECT_EQ(status, expected) << sql;
        }
        PQfinish(conn);
    }

    // The zone and its share stay the owner's, and an unshared zone takes nothing.
    ModifyRecordZonesRequest foreign;
    // Bob may write records in the zone, but saving the zone itself stays refused even with
    // readWrite.
    foreign.recordZonesToSave = {RecordZone{hers, std::nullopt}};
    EXPECT_FALSE(bobs.modifyRecordZones(foreign));
    Record without = *mine.fetchRecord(share.recordID());
    without.share()->participants.clear();
    ASSERT_TRUE(mine.saveRecord(without));
    // The same record was accepted earlier. Once bob is out of the share, the zone is no longer
    // found for him, so the code is not permissionFailure.
    auto gone = bobs.saveRecord(added);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, CloudErrorCode::zoneNotFound);
}

// The quota is 3000 bytes. Bob's first blob of 2000 fits, and the second would bring the total to
// at least 4000, so it is refused although he is the one writing.
TEST_P(Sharing, ParticipantsWritesCountAgainstTheOwnersQuota) {
    auto dora = userWithQuota(3000);
    ASSERT_TRUE(dora);
    auto owner = dora->container;
    makeZone(*owner, "Library");
    Record share = Record::makeZoneWideShare(zone("Library"));
    auto person = owner->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(person);
    person->permission = ParticipantPermission::readWrite;
    share.share()->addParticipant(*person);
    auto saved = owner->privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(saved);
    auto metadata = bob->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));

    // The owner name comes from the new user's own record name, which puts both of bob's records
    // into her zone.
    const RecordZoneID hers{"Library", dora->recordName};
    auto& shared = bob->sharedCloudDatabase();
    Record first(std::string("BTFolder"), RecordID{"one", hers});
    first.set("blob", Bytes(2000, 1));
    ASSERT_TRUE(shared.saveRecord(first));
    Record second(std::string("BTFolder"), RecordID{"two", hers});
    second.set("blob", Bytes(2000, 1));
    auto over = shared.saveRecord(second);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, CloudErrorCode::quotaExceeded);
    // Bob's own private database is not hers to fill.
    makeZone(*bob, "Library");
    // The same size under the same record name now goes through, so the refusal came from the
    // owner's quota and not from the record.
    Record own = record("two");
    own.set("blob", Bytes(2000, 1));
    EXPECT_TRUE(bob->privateCloudDatabase().saveRecord(own));
}

// A participant who may write changes the zone's rows through the service's
// saves and deletions alone: his own SQL deletes, adds and changes none of
// them, so the owner's records keep their blobs through a collection.
TEST_P(Sharing, AParticipantsOwnSqlChangesNoRowOfTheSharedZone) {
    // First shows which rows bob can see, then that his SQL changes none of them, and last that
    // the same kinds of change work through the service.
    auto conninfo = fixture->conninfo("bob");
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    makeZone(*alice, "Library");
    const std::string bytes(3'000, 'h');
    Record folder = record("folder", "Library", "BTFolder");
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(folder));
    Record photo = record("photo", "Library", "BTAsset");
    // The asset gives the photo a row in record_assets, and the reference gives it one each in
    // record_index and record_refs, so the statements below have a row to aim at in these tables.
    photo.set("thumb", Asset(writeFile(fixture->folder() / "in" / "holiday.jpg", bytes)));
    photo.set("folderRef", Reference{folder.recordID(), Reference::Action::deleteSelf});
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(photo));
    shareLibrary(*alice, *bob, "bob@example.org");

    // Picks the zones owned by neither bob nor the owner id 0, which here leaves alice's. With it,
    // a count of 0 cannot come from looking in the wrong zone.
    const std::string hers =
        " WHERE zone_pk IN (SELECT zone_pk FROM ck.zones WHERE owner_id NOT IN (0, ck.me()))";
    const std::string key = "SELECT zone_pk, 'photo', ";
    // The three counts of 1 come first for a reason: they prove that bob sees these rows, so the
    // zeros after them mean he may not change them and not that he missed them.
    const SqlCase cases[] = {
        {"SELECT count(*) FROM ck.record_assets" + hers, "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.record_index" + hers, "SELECT 1", "1"},
        {"SELECT count(*) FROM ck.record_refs" + hers, "SELECT 1", "1"},
        {"DELETE FROM ck.record_assets" + hers, "DELETE 0", ""},
        {"DELETE FROM ck.record_index" + hers, "DELETE 0", ""},
        {"DELETE FROM ck.record_refs" + hers, "DELETE 0", ""},
        {"DELETE FROM ck.records" + hers, "DELETE 0", ""},
        {"UPDATE ck.records SET fields = '{}', modified_by = ck.me()" + hers, "UPDATE 0", ""},
        {"UPDATE ck.record_assets SET record_name = 'elsewhere'" + hers, "UPDATE 0", ""},
        {"UPDATE ck.record_index SET value = 'x'" + hers, "UPDATE 0", ""},
        {"INSERT INTO ck.records (zone_pk, record_name, record_type, seq, change_tag, fields, "
         "field_bytes, created_at, created_by, modified_at, modified_by) SELECT zone_pk, 'added', "
         "'BTFolder', 99, 't', '{}', 2, 0, ck.me(), 0, ck.me() FROM ck.zones" +
             hers,
         "error", ""},
        {"INSERT INTO ck.record_assets (zone_pk, record_name, sha256) " + key +
             "'x' FROM ck.zones" + hers,
         "error", ""},
        {"INSERT INTO ck.record_index (zone_pk, record_type, field, value, record_name) SELECT "
         "zone_pk, 'BTAsset', 'folderRef', 'x', 'photo' FROM ck.zones" +
             hers,
         "error", ""},
        {"INSERT INTO ck.record_refs (zone_pk, record_name, target_name) " + key +
             "'x' FROM ck.zones" + hers,
         "error", ""},
    };
    expectSqlCases(*conninfo, cases);

    // The owner's records and their blobs outlast a collection long after.
    ASSERT_TRUE(server::admin::collectGarbage(fixture->store(),
                                              fixture->clock().now().addingSeconds(7200)));
    // The photo is read through a container asked for after the collection, so the check does not
    // lean on the one that uploaded the file.
    auto fresh = fixture->container("alice");
    auto kept = fresh->privateCloudDatabase().fetchRecord(photo.recordID());
    ASSERT_TRUE(kept) << kept.error().description;
    auto url = kept->get<Asset>("thumb")->fileURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(readFile(url->path()), bytes);

    // Through the service he still changes and deletes her records.
    const RecordZoneID theirs{"Library", fixture->recordName("alice")};
    Record edit = *bob->sharedCloudDatabase().fetchRecord(RecordID{"photo", theirs});
    // The permission that gave him nothing in SQL is enough here, and alice sees the new field.
    edit.set("rating", std::int64_t{4});
    auto changed = bob->sharedCloudDatabase().saveRecord(edit);
    ASSERT_TRUE(changed) << changed.error().description;
    auto asSeen = alice->privateCloudDatabase().fetchRecord(photo.recordID());
    ASSERT_TRUE(asSeen);
    EXPECT_EQ(*asSeen->get<std::int64_t>("rating"), 4);
    // Only the folder is deleted. The photo refers to it with deleteSelf and goes along, which is
    // why alice's fetch of the photo answers unknownItem.
    ASSERT_TRUE(bob->sharedCloudDatabase().deleteRecord(RecordID{"folder", theirs}));
    EXPECT_EQ(alice->privateCloudDatabase().fetchRecord(photo.recordID()).error().code,
              CloudErrorCode::unknownItem);
}

// A blob reaches a participant only through a record of a zone he shares
// that holds it: naming another blob of the owner's by its hash, in rows or
// in a record's fields, reads nothing.
TEST_P(Sharing, AParticipantReadsOnlyTheBlobsTheSharedRecordsHold) {
    // Two blobs are stored, one in a shared zone and one in a private zone. Bob is then given the
    // private one's hash, and knowing it must not help him.
    auto conninfo = fixture->conninfo("bob");
    if (!conninfo) GTEST_SKIP() << "the embedded store has no roles";
    makeZone(*alice, "Library");
    makeZone(*alice, "Private");
    Record secret = record("secret", "Private", "BTAsset");
    secret.set("thumb",
               Asset(writeFile(fixture->folder() / "in" / "secret.heic", std::string(4'000, 's'))));
    auto saved = alice->privateCloudDatabase().saveRecord(secret);
    ASSERT_TRUE(saved) << saved.error().description;
    // The hash is taken from the saved reply, so the statements below name a blob that really
    // exists.
    const std::string hash = saved->get<Asset>("thumb")->content()->sha256;
    Record open = record("open", "Library", "BTAsset");
    open.set("thumb", Asset(writeFile(fixture->folder() / "in" / "open.jpg", "open")));
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(open));
    shareLibrary(*alice, *bob, "bob@example.org");

    // Unlike a bare filter this includes the FROM, so it can be put straight after a list of
    // selected values.
    const std::string hers = " FROM ck.zones WHERE owner_id NOT IN (0, ck.me())";
    // A quoted JSON value that describes the private blob by its real hash and its real size of
    // 4000, so the refusal cannot be due to a wrong description.
    const std::string fields =
        "'{\"thumb\":{\"t\":\"a\",\"v\":{\"sha256\":\"" + hash + "\",\"size\":4000}}}'";
    // The first two statements try to tie the private blob to the shared record, once by a row and
    // once through a function that writes the record. The counts then show that neither its chunks
    // nor its entry can be seen, and that the one visible blob is the shared one.
    const SqlCase cases[] = {
        {"INSERT INTO ck.record_assets (zone_pk, record_name, sha256) SELECT zone_pk, 'open', '" +
             hash + "'" + hers,
         "error", ""},
        {"SELECT ck.put_shared_record(zone_pk, 'open', 'BTAsset', ck.next_zone_seq(zone_pk), "
         "'t', 0, " +
             fields + ", 60, 0, '[]', '[]')" + hers,
         "error", ""},
        {"SELECT count(*) FROM ck.blob_chunks WHERE sha256 = '" + hash + "'", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.blobs WHERE sha256 = '" + hash + "'", "SELECT 1", "0"},
        {"SELECT count(*) FROM ck.blobs", "SELECT 1", "1"},
    };
    expectSqlCases(*conninfo, cases);
    const RecordZoneID theirs{"Library", fixture->recordName("alice")};
    // After the refused statements the shared record still opens with its own asset, so the limits
    // do not get in the way of what bob may read.
    auto seen = bob->sharedCloudDatabase().fetchRecord(RecordID{"open", theirs});
    ASSERT_TRUE(seen);
    ASSERT_TRUE(seen->get<Asset>("thumb")->fileURL());
}

}  // namespace
}  // namespace platform::cloud::testing
