// The requests and answers of the cloud calls, shared by Database, the
// transports behind it (the server model, the fault injector) and the
// engine. Value types; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/values/ChangeToken.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Record.hpp"

namespace platform::cloud {

enum class SavePolicy { ifServerRecordUnchanged, changedKeys, allKeys };

struct RecordZone {
    RecordZoneID zoneID;
    std::optional<Reference> share;  // the zone-wide share, when there is one
    bool operator==(const RecordZone&) const = default;
};

// Keys to fetch: none = every key; empty = system fields only.
using DesiredKeys = std::optional<std::vector<std::string>>;

struct FetchRecordsRequest {
    std::vector<RecordID> recordIDs;
    DesiredKeys desiredKeys;
    // Per record, the fraction of its requested assets received so far.
    std::function<void(const RecordID&, double)> perRecordProgress;
    std::function<void(const RecordID&, const Result<Record>&)> perRecord;
};

struct ModifyRecordsRequest {
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::ifServerRecordUnchanged;
    bool atomic = true;
    std::function<void(const RecordID&, double)> perRecordProgress;
    std::function<void(const RecordID&, const Result<Record>&)> perRecordSaved;
    std::function<void(const RecordID&, const Result<void>&)> perRecordDeleted;
};

struct ModifyRecordsResult {
    std::vector<Record> savedRecords;
    std::vector<RecordID> deletedRecordIDs;
};

struct Predicate {
    // Always true, or one key equal to a string, integer, date or reference.
    std::optional<std::pair<std::string, FieldValue>> equalsKeyValue;
    static Predicate always() { return {}; }
    static Predicate equals(std::string key, FieldValue value) {
        return Predicate{std::make_pair(std::move(key), std::move(value))};
    }
};

struct Query {
    static constexpr std::size_t maximumResults = 400;
    std::string recordType;
    Predicate predicate;
};

struct QueryCursor {
    Query query;
    RecordZoneID zoneID;
    std::string afterRecordName;
};

struct QueryRequest {
    std::variant<Query, QueryCursor> queryOrCursor;
    std::optional<RecordZoneID> zoneID;  // none: the default zone
    DesiredKeys desiredKeys;
    std::size_t resultsLimit = 0;  // 0: 200
};

struct QueryResult {
    std::vector<Record> records;
    std::optional<QueryCursor> cursor;
};

struct ModifyRecordZonesRequest {
    std::vector<RecordZone> recordZonesToSave;
    std::vector<RecordZoneID> recordZoneIDsToDelete;
};

struct ModifyRecordZonesResult {
    std::vector<RecordZone> savedZones;
    std::vector<RecordZoneID> deletedZoneIDs;
};

struct ZoneChangesRequest {
    RecordZoneID zoneID;
    std::optional<ServerChangeToken> since;  // none: the live records
    DesiredKeys desiredKeys;
    std::size_t resultsLimit = 0;  // 0 or above 400: 400
};

struct RecordDeletion {
    RecordID recordID;
    std::string recordType;
    bool operator==(const RecordDeletion&) const = default;
};

struct ZoneChanges {
    std::vector<std::pair<RecordID, Result<Record>>> modifications;
    std::vector<RecordDeletion> deletions;
    ServerChangeToken token;
    bool moreComing = false;
};

// One zone of a fetchRecordZoneChanges call.
struct ZoneConfiguration {
    std::optional<ServerChangeToken> since;
    DesiredKeys desiredKeys;
    std::size_t resultsLimit = 0;
};

struct FetchRecordZoneChangesCallbacks {
    // Each record, or its own error, in the zone's change order.
    std::function<void(const RecordID&, const Result<Record>&)> recordWasChanged;
    std::function<void(const RecordID&, const std::string& recordType)> recordWithIDWasDeleted;
    // After each page: where a later fetch may go on from.
    std::function<void(const RecordZoneID&, const ServerChangeToken&)> zoneTokenUpdated;
    // The zone's end: its last token, or its own error (21, 26, 28, 10 …).
    std::function<void(const RecordZoneID&, const Result<ServerChangeToken>&, bool moreComing)>
        zoneFetchCompleted;
};

enum class ZoneDeletionReason { deleted, purged, encryptedDataReset };

struct ZoneDeletion {
    RecordZoneID zoneID;
    ZoneDeletionReason reason = ZoneDeletionReason::deleted;
    bool operator==(const ZoneDeletion&) const = default;
};

struct DatabaseChanges {
    std::vector<RecordZoneID> modifications;
    std::vector<ZoneDeletion> deletions;
    ServerChangeToken token;
    bool moreComing = false;
};

// A database's token as a database-changes read would end with it now.
struct DatabaseChangeToken {
    DatabaseScope scope = DatabaseScope::privateDatabase;
    ServerChangeToken token;
};

}  // namespace platform::cloud
