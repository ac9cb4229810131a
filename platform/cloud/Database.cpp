#include "platform/cloud/Database.hpp"

#include <algorithm>

namespace platform::cloud {

namespace {

// The one item's own error in place of a partial failure that holds only it.
CloudError unwrapped(CloudError error) {
    if (error.code == CloudErrorCode::partialFailure && error.partialErrors.size() == 1)
        return error.partialErrors.front().error;
    return error;
}

}  // namespace

Database::Database(std::shared_ptr<Transport> transport, DatabaseScope scope,
                   std::shared_ptr<AccountSession> session,
                   std::shared_ptr<ChangeHints> changeHints)
    : transport_(std::move(transport)),
      scope_(scope),
      session_(std::move(session)),
      changeHints_(std::move(changeHints)) {}

template <class F>
auto Database::call(Stop stop, F&& f) -> decltype(f()) {
    if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
    if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
    auto result = f();
    // An answer that arrives after the account changed is not this account's.
    if (!session_->current) {
        if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
        return fail(CloudErrorCode::notAuthenticated);
    }
    return result;
}

Result<SignedInUser> Database::currentUser(Stop stop) {
    return call(stop, [&] { return transport_->currentUser(stop); });
}

Result<Record> Database::fetchRecord(const RecordID& recordID, DesiredKeys keys, Stop stop) {
    return call(stop, [&]() -> Result<Record> {
        FetchRecordsRequest request;
        request.recordIDs = {recordID};
        request.desiredKeys = std::move(keys);
        auto records = transport_->fetchRecords(scope_, request, stop);
        if (!records) return std::unexpected(unwrapped(records.error()));
        if (records->empty()) return fail(CloudErrorCode::unknownItem);
        return std::move(records->front());
    });
}

Result<Record> Database::saveRecord(const Record& record, SavePolicy policy, Stop stop) {
    return call(stop, [&]() -> Result<Record> {
        ModifyRecordsRequest request;
        request.recordsToSave = {record};
        request.savePolicy = policy;
        auto result = transport_->modifyRecords(scope_, request, stop);
        if (!result) return std::unexpected(unwrapped(result.error()));
        if (result->savedRecords.empty()) return fail(CloudErrorCode::internalError);
        return std::move(result->savedRecords.front());
    });
}

Result<void> Database::deleteRecord(const RecordID& recordID, Stop stop) {
    return call(stop, [&]() -> Result<void> {
        ModifyRecordsRequest request;
        request.recordIDsToDelete = {recordID};
        auto result = transport_->modifyRecords(scope_, request, stop);
        if (!result) return std::unexpected(unwrapped(result.error()));
        return {};
    });
}

Result<std::vector<Record>> Database::fetchRecords(const FetchRecordsRequest& request, Stop stop) {
    return call(stop, [&] { return transport_->fetchRecords(scope_, request, stop); });
}

Result<ModifyRecordsResult> Database::modifyRecords(const ModifyRecordsRequest& request,
                                                    Stop stop) {
    return call(stop, [&] { return transport_->modifyRecords(scope_, request, stop); });
}

Result<QueryResult> Database::query(const QueryRequest& request, Stop stop) {
    return call(stop, [&] { return transport_->query(scope_, request, stop); });
}

Result<std::vector<RecordZone>> Database::allRecordZones(Stop stop) {
    return call(stop, [&] { return transport_->allRecordZones(scope_, stop); });
}

Result<RecordZone> Database::fetchRecordZone(const RecordZoneID& zoneID, Stop stop) {
    return call(stop, [&]() -> Result<RecordZone> {
        auto zones = transport_->allRecordZones(scope_, stop);
        if (!zones) return std::unexpected(zones.error());
        RecordZoneID wanted = zoneID;
        auto it = std::ranges::find_if(*zones, [&](const RecordZone& zone) {
            return zone.zoneID.zoneName == wanted.zoneName &&
                   (zone.zoneID.ownerName == wanted.ownerName ||
                    zone.zoneID.ownerName == currentUserDefaultName);
        });
        if (it == zones->end()) return fail(CloudErrorCode::zoneNotFound);
        return *it;
    });
}

Result<ModifyRecordZonesResult> Database::modifyRecordZones(const ModifyRecordZonesRequest& request,
                                                            Stop stop) {
    return call(stop, [&] { return transport_->modifyRecordZones(scope_, request, stop); });
}

Result<ZoneChanges> Database::recordZoneChanges(const ZoneChangesRequest& request, Stop stop) {
    return call(stop, [&] { return transport_->recordZoneChanges(scope_, request, stop); });
}

Result<void> Database::fetchRecordZoneChanges(
    const std::vector<std::pair<RecordZoneID, ZoneConfiguration>>& zones,
    const FetchRecordZoneChangesCallbacks& callbacks, bool fetchAllChanges, Stop stop) {
    return call(stop, [&]() -> Result<void> {
        std::vector<PartialError> failed;
        for (const auto& [zoneID, configuration] : zones) {
            ZoneChangesRequest request{zoneID, configuration.since, configuration.desiredKeys,
                                       configuration.resultsLimit};
            for (;;) {
                auto page = transport_->recordZoneChanges(scope_, request, stop);
                if (!page) {
                    switch (page.error().code) {
                        case CloudErrorCode::changeTokenExpired:
                        case CloudErrorCode::zoneNotFound:
                        case CloudErrorCode::userDeletedZone:
                        case CloudErrorCode::permissionFailure:
                        case CloudErrorCode::invalidArguments:
                            if (callbacks.zoneFetchCompleted)
                                callbacks.zoneFetchCompleted(zoneID, std::unexpected(page.error()),
                                                             false);
                            failed.push_back({zoneID, page.error()});
                            break;
                        default:
                            return std::unexpected(page.error());
                    }
                    break;
                }
                for (const auto& [id, record] : page->modifications)
                    if (callbacks.recordWasChanged) callbacks.recordWasChanged(id, record);
                for (const auto& deletion : page->deletions)
                    if (callbacks.recordWithIDWasDeleted)
                        callbacks.recordWithIDWasDeleted(deletion.recordID, deletion.recordType);
                if (callbacks.zoneTokenUpdated) callbacks.zoneTokenUpdated(zoneID, page->token);
                request.since = page->token;
                if (!page->moreComing || !fetchAllChanges) {
                    if (callbacks.zoneFetchCompleted)
                        callbacks.zoneFetchCompleted(zoneID, page->token, page->moreComing);
                    break;
                }
            }
        }
        if (!failed.empty()) return std::unexpected(CloudError::partial(std::move(failed)));
        return {};
    });
}

Result<DatabaseChanges> Database::fetchDatabaseChanges(
    const std::optional<ServerChangeToken>& since, Stop stop) {
    return call(stop, [&] { return transport_->fetchDatabaseChanges(scope_, since, stop); });
}

Result<std::vector<DatabaseChangeToken>> Database::currentDatabaseTokens(Stop stop) {
    return call(stop, [&] { return transport_->currentDatabaseTokens(stop); });
}

}  // namespace platform::cloud
