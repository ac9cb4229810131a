// What the server model keeps in a store: users, each user's databases with
// their change counters, zones (a new key per incarnation), records with their
// sequence numbers and tombstones, the values queries and cascades need,
// blobs, the schema and usage. A Store hands out transactions: a snapshot for
// a read, one write transaction per write request. Transactions belong to one
// thread; a Store may be shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/ChangeHints.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud::server {

struct UserRow {
    std::int64_t userID = 0;  // 0: the public database's owner
    std::string recordName;   // "_" + 32 hex digits
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::int64_t> quotaBytes;  // none: unlimited
    bool disabled = false;
};

struct ZoneRow {
    std::int64_t zonePK = 0;
    Environment environment = Environment::development;
    std::int64_t ownerID = 0;
    std::string zoneName;
    std::int64_t changeSeq = 0;
    std::int64_t floorSeq = 0;
};

struct DatabaseRow {
    std::int64_t databaseID = 0;
    std::int64_t changeSeq = 0;
    std::int64_t floorSeq = 0;
};

struct RecordRow {
    std::int64_t zonePK = 0;
    std::string recordName;
    std::string recordType;
    std::int64_t seq = 0;
    std::string changeTag;
    bool deleted = false;
    std::string fields;  // the fields' JSON
    std::int64_t fieldBytes = 0;
    double createdAt = 0;  // seconds since 2001
    std::int64_t createdBy = 0;
    double modifiedAt = 0;
    std::int64_t modifiedBy = 0;
};

// One value a query may look a record up by, in its text form.
struct IndexEntry {
    std::string field;
    std::string value;
};

struct FieldSchema {
    FieldType type;
    bool queryable = false;
};

struct DatabaseEvent {
    std::int64_t seq = 0;
    std::string zoneName;
    std::int64_t ownerID = 0;
    std::string reason;  // "deleted", "purged"
};

struct BlobRow {
    std::string sha256;
    std::int64_t size = 0;
    std::int64_t uploaderID = 0;
};

// A zone's share: the link's token and what the link lets anyone do.
struct ShareRow {
    std::int64_t zonePK = 0;
    std::string urlToken;
    int publicPermission = 1;  // ParticipantPermission
};

// A person a share lists (an account of the server), with their names.
struct ParticipantRow {
    std::int64_t participantID = 0;  // 0: not yet stored
    std::int64_t zonePK = 0;
    std::int64_t userID = 0;
    std::optional<std::string> email;  // the address they were invited by
    std::optional<std::string> phone;
    int role = 3;        // ParticipantRole
    int permission = 2;  // ParticipantPermission
    int acceptance = 1;  // ParticipantAcceptance
    std::string recordName;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
};

// What a share link opens: the zone and its owner, the link access and the
// caller's own entry in the share, when it lists them.
struct ShareLinkRow {
    std::int64_t zonePK = 0;
    std::string zoneName;
    std::string ownerName;
    std::int64_t ownerID = 0;
    int publicPermission = 1;
    std::optional<ParticipantRow> caller;  // participantID, role, permission, acceptance
    std::optional<std::string> ownerGivenName, ownerFamilyName;
    std::optional<std::string> title;  // the share record's title
};

class Transaction {
public:
    virtual ~Transaction() = default;
    // Uncommitted work is rolled back when the transaction is dropped.
    virtual Result<void> commit() = 0;
    virtual Result<void> savepoint() = 0;
    virtual Result<void> releaseSavepoint() = 0;
    virtual Result<void> rollbackToSavepoint() = 0;

    virtual Result<std::string> meta(const std::string& key) = 0;
    virtual Result<void> setMeta(const std::string& key, const std::string& value) = 0;

    virtual Result<std::optional<UserRow>> userByID(std::int64_t userID) = 0;
    virtual Result<std::optional<UserRow>> userByRecordName(const std::string& recordName) = 0;
    virtual Result<std::optional<UserRow>> userByEmail(const std::string& email) = 0;
    virtual Result<std::optional<UserRow>> userByPhone(const std::string& phone) = 0;
    virtual Result<UserRow> insertUser(UserRow user) = 0;
    virtual Result<std::vector<UserRow>> users() = 0;
    // An enabled user by e-mail address (any case) or phone number: the key,
    // record name and names only, whoever asks.
    virtual Result<std::optional<UserRow>> lookupUser(const std::optional<std::string>& email,
                                                      const std::optional<std::string>& phone) = 0;
    // The record name of a user whose records the caller can read ("" otherwise).
    virtual Result<std::string> recordNameOf(std::int64_t userID) = 0;
    // A zone's owner: the key, record name and names only, for the owner and
    // those who accepted the zone's share (none for anyone else).
    virtual Result<std::optional<UserRow>> zoneOwner(std::int64_t zonePK) = 0;

    // The counter row of a user's database, made on first use.
    virtual Result<DatabaseRow> database(Environment environment, std::int64_t userID,
                                         DatabaseScope scope) = 0;
    // The counter rows of all of a user's databases that have one, by scope
    // (none made here).
    virtual Result<std::vector<std::pair<DatabaseScope, DatabaseRow>>> databases(
        Environment environment, std::int64_t userID) = 0;
    // Advances the database's counter and returns its new value.
    virtual Result<std::int64_t> bumpDatabase(std::int64_t databaseID) = 0;
    virtual Result<void> stampZone(std::int64_t databaseID, std::int64_t zonePK,
                                   std::int64_t seq) = 0;
    // Moves on the shared database of everyone who accepted the zone's share
    // and stamps the zone there.
    virtual Result<void> stampParticipants(std::int64_t zonePK) = 0;
    virtual Result<void> addDatabaseEvent(std::int64_t databaseID, const DatabaseEvent& event) = 0;
    // Zones stamped above `seq`, and deletion events above it.
    virtual Result<std::vector<std::int64_t>> stampedZones(std::int64_t databaseID,
                                                           std::int64_t seq) = 0;
    virtual Result<std::vector<DatabaseEvent>> databaseEvents(std::int64_t databaseID,
                                                              std::int64_t seq) = 0;
    // Moves every counter on by one and its floor up to it: older tokens expire.
    virtual Result<void> raiseDatabaseFloors() = 0;

    virtual Result<std::optional<ZoneRow>> zone(Environment environment, std::int64_t ownerID,
                                                const std::string& zoneName) = 0;
    virtual Result<std::optional<ZoneRow>> zoneByPK(std::int64_t zonePK) = 0;
    virtual Result<std::vector<ZoneRow>> zones(Environment environment, std::int64_t ownerID) = 0;
    virtual Result<ZoneRow> insertZone(Environment environment, std::int64_t ownerID,
                                       const std::string& zoneName) = 0;
    // Removes the zone with its records and everything kept for them.
    virtual Result<void> deleteZone(std::int64_t zonePK) = 0;
    // Takes the zone's next sequence number (and holds the zone for the transaction).
    virtual Result<std::int64_t> nextSeq(std::int64_t zonePK) = 0;
    virtual Result<void> raiseZoneFloors() = 0;

    virtual Result<std::optional<RecordRow>> record(std::int64_t zonePK,
                                                    const std::string& recordName) = 0;
    // Inserts or replaces the row with its query values, deleteSelf targets and assets.
    virtual Result<void> putRecord(const RecordRow& row, const std::vector<IndexEntry>& index,
                                   const std::vector<std::string>& deleteSelfTargets,
                                   const std::vector<std::string>& assetHashes) = 0;
    // Rows with seq above `afterSeq` in seq order (tombstones included).
    virtual Result<std::vector<RecordRow>> changes(std::int64_t zonePK, std::int64_t afterSeq,
                                                   std::size_t limit) = 0;
    // Live rows after `afterName` in record-name order, optionally of one type and
    // matching one query value.
    virtual Result<std::vector<RecordRow>> liveRecords(std::int64_t zonePK,
                                                       const std::optional<std::string>& type,
                                                       const std::optional<IndexEntry>& match,
                                                       const std::string& afterName,
                                                       std::size_t limit) = 0;
    // How many live records of `type` have `entry` among their query values;
    // whether the one named `recordName` has.
    virtual Result<std::int64_t> indexedCount(std::int64_t zonePK, const std::string& type,
                                              const IndexEntry& entry) = 0;
    virtual Result<bool> isIndexed(std::int64_t zonePK, const std::string& type,
                                   const IndexEntry& entry, const std::string& recordName) = 0;
    // Live records whose deleteSelf references point at `target`.
    virtual Result<std::vector<std::string>> referrers(std::int64_t zonePK,
                                                       const std::string& target) = 0;
    // Removes tombstones older than `olderThan` (seconds since 2001) and raises
    // each zone's floor past them, so tokens that still expect them expire.
    virtual Result<std::int64_t> purgeTombstones(double olderThan) = 0;

    // The zone's share and its participants in the order they were added;
    // the owner's alone.
    virtual Result<std::optional<ShareRow>> share(std::int64_t zonePK) = 0;
    virtual Result<void> putShare(const ShareRow& share) = 0;
    virtual Result<void> removeShare(std::int64_t zonePK) = 0;
    virtual Result<std::vector<ParticipantRow>> participants(std::int64_t zonePK) = 0;
    // Stores a new participant (giving its key) or changes a stored one; a
    // removed one who had accepted sees the zone deleted in their shared database.
    virtual Result<std::int64_t> putParticipant(const ParticipantRow& participant) = 0;
    virtual Result<void> removeParticipant(std::int64_t participantID) = 0;
    // Accepts for `me` the share of the zone of the owner named `ownerName`:
    // 0 accepted, 30 accepted before (both with the zone's key), 11 not open
    // to them or their own.
    virtual Result<std::pair<int, std::int64_t>> acceptShare(Environment environment,
                                                             const std::string& ownerName,
                                                             const std::string& zoneName,
                                                             std::int64_t me) = 0;
    // `me` leaves the zone's share they accepted (their entry stays, removed);
    // false when they had not accepted it.
    virtual Result<bool> leaveShare(std::int64_t zonePK, std::int64_t me) = 0;
    // The zones whose shares `me` accepted.
    virtual Result<std::vector<ZoneRow>> acceptedZones(Environment environment,
                                                       std::int64_t me) = 0;
    // One of them, by its owner's record name, with `me`'s permission.
    virtual Result<std::optional<std::pair<ZoneRow, int>>> sharedZone(Environment environment,
                                                                      const std::string& ownerName,
                                                                      const std::string& zoneName,
                                                                      std::int64_t me) = 0;
    // A share by its link's token in one environment, for the signed-in `me`.
    virtual Result<std::optional<ShareLinkRow>> shareByToken(Environment environment,
                                                             const std::string& token,
                                                             std::int64_t me) = 0;

    virtual Result<std::optional<BlobRow>> blob(Environment environment, std::int64_t ownerID,
                                                const std::string& sha256) = 0;
    virtual Result<void> insertBlob(Environment environment, std::int64_t ownerID,
                                    const BlobRow& blob, double now) = 0;
    // A blob sent again counts as stored at `now` (or later), and no longer
    // as made by one import: no take-back removes it.
    virtual Result<void> touchBlob(Environment environment, std::int64_t ownerID,
                                   const std::string& sha256, double now) = 0;
    // Whether the owner holds the blob, for a record this transaction writes:
    // no collection removes it until the transaction ends, and one that comes
    // after finds the record holding it.
    virtual Result<bool> holdBlob(Environment environment, std::int64_t ownerID,
                                  const std::string& sha256) = 0;
    // The owner's blobs that no live record holds and that were stored
    // before `before` (seconds since 2001); and taking one's row away.
    virtual Result<std::vector<std::string>> unreferencedBlobs(Environment environment,
                                                               std::int64_t ownerID,
                                                               double before) = 0;
    virtual Result<void> removeBlob(Environment environment, std::int64_t ownerID,
                                    const std::string& sha256) = 0;
    // Takes away the row of a blob that `uploaderID` stored at `at` (and
    // nobody sent again later) and that no record holds; whether it went.
    virtual Result<bool> takeBackBlob(Environment environment, std::int64_t ownerID,
                                      const std::string& sha256, std::int64_t uploaderID,
                                      double at) = 0;
    // Whether a live record of a zone of `ownerID` that `readable` admits holds the blob.
    virtual Result<std::vector<std::int64_t>> zonesReferencingBlob(Environment environment,
                                                                   std::int64_t ownerID,
                                                                   const std::string& sha256) = 0;

    virtual Result<bool> typeExists(Environment environment, const std::string& type) = 0;
    virtual Result<bool> recordNameQueryable(Environment environment, const std::string& type) = 0;
    virtual Result<std::optional<FieldSchema>> field(Environment environment,
                                                     const std::string& type,
                                                     const std::string& field) = 0;
    virtual Result<void> putType(Environment environment, const std::string& type,
                                 bool recordNameQueryable) = 0;
    virtual Result<void> putField(Environment environment, const std::string& type,
                                  const std::string& field, const FieldSchema& schema) = 0;
    virtual Result<void> removeField(Environment environment, const std::string& type,
                                     const std::string& field) = 0;
    struct SchemaEntry {
        std::string type;
        bool recordNameQueryable = false;
        std::vector<std::pair<std::string, FieldSchema>> fields;
    };
    virtual Result<std::vector<SchemaEntry>> schema(Environment environment) = 0;

    // What counts against a user's quota: the live field bytes of the
    // records of their zones and of the public records they made, their
    // blobs' bytes and those of the public blobs they uploaded.
    virtual Result<std::int64_t> usage(Environment environment, std::int64_t userID) = 0;

    // The quota a write into the zone counts against, with its usage as
    // above: the zone owner's, or in the public zone that of the writer
    // (`writer`, the signed-in user); none when that user has no quota, or
    // the signed-in user may not write the zone.
    struct OwnerQuota {
        std::int64_t quotaBytes = 0;
        std::int64_t usedBytes = 0;
    };
    virtual Result<std::optional<OwnerQuota>> ownerQuota(std::int64_t zonePK,
                                                         std::int64_t writer) = 0;
    // After a write into the zone by its owner or a participant: moves on the
    // owner's private database and the shared databases of those who accepted
    // its share, and stamps the zone in each.
    virtual Result<void> stampZoneWrite(std::int64_t zonePK) = 0;
    // The owner of a zone whose share the signed-in user accepted, by the
    // owner's record name (which row security keeps from others on PostgreSQL).
    virtual Result<std::optional<std::int64_t>> acceptedOwner(const std::string& recordName) = 0;
};

// A store whose disk is full keeps nothing of the write; the same write
// goes through once there is room again: 6, retried.
inline CloudError diskFullError(std::string detail) {
    CloudError error = CloudError::make(CloudErrorCode::serviceUnavailable,
                                        "The cloud store's disk is full");
    error.userInfo.emplace_back("detail", std::move(detail));
    return error;
}

class Store {
public:
    virtual ~Store() = default;
    virtual Result<std::unique_ptr<Transaction>> begin(bool write) = 0;
    // Blob bytes, stored before the record transaction: the file's bytes under
    // their hash (16 when the file cannot be read, diskFullError when the
    // store has no room), and the file to read back. The blob's row comes
    // with them, made for `uploaderID` or, when the owner held the bytes
    // already, counted as sent again at `now` (seconds since 2001).
    virtual Result<AssetContent> importBlobFile(Environment environment, std::int64_t ownerID,
                                                const std::filesystem::path& source,
                                                std::int64_t uploaderID, double now) = 0;
    // A blob an import made for a save that kept nothing of it goes at once,
    // bytes and row, when no record holds it and `uploaderID` (the signed-in
    // user) made it at `at`; one the owner held before, or that was sent
    // again since, stays.
    virtual Result<void> takeBackBlob(Environment environment, std::int64_t ownerID,
                                      const std::string& sha256, std::int64_t uploaderID,
                                      double at) {
        (void)environment, (void)ownerID, (void)sha256, (void)uploaderID, (void)at;
        return {};
    }
    // Streams a stored blob to `sink` in chunks, from `range.offset` for at
    // most `range.length` bytes (to its end without one); the sink's error ends it.
    using BlobSink = std::function<Result<void>(std::span<const std::uint8_t>)>;
    struct BlobRange {
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> length;
    };
    virtual Result<void> readBlob(Environment environment, std::int64_t ownerID,
                                  const std::string& sha256, const BlobSink& sink,
                                  BlobRange range) = 0;
    // Removes the blobs that no live record holds and that were stored, or
    // sent again, before `before` (seconds since 2001; later ones may belong
    // to a save still on its way), bytes and all, and bytes whose row was
    // never written; how many blobs. The administrator's call; a store that
    // only forwards to another collects nothing.
    virtual Result<std::int64_t> collectBlobs(double before) {
        (void)before;
        return 0;
    }
    // Notices of writes for the signed-in user's sync engines, on a
    // connection of their own; none when the store gives none.
    virtual Result<std::shared_ptr<ChangeHints>> changeHints() {
        return std::shared_ptr<ChangeHints>();
    }
};

}  // namespace platform::cloud::server
