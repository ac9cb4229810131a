/*
 * Serves one signed-in user's requests for records, zones, shares, queries and change feeds from a
 * transactional Store. A record request resolves the caller through me and the zone through
 * access, then works on rows, and recordFromRow turns rows back into Records. Record writes go
 * through modifyRecords, which uploads files first, then hands the items in order to saveOne or
 * deleteOne in one write transaction with a shared WriteContext. Errors travel as values, and a
 * transaction dropped without commit keeps nothing. mutex_ guards the cached user id and names,
 * the asset source and the share base URL, which threads share.
 */
#include "platform/cloud/server/Model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Limits.hpp"
#include "platform/cloud/server/FieldCodec.hpp"
#include "platform/cloud/server/Random.hpp"

namespace platform::cloud::server {

namespace {

// The owner id of the public default zones that make creates. readableBlobOwner also falls back to
// it for an asset without an owner name, so a real user must not have this id.
constexpr std::int64_t publicOwnerID = 0;

// Builds the digits from the lowest up, putting each in front of the last: 46 gives 46 % 36 = 10,
// "a", then 46 / 36 = 1, so "1a". Zero and negative numbers give "0".
std::string base36(std::int64_t n) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (n <= 0) return "0";
    std::string out;
    for (; n > 0; n /= 36) out.insert(out.begin(), digits[n % 36]);
    return out;
}

// Strict UTF-8 without C0, DEL or C1 control characters.
bool validUTF8WithoutControls(std::string_view s) {
    // Comes first because the byte tests below rely on well-formed text, where a value under 0x80
    // is a whole character and 0xC2 can only start a two-byte one.
    if (!Text::isValidUTF8(s)) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // The C1 controls U+0080 to U+009F are stored as C2 80 to C2 9F. So C2 85 is refused,
        // while C2 A0, the no-break space, passes.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

// Attaches both versions to a conflict error, so the caller can merge them without fetching the
// record again. The error is taken by value and handed back.
CloudError withRecords(CloudError error, std::shared_ptr<const Record> server,
                       std::shared_ptr<const Record> client) {
    error.serverRecord = std::move(server);
    error.clientRecord = std::move(client);
    return error;
}

// Puts the record type and field in userInfo as well as in the text, so a caller can find the
// field at fault without parsing the message.
CloudError schemaError(std::string text, const std::string& type, const std::string& key) {
    CloudError error = CloudError::make(CloudErrorCode::invalidArguments, std::move(text));
    error.userInfo = {{"recordType", type}, {"field", key}};
    return error;
}

bool isCancelled(const Stop& stop) {
    return stop.stop_requested();
}

// Whether the caller's request is allowed to proceed on this kind of database.
bool hasChangeFeeds(DatabaseScope scope) {
    // The public database has no change tokens: recordZoneChanges and fetchDatabaseChanges refuse
    // it, and currentDatabaseTokens leaves it out.
    return scope != DatabaseScope::publicDatabase;
}

}  // namespace

// Joins the zone's key and the write's sequence number, so tags of different zones differ even at
// equal numbers. Zone 40 at sequence 100 gives "14.2s": 40 is 1 * 36 + 4 and 100 is 2 * 36 + 28.
// saveOne compares tags for equality and does not take them apart.
std::string changeTag(std::int64_t zonePK, std::int64_t seq) {
    return base36(zonePK) + "." + base36(seq);
}

// The length limit counts bytes, not characters, so a letter stored in two bytes counts twice. An
// empty name is refused.
bool validName(std::string_view name) {
    return !name.empty() && name.size() <= limits::nameBytes && validUTF8WithoutControls(name);
}

// The leading underscore is barred for record names alone. Zone names and record types are tested
// with validName and may begin with one.
bool validRecordName(std::string_view name) {
    return validName(name) && !name.starts_with('_');
}

namespace {

// Share records are tested against this list in place of validKey and skip checkSchema. A further
// share key has to be added here before saveOne will accept it.
bool isShareKey(std::string_view key) {
    return key == shareTitleKey || key == shareTypeKey || key == shareThumbnailKey;
}

}  // namespace

// In the default C locale a key is an ASCII letter followed by letters, digits or underscores:
// "title_2" passes, "2title" and "_title" do not. saveOne applies this before a key can reach the
// schema or the index.
bool validKey(std::string_view key) {
    // The empty test must come first, as key[0] is read next. The cast is needed because isalpha
    // is undefined for a negative char, which a byte above 0x7F can be.
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
    return std::ranges::all_of(
        key, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// What access found out about a zone for one caller: the row, the rights and the names to answer
// with. It describes the zone as read in one transaction, so modifyRecords does not reuse it in
// its write transaction.
struct Model::Access {
    ZoneRow zone;
    // Covers the zone as a whole. In the public database it is true for a signed-in caller, and
    // saveOne and deleteOne then compare the record's creator with the caller.
    bool writable = false;
    // Empty for the public database. modifyRecords compares it with an asset's owner to decide
    // whether a blob can be referred to in place or has to be copied.
    std::string ownerName;      // the owner's record name
    RecordZoneID answerZoneID;  // as the caller's answers name it
};

// What the items of one modifyRecords call share. It is made after the write transaction begins
// and goes with the request, so its cached reads do not outlive that transaction.
struct Model::WriteContext {
    std::int64_t me = 0;
    // One clock reading for the whole request, so records saved or deleted together carry the same
    // modification time.
    double now = 0;
    // Filled by saveOne and tombstone and read by stampZones. Being a set, it holds a zone once
    // however many of its records change.
    std::set<std::int64_t> touchedZones;
    // By the user a write counts against: the quota and the bytes used so far.
    std::map<std::int64_t, std::optional<Transaction::OwnerQuota>> quotas;
    // Keyed by record type and field key. A field the schema lacks is kept as an empty optional,
    // so asking for it again costs no read; checkSchema replaces that entry when it adds the
    // field.
    std::map<std::pair<std::string, std::string>, std::optional<FieldSchema>> schema;
    // Public records referring to one record by (zone, type, field, value),
    // counted once per request and kept as its records add to them.
    std::map<std::tuple<std::int64_t, std::string, std::string, std::string>, std::int64_t>
        referrers;
};

// Ties the store to one container. The first opening writes the identifier, and a later one with
// another identifier fails with badContainer. All of it runs in one write transaction, so a failed
// opening leaves no half-prepared store.
Result<std::shared_ptr<Model>> Model::make(std::shared_ptr<Store> store,
                                           std::string containerIdentifier, Environment environment,
                                           std::string userRecordName, const Clock& clock) {
    std::shared_ptr<Model> model(new Model(store, environment, std::move(userRecordName), clock));
    auto t = store->begin(true);
    if (!t) return std::unexpected(t.error());
    auto identifier = (*t)->meta("container_identifier");
    if (!identifier) return std::unexpected(identifier.error());
    // An empty value means that no identifier was ever written, so this is a new store and not a
    // mismatch.
    if (identifier->empty()) {
        if (auto r = (*t)->setMeta("container_identifier", containerIdentifier); !r)
            return std::unexpected(r.error());
    } else if (*identifier != containerIdentifier) {
        return fail(CloudErrorCode::badContainer);
    }
    // The instance id is made once per store and goes into each change token. recordZoneChanges
    // and fetchDatabaseChanges expire tokens with another id, so replacing it would make clients
    // fetch everything again.
    auto instance = (*t)->meta("container_instance");
    if (!instance) return std::unexpected(instance.error());
    if (instance->empty()) {
        *instance = UUID::random().string();
        if (auto r = (*t)->setMeta("container_instance", *instance); !r)
            return std::unexpected(r.error());
    }
    model->instance_ = *instance;
    // Both environments get their public default zone, whichever one this Model serves. access
    // does not create a missing zone, and without this row it would answer zoneNotFound for the
    // public database.
    for (auto env : {Environment::development, Environment::production}) {
        auto zone = (*t)->zone(env, publicOwnerID, std::string(defaultZoneName));
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) {
            if (auto r = (*t)->insertZone(env, publicOwnerID, std::string(defaultZoneName)); !r)
                return std::unexpected(r.error());
        }
    }
    // The model is handed out after the commit alone, so a caller cannot hold one whose instance
    // id was not stored.
    if (auto r = (*t)->commit(); !r) return std::unexpected(r.error());
    return model;
}

// Applies to assets made from now on. serverAsset puts the source into a handle when it makes it,
// so handles given out earlier keep theirs.
void Model::setAssetSource(std::shared_ptr<const AssetSource> source) {
    std::lock_guard lock(mutex_);
    assetSource_ = std::move(source);
}

// Used by readShare the next time it builds a link. It appends "/share/" and the token, so the
// base is given without a trailing slash.
void Model::setShareBaseURL(std::string base) {
    std::lock_guard lock(mutex_);
    shareBaseURL_ = std::move(base);
}

// Turns the user's record name into the internal id, cached after the first success. Failures are
// not cached, so an account that is added or enabled later is found on the next call. Unknown and
// disabled users get the same error.
Result<std::int64_t> Model::me(Transaction& t) {
    {
        // The lock ends before the database read, so a slow read does not hold up other threads.
        // Two threads may then both look the user up, and they store the same id.
        std::lock_guard lock(mutex_);
        if (myID_) return *myID_;
    }
    auto user = t.userByRecordName(userRecordName_);
    if (!user) return std::unexpected(user.error());
    if (!*user) return fail(CloudErrorCode::notAuthenticated);
    if ((*user)->disabled) return fail(CloudErrorCode::notAuthenticated);
    std::lock_guard lock(mutex_);
    myID_ = (*user)->userID;
    // Seeds the name cache too, so userName needs no read for records the caller made or changed.
    userNames_[(*user)->userID] = (*user)->recordName;
    return *myID_;
}

// A found name is kept for the life of the model, so the cache relies on a user's record name
// staying the same. As in me, the lock is not held during the read.
Result<std::string> Model::userName(Transaction& t, std::int64_t userID) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = userNames_.find(userID); it != userNames_.end()) return it->second;
    }
    auto found = t.recordNameOf(userID);
    if (!found) return std::unexpected(found.error());
    std::string name = *found;
    std::lock_guard lock(mutex_);
    userNames_[userID] = name;
    return name;
}

// Names a zone from the caller's point of view. For the caller "u1", a zone "Notes" owned by "u1"
// gets the current-user placeholder as owner, and one owned by "u2" gets "u2". access accepts both
// forms for the caller's own zones.
RecordZoneID Model::answerZoneID(const ZoneRow& zone, const std::string& ownerName) const {
    if (ownerName == userRecordName_)
        return RecordZoneID{zone.zoneName, std::string(currentUserDefaultName)};
    return RecordZoneID{zone.zoneName, ownerName};
}

// Resolves a zone ID for one database scope and says what the caller may do there. me runs first,
// so a caller who is not signed in gets notAuthenticated and learns nothing about the zone. Call
// it in the transaction that uses the answer.
Result<Model::Access> Model::access(Transaction& t, DatabaseScope scope,
                                    const RecordZoneID& zoneID) {
    auto myID = me(t);
    if (!myID) return std::unexpected(myID.error());
    if (scope == DatabaseScope::publicDatabase) {
        // The public database has the default zone alone. The owner named in the ID is not looked
        // at.
        if (zoneID.zoneName != defaultZoneName) return fail(CloudErrorCode::zoneNotFound);
        auto zone = t.zone(environment_, publicOwnerID, zoneID.zoneName);
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) return fail(CloudErrorCode::zoneNotFound);
        return Access{**zone, true, "",
                      RecordZoneID{zoneID.zoneName, std::string(currentUserDefaultName)}};
    }
    // A caller may name themselves by the placeholder or by their record name. Both must count, or
    // a zone ID copied from another answer would fail.
    const bool own =
        zoneID.ownerName == currentUserDefaultName || zoneID.ownerName == userRecordName_;
    if (scope == DatabaseScope::privateDatabase) {
        // Another owner in the private database is a wrong request, not a missing zone.
        // fetchRecords passes this code on apart from zoneNotFound.
        if (!own) return fail(CloudErrorCode::invalidArguments);
        auto zone = t.zone(environment_, *myID, zoneID.zoneName);
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) return fail(CloudErrorCode::zoneNotFound);
        return Access{**zone, true, userRecordName_, answerZoneID(**zone, userRecordName_)};
    }
    // The shared database shows the zones whose shares the caller accepted;
    // participants read them and, with read and write permission, write their records.
    if (own) return fail(CloudErrorCode::zoneNotFound);
    // The lookup includes the caller's id. An empty result becomes zoneNotFound whatever the
    // reason, so the caller cannot tell a zone that is not shared with them from one that does not
    // exist.
    auto shared = t.sharedZone(environment_, zoneID.ownerName, zoneID.zoneName, *myID);
    if (!shared) return std::unexpected(shared.error());
    if (!*shared) return fail(CloudErrorCode::zoneNotFound);
    // The second half of the pair is the participant's stored permission. Anything but read and
    // write leaves the zone readable, and saveOne and deleteOne then answer permissionFailure.
    const bool writable = (*shared)->second == static_cast<int>(ParticipantPermission::readWrite);
    // The ID is returned as given: the owner is known not to be the caller here, so answerZoneID
    // would build the same one.
    return Access{(*shared)->first, writable, zoneID.ownerName, zoneID};
}

// Makes the handle through which a caller later reads a blob. The source is copied under the lock
// and the handle built outside it, so setAssetSource may run at the same time on another thread.
Asset Model::serverAsset(const std::string& owner, AssetContent content) const {
    std::shared_ptr<const AssetSource> source;
    {
        // The cast lets a const method take the lock; nothing else is changed through it.
        std::lock_guard lock(const_cast<std::mutex&>(mutex_));
        source = assetSource_;
    }
    return Asset::server(environment_, owner, std::move(content), std::move(source));
}

// Builds the caller's view of a stored row, with zone and owner named as access resolved them.
// User names are read through t unless cached, so the row and the names belong to the same
// transaction.
Result<Record> Model::recordFromRow(Transaction& t, const RecordRow& row, const Access& zone,
                                    const DesiredKeys& keys) {
    // Assets name the zone's owner as the blobs' owner: none for the public
    // database, whose blobs belong to no user.
    const std::string& owner = zone.ownerName;
    const RecordZoneID& zoneID = zone.answerZoneID;
    Record record(row.recordType, RecordID{row.recordName, zoneID});
    // No key list means all fields, and an empty list means none, in which case the stored text is
    // not even decoded. With a list, fields outside it are dropped after decoding, and listed keys
    // the record lacks are passed over.
    if (!keys || !keys->empty()) {
        auto fields = decodeFields(
            row.fields,
            [&](AssetContent content) { return serverAsset(owner, std::move(content)); }, zoneID);
        // Stored text that cannot be decoded is the server's trouble, not the record's:
        // internalError ends a whole fetchRecords or modifyRecords request instead of counting as
        // one item's failure.
        if (!fields) return fail(CloudErrorCode::internalError, "A stored record cannot be read");
        if (keys)
            std::erase_if(*fields, [&](const auto& field) {
                return std::ranges::find(*keys, field.first) == keys->end();
            });
        record.setReceivedFields(std::move(*fields));
    }
    auto creator = userName(t, row.createdBy);
    auto modifier = userName(t, row.modifiedBy);
    if (!creator) return std::unexpected(creator.error());
    if (!modifier) return std::unexpected(modifier.error());
    SystemFields system;
    system.recordChangeTag = row.changeTag;
    system.creationDate = Date::fromReference(row.createdAt);
    system.modificationDate = Date::fromReference(row.modifiedAt);
    system.creatorUserRecordID = RecordID{*creator, RecordZoneID{}};
    system.lastModifiedUserRecordID = RecordID{*modifier, RecordZoneID{}};
    record.setSystemFields(std::move(system));
    // The link and the people of a share live in rows of their own, outside the record's fields,
    // so they are read at this point and show the current state whatever keys were asked for.
    if (row.recordType == shareRecordType) {
        auto zone = t.zoneByPK(row.zonePK);
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) return fail(CloudErrorCode::zoneNotFound);
        // readShare uses the row and the owner name but not the writable flag, so the true given
        // here grants nothing. The inner zone is the stored row and hides the parameter.
        auto share = readShare(t, Access{**zone, true, owner, zoneID});
        if (!share) return std::unexpected(share.error());
        record.setShare(std::move(*share));
    }
    return record;
}

// The reference is set just when a share row exists, so its presence tells the caller that the
// zone is shared. The share record itself is not read.
Result<RecordZone> Model::zoneWithShare(Transaction& t, const ZoneRow& row,
                                        const RecordZoneID& zoneID) {
    RecordZone zone{zoneID, std::nullopt};
    auto share = t.share(row.zonePK);
    if (!share) return std::unexpected(share.error());
    if (*share) zone.share = Reference{RecordID{std::string(zoneWideShareRecordName), zoneID}};
    return zone;
}

// Removes the people one at a time from a list read beforehand. Callers run it before they remove
// the share or the zone, while the participant rows can still be found.
Result<void> Model::removeParticipants(Transaction& t, std::int64_t zonePK) {
    auto people = t.participants(zonePK);
    if (!people) return std::unexpected(people.error());
    for (const auto& person : *people)
        if (auto r = t.removeParticipant(person.participantID); !r) return r;
    return {};
}

// Collects the owner, the link and the participants from separate rows. The owner is built from
// the zone and has no participant row. Called by recordFromRow for reading and by storeShare for
// its answer.
Result<ShareData> Model::readShare(Transaction& t, const Access& zone) {
    ShareData data;
    data.owner.userIdentity.userRecordID = RecordID{zone.ownerName, RecordZoneID{}};
    data.owner.role = ParticipantRole::owner;
    data.owner.permission = ParticipantPermission::readWrite;
    data.owner.acceptanceStatus = ParticipantAcceptance::accepted;
    auto owner = t.zoneOwner(zone.zone.zonePK);
    if (!owner) return std::unexpected(owner.error());
    if (*owner)
        data.owner.userIdentity.nameComponents = PersonNameComponents{
            (*owner)->givenName, std::nullopt, (*owner)->familyName, std::nullopt};
    // Copied after the name was filled in, so the copy has it too. For other callers the loop
    // below sets this field from their own row, and it stays unset when they have none.
    if (zone.ownerName == userRecordName_) data.currentUserParticipant = data.owner;
    auto row = t.share(zone.zone.zonePK);
    if (!row) return std::unexpected(row.error());
    // Without a share row the answer holds the owner alone, with no link and no participants, and
    // is not an error.
    if (!*row) return data;
    data.publicPermission = static_cast<ParticipantPermission>((*row)->publicPermission);
    {
        // shareBaseURL_ can be changed by another thread, so the link is put together under the
        // lock.
        std::lock_guard lock(mutex_);
        data.url = shareBaseURL_ + "/share/" + (*row)->urlToken;
    }
    auto people = t.participants(zone.zone.zonePK);
    if (!people) return std::unexpected(people.error());
    for (const auto& p : *people) {
        ShareParticipant participant;
        // The row's key as text is how storeShare recognises the same person when the share is
        // saved back.
        participant.participantID = std::to_string(p.participantID);
        participant.userIdentity.userRecordID = RecordID{p.recordName, RecordZoneID{}};
        // One who joined by the link was looked up by no address.
        if (p.email || p.phone) participant.userIdentity.lookupInfo = LookupInfo{p.email, p.phone};
        participant.userIdentity.nameComponents =
            PersonNameComponents{p.givenName, std::nullopt, p.familyName, std::nullopt};
        // Anything stored other than publicUser reads as privateUser, so a participant row cannot
        // show up as a second owner.
        participant.role = static_cast<ParticipantRole>(p.role) == ParticipantRole::publicUser
                               ? ParticipantRole::publicUser
                               : ParticipantRole::privateUser;
        participant.acceptanceStatus = static_cast<ParticipantAcceptance>(p.acceptance);
        // One who left keeps the permission they come back with.
        participant.permission = participant.acceptanceStatus == ParticipantAcceptance::removed
                                     ? ParticipantPermission::none
                                     : static_cast<ParticipantPermission>(p.permission);
        // Copied before the participant is moved into the list on the next line; after the move it
        // would be empty.
        if (p.recordName == userRecordName_) data.currentUserParticipant = participant;
        data.participants.push_back(std::move(participant));
    }
    return data;
}

// Makes the stored share match the wanted one: writes the share row, adds or updates the people
// listed, then removes those not listed. An empty list therefore removes everyone. An error part
// way relies on the caller to undo the earlier writes.
Result<ShareData> Model::storeShare(Transaction& t, const Access& zone, const ShareData& wanted) {
    auto stored = t.share(zone.zone.zonePK);
    if (!stored) return std::unexpected(stored.error());
    ShareRow row;
    row.zonePK = zone.zone.zonePK;
    if (*stored) {
        // The token is kept for as long as the share exists, so links already handed out go on
        // working when the share is saved again.
        row.urlToken = (*stored)->urlToken;
    } else {
        auto token = randomBase64URL(16);
        if (!token) return std::unexpected(token.error());
        row.urlToken = std::move(*token);
    }
    // Link access is none, read-only or read-write; anything else is none.
    const auto access = wanted.publicPermission;
    row.publicPermission = static_cast<int>(access == ParticipantPermission::readOnly ||
                                                    access == ParticipantPermission::readWrite
                                                ? access
                                                : ParticipantPermission::none);
    if (auto r = t.putShare(row); !r) return std::unexpected(r.error());

    auto existing = t.participants(zone.zone.zonePK);
    if (!existing) return std::unexpected(existing.error());
    // Keys of the people written in this call. Those in existing but not in here are removed at
    // the end.
    std::set<std::int64_t> kept;
    for (const auto& p : wanted.participants) {
        // One the share holds already is known by its key, whoever let them in.
        auto same = std::ranges::find_if(*existing, [&](const ParticipantRow& e) {
            // An ID such as "17" matches the row with key 17, as readShare writes it. An empty ID
            // means a person the share has not stored yet, who must be looked up by address.
            return !p.participantID.empty() && p.participantID == std::to_string(e.participantID);
        });
        std::int64_t userID = same != existing->end() ? same->userID : 0;
        const auto& info = p.userIdentity.lookupInfo;
        if (same == existing->end()) {
            // The comparison is true when both addresses are given or neither is, and both cases
            // are refused. After it exactly one is set, so the message below can name it.
            if (!info || info->emailAddress.has_value() == info->phoneNumber.has_value())
                return fail(CloudErrorCode::invalidArguments,
                            "A participant needs the one address they were looked up by");
            auto user = t.lookupUser(info->emailAddress, info->phoneNumber);
            if (!user) return std::unexpected(user.error());
            if (!*user)
                return fail(CloudErrorCode::unknownItem,
                            "No account on this server for " +
                                info->emailAddress.value_or(info->phoneNumber.value_or("")));
            userID = (*user)->userID;
            // The person may be in the share already, by link or under another address. Matching
            // by user id updates their row instead of adding a second one for the same user.
            same = std::ranges::find_if(
                *existing, [&](const ParticipantRow& e) { return e.userID == userID; });
        }
        if (userID == zone.zone.ownerID) continue;  // the owner is not a participant
        ParticipantRow person;
        if (same != existing->end()) {
            // Starting from the stored row keeps its key, address, role and acceptance, so a
            // change of permission does not make someone who accepted accept again.
            person = *same;
        } else {
            person.zonePK = zone.zone.zonePK;
            person.userID = userID;
            person.email = info->emailAddress;
            person.phone = info->phoneNumber;
            // A new person stays pending until they call acceptShare, and readableBlobOwner does
            // not count them as a reader before that.
            person.acceptance = static_cast<int>(ParticipantAcceptance::pending);
        }
        // Whatever is wanted besides read and write is stored as read-only; a person is shut out
        // by being left off the list, not by a permission of none.
        person.permission = static_cast<int>(p.permission == ParticipantPermission::readWrite
                                                 ? ParticipantPermission::readWrite
                                                 : ParticipantPermission::readOnly);
        auto key = t.putParticipant(person);
        if (!key) return std::unexpected(key.error());
        // putParticipant gives the row's key, whether the row was added or updated. Without this
        // step the person would be removed again just below.
        kept.insert(*key);
    }
    // The owner's removal deletes the participant.
    for (const auto& e : *existing)
        if (!kept.contains(e.participantID))
            if (auto r = t.removeParticipant(e.participantID); !r)
                return std::unexpected(r.error());
    // Read back instead of returning what was wanted, so the answer has the stored keys, names and
    // link.
    return readShare(t, zone);
}

// Looks the user up itself instead of calling me, which would refuse a disabled account. Here such
// a user gets an answer with disabled set.
Result<SignedInUser> Model::currentUser(Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto user = (*t)->userByRecordName(userRecordName_);
    if (!user) return std::unexpected(user.error());
    if (!*user) return fail(CloudErrorCode::notAuthenticated);
    SignedInUser answer;
    answer.recordName = (*user)->recordName;
    answer.disabled = (*user)->disabled;
    answer.containerInstance = instance_;
    answer.environment = environment_;
    answer.identity.userRecordID = RecordID{(*user)->recordName, RecordZoneID{}};
    answer.identity.lookupInfo = LookupInfo{(*user)->email, (*user)->phone};
    answer.identity.nameComponents =
        PersonNameComponents{(*user)->givenName, std::nullopt, (*user)->familyName, std::nullopt};
    return answer;
}

// Finds an account by address for use in a share. No participantID is set, so storeShare treats
// the result as a new person and looks them up again by the same address.
Result<ShareParticipant> Model::lookupParticipant(const LookupInfo& address, Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    const auto& given = address.emailAddress ? address.emailAddress : address.phoneNumber;
    // The count of addresses is tested first. With neither given, given refers to an empty
    // optional, and the short circuit keeps it from being read.
    if (address.emailAddress.has_value() == address.phoneNumber.has_value() || given->empty() ||
        !validUTF8WithoutControls(*given))
        return fail(CloudErrorCode::invalidArguments,
                    "Give one e-mail address or one phone number to look up");
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    // Signing in is required before the address is looked up, so the accounts on this server
    // cannot be searched without one.
    if (auto myID = me(**t); !myID) return std::unexpected(myID.error());
    auto user = (*t)->lookupUser(address.emailAddress, address.phoneNumber);
    if (!user) return std::unexpected(user.error());
    if (!*user) return fail(CloudErrorCode::unknownItem, "No account on this server for " + *given);
    ShareParticipant participant;
    participant.userIdentity.userRecordID = RecordID{(*user)->recordName, RecordZoneID{}};
    participant.userIdentity.lookupInfo = address;
    participant.userIdentity.nameComponents =
        PersonNameComponents{(*user)->givenName, std::nullopt, (*user)->familyName, std::nullopt};
    return participant;
}

// Tells what a link leads to before it is accepted. A token that does not exist and a share that
// is closed to the caller give the same error, so the answer does not reveal that a closed share
// exists.
Result<ShareMetadata> Model::shareMetadata(const std::string& token, Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    auto link = (*t)->shareByToken(environment_, token, *myID);
    if (!link) return std::unexpected(link.error());
    const auto unknown = [] { return fail(CloudErrorCode::unknownItem, "Unknown share link"); };
    if (!*link) return unknown();
    const bool own = (*link)->ownerID == *myID;
    ShareMetadata metadata;
    metadata.zoneID = RecordZoneID{(*link)->zoneName,
                                   own ? std::string(currentUserDefaultName) : (*link)->ownerName};
    metadata.share = RecordID{std::string(zoneWideShareRecordName), metadata.zoneID};
    metadata.ownerIdentity.userRecordID = RecordID{(*link)->ownerName, RecordZoneID{}};
    if ((*link)->ownerGivenName || (*link)->ownerFamilyName)
        metadata.ownerIdentity.nameComponents = PersonNameComponents{
            (*link)->ownerGivenName, std::nullopt, (*link)->ownerFamilyName, std::nullopt};
    metadata.title = (*link)->title;
    // The order decides which rights are shown: the owner first, then the caller's own participant
    // row, then the link's general access. An invited person thus sees the permission they were
    // given, not the link's.
    if (own) {
        metadata.participantRole = ParticipantRole::owner;
        metadata.participantStatus = ParticipantAcceptance::accepted;
        metadata.participantPermission = ParticipantPermission::readWrite;
    } else if (const auto& caller = (*link)->caller) {
        metadata.participantRole = static_cast<ParticipantRole>(caller->role);
        metadata.participantStatus = static_cast<ParticipantAcceptance>(caller->acceptance);
        metadata.participantPermission = static_cast<ParticipantPermission>(caller->permission);
    } else if ((*link)->publicPermission != static_cast<int>(ParticipantPermission::none)) {
        metadata.participantRole = ParticipantRole::publicUser;
        // Someone who comes by an open link has no participant row yet, so they are shown as
        // pending until acceptShare.
        metadata.participantStatus = ParticipantAcceptance::pending;
        metadata.participantPermission =
            static_cast<ParticipantPermission>((*link)->publicPermission);
    } else {
        return unknown();
    }
    return metadata;
}

// Joins the share named by the metadata. Role and permission in the metadata are not used: the
// store decides from its own rows, so an altered metadata value gains nothing.
Result<void> Model::acceptShare(const ShareMetadata& metadata, Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    const auto& zoneID = metadata.zoneID;
    // The owner's own link accepts nothing.
    if (zoneID.ownerName == currentUserDefaultName || zoneID.ownerName == userRecordName_)
        return {};
    auto t = store_->begin(true);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    auto accepted = (*t)->acceptShare(environment_, zoneID.ownerName, zoneID.zoneName, *myID);
    if (!accepted) return std::unexpected(accepted.error());
    // The store answers with a code and the zone's key. 0 is success and 30 an earlier acceptance;
    // any other code becomes one general refusal.
    const auto [code, zonePK] = *accepted;
    if (code == 30) return fail(CloudErrorCode::alreadyShared, "The share was accepted before");
    if (code != 0) return fail(CloudErrorCode::unknownItem, "The share is not open to this user");
    // The zone appears in the caller's shared database.
    auto database = (*t)->database(environment_, *myID, DatabaseScope::sharedDatabase);
    if (!database) return std::unexpected(database.error());
    // The new counter value goes on the zone's stamp, so fetchDatabaseChanges lists the zone for a
    // token from before this. It is part of the same transaction as the acceptance, so the two
    // cannot come apart.
    auto seq = (*t)->bumpDatabase(database->databaseID);
    if (!seq) return std::unexpected(seq.error());
    if (auto r = (*t)->stampZone(database->databaseID, zonePK, *seq); !r) return r;
    return (*t)->commit();
}

// Returns the records when all of them could be read, and otherwise a partial error naming those
// that failed. In that case the records that were read reach the caller through the perRecord
// callback alone.
Result<std::vector<Record>> Model::fetchRecords(DatabaseScope scope,
                                                const FetchRecordsRequest& request, Stop stop) {
    // Counts the IDs as given, before repeated ones are dropped.
    if (request.recordIDs.size() > limits::fetchRecordIDs)
        return fail(CloudErrorCode::limitExceeded);
    // Repeated IDs are dropped and the order of first mention is kept, so callbacks and results
    // come once per record and in the order of the request.
    std::vector<RecordID> ids;
    for (const auto& id : request.recordIDs)
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    // Read in one snapshot that ends before the caller hears of any record:
    // a caller that downloads an asset as it hears takes a session for it.
    std::vector<std::pair<RecordID, Result<Record>>> entries;
    std::optional<CloudError> ended;
    {
        auto t = store_->begin(false);
        if (!t) return std::unexpected(t.error());
        std::map<RecordZoneID, Result<Access>> zones;  // each zone looked up once
        for (const auto& id : ids) {
            if (isCancelled(stop)) {
                // Cancelling ends the reading but not the reporting: the entries read so far still
                // go to the callbacks, and then the error is returned.
                ended = CloudError::make(CloudErrorCode::operationCancelled);
                break;
            }
            Result<Record> entry = [&]() -> Result<Record> {
                auto found = zones.find(id.zoneID);
                if (found == zones.end())
                    found = zones.emplace(id.zoneID, access(**t, scope, id.zoneID)).first;
                const auto& zone = found->second;
                if (!zone) {
                    // This error is passed on unchanged because the check after the lambda ends
                    // the request on it. Other zone errors are narrowed to two codes and count for
                    // this record alone.
                    if (zone.error().code == CloudErrorCode::notAuthenticated)
                        return std::unexpected(zone.error());
                    return fail(zone.error().code == CloudErrorCode::invalidArguments
                                    ? CloudErrorCode::invalidArguments
                                    : CloudErrorCode::zoneNotFound);
                }
                auto row = (*t)->record(zone->zone.zonePK, id.recordName);
                if (!row) return std::unexpected(row.error());
                // A deleted record leaves a row behind for the change feed, so the flag has to be
                // tested as well as the row.
                if (!*row || (*row)->deleted) return fail(CloudErrorCode::unknownItem);
                return recordFromRow(**t, **row, *zone, request.desiredKeys);
            }();
            // Without a signed-in user or a readable store the remaining records would fare no
            // better, so the loop stops here. Other errors stay with their record.
            if (!entry && (entry.error().code == CloudErrorCode::notAuthenticated ||
                           entry.error().code == CloudErrorCode::internalError)) {
                ended = entry.error();
                break;
            }
            entries.emplace_back(id, std::move(entry));
        }
    }
    std::vector<Record> records;
    std::vector<PartialError> failures;
    for (auto& [id, entry] : entries) {
        // There is a single progress call, at completion, and a record that failed gets none.
        if (entry && request.perRecordProgress) request.perRecordProgress(id, 1.0);
        // Must come before the entry is moved into records below, or the callback would see an
        // emptied record.
        if (request.perRecord) request.perRecord(id, entry);
        if (entry)
            records.push_back(std::move(*entry));
        else
            failures.push_back({id, entry.error()});
    }
    if (ended) return std::unexpected(std::move(*ended));
    if (!failures.empty()) return std::unexpected(CloudError::partial(std::move(failures)));
    return records;
}

// Two layers of result: an error means the read failed, while success with an empty optional means
// that the schema has no such field. checkSchema and the index step of saveOne share the cached
// answers.
Result<std::optional<FieldSchema>> Model::fieldSchema(Transaction& t, WriteContext& context,
                                                      const std::string& type,
                                                      const std::string& key) {
    auto cacheKey = std::make_pair(type, key);
    if (auto it = context.schema.find(cacheKey); it != context.schema.end()) return it->second;
    auto known = t.field(environment_, type, key);
    if (!known) return std::unexpected(known.error());
    context.schema.emplace(cacheKey, *known);
    return *known;
}

// Accepts a value that fits the field's known type and adds an unknown field to the schema on
// first use. Adding works in development alone, and only for a record type that exists. In
// production an unknown field is an error.
Result<void> Model::checkSchema(Transaction& t, WriteContext& context, const std::string& type,
                                const std::string& key, const FieldValue& value) {
    auto known = fieldSchema(t, context, type, key);
    if (!known) return std::unexpected(known.error());
    FieldType given = fieldType(value);
    if (*known) {
        // An empty list takes the field's element kind.
        if (isEmptyList(value) && (*known)->type.isList) return {};
        // Types must be equal; nothing is converted. The message names both, so the caller can see
        // which side is wrong.
        if ((*known)->type != given)
            return std::unexpected(schemaError(
                fmt::format("Invalid value for field '{}' of record type '{}': expected {}, got {}",
                            key, type, typeName((*known)->type), typeName(given)),
                type, key));
        return {};
    }
    // An empty list tells nothing about the kind of its elements, so there is no type to record
    // for the new field.
    if (isEmptyList(value))
        return std::unexpected(schemaError(
            fmt::format("Cannot use an empty list to initialize a new field (field '{}' in record "
                        "'{}')",
                        key, type),
            type, key));
    if (environment_ == Environment::production)
        return std::unexpected(schemaError(
            fmt::format("Cannot create or modify field '{}' in record '{}' in Production schema",
                        key, type),
            type, key));
    // Saves add fields to the types the administrator made, never a type.
    auto typeKnown = t.typeExists(environment_, type);
    if (!typeKnown) return std::unexpected(typeKnown.error());
    if (!*typeKnown)
        return std::unexpected(schemaError(
            fmt::format("Cannot create record type '{}' in Development schema: record types are "
                        "added by the administrator",
                        type),
            type, key));
    // The cache gets the field as well, so the index step of saveOne sees it without a read. A new
    // field starts out not queryable, so no index entry is written for it.
    context.schema[std::make_pair(type, key)] = FieldSchema{given, false};
    return t.putField(environment_, type, key, FieldSchema{given, false});
}

// Saves one record inside modifyRecords' write transaction. The order is: check names and rights,
// compare change tags, merge the caller's keys into the stored fields, check the merged record,
// charge the quota, then write. Assets must have been uploaded by then. On an error the schema may
// already have been changed, so the caller has to roll back.
Result<Record> Model::saveOne(Transaction& t, WriteContext& context, DatabaseScope scope,
                              const Record& record, SavePolicy policy) {
    const auto& id = record.recordID();
    if (!validRecordName(id.recordName) || record.recordType().empty() ||
        !validName(record.recordType()))
        return fail(CloudErrorCode::invalidArguments,
                    fmt::format("Invalid record name or type for record '{}'", id.recordName));
    // A share record is a zone's share: saved by the zone's owner in the
    // private database, it carries only the share's own keys.
    const bool isShare = record.recordType() == shareRecordType;
    if (isShare &&
        (scope != DatabaseScope::privateDatabase || id.recordName != zoneWideShareRecordName))
        return fail(CloudErrorCode::invalidArguments,
                    fmt::format("Record '{}' cannot be a share: shares are zone-wide, named '{}'",
                                id.recordName, zoneWideShareRecordName));
    // An early test of the keys the caller changed, before the zone is read. The keys that are
    // really written are tested again below, as they can include unchanged ones.
    for (const auto& key : record.changedKeys())
        if (isShare ? !isShareKey(key) : !validKey(key))
            return fail(CloudErrorCode::invalidArguments,
                        fmt::format("Invalid field key '{}'", key));
    // Looks at the fields the caller holds. The merged record is measured again further down,
    // since stored fields the caller does not hold count towards its size.
    if (record.fieldBytes() > limits::recordFieldBytes) return fail(CloudErrorCode::limitExceeded);
    auto zone = access(t, scope, id.zoneID);
    if (!zone) return std::unexpected(zone.error());
    if (!zone->writable) return fail(CloudErrorCode::permissionFailure);

    auto existing = t.record(zone->zone.zonePK, id.recordName);
    if (!existing) return std::unexpected(existing.error());
    // A row marked deleted counts as no record: saving over it creates the record anew, with new
    // creation data and possibly another type.
    const bool live = *existing && !(*existing)->deleted;
    std::shared_ptr<const Record> client = std::make_shared<Record>(record);

    // The type is fixed while the record lives, because schema and index entries go by type.
    if (live && (*existing)->recordType != record.recordType())
        return fail(
            CloudErrorCode::invalidArguments,
            fmt::format("Record '{}' is of type '{}'", id.recordName, (*existing)->recordType));
    // A signed-in user may add public records, but a live one can be changed by its creator alone.
    if (scope == DatabaseScope::publicDatabase && live && (*existing)->createdBy != context.me)
        return fail(CloudErrorCode::permissionFailure);
    // The caller's tag must equal the stored one. A caller holding "14.2s" while the row has
    // "14.2t" gets serverRecordChanged with both versions, and so does one who sends no tag for a
    // record that exists. The other policies skip this test.
    if (policy == SavePolicy::ifServerRecordUnchanged) {
        if (live && record.recordChangeTag() != (*existing)->changeTag) {
            auto server = recordFromRow(t, **existing, *zone, std::nullopt);
            if (!server) return std::unexpected(server.error());
            return std::unexpected(
                withRecords(CloudError::make(CloudErrorCode::serverRecordChanged),
                            std::make_shared<Record>(std::move(*server)), client));
        }
        // A tag shows that the caller once had the record from the server, so it was deleted
        // since. Refusing keeps the save from bringing it back unnoticed.
        if (!live && record.recordChangeTag()) return fail(CloudErrorCode::unknownItem);
    }

    // Starts from the stored fields, so keys the caller neither changed nor sent keep their
    // values.
    Fields fields;
    std::set<std::string> storedHashes;  // the blobs the record holds already
    if (live) {
        auto stored = decodeFields((*existing)->fields,
                                   [&](AssetContent c) {
                                       // Noted while decoding, before the caller's values are
                                       // merged in. Blobs in this set need no new hold and bring
                                       // no new file.
                                       storedHashes.insert(c.sha256);
                                       return serverAsset(zone->ownerName, std::move(c));
                                   },
                                   zone->answerZoneID);
        if (!stored) return fail(CloudErrorCode::internalError, "A stored record cannot be read");
        fields = std::move(*stored);
    }
    // The keys to take from the caller: all its fields for a new record or under allKeys, and its
    // changed keys in any case. Changed keys include removed ones, which the record's fields no
    // longer list. Stored keys outside this set stay as they are, even under allKeys.
    std::set<std::string> written;
    if (!live || policy == SavePolicy::allKeys)
        for (const auto& [key, value] : record.fields()) written.insert(key);
    for (const auto& key : record.changedKeys()) written.insert(key);

    for (const auto& key : written) {
        if (isShare ? !isShareKey(key) : !validKey(key))
            return fail(CloudErrorCode::invalidArguments,
                        fmt::format("Invalid field key '{}'", key));
        // No value for a key in the set means that the caller removed it. With "a" changed and "b"
        // removed, "a" is overwritten and "b" erased from the stored fields.
        const FieldValue* value = record.get(key);
        if (!value) {
            fields.erase(key);
            continue;
        }
        // Share keys are fixed in code and not part of a record type's schema.
        if (!isShare)
            if (auto r = checkSchema(t, context, record.recordType(), key, *value); !r)
                return std::unexpected(r.error());
        fields.insert_or_assign(key, *value);
    }

    std::vector<IndexEntry> index;
    // Names of the records whose deletion is to take this one along. They are stored with the row,
    // and tombstone finds this record through them.
    std::vector<std::string> deleteSelfTargets;
    std::vector<std::string> hashes;
    std::int64_t fieldBytes = 0;
    bool bringsFile = false;  // a file the record did not hold: its bytes count too
    // Goes over the merged fields, not just the written ones, because putRecord is given the index
    // entries, targets and blob hashes of the record as a whole.
    for (auto& [key, value] : fields) {
        // The size that limits and quotas use: a key of 5 bytes with a value of 10 counts 15. It
        // is summed here and not taken from the stored row, whose old size serves for the
        // difference further down.
        fieldBytes += static_cast<std::int64_t>(key.size() + valueBytes(value));
        auto schema = fieldSchema(t, context, record.recordType(), key);
        if (!schema) return std::unexpected(schema.error());
        // Both conditions are needed: the field must be marked queryable, and its value must be of
        // a kind that has an index text. Otherwise the field is stored but cannot be matched.
        if (*schema && (*schema)->queryable)
            if (auto text = indexText(value)) index.push_back({key, *text});
        // Applied to single references and to those inside lists. References stay within one zone,
        // compared by zone name, because tombstone searches a single zone for the records to
        // delete along.
        auto checkReference = [&](const Reference& reference) -> Result<void> {
            if (reference.recordID.zoneID.zoneName != id.zoneID.zoneName)
                return fail(CloudErrorCode::invalidArguments,
                            fmt::format("Field '{}' references another zone", key));
            // Only references written by this save are tested, so an old one whose target is gone
            // does not block changes to other fields. The target must exist already, so within a
            // request a parent has to be saved before the records that refer to it.
            if (scope == DatabaseScope::publicDatabase && written.contains(key)) {
                // Nobody adds records to another user's public records.
                auto target = t.record(zone->zone.zonePK, reference.recordID.recordName);
                if (!target) return std::unexpected(target.error());
                if (!*target || (*target)->deleted || (*target)->createdBy != context.me)
                    return fail(CloudErrorCode::permissionFailure);
            }
            if (reference.action == Reference::Action::deleteSelf)
                deleteSelfTargets.push_back(reference.recordID.recordName);
            return {};
        };
        auto checkAsset = [&](Asset& asset) -> Result<void> {
            // modifyRecords has replaced local files by stored blobs before this point, so a local
            // asset here is an internal error and not the caller's.
            if (asset.isLocal()) return fail(CloudErrorCode::internalError);
            const std::string sha256 = asset.content()->sha256;
            // Held in this transaction: a collection since the request's
            // checks may have taken a blob that no record held then.
            if (!storedHashes.contains(sha256)) {
                // Held under the zone owner's id, the one modifyRecords imports files for. A blob
                // that is gone by now fails this record with assetFileNotFound.
                auto held = t.holdBlob(environment_, zone->zone.ownerID, sha256);
                if (!held) return std::unexpected(held.error());
                if (!*held) return fail(CloudErrorCode::assetFileNotFound);
                bringsFile = true;
            }
            // Hashes the record held before are listed too, since the row is written with its
            // complete set.
            hashes.push_back(sha256);
            return {};
        };
        Result<void> checked = std::visit(
            [&](auto& v) -> Result<void> {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Reference>)
                    return checkReference(v);
                else if constexpr (std::is_same_v<T, Asset>)
                    return checkAsset(v);
                else if constexpr (std::is_same_v<T, List>) {
                    return std::visit(
                        [&](auto& list) -> Result<void> {
                            using E = typename std::decay_t<decltype(list)>::value_type;
                            // Elements are checked in order and the first error ends the field.
                            // Lists of other kinds pass through without a check.
                            for (auto& e : list) {
                                if constexpr (std::is_same_v<E, Reference>) {
                                    if (auto r = checkReference(e); !r) return r;
                                } else if constexpr (std::is_same_v<E, Asset>) {
                                    if (auto r = checkAsset(e); !r) return r;
                                }
                            }
                            return {};
                        },
                        v);
                } else {
                    return {};
                }
            },
            value);
        if (!checked) return std::unexpected(checked.error());
    }
    if (fieldBytes > static_cast<std::int64_t>(limits::recordFieldBytes))
        return fail(CloudErrorCode::limitExceeded);
    if (scope == DatabaseScope::publicDatabase)
        if (auto r = checkReferrers(t, context, zone->zone.zonePK, record, index, live); !r)
            return std::unexpected(r.error());

    // Quota: the zone owner's, participants' writes included, and the saver's
    // in the public database; known once per request. A file the save brings
    // is in the usage already (its blob was stored before the transaction,
    // and goes again when the save is refused), so a save that brings one is
    // checked even when its fields do not grow.
    const std::int64_t payer =
        scope == DatabaseScope::publicDatabase ? context.me : zone->zone.ownerID;
    // Read once per payer and then kept up to date in the context, so a second save in the same
    // request is measured against what the first one added.
    auto quota = context.quotas.find(payer);
    if (quota == context.quotas.end()) {
        auto read = t.ownerQuota(zone->zone.zonePK, context.me);
        if (!read) return std::unexpected(read.error());
        quota = context.quotas.emplace(payer, *read).first;
    }
    // An empty quota means that this payer has no limit to check.
    if (quota->second) {
        // The change in size, negative when the record shrinks. With 1050 of 1000 bytes used and a
        // change of -40, a save without a new file passes, so someone over the limit can still cut
        // down. With a new file the test runs: 1010 is above 1000, and it is refused.
        std::int64_t delta = fieldBytes - (live ? (*existing)->fieldBytes : 0);
        if ((delta > 0 || bringsFile) &&
            quota->second->usedBytes + delta > quota->second->quotaBytes)
            return fail(CloudErrorCode::quotaExceeded);
        quota->second->usedBytes += delta;
    }

    // Refuses a real that is NaN or infinite. This happens before a sequence number is drawn and
    // before the row is written.
    auto encoded = encodeFields(fields);
    if (!encoded) return std::unexpected(encoded.error());
    // The number gives the change tag and the record's place in the zone's change feed, so a token
    // taken before this save lies below it.
    auto seq = t.nextSeq(zone->zone.zonePK);
    if (!seq) return std::unexpected(seq.error());
    RecordRow row;
    row.zonePK = zone->zone.zonePK;
    row.recordName = id.recordName;
    row.recordType = record.recordType();
    row.seq = *seq;
    row.changeTag = changeTag(row.zonePK, row.seq);
    row.fields = std::move(*encoded);
    row.fieldBytes = fieldBytes;
    // Creation date and creator survive changes to a live record. A record saved over a deleted
    // one gets new ones, as it counts as created now.
    row.createdAt = live ? (*existing)->createdAt : context.now;
    row.createdBy = live ? (*existing)->createdBy : context.me;
    row.modifiedAt = context.now;
    row.modifiedBy = context.me;
    // Index entries, delete targets and blob hashes go in with the row, so queries and deletions
    // see the same state as the fields.
    if (auto r = t.putRecord(row, index, deleteSelfTargets, hashes); !r)
        return std::unexpected(r.error());
    context.touchedZones.insert(row.zonePK);

    // The answer is the caller's own copy with new system fields. Stored keys the caller did not
    // have are not added to it.
    Record saved = record;
    auto creator = userName(t, row.createdBy);
    if (!creator) return std::unexpected(creator.error());
    SystemFields system;
    system.recordChangeTag = row.changeTag;
    system.creationDate = Date::fromReference(row.createdAt);
    system.modificationDate = Date::fromReference(row.modifiedAt);
    system.creatorUserRecordID = RecordID{*creator, RecordZoneID{}};
    system.lastModifiedUserRecordID = RecordID{userRecordName_, RecordZoneID{}};
    saved.setSystemFields(std::move(system));
    // The changes are stored now, so the next save of this copy sends only what is changed after
    // this.
    saved.clearChangedKeys();
    if (isShare) {
        // Runs after the record's own row is written. A share record without share data counts as
        // empty data, and storeShare then removes all participants.
        auto share = storeShare(t, *zone, record.share() ? *record.share() : ShareData{});
        if (!share) return std::unexpected(share.error());
        saved.setShare(std::move(*share));
    }
    return saved;
}

// Limits how many public records may refer to one record through one field. It works on the index
// entries of the record being saved, so reference fields that are not queryable are not counted.
Result<void> Model::checkReferrers(Transaction& t, WriteContext& context, std::int64_t zonePK,
                                   const Record& record, const std::vector<IndexEntry>& index,
                                   bool live) {
    for (const auto& entry : index) {
        // The index text of a reference starts with this prefix; entries of other kinds have no
        // limit.
        if (!entry.value.starts_with("r:")) continue;
        // An entry that the live record has already is part of the stored count. Counting it again
        // would refuse a plain re-save of a record once the limit is reached.
        if (live) {
            auto kept =
                t.isIndexed(zonePK, record.recordType(), entry, record.recordID().recordName);
            if (!kept) return std::unexpected(kept.error());
            if (*kept) continue;
        }
        auto key = std::tuple(zonePK, record.recordType(), entry.field, entry.value);
        auto count = context.referrers.find(key);
        // The store is asked once per target and field. Later saves in the request use the number
        // in the context, which the increment below keeps current.
        if (count == context.referrers.end()) {
            auto read = t.indexedCount(zonePK, record.recordType(), entry);
            if (!read) return std::unexpected(read.error());
            count = context.referrers.emplace(std::move(key), *read).first;
        }
        // Tested before adding one: at one below the limit the save passes and fills it, and the
        // next new referrer is refused.
        if (count->second >= limits::publicReferrers)
            return fail(CloudErrorCode::limitExceeded,
                        fmt::format("At most {} public records of type '{}' may refer to one "
                                    "record through '{}'",
                                    limits::publicReferrers, record.recordType(), entry.field));
        ++count->second;
    }
    return {};
}

// Deletes a record by writing an emptied, marked row in its place, so the change feed can report
// the deletion. Then it does the same to the records that asked to be deleted with it.
Result<void> Model::tombstone(Transaction& t, WriteContext& context, const Access& zone,
                              const RecordRow& row, int depth) {
    auto seq = t.nextSeq(zone.zone.zonePK);
    if (!seq) return std::unexpected(seq.error());
    if (row.recordType == shareRecordType) {
        // The people are removed before the share row, in the same order as when a whole zone is
        // deleted.
        if (auto r = removeParticipants(t, zone.zone.zonePK); !r) return r;
        if (auto r = t.removeShare(zone.zone.zonePK); !r) return r;
    }
    // A copy of the row keeps the name, type and creation data. recordZoneChanges needs the type,
    // since it reports it along with the deletion.
    RecordRow dead = row;
    dead.seq = *seq;
    dead.changeTag = changeTag(dead.zonePK, dead.seq);
    dead.deleted = true;
    dead.fields = "{}";
    dead.fieldBytes = 0;
    dead.modifiedAt = context.now;
    dead.modifiedBy = context.me;
    // The empty lists mean no index entries, no delete targets and no blob hashes: a deleted
    // record matches no query and holds no file. Written before the referrers are followed, which
    // is what ends cycles.
    if (auto r = t.putRecord(dead, {}, {}, {}); !r) return r;
    context.touchedZones.insert(dead.zonePK);
    // Bounds the recursion. The first record has depth 0; one at depth 65 is still marked deleted,
    // but its own referrers are not followed.
    if (depth > 64) return {};
    auto referrers = t.referrers(zone.zone.zonePK, row.recordName);
    if (!referrers) return std::unexpected(referrers.error());
    for (const auto& name : *referrers) {
        // Read afresh, because an earlier branch may have deleted it in the meantime. When A and B
        // refer to each other, A is already marked by the time B leads back to it, and the flag
        // test below stops there.
        auto child = t.record(zone.zone.zonePK, name);
        if (!child) return std::unexpected(child.error());
        if (*child && !(*child)->deleted)
            if (auto r = tombstone(t, context, zone, **child, depth + 1); !r) return r;
    }
    return {};
}

// Deletes one record, or leaves a share. Deleting what is not there succeeds, so a client may
// repeat a request whose answer it lost.
Result<void> Model::deleteOne(Transaction& t, WriteContext& context, DatabaseScope scope,
                              const RecordID& recordID) {
    auto zone = access(t, scope, recordID.zoneID);
    // A participant deleting the share in their shared database leaves it:
    // the zone goes from their shared database, the owner sees them removed.
    if (zone && scope == DatabaseScope::sharedDatabase &&
        recordID.recordName == zoneWideShareRecordName) {
        auto left = t.leaveShare(zone->zone.zonePK, context.me);
        if (!left) return std::unexpected(left.error());
        // The caller was not in the share any more, so there is nothing to report and the deletion
        // counts as done.
        if (!*left) return {};
        auto database = t.database(environment_, context.me, DatabaseScope::sharedDatabase);
        if (!database) return std::unexpected(database.error());
        // The event makes fetchDatabaseChanges report the zone as deleted to this caller. The
        // owner's zone and records stay untouched.
        auto seq = t.bumpDatabase(database->databaseID);
        if (!seq) return std::unexpected(seq.error());
        return t.addDatabaseEvent(
            database->databaseID,
            DatabaseEvent{*seq, zone->zone.zoneName, zone->zone.ownerID, "deleted"});
    }
    if (!zone) {
        // Deleting in a zone the caller's private database lacks deletes nothing and succeeds.
        if (scope == DatabaseScope::privateDatabase &&
            zone.error().code == CloudErrorCode::zoneNotFound)
            return {};
        return std::unexpected(zone.error());
    }
    auto row = t.record(zone->zone.zonePK, recordID.recordName);
    if (!row) return std::unexpected(row.error());
    // Comes before the permission tests: deleting an absent record succeeds even for a participant
    // who may only read.
    if (!*row || (*row)->deleted) return {};
    if (!zone->writable) return fail(CloudErrorCode::permissionFailure);
    // Tests the creator of the record named in the request. The records deleted along with it
    // through references are not tested again in tombstone.
    if (scope == DatabaseScope::publicDatabase && (*row)->createdBy != context.me)
        return fail(CloudErrorCode::permissionFailure);
    return tombstone(t, context, *zone, **row, 0);
}

// Called once, after the last item and before the commit. A request that saves 50 records in one
// zone stamps that zone a single time.
Result<void> Model::stampZones(Transaction& t, const WriteContext& context) {
    for (auto zonePK : context.touchedZones)
        if (auto r = t.stampZoneWrite(zonePK); !r) return r;
    return {};
}

// Saves and deletes a batch in two phases: first files are stored as blobs, then the records are
// written in one transaction. An atomic request keeps all items or none. Otherwise an item that
// fails is undone alone and the rest is committed. Failures come back as one partial error.
Result<ModifyRecordsResult> Model::modifyRecords(DatabaseScope scope,
                                                 const ModifyRecordsRequest& request, Stop stop) {
    // These limits need no store access, so an oversized request is turned away before it takes a
    // session or stores a file.
    const std::size_t items = request.recordsToSave.size() + request.recordIDsToDelete.size();
    if (items > limits::requestItems) return fail(CloudErrorCode::limitExceeded);
    std::size_t requestBytes = 0;
    for (const auto& record : request.recordsToSave) requestBytes += record.fieldBytes();
    if (requestBytes > limits::requestFieldBytes) return fail(CloudErrorCode::limitExceeded);
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);

    // Local files become blobs of the zone owner before the record transaction.
    std::vector<Result<Record>> prepared;
    prepared.reserve(request.recordsToSave.size());
    std::uint64_t assetBytes = 0;
    // Files this request creates itself while copying blobs between owners. The caller's own local
    // files are not put in here.
    std::vector<std::filesystem::path> temporaries;
    // Deletes the copies on whatever path the method returns. It refers to the vector declared
    // above it, which outlives it because locals are destroyed in reverse order. Errors are
    // ignored, as a destructor has nobody to tell.
    struct Remove {
        std::vector<std::filesystem::path>& files;
        ~Remove() {
            std::error_code ec;
            for (const auto& f : files) std::filesystem::remove(f, ec);
        }
    } removeTemporaries{temporaries};
    // Who may write where, read in one snapshot that ends before any upload:
    // an upload takes a store session of its own, and a caller never holds
    // two, so callers on every thread share the store's few sessions.
    std::vector<Result<Access>> zones;
    std::int64_t uploader = 0;
    // The blobs this request's imports stored, by the save that brought them:
    // those made for saves that keep nothing go again once the request ends,
    // so a refused save leaves nothing counted.
    struct Imported {
        std::size_t item;
        std::int64_t owner;
        std::string sha256;
    };
    std::vector<Imported> imported;
    // One flag per save, set after the commit alone. A return before that leaves them all false,
    // so the blobs of the whole request are taken back.
    std::vector<bool> kept(request.recordsToSave.size(), false);
    // The same time and uploader go to the import and to the taking back, so both calls describe
    // the same upload.
    const double importedAt = clock_.now().secondsSinceReferenceDate;
    // Declared before the write transaction, so on an early return it runs after that transaction
    // has ended and given up its session. On the normal path t->reset() has done that already. It
    // holds references, so it sees the flags and blobs as they are at the end.
    struct TakeBack {
        Store& store;
        Environment environment;
        std::int64_t& uploader;
        double at;
        const std::vector<Imported>& imported;
        const std::vector<bool>& kept;
        ~TakeBack() {
            for (const auto& blob : imported)
                if (!kept[blob.item])
                    (void)store.takeBackBlob(environment, blob.owner, blob.sha256, uploader, at);
        }
    } takeBack{*store_, environment_, uploader, importedAt, imported, kept};
    {
        auto t = store_->begin(false);
        if (!t) return std::unexpected(t.error());
        // Yields one result per save, in the same order, so zones[i] belongs to recordsToSave[i].
        // A zone error waits for that record; a missing sign-in ends the request at once.
        for (const auto& record : request.recordsToSave) {
            auto zone = access(**t, scope, record.recordID().zoneID);
            if (!zone && zone.error().code == CloudErrorCode::notAuthenticated)
                return std::unexpected(zone.error());
            zones.push_back(std::move(zone));
        }
        if (!request.recordsToSave.empty()) {
            auto mine = me(**t);
            if (!mine) return std::unexpected(mine.error());
            uploader = *mine;
        }
    }
    {
        // Fills prepared with either the record, its files replaced by stored assets, or the error
        // that stopped it. Indexes stay in step with recordsToSave, so a failed record still gets
        // an entry.
        for (std::size_t i = 0; i < request.recordsToSave.size(); ++i) {
            const Record& record = request.recordsToSave[i];
            const auto& zone = zones[i];
            if (!zone) {
                prepared.push_back(std::unexpected(zone.error()));
                continue;
            }
            Record copy = record;
            Result<void> ok;
            // Leaves the asset as a stored blob of the zone's owner. One the owner holds already
            // is only checked, a local file is imported, and a blob of someone else is first
            // copied to a temporary file and then takes the same path as a local one.
            auto upload = [&](Asset& asset) -> Result<void> {
                if (!asset.isLocal()) {
                    if (asset.environment() == environment_ && asset.owner() == zone->ownerName) {
                        // By reference: the owner holds the blob and a readable record
                        // has it (the write takes it, as saveOne holds it).
                        auto owner = readableBlobOwner(asset);
                        if (!owner) return fail(CloudErrorCode::assetFileNotFound);
                        return {};
                    }
                    // Into another owner's zone: copied, if this caller may read it.
                    std::error_code ec;
                    // A path, hiding the record of the same name outside the lambda. The random
                    // part keeps requests that run at the same time from writing to one file.
                    auto copy = std::filesystem::temp_directory_path(ec) /
                                ("qm-asset-" + UUID::random().string());
                    std::ofstream out(copy, std::ios::binary);
                    // The blob is written piece by piece as it arrives, so it need not fit in
                    // memory. readBlob also checks that this caller may read it; a failed write
                    // ends the copying.
                    auto read =
                        readBlob(asset, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
                            out.write(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<std::streamsize>(bytes.size()));
                            if (!out) return fail(CloudErrorCode::internalError);
                            return {};
                        });
                    // Closing writes out what is still buffered. Measuring or importing the file
                    // earlier could miss its end.
                    out.close();
                    if (!read) {
                        std::filesystem::remove(copy, ec);
                        return std::unexpected(read.error());
                    }
                    // Listed from here on, so the file is kept until the request ends. A failed
                    // copy was removed just above and does not get into the list.
                    temporaries.push_back(copy);
                    asset = Asset(copy);
                }
                std::error_code ec;
                auto size = std::filesystem::file_size(asset.localPath(), ec);
                if (ec) return fail(CloudErrorCode::assetFileNotFound);
                // The limit for one file is tested before the import, so a file that is too large
                // is not stored. The sum over the request is tested after the loop.
                if (size > limits::assetBytes) return fail(CloudErrorCode::limitExceeded);
                assetBytes += size;
                // The blob belongs to the zone's owner even when a participant sends it, matching
                // the owner id under which saveOne holds it.
                auto content = store_->importBlobFile(environment_, zone->zone.ownerID,
                                                      asset.localPath(), uploader, importedAt);
                if (!content) return std::unexpected(content.error());
                // Noted with the index of its save, so that one refused save gives back its own
                // blobs and no others.
                imported.push_back({i, zone->zone.ownerID, content->sha256});
                asset = serverAsset(zone->ownerName, *content);
                return {};
            };
            // Goes through the changed keys. A removed key has no value and is skipped here, but
            // it stays marked as changed, so saveOne still erases it.
            for (const auto& key : std::vector<std::string>(record.changedKeys().begin(),
                                                            record.changedKeys().end())) {
                const FieldValue* value = copy.get(key);
                if (!value) continue;
                FieldValue updated = *value;
                if (auto* asset = std::get_if<Asset>(&updated)) {
                    ok = upload(*asset);
                } else if (auto* list = std::get_if<List>(&updated)) {
                    // Each asset in the list is uploaded in turn until one fails. Files stored
                    // before the failure are in imported and are taken back with the record.
                    if (auto* assets = std::get_if<std::vector<Asset>>(list))
                        for (auto& a : *assets)
                            if (ok) ok = upload(a);
                }
                if (!ok) break;
                copy.set(key, std::move(updated));
            }
            if (!ok)
                prepared.push_back(std::unexpected(ok.error()));
            else
                prepared.push_back(std::move(copy));
        }
    }
    // A request with a single item is exempt from the total; its files have met the limit for one
    // file each.
    if (items >= 2 && assetBytes > limits::requestAssetBytes)
        return fail(CloudErrorCode::limitExceeded);

    // Begun after the uploads, so slow file work does not keep the write transaction open.
    auto t = store_->begin(true);
    if (!t) return std::unexpected(t.error());
    WriteContext context;
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    context.me = *myID;
    context.now = clock_.now().secondsSinceReferenceDate;
    // The public zone is held from here to the commit, outside any record's
    // savepoint (whose rollback would let it go on PostgreSQL): the referrer
    // counts read under it stay true while the request adds to them.
    if (scope == DatabaseScope::publicDatabase)
        if (auto held = access(
                **t, scope,
                RecordZoneID{std::string(defaultZoneName), std::string(currentUserDefaultName)});
            !held)
            return std::unexpected(held.error());

    // The result of one item. A deletion uses an empty Record to stand for success, so both kinds
    // fit one list.
    struct Outcome {
        CloudErrorItem item;
        Result<Record> saved;
        bool isSave;
    };
    std::vector<Outcome> outcomes;
    bool failed = false;
    bool stopped = false;
    // Saves come first, then deletions. With 3 saves and 2 deletions, i = 3 is the first deletion,
    // at index 0 of its list.
    for (std::size_t i = 0; i < items; ++i) {
        const bool isSave = i < request.recordsToSave.size();
        const RecordID& id = isSave ? request.recordsToSave[i].recordID()
                                    : request.recordIDsToDelete[i - request.recordsToSave.size()];
        // In an atomic request nothing more is tried after a failure, but the remaining items
        // still get an outcome, so the caller hears about each of them.
        if (failed && request.atomic) {
            outcomes.push_back({id, fail(CloudErrorCode::batchRequestFailed), isSave});
            continue;
        }
        if (stopped || isCancelled(stop)) {
            // An atomic request gives up without a commit and keeps nothing. Otherwise the items
            // done so far are committed and the rest are reported as cancelled.
            if (request.atomic) return fail(CloudErrorCode::operationCancelled);
            stopped = true;
            outcomes.push_back({id, fail(CloudErrorCode::operationCancelled), isSave});
            continue;
        }
        // With a savepoint per item, a failure takes back that item's writes and leaves the
        // earlier ones. An atomic request needs none, as it is dropped as a whole.
        if (!request.atomic)
            if (auto r = (*t)->savepoint(); !r) return std::unexpected(r.error());
        Result<Record> result = [&]() -> Result<Record> {
            if (isSave) {
                if (!prepared[i]) return std::unexpected(prepared[i].error());
                // saveOne resolves the zone again in this transaction, because rights or the zone
                // itself may have changed since the snapshot read before the uploads.
                return saveOne(**t, context, scope, *prepared[i], request.savePolicy);
            }
            auto deleted = deleteOne(**t, context, scope, id);
            if (!deleted) return std::unexpected(deleted.error());
            return Record("", id);
        }();
        if (!result) {
            // These codes concern the request or the store rather than one item. Returning without
            // a commit drops the whole transaction, even when the request is not atomic.
            auto code = result.error().code;
            if (code == CloudErrorCode::notAuthenticated || code == CloudErrorCode::zoneBusy ||
                code == CloudErrorCode::internalError)
                return std::unexpected(result.error());
            failed = true;
            if (!request.atomic)
                if (auto r = (*t)->rollbackToSavepoint(); !r) return std::unexpected(r.error());
            // The earlier items succeeded but will not be committed, so their results are
            // replaced. The item that caused the failure alone keeps its own error.
            if (request.atomic) {
                for (auto& earlier : outcomes)
                    earlier.saved = fail(CloudErrorCode::batchRequestFailed);
            }
        } else if (!request.atomic) {
            if (auto r = (*t)->releaseSavepoint(); !r) return std::unexpected(r.error());
        }
        if (isSave && result) result->clearChangedKeys();
        outcomes.push_back({id, std::move(result), isSave});
    }
    // After a failure in an atomic request this is skipped, and resetting the transaction below
    // discards its writes.
    if (!(failed && request.atomic)) {
        if (auto r = stampZones(**t, context); !r) return std::unexpected(r.error());
        if (auto r = (*t)->commit(); !r) return std::unexpected(r.error());
        // Saves take the first places in outcomes, so the index fits both lists. It has to follow
        // the commit: a blob marked as kept is not taken back.
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = outcomes[i].saved.has_value();
    }
    // The session goes back before the caller hears of any record.
    t->reset();

    ModifyRecordsResult answer;
    std::vector<PartialError> failures;
    for (auto& outcome : outcomes) {
        const auto& id = std::get<RecordID>(outcome.item);
        if (outcome.isSave) {
            if (outcome.saved && request.perRecordProgress) request.perRecordProgress(id, 1.0);
            // Called before the record is moved into the answer on the next line, and for failed
            // saves as well.
            if (request.perRecordSaved) request.perRecordSaved(id, outcome.saved);
            if (outcome.saved) answer.savedRecords.push_back(std::move(*outcome.saved));
        } else {
            Result<void> deleted;
            if (!outcome.saved) deleted = std::unexpected(outcome.saved.error());
            if (request.perRecordDeleted) request.perRecordDeleted(id, deleted);
            if (deleted) answer.deletedRecordIDs.push_back(id);
        }
        if (!outcome.saved) failures.push_back({outcome.item, outcome.saved.error()});
    }
    // One failure is enough to return the partial error in place of the answer. In a request that
    // is not atomic the other items are stored nevertheless, and the caller learns of them through
    // the callbacks.
    if (!failures.empty()) return std::unexpected(CloudError::partial(std::move(failures)));
    return answer;
}

// Answers one page of a query. The cursor carries the query, the zone and the last record name, so
// the server keeps nothing between pages, and rights and schema are checked anew for each page.
Result<QueryResult> Model::query(DatabaseScope scope, const QueryRequest& request, Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    Query query;
    RecordZoneID zoneID = request.zoneID.value_or(RecordZoneID{});
    std::string after;
    if (const auto* q = std::get_if<Query>(&request.queryOrCursor)) {
        query = *q;
    } else {
        const auto& cursor = std::get<QueryCursor>(request.queryOrCursor);
        query = cursor.query;
        zoneID = cursor.zoneID;
        after = cursor.afterRecordName;
    }
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto zone = access(**t, scope, zoneID);
    if (!zone) return std::unexpected(zone.error());
    // An unknown record type is an error and not an empty result, so a misspelt type does not look
    // like a lack of records.
    auto exists = (*t)->typeExists(environment_, query.recordType);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists)
        return fail(CloudErrorCode::unknownItem, "Did not find record type: " + query.recordType);
    std::optional<IndexEntry> match;
    // A predicate matches one field by its index text, and that field must be queryable. Without
    // one, the records of the type are listed, which needs the record name to be queryable.
    if (query.predicate.equalsKeyValue) {
        const auto& [key, value] = *query.predicate.equalsKeyValue;
        auto field = (*t)->field(environment_, query.recordType, key);
        if (!field) return std::unexpected(field.error());
        auto text = indexText(value);
        if (!*field || !(*field)->queryable)
            return std::unexpected(schemaError(
                fmt::format("Field '{}' is not marked queryable", key), query.recordType, key));
        if (!text)
            return fail(CloudErrorCode::invalidArguments,
                        fmt::format("Field '{}' cannot be matched by this value", key));
        match = IndexEntry{key, *text};
    } else {
        auto queryable = (*t)->recordNameQueryable(environment_, query.recordType);
        if (!queryable) return std::unexpected(queryable.error());
        if (!*queryable)
            return std::unexpected(schemaError("Field 'recordName' is not marked queryable",
                                               query.recordType, "recordName"));
    }
    // 0 stands for the default. Larger requests are cut to the maximum without an error, and the
    // cursor leads on to the rest.
    std::size_t limit =
        request.resultsLimit == 0 ? limits::queryDefaultLimit : request.resultsLimit;
    limit = std::min(limit, Query::maximumResults);
    // Asks for one row more than the page holds. With a limit of 100, getting 101 rows means there
    // is more: 100 are returned and the extra one is not.
    auto rows = (*t)->liveRecords(zone->zone.zonePK, query.recordType, match, after, limit + 1);
    if (!rows) return std::unexpected(rows.error());
    QueryResult answer;
    for (std::size_t i = 0; i < rows->size() && i < limit; ++i) {
        auto record = recordFromRow(**t, (*rows)[i], *zone, request.desiredKeys);
        if (!record) return std::unexpected(record.error());
        answer.records.push_back(std::move(*record));
    }
    // The cursor names the last record returned, not the extra one. The next page starts after
    // that name, so the extra row comes first there.
    if (rows->size() > limit)
        answer.cursor = QueryCursor{query, zoneID, (*rows)[limit - 1].recordName};
    return answer;
}

// Lists the zones a caller can see in one database: the single public zone, the zones shared with
// them, or their own. Signing in is needed even for the public answer, though it reads no zone
// rows.
Result<std::vector<RecordZone>> Model::allRecordZones(DatabaseScope scope, Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    std::vector<RecordZone> zones;
    if (scope == DatabaseScope::publicDatabase) {
        zones.push_back(RecordZone{RecordZoneID{}, std::nullopt});
        return zones;
    }
    if (scope == DatabaseScope::sharedDatabase) {
        auto accepted = (*t)->acceptedZones(environment_, *myID);
        if (!accepted) return std::unexpected(accepted.error());
        for (const auto& row : *accepted) {
            // The zones come from different owners, so each ID names its own owner. In the private
            // branch below the owner is the caller throughout.
            auto owner = userName(**t, row.ownerID);
            if (!owner) return std::unexpected(owner.error());
            auto zone = zoneWithShare(**t, row, answerZoneID(row, *owner));
            if (!zone) return std::unexpected(zone.error());
            zones.push_back(std::move(*zone));
        }
        return zones;
    }
    auto rows = (*t)->zones(environment_, *myID);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : *rows) {
        auto zone = zoneWithShare(**t, row, answerZoneID(row, userRecordName_));
        if (!zone) return std::unexpected(zone.error());
        zones.push_back(std::move(*zone));
    }
    return zones;
}

// Makes and deletes zones of the caller in one transaction. An item with an invalid ID is listed
// as a failure while the rest goes ahead; a store error ends the request with nothing kept.
Result<ModifyRecordZonesResult> Model::modifyRecordZones(DatabaseScope scope,
                                                         const ModifyRecordZonesRequest& request,
                                                         Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    if (scope != DatabaseScope::privateDatabase)
        return fail(CloudErrorCode::invalidArguments,
                    "Zones are made and deleted in the private database only");
    auto t = store_->begin(true);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    auto database = (*t)->database(environment_, *myID, DatabaseScope::privateDatabase);
    if (!database) return std::unexpected(database.error());
    ModifyRecordZonesResult answer;
    std::vector<PartialError> failures;
    auto ownZone = [&](const RecordZoneID& id) {
        return id.ownerName == currentUserDefaultName || id.ownerName == userRecordName_;
    };
    for (const auto& zone : request.recordZonesToSave) {
        const auto& id = zone.zoneID;
        if (!ownZone(id) || !validName(id.zoneName) || id.zoneName == defaultZoneName) {
            failures.push_back(
                {id, CloudError::make(CloudErrorCode::invalidArguments,
                                      fmt::format("Invalid zone '{}'", id.zoneName))});
            continue;
        }
        auto row = (*t)->zone(environment_, *myID, id.zoneName);
        if (!row) return std::unexpected(row.error());
        // A zone that exists already is reported as saved without touching the counter, so
        // repeating a request puts nothing new into the change feed.
        if (!*row) {
            auto made = (*t)->insertZone(environment_, *myID, id.zoneName);
            if (!made) return std::unexpected(made.error());
            // First the counter moves, then the new zone gets its value. fetchDatabaseChanges
            // finds the zone by comparing this stamp with the caller's token.
            auto seq = (*t)->bumpDatabase(database->databaseID);
            if (!seq) return std::unexpected(seq.error());
            if (auto r = (*t)->stampZone(database->databaseID, made->zonePK, *seq); !r)
                return std::unexpected(r.error());
        }
        answer.savedZones.push_back(RecordZone{
            RecordZoneID{id.zoneName, std::string(currentUserDefaultName)}, std::nullopt});
    }
    for (const auto& id : request.recordZoneIDsToDelete) {
        if (!ownZone(id)) {
            failures.push_back({id, CloudError::make(CloudErrorCode::invalidArguments)});
            continue;
        }
        auto row = (*t)->zone(environment_, *myID, id.zoneName);
        if (!row) return std::unexpected(row.error());
        if (*row) {
            if (auto r = removeParticipants(**t, (*row)->zonePK); !r)
                return std::unexpected(r.error());
            if (auto r = (*t)->deleteZone((*row)->zonePK); !r) return std::unexpected(r.error());
            auto seq = (*t)->bumpDatabase(database->databaseID);
            if (!seq) return std::unexpected(seq.error());
            // The event stores the zone's name and owner itself, because the zone's row is gone by
            // the time a client asks for the change.
            if (auto r = (*t)->addDatabaseEvent(database->databaseID,
                                                DatabaseEvent{*seq, id.zoneName, *myID, "deleted"});
                !r)
                return std::unexpected(r.error());
        }
        // A zone that did not exist is reported as deleted too, as the caller has what they asked
        // for. It gets no event.
        answer.deletedZoneIDs.push_back(
            RecordZoneID{id.zoneName, std::string(currentUserDefaultName)});
    }
    // The commit comes before the failures are looked at, so the valid items stand even when the
    // caller receives a partial error.
    if (auto r = (*t)->commit(); !r) return std::unexpected(r.error());
    if (!failures.empty()) return std::unexpected(CloudError::partial(std::move(failures)));
    return answer;
}

// Returns one page of changes in a zone after the caller's token, or from the beginning without
// one. Each page ends with a token from which the next call goes on.
Result<ZoneChanges> Model::recordZoneChanges(DatabaseScope scope, const ZoneChangesRequest& request,
                                             Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    if (!hasChangeFeeds(scope)) return fail(CloudErrorCode::invalidArguments);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto zone = access(**t, scope, request.zoneID);
    if (!zone) return std::unexpected(zone.error());
    std::int64_t since = 0;
    if (request.since) {
        const auto& c = request.since->contents();
        // The token must come from this store, environment and zone and lie within the history
        // still held. With a floor of 10 and a counter of 50, tokens at 10 and 50 are accepted
        // while 9 and 51 are expired, which tells the client to start over.
        if (c.kind != ServerChangeToken::Kind::zone || c.containerInstance != instance_ ||
            c.environment != environment_ || c.key != zone->zone.zonePK ||
            c.seq < zone->zone.floorSeq || c.seq > zone->zone.changeSeq)
            return fail(CloudErrorCode::changeTokenExpired);
        since = c.seq;
    }
    // Both 0 and a value above the maximum give the largest page, so the limit is at least 1 when
    // the last row is read below.
    std::size_t limit = request.resultsLimit == 0 || request.resultsLimit > limits::changesPage
                            ? limits::changesPage
                            : request.resultsLimit;
    // Again one row more than needed, to learn whether another page follows. It is cut off before
    // the rows are used.
    auto rows = (*t)->changes(zone->zone.zonePK, since, limit + 1);
    if (!rows) return std::unexpected(rows.error());
    const bool more = rows->size() > limit;
    if (more) rows->resize(limit);
    ZoneChanges answer{{}, {}, ServerChangeToken({}), more};
    for (const auto& row : *rows) {
        RecordID id{row.recordName, zone->answerZoneID};
        if (row.deleted) {
            // A caller without a token holds no records yet, so deletions would tell them nothing.
            if (request.since) answer.deletions.push_back({id, row.recordType});
            continue;
        }
        // Each modification has its own result: a row that cannot be read becomes an error in its
        // place, and the page and its token still arrive.
        answer.modifications.emplace_back(id, recordFromRow(**t, row, *zone, request.desiredKeys));
    }
    // With more to come the token stops at the last row of this page: of rows 5, 7 and 9 with a
    // limit of 2, it is 7. On the last page it is the zone's counter, read in the same transaction
    // as the rows.
    std::int64_t seq = more ? rows->back().seq : zone->zone.changeSeq;
    answer.token = ServerChangeToken(
        {ServerChangeToken::Kind::zone, instance_, environment_, zone->zone.zonePK, seq});
    return answer;
}

// A database's counter row is made in a write of its own before its first
// token goes out: one made inside a read would be rolled back, and the next
// write's row (with another key) would expire that token.
Result<void> Model::ensureDatabase(DatabaseScope scope) {
    {
        std::lock_guard lock(mutex_);
        if (databasesMade_.contains(scope)) return {};
    }
    auto t = store_->begin(true);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    if (auto made = (*t)->database(environment_, *myID, scope); !made)
        return std::unexpected(made.error());
    if (auto r = (*t)->commit(); !r) return r;
    std::lock_guard lock(mutex_);
    // Remembered after the commit alone, so a failed attempt is repeated on the next call. Two
    // threads may both get this far; the set holds the scope once.
    databasesMade_.insert(scope);
    return {};
}

// Says which zones changed in a database, not which records did. Without a token it lists the
// zones present now; with one it gives the deletions and the zones stamped since. The client then
// asks recordZoneChanges for each zone.
Result<DatabaseChanges> Model::fetchDatabaseChanges(DatabaseScope scope,
                                                    const std::optional<ServerChangeToken>& since,
                                                    Stop stop) {
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    if (!hasChangeFeeds(scope)) return fail(CloudErrorCode::invalidArguments);
    // Has to finish before the read below begins: it takes a transaction of its own, and the read
    // should find the row it committed.
    if (auto r = ensureDatabase(scope); !r) return std::unexpected(r.error());
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    auto database = (*t)->database(environment_, *myID, scope);
    if (!database) return std::unexpected(database.error());
    DatabaseChanges answer{{}, {}, ServerChangeToken({}), false};
    // Built from the counter read at the start of this transaction. A change committed later has a
    // higher value and shows up in the next call.
    auto token = [&] {
        return ServerChangeToken({ServerChangeToken::Kind::database, instance_, environment_,
                                  database->databaseID, database->changeSeq});
    };
    if (!since) {
        if (scope == DatabaseScope::privateDatabase) {
            auto zones = (*t)->zones(environment_, *myID);
            if (!zones) return std::unexpected(zones.error());
            for (const auto& zone : *zones)
                answer.modifications.push_back(answerZoneID(zone, userRecordName_));
        } else {
            auto zones = (*t)->acceptedZones(environment_, *myID);
            if (!zones) return std::unexpected(zones.error());
            for (const auto& zone : *zones) {
                auto owner = userName(**t, zone.ownerID);
                if (!owner) return std::unexpected(owner.error());
                answer.modifications.push_back(answerZoneID(zone, *owner));
            }
        }
        answer.token = token();
        return answer;
    }
    const auto& c = since->contents();
    // The same test as for zone tokens, with the database's key in place of the zone's. The kind
    // is compared as well, since a zone and a database could have equal keys.
    if (c.kind != ServerChangeToken::Kind::database || c.containerInstance != instance_ ||
        c.environment != environment_ || c.key != database->databaseID ||
        c.seq < database->floorSeq || c.seq > database->changeSeq)
        return fail(CloudErrorCode::changeTokenExpired);
    auto events = (*t)->databaseEvents(database->databaseID, c.seq);
    if (!events) return std::unexpected(events.error());
    for (const auto& event : *events) {
        auto owner = userName(**t, event.ownerID);
        if (!owner) return std::unexpected(owner.error());
        RecordZoneID id{event.zoneName,
                        *owner == userRecordName_ ? std::string(currentUserDefaultName) : *owner};
        // Events written in this code carry "deleted". Any reason other than "purged" is reported
        // as a plain deletion.
        answer.deletions.push_back({id, event.reason == "purged" ? ZoneDeletionReason::purged
                                                                 : ZoneDeletionReason::deleted});
    }
    auto stamped = (*t)->stampedZones(database->databaseID, c.seq);
    if (!stamped) return std::unexpected(stamped.error());
    for (auto zonePK : *stamped) {
        auto zone = (*t)->zoneByPK(zonePK);
        if (!zone) return std::unexpected(zone.error());
        // A zone may have been removed after it was stamped; there is nothing left to name as
        // changed.
        if (!*zone) continue;
        auto owner = userName(**t, (*zone)->ownerID);
        if (!owner) return std::unexpected(owner.error());
        answer.modifications.push_back(answerZoneID(**zone, *owner));
    }
    answer.token = token();
    return answer;
}

// The tokens fetchDatabaseChanges ends with, read from the counters alone:
// every change it reports moved its database's counter.
Result<std::vector<DatabaseChangeToken>> Model::currentDatabaseTokens(Stop stop) {
    // Lets a client find out cheaply whether anything changed, by comparing tokens instead of
    // fetching the lists of zones.
    if (isCancelled(stop)) return fail(CloudErrorCode::operationCancelled);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    // Unlike fetchDatabaseChanges, this does not call ensureDatabase first, so it works with the
    // counter rows the store has.
    auto rows = (*t)->databases(environment_, *myID);
    if (!rows) return std::unexpected(rows.error());
    std::vector<DatabaseChangeToken> tokens;
    for (const auto& [scope, row] : *rows)
        if (hasChangeFeeds(scope))
            tokens.push_back(
                {scope, ServerChangeToken({ServerChangeToken::Kind::database, instance_,
                                           environment_, row.databaseID, row.changeSeq})});
    return tokens;
}

// Decides whether the caller may read a blob, and returns the id of the user it is stored under.
// Permission comes from a record: some zone the caller can read must refer to the blob. An absent
// blob and a forbidden one give the same error.
Result<std::int64_t> Model::readableBlobOwner(const Asset& asset) {
    auto content = asset.content();
    if (!content || asset.environment() != environment_)
        return fail(CloudErrorCode::assetFileNotFound);
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto myID = me(**t);
    if (!myID) return std::unexpected(myID.error());
    auto owner = (*t)->userByRecordName(asset.owner());
    if (!owner) return std::unexpected(owner.error());
    // An empty owner name marks an asset of the public database, and the public owner's id stays
    // in place for it.
    std::int64_t ownerID = *owner ? (*owner)->userID : publicOwnerID;
    if (!*owner && !asset.owner().empty()) {
        // A name that is not found among the users gets a second lookup here. If that finds
        // nothing either, the asset is treated as absent and not as a public one.
        auto shared = (*t)->acceptedOwner(asset.owner());
        if (!shared) return std::unexpected(shared.error());
        if (!*shared) return fail(CloudErrorCode::assetFileNotFound);
        ownerID = **shared;
    }
    // Knowing a hash is not enough to read a blob. With no zone referring to it the loop does not
    // run and the answer is assetFileNotFound, even for the blob's owner.
    auto zones = (*t)->zonesReferencingBlob(environment_, ownerID, content->sha256);
    if (!zones) return std::unexpected(zones.error());
    for (auto zonePK : *zones) {
        auto zone = (*t)->zoneByPK(zonePK);
        if (!zone) return std::unexpected(zone.error());
        // Readable: the caller's own zones, the public database and the
        // zones whose shares the caller accepted.
        if (*zone && ((*zone)->ownerID == *myID || (*zone)->ownerID == publicOwnerID))
            return ownerID;
        // The acceptance must be in force: a pending invitation, or one the person has left, does
        // not open the zone's files. One readable zone is enough, so the first match ends the
        // search.
        auto people = (*t)->participants(zonePK);
        if (!people) return std::unexpected(people.error());
        for (const auto& person : *people)
            if (person.userID == *myID &&
                person.acceptance == static_cast<int>(ParticipantAcceptance::accepted))
                return ownerID;
    }
    return fail(CloudErrorCode::assetFileNotFound);
}

// Checks the right to read, then streams the bytes to the sink. The check's transaction has ended
// before the streaming starts, so the two do not hold a session each. The asset's content is known
// to be set, as readableBlobOwner refuses an asset without it.
Result<void> Model::readBlob(const Asset& asset, const Store::BlobSink& sink) {
    auto owner = readableBlobOwner(asset);
    if (!owner) return std::unexpected(owner.error());
    return store_->readBlob(environment_, *owner, asset.content()->sha256, sink, {});
}

}  // namespace platform::cloud::server
