/*
 * Gives clients and stores their fallback behaviour: conflicts reuse the fetched-records path, and
 * system fields are reduced to a change tag.
 */
#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-core/SyncStateStore.hpp"

namespace suitesynccore {

std::string zoneDeletionReasonText(ZoneDeletionReason reason) {
    switch (reason) {
        case ZoneDeletionReason::deleted:
            return "deleted";
        case ZoneDeletionReason::purged:
            return "purged";
        case ZoneDeletionReason::encryptedDataReset:
            return "encrypted data reset";
    }
    // Reached only by a value no case names; running off the end would be undefined behaviour.
    return "deleted";
}

SyncConflictResolution SyncDownstreamApplying::resolveConflict(const SyncSaveConflict& conflict,
                                                               DatabaseScope scope) {
    // A RecordDeletedOnServer conflict applies nothing and is still retried.
    if (const auto* changed = std::get_if<ServerRecordChanged>(&conflict))
        applyFetchedRecords({changed->serverRecord}, scope);
    return SyncConflictResolution::retry;
}

void SyncStateStore::storeSystemFields(const Record& record) {
    storeChangeTag(record.recordChangeTag(), record.recordID());
}

// Clears through the same call that stores, with nullopt as the tag.
void SyncStateStore::removeSystemFields(const RecordID& recordID) {
    storeChangeTag(std::nullopt, recordID);
}

// Empty whatever the zone, so callers cannot tell "none stored" from "not listed".
std::vector<RecordID> SyncStateStore::storedRecordIDs(const RecordZoneID&) {
    return {};
}

}  // namespace suitesynccore
