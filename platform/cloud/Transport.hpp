// The calls a Database makes, one virtual each, for the signed-in user of one
// container and environment. The server model implements it over a store; the
// fault injector wraps another transport. Every call blocks; thread-safe.
#pragma once

#include <vector>

#include "platform/cloud/Requests.hpp"

namespace platform::cloud {

struct SignedInUser {
    std::string recordName;
    UserIdentity identity;
    bool disabled = false;
    // The container's instance: a container made anew has another.
    std::string containerInstance;
    Environment environment = Environment::development;
};

class Transport {
public:
    virtual ~Transport() = default;

    virtual Result<SignedInUser> currentUser(Stop stop) = 0;
    virtual Result<std::vector<Record>> fetchRecords(DatabaseScope scope,
                                                     const FetchRecordsRequest& request,
                                                     Stop stop) = 0;
    virtual Result<ModifyRecordsResult> modifyRecords(DatabaseScope scope,
                                                      const ModifyRecordsRequest& request,
                                                      Stop stop) = 0;
    virtual Result<QueryResult> query(DatabaseScope scope, const QueryRequest& request,
                                      Stop stop) = 0;
    virtual Result<std::vector<RecordZone>> allRecordZones(DatabaseScope scope, Stop stop) = 0;
    virtual Result<ModifyRecordZonesResult> modifyRecordZones(
        DatabaseScope scope, const ModifyRecordZonesRequest& request, Stop stop) = 0;
    virtual Result<ZoneChanges> recordZoneChanges(DatabaseScope scope,
                                                  const ZoneChangesRequest& request, Stop stop) = 0;
    virtual Result<DatabaseChanges> fetchDatabaseChanges(
        DatabaseScope scope, const std::optional<ServerChangeToken>& since, Stop stop) = 0;
    // The user's private and shared databases' tokens now, in one read (a
    // database the server keeps no counter for yet left out): what lets a
    // sync engine skip a fetch that would find nothing. A transport that
    // cannot tell answers 12, and its callers fetch.
    virtual Result<std::vector<DatabaseChangeToken>> currentDatabaseTokens(Stop stop) {
        (void)stop;
        return fail(CloudErrorCode::invalidArguments, "No database tokens from this transport");
    }
    // The user with this e-mail address or phone number (exactly one given): 11 when none.
    virtual Result<ShareParticipant> lookupParticipant(const LookupInfo& address, Stop stop) = 0;
    // What the share link with this token opens for the user: 11 for an
    // unknown token, another environment's or an invitation the user lacks.
    virtual Result<ShareMetadata> shareMetadata(const std::string& token, Stop stop) = 0;
    // Accepts the share the metadata describes: 30 when accepted before, 11
    // when not open to the user; the owner's own accepts nothing.
    virtual Result<void> acceptShare(const ShareMetadata& metadata, Stop stop) = 0;
};

}  // namespace platform::cloud
