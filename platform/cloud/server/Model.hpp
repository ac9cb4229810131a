// The server: every rule of the cloud service (names, save policies and
// change tags, tombstones and change tokens, schema enforcement, limits,
// quotas, assets by reference, who may read and write which zone) held once,
// over a Store, for one signed-in user of one container and environment. It
// runs inside the client process behind Transport. Thread-safe; every call
// blocks and runs its own transaction.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.hpp"
#include "platform/cloud/Transport.hpp"
#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::server {

class Model final : public Transport, public std::enable_shared_from_this<Model> {
public:
    // `assetSource` makes server asset handles download (the asset cache).
    static Result<std::shared_ptr<Model>> make(std::shared_ptr<Store> store,
                                               std::string containerIdentifier,
                                               Environment environment, std::string userRecordName,
                                               const Clock& clock);
    void setAssetSource(std::shared_ptr<const AssetSource> source);
    // The base the links of saved shares start with, without a trailing "/".
    void setShareBaseURL(std::string base);

    Result<SignedInUser> currentUser(Stop stop) override;
    Result<ShareParticipant> lookupParticipant(const LookupInfo& address, Stop stop) override;
    Result<ShareMetadata> shareMetadata(const std::string& token, Stop stop) override;
    Result<void> acceptShare(const ShareMetadata& metadata, Stop stop) override;
    Result<std::vector<Record>> fetchRecords(DatabaseScope scope,
                                             const FetchRecordsRequest& request,
                                             Stop stop) override;
    Result<ModifyRecordsResult> modifyRecords(DatabaseScope scope,
                                              const ModifyRecordsRequest& request,
                                              Stop stop) override;
    Result<QueryResult> query(DatabaseScope scope, const QueryRequest& request, Stop stop) override;
    Result<std::vector<RecordZone>> allRecordZones(DatabaseScope scope, Stop stop) override;
    Result<ModifyRecordZonesResult> modifyRecordZones(DatabaseScope scope,
                                                      const ModifyRecordZonesRequest& request,
                                                      Stop stop) override;
    Result<ZoneChanges> recordZoneChanges(DatabaseScope scope, const ZoneChangesRequest& request,
                                          Stop stop) override;
    Result<DatabaseChanges> fetchDatabaseChanges(DatabaseScope scope,
                                                 const std::optional<ServerChangeToken>& since,
                                                 Stop stop) override;
    Result<std::vector<DatabaseChangeToken>> currentDatabaseTokens(Stop stop) override;

    // Streams a server asset's bytes while a record the user can read
    // references it; 16 otherwise.
    Result<void> readBlob(const Asset& asset, const Store::BlobSink& sink);

    Environment environment() const { return environment_; }
    const std::string& containerInstance() const { return instance_; }

    struct Access;
    struct WriteContext;

private:
    Model(std::shared_ptr<Store> store, Environment environment, std::string userRecordName,
          const Clock& clock)
        : store_(std::move(store)),
          environment_(environment),
          userRecordName_(std::move(userRecordName)),
          clock_(clock) {}

    Result<std::int64_t> me(Transaction& t);
    Result<std::string> userName(Transaction& t, std::int64_t userID);
    Result<Access> access(Transaction& t, DatabaseScope scope, const RecordZoneID& zoneID);
    RecordZoneID answerZoneID(const ZoneRow& zone, const std::string& ownerName) const;
    Result<Record> recordFromRow(Transaction& t, const RecordRow& row, const Access& zone,
                                 const DesiredKeys& keys);
    Asset serverAsset(const std::string& owner, AssetContent content) const;
    // The blob's owner when a record the user can read holds it; 16 otherwise.
    Result<std::int64_t> readableBlobOwner(const Asset& asset);

    Result<Record> saveOne(Transaction& t, WriteContext& context, DatabaseScope scope,
                           const Record& record, SavePolicy policy);
    Result<void> deleteOne(Transaction& t, WriteContext& context, DatabaseScope scope,
                           const RecordID& recordID);
    Result<void> tombstone(Transaction& t, WriteContext& context, const Access& zone,
                           const RecordRow& row, int depth);
    // 27 when a public record's reference would make one record referred to
    // by more than limits::publicReferrers records of its type through one field.
    Result<void> checkReferrers(Transaction& t, WriteContext& context, std::int64_t zonePK,
                                const Record& record, const std::vector<IndexEntry>& index,
                                bool live);
    // The field's schema, read once per write request.
    Result<std::optional<FieldSchema>> fieldSchema(Transaction& t, WriteContext& context,
                                                   const std::string& type, const std::string& key);
    Result<void> checkSchema(Transaction& t, WriteContext& context, const std::string& type,
                             const std::string& key, const FieldValue& value);
    Result<void> stampZones(Transaction& t, const WriteContext& context);
    Result<void> ensureDatabase(DatabaseScope scope);
    // A zone's share as its owner sees it, and its storing from a saved share record.
    Result<ShareData> readShare(Transaction& t, const Access& zone);
    // Takes everyone out of the zone's share; those who had accepted it see
    // the zone go from their shared databases.
    static Result<void> removeParticipants(Transaction& t, std::int64_t zonePK);
    // A zone as zone lists give it, with a reference to its share when it has one.
    Result<RecordZone> zoneWithShare(Transaction& t, const ZoneRow& row,
                                     const RecordZoneID& zoneID);
    Result<ShareData> storeShare(Transaction& t, const Access& zone, const ShareData& wanted);

    std::shared_ptr<Store> store_;
    Environment environment_;
    std::string userRecordName_;
    std::string shareBaseURL_ = "quillmarsh-cloud://local";  // mutex_
    const Clock& clock_;
    std::string instance_;
    std::shared_ptr<const AssetSource> assetSource_;
    std::mutex mutex_;
    std::optional<std::int64_t> myID_;
    std::map<std::int64_t, std::string> userNames_;
    std::set<DatabaseScope> databasesMade_;
};

// Tags: base-36 zone key "." base-36 sequence number.
std::string changeTag(std::int64_t zonePK, std::int64_t seq);
// Record and zone names: 1–255 bytes of UTF-8 without control characters.
bool validName(std::string_view name);
// Record names: valid names without a leading "_", which user records hold.
bool validRecordName(std::string_view name);
// Field keys: [A-Za-z][A-Za-z0-9_]*.
bool validKey(std::string_view key);

}  // namespace platform::cloud::server
