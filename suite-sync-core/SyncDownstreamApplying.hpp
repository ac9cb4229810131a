// The client that receives what the suite sync engine fetched and decides
// save conflicts. Every call names the database scope of the system engine
// concerned (private or shared). Called on the engine's threads, never under
// its lock, possibly from two threads at once: implementations are
// thread-safe and hide their own errors.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/Requests.hpp"
#include "platform/cloud/values/Record.hpp"

namespace suitesynccore {

using platform::cloud::DatabaseScope;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
using platform::cloud::ZoneDeletionReason;

// A save the server refused: its record changed there (the server's record),
// or it no longer has the record (its identifier).
struct ServerRecordChanged {
    Record serverRecord;
};
struct RecordDeletedOnServer {
    RecordID recordID;
};
using SyncSaveConflict = std::variant<ServerRecordChanged, RecordDeletedOnServer>;

// "deleted", "purged" or "encrypted data reset".
std::string zoneDeletionReasonText(ZoneDeletionReason reason);

// drop: forget the save and the remembered server record; retry: queue it again.
enum class SyncConflictResolution { retry, drop };

class SyncDownstreamApplying {
public:
    virtual ~SyncDownstreamApplying() = default;
    // New or modified on the server, in the order received.
    virtual void applyFetchedRecords(const std::vector<Record>& records, DatabaseScope scope) = 0;
    virtual void applyFetchedDeletions(const std::vector<RecordID>& recordIDs,
                                       DatabaseScope scope) = 0;
    virtual void zoneRemoved(const RecordZoneID& zoneID, ZoneDeletionReason reason,
                             DatabaseScope scope) = 0;
    // By default the server's record of a changed record is applied like a
    // fetched one; either conflict is retried.
    virtual SyncConflictResolution resolveConflict(const SyncSaveConflict& conflict,
                                                   DatabaseScope scope);
    // A fetch of the engine's database completed, after the last-sync date was set.
    virtual void fetchFinished(DatabaseScope scope) = 0;
};

}  // namespace suitesynccore
