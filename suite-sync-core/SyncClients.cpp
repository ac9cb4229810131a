#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-core/SyncStateStore.hpp"

namespace suitesynccore {

SyncConflictResolution SyncDownstreamApplying::resolveConflict(const SyncSaveConflict& conflict,
                                                               DatabaseScope scope) {
    if (const auto* changed = std::get_if<ServerRecordChanged>(&conflict))
        applyFetchedRecords({changed->serverRecord}, scope);
    return SyncConflictResolution::retry;
}

void SyncStateStore::storeSystemFields(const Record& record) {
    storeChangeTag(record.recordChangeTag(), record.recordID());
}

void SyncStateStore::removeSystemFields(const RecordID& recordID) {
    storeChangeTag(std::nullopt, recordID);
}

}  // namespace suitesynccore
