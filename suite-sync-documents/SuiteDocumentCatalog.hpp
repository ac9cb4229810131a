// The read-only catalogue of the documents that the suite's applications keep
// in the cloud account: one list per application key with a thumbnail per
// document, kept in one folder ("thumbs", "appKeys.json", "catalog-<key>.json"
// and the engine's state files) so that the lists are there at launch before
// any fetch. Fed by a suite sync engine of its own over the private metadata
// zones of its keys; it sends nothing. Made by make() (a shared_ptr: it is its
// engine's source, downstream and state store, held weakly). Readers may call
// from any thread; `lock_` guards the lists only; saves and onChange run on
// the serial queue "suitesync.catalog".
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-core/SuiteSyncEngine.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

// One catalogued document. Encoded as a JSON object keyed by the field names;
// the four optional fields are left out when absent.
struct SuiteCatalogEntry {
    platform::UUID id;
    std::string appKey;  // from the record's zone, not its own field
    std::string name;
    std::string relativePath;
    std::string contentType;
    std::int64_t byteSize = 0;
    std::string contentHash;
    platform::Date modifiedAt;  // JSON: seconds since 2001
    std::string deviceName;
    std::string platform;
    std::string appBuild;
    std::optional<platform::URL> thumbnailURL;
    std::optional<platform::UUID> companionOf;
    std::optional<std::string> originDeviceID;
    std::optional<std::string> deviceID;  // absent when the record's is empty

    bool isCompanion() const { return companionOf.has_value(); }
    std::optional<SuitePlatform> suitePlatform() const;
    bool operator==(const SuiteCatalogEntry&) const = default;

    nlohmann::json json() const;
    // None when a required key is missing or any value has the wrong form.
    static std::optional<SuiteCatalogEntry> fromJSON(const nlohmann::json& json);
};

class SuiteDocumentCatalog final : public suitesynccore::SyncRecordSource,
                                   public suitesynccore::SyncDownstreamApplying,
                                   public suitesynccore::SyncStateStore,
                                   public std::enable_shared_from_this<SuiteDocumentCatalog> {
public:
    using LogSink = suitesynccore::SuiteSyncConfiguration::LogSink;

    // The keys are kept as given. Fails when the "thumbs" folder cannot be made.
    static platform::FileResult<std::shared_ptr<SuiteDocumentCatalog>> make(
        std::set<std::string> appKeys, std::filesystem::path directory,
        std::string containerIdentifier, suitesynccore::SyncEntitlementCheck entitlementCheck,
        LogSink log, suitesynccore::SuiteSyncServices services = {});
    ~SuiteDocumentCatalog() override;

    const std::set<std::string>& appKeys() const { return appKeys_; }
    const std::filesystem::path& directory() const { return directory_; }
    const std::shared_ptr<suitesynccore::SuiteSyncEngine>& engine() const { return engine_; }
    const platform::DispatchQueue& queue() const { return queue_; }

    // Told on the queue after an application's list was saved.
    void setOnChange(std::function<void(const std::string& appKey)> onChange);

    // Blocking, never on the main queue. start() answers the engine's activity.
    suitesynccore::SyncActivity start();
    void stop();
    void fetchChanges();
    double periodicFetchInterval() const;
    void setPeriodicFetchInterval(double seconds);

    // Newest first; empty for an unknown key. Companions included.
    std::vector<SuiteCatalogEntry> entries(std::string_view appKey) const;
    // Keys with at least one entry, ascending.
    std::vector<std::string> appKeysWithDocuments() const;
    static std::vector<platform::cloud::RecordZoneID> documentZoneIDs(
        const std::set<std::string>& appKeys);

    // --- the engine's clients.
    std::optional<std::string> recordType(const platform::cloud::RecordID& recordID) override;
    suitesynccore::SyncRecordPopulation populate(platform::cloud::Record& record) override;
    void applyFetchedRecords(const std::vector<platform::cloud::Record>& records,
                             platform::cloud::DatabaseScope scope) override;
    void applyFetchedDeletions(const std::vector<platform::cloud::RecordID>& recordIDs,
                               platform::cloud::DatabaseScope scope) override;
    void zoneRemoved(const platform::cloud::RecordZoneID& zoneID,
                     platform::cloud::ZoneDeletionReason reason,
                     platform::cloud::DatabaseScope scope) override;
    suitesynccore::SyncConflictResolution resolveConflict(
        const suitesynccore::SyncSaveConflict& conflict,
        platform::cloud::DatabaseScope scope) override;
    void fetchFinished(platform::cloud::DatabaseScope scope) override;
    std::optional<platform::Data> loadState(const std::string& key) override;
    void saveState(const std::optional<platform::Data>& data, const std::string& key) override;
    void storeChangeTag(const std::optional<std::string>& changeTag,
                        const platform::cloud::RecordID& recordID) override;
    std::optional<platform::cloud::Record> storedRecord(
        const platform::cloud::RecordID& recordID) override;
    void removeSystemFields(const platform::cloud::RecordID& recordID) override;

private:
    using Entries = std::map<platform::UUID, SuiteCatalogEntry>;

    SuiteDocumentCatalog(std::set<std::string> appKeys, std::filesystem::path directory,
                         LogSink log);

    std::filesystem::path thumbsFolder() const { return directory_ / "thumbs"; }
    std::filesystem::path thumbnailPath(const std::string& appKey, const platform::UUID& id) const;
    std::filesystem::path catalogPath(const std::string& appKey) const;
    std::filesystem::path statePath(const std::string& key) const;
    // A metadata zone's key when it is one of ours.
    std::optional<std::string> ourAppKey(const platform::cloud::RecordZoneID& zoneID) const;
    Entries loadEntries(const std::string& appKey) const;
    void clearAllEntries();
    void scheduleSave(std::set<std::string> appKeys);
    void saveCatalogs(const std::set<std::string>& appKeys);

    const std::set<std::string> appKeys_;
    const std::filesystem::path directory_;
    const LogSink log_;
    const platform::DispatchQueue queue_;
    std::shared_ptr<suitesynccore::SuiteSyncEngine> engine_;

    mutable std::mutex onChangeMutex_;
    std::function<void(const std::string&)> onChange_;

    mutable std::mutex lock_;
    std::map<std::string, Entries> entriesByApp_;  // guarded by lock_
};

}  // namespace suitesyncdocuments
