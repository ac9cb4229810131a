// One of a container's three databases (private, shared, public) for its
// signed-in user. Every call blocks (never call from the main queue) and
// goes through the container's transport; the one-item calls unwrap the
// item's error. Thread-safe.
#pragma once

#include <atomic>
#include <memory>

#include "platform/cloud/ChangeHints.hpp"
#include "platform/cloud/Transport.hpp"

namespace platform::cloud {

// Whether the account a container signed in with is still the signed-in one.
struct AccountSession {
    std::atomic<bool> current{true};
};

class Database {
public:
    Database(std::shared_ptr<Transport> transport, DatabaseScope scope,
             std::shared_ptr<AccountSession> session,
             std::shared_ptr<ChangeHints> changeHints = nullptr);

    DatabaseScope databaseScope() const { return scope_; }
    // The store's notices of writes for sync engines; none when off.
    ChangeHints* changeHints() const { return changeHints_.get(); }
    // Whether the account the container signed in with is still the signed-in one.
    bool accountCurrent() const { return session_->current; }
    // The signed-in user as the server knows it (9 once the account ended).
    Result<SignedInUser> currentUser(Stop stop = {});

    Result<Record> fetchRecord(const RecordID& recordID, DesiredKeys keys = std::nullopt,
                               Stop stop = {});
    Result<Record> saveRecord(const Record& record,
                              SavePolicy policy = SavePolicy::ifServerRecordUnchanged,
                              Stop stop = {});
    Result<void> deleteRecord(const RecordID& recordID, Stop stop = {});

    // Up to 400 IDs of any zones; each entry (record, 11 or 26) reaches
    // perRecord in request order, duplicates collapsed; 2 when any failed.
    Result<std::vector<Record>> fetchRecords(const FetchRecordsRequest& request, Stop stop = {});
    Result<ModifyRecordsResult> modifyRecords(const ModifyRecordsRequest& request, Stop stop = {});
    Result<QueryResult> query(const QueryRequest& request, Stop stop = {});

    Result<std::vector<RecordZone>> allRecordZones(Stop stop = {});
    Result<RecordZone> fetchRecordZone(const RecordZoneID& zoneID, Stop stop = {});
    Result<ModifyRecordZonesResult> modifyRecordZones(const ModifyRecordZonesRequest& request,
                                                      Stop stop = {});

    Result<ZoneChanges> recordZoneChanges(const ZoneChangesRequest& request, Stop stop = {});
    // Several zones' changes, page by page, through the callbacks; with
    // `fetchAllChanges` each zone goes on while more are coming. A zone's own
    // error ends that zone only, and the call then answers 2 with it; a
    // whole-request error (3, 4, 6, 9, 20) ends the call.
    Result<void> fetchRecordZoneChanges(
        const std::vector<std::pair<RecordZoneID, ZoneConfiguration>>& zones,
        const FetchRecordZoneChangesCallbacks& callbacks, bool fetchAllChanges = true,
        Stop stop = {});
    Result<DatabaseChanges> fetchDatabaseChanges(const std::optional<ServerChangeToken>& since,
                                                 Stop stop = {});
    // The tokens of all the user's databases with change feeds as they stand
    // now, read together (not only this one's).
    Result<std::vector<DatabaseChangeToken>> currentDatabaseTokens(Stop stop = {});

private:
    template <class F>
    auto call(Stop stop, F&& f) -> decltype(f());

    std::shared_ptr<Transport> transport_;
    DatabaseScope scope_;
    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<ChangeHints> changeHints_;
};

}  // namespace platform::cloud
