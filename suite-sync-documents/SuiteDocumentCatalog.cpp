/*
 * Keeps a local, read-only catalogue of the documents that a set of applications has in the cloud.
 * The sync engine calls back into the catalogue with fetched records, deletions and removed zones;
 * these change the entries in memory under lock_, and a job on the queue then writes one JSON file
 * per changed application and reports its key to the listener. The same object stores the engine's
 * state between runs and offers it nothing to send. Build it with make, which loads the saved
 * lists, and then call start to fetch.
 */
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

#include <algorithm>
#include <utility>

#include "suite-sync-core/AtomicInstall.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using nlohmann::json;
using suitesynccore::SyncConflictResolution;
using suitesynccore::SyncRecordPopulation;

namespace {

// These keys also name files: statePath turns "engineState" into "engineState.ckstate". make
// removes the private one by this key, so the engine must be configured with the same constant.
constexpr const char* privateStateKey = "engineState";
constexpr const char* sharedStateKey = "sharedEngineState";
constexpr const char* catalogLogPrefix = "☁️ SuiteCatalog";

// Gives none both for a missing key and for a value that is not a text; callers treat the two
// alike.
std::optional<std::string> requiredText(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Absent is fine; present must be a text.
bool optionalText(const json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<platform::UUID> uuidText(const std::string& text) {
    // Canonical form only: 36 characters.
    if (text.size() != 36) return std::nullopt;
    return platform::UUID::parse(text);
}

}  // namespace

// --- entries ----------------------------------------------------------------------

std::optional<SuitePlatform> SuiteCatalogEntry::suitePlatform() const {
    return suitesyncdocuments::suitePlatform(platform);
}

// Optional members are left out when empty rather than written as null, because fromJSON refuses a
// key that is present without being a text.
json SuiteCatalogEntry::json() const {
    nlohmann::json object = {
        {"id", SuiteDocsSchema::idText(id)},
        {"appKey", appKey},
        {"name", name},
        {"relativePath", relativePath},
        {"contentType", contentType},
        {"byteSize", byteSize},
        {"contentHash", contentHash},
        {"modifiedAt", modifiedAt.secondsSinceReferenceDate},
        {"deviceName", deviceName},
        {"platform", platform},
        {"appBuild", appBuild},
    };
    if (thumbnailURL) object["thumbnailURL"] = thumbnailURL->absoluteString();
    if (companionOf) object["companionOf"] = SuiteDocsSchema::idText(*companionOf);
    if (originDeviceID) object["originDeviceID"] = *originDeviceID;
    if (deviceID) object["deviceID"] = *deviceID;
    return object;
}

// All or nothing: one missing or mistyped member refuses the whole entry, unlike the reading of
// cloud records, where such fields take defaults. Unknown keys are ignored.
std::optional<SuiteCatalogEntry> SuiteCatalogEntry::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    SuiteCatalogEntry entry;
    auto idText = requiredText(object, "id");
    if (!idText) return std::nullopt;
    auto id = uuidText(*idText);
    if (!id) return std::nullopt;
    entry.id = *id;
    // Pairs each required key with the member it fills; a new required text needs a line here and
    // one in json(). Files saved before such an addition lack the key and are then refused.
    const std::pair<const char*, std::string*> texts[] = {
        {"appKey", &entry.appKey},
        {"name", &entry.name},
        {"relativePath", &entry.relativePath},
        {"contentType", &entry.contentType},
        {"contentHash", &entry.contentHash},
        {"deviceName", &entry.deviceName},
        {"platform", &entry.platform},
        {"appBuild", &entry.appBuild},
    };
    for (const auto& [key, field] : texts) {
        auto text = requiredText(object, key);
        if (!text) return std::nullopt;
        *field = std::move(*text);
    }
    auto size = object.find("byteSize");
    // Only a JSON integer is accepted as the size: 12 passes, 12.0 does not. The date below may be
    // any number.
    if (size == object.end() || !size->is_number_integer()) return std::nullopt;
    entry.byteSize = size->get<std::int64_t>();
    auto date = object.find("modifiedAt");
    if (date == object.end() || !date->is_number()) return std::nullopt;
    entry.modifiedAt = platform::Date::fromReference(date->get<double>());

    std::optional<std::string> thumbnail, companion;
    // The two device texts go straight into the entry, while the thumbnail and the companion pass
    // through locals because they still have to be parsed.
    if (!optionalText(object, "thumbnailURL", thumbnail) ||
        !optionalText(object, "companionOf", companion) ||
        !optionalText(object, "originDeviceID", entry.originDeviceID) ||
        !optionalText(object, "deviceID", entry.deviceID))
        return std::nullopt;
    if (thumbnail) {
        // A text that is present but cannot be parsed refuses the entry; it is not quietly
        // dropped. The same holds for the companion.
        entry.thumbnailURL = platform::URL::fromString(*thumbnail);
        if (!entry.thumbnailURL) return std::nullopt;
    }
    if (companion) {
        entry.companionOf = uuidText(*companion);
        if (!entry.companionOf) return std::nullopt;
    }
    return entry;
}

// --- creation ---------------------------------------------------------------------

SuiteDocumentCatalog::SuiteDocumentCatalog(std::set<std::string> appKeys, fs::path directory,
                                           LogSink log)
    : appKeys_(std::move(appKeys)),
      directory_(std::move(directory)),
      log_(std::move(log)),
      queue_("suitesync.catalog") {}

SuiteDocumentCatalog::~SuiteDocumentCatalog() = default;

// Fails only when the thumbnail folder cannot be created; other file errors here are tolerated.
// The catalogue must be held by a shared_ptr, since it hands itself to the engine and scheduleSave
// calls shared_from_this.
platform::FileResult<std::shared_ptr<SuiteDocumentCatalog>> SuiteDocumentCatalog::make(
    std::set<std::string> appKeys, fs::path directory, std::string containerIdentifier,
    suitesynccore::SyncEntitlementCheck entitlementCheck, LogSink log,
    suitesynccore::SuiteSyncServices services) {
    std::shared_ptr<SuiteDocumentCatalog> catalog(
        new SuiteDocumentCatalog(std::move(appKeys), std::move(directory), log));
    if (auto made = platform::FileSystem::createDirectories(catalog->thumbsFolder()); !made)
        return std::unexpected(made.error());

    const auto keysFile = catalog->directory_ / "appKeys.json";
    std::set<std::string> stored;
    if (auto read = platform::FileSystem::readJSON(keysFile); read && read->is_array()) {
        for (const auto& key : *read) {
            // One element that is not a text makes the whole stored set worthless, so it is
            // emptied and no longer matches a non-empty key set.
            if (!key.is_string()) {
                stored.clear();
                break;
            }
            stored.insert(key.get<std::string>());
        }
    }
    // Must happen before the engine is made, which would otherwise resume from the old state:
    // going from {a} to {a, b}, it has to fetch afresh. The state is removed before the new keys
    // are written, so an interruption between the two leaves the old keys in place and the reset
    // is repeated next time.
    if (stored != catalog->appKeys_) {
        // Zones fetched for another key set: the system engine starts over.
        (void)platform::FileSystem::removeItem(catalog->statePath(privateStateKey));
        json sorted = json::array();
        for (const auto& key : catalog->appKeys_) sorted.push_back(key);  // a set: ascending
        (void)platform::FileSystem::writeAtomically(keysFile, sorted.dump());
    }
    // Lets entries() answer from the last saved lists before any fetch. No lock is taken because
    // nothing else can reach the catalogue yet.
    for (const auto& key : catalog->appKeys_)
        catalog->entriesByApp_[key] = catalog->loadEntries(key);

    // Only metadata zones are in the fetch scope; the content zones are not listed.
    auto zones = documentZoneIDs(catalog->appKeys_);
    suitesynccore::SuiteSyncConfiguration configuration(
        std::move(containerIdentifier),
        suitesynccore::SyncFetchScope::only({zones.begin(), zones.end()}), {},
        [](const std::string& zoneName) { return SuiteDocsSchema::isBytesZoneName(zoneName); },
        false, privateStateKey, sharedStateKey, true, entitlementCheck, {}, catalogLogPrefix,
        std::move(log));
    catalog->engine_ = suitesynccore::SuiteSyncEngine::make(std::move(configuration), {}, {}, {},
                                                            std::move(services));
    catalog->engine_->setSource(catalog);
    catalog->engine_->setDownstream(catalog);
    catalog->engine_->setStateStore(catalog);
    // The catalogue owns the engine and the engine owns this callback, so a strong pointer would
    // form a cycle and neither would ever be freed. If the catalogue is already gone, the callback
    // does nothing.
    catalog->engine_->onAccountSignedOut = [weak = std::weak_ptr(catalog)] {
        if (auto strong = weak.lock()) strong->clearAllEntries();
    };
    return catalog;
}

// Replacing the listener does not wait for a running save: saveCatalogs may already have copied
// the old one and can still call it once.
void SuiteDocumentCatalog::setOnChange(std::function<void(const std::string&)> onChange) {
    std::lock_guard guard(onChangeMutex_);
    onChange_ = std::move(onChange);
}

// --- operations -------------------------------------------------------------------

suitesynccore::SyncActivity SuiteDocumentCatalog::start() {
    auto activity = engine_->start();
    // The engine may decline to run, so a fetch is requested only after checking. The returned
    // activity is the one start reported, before that request.
    if (engine_->isRunning()) engine_->requestFetch();
    return activity;
}

void SuiteDocumentCatalog::stop() {
    engine_->stop();
}

void SuiteDocumentCatalog::fetchChanges() {
    engine_->fetchChanges();
}

double SuiteDocumentCatalog::periodicFetchInterval() const {
    return engine_->periodicFetchInterval();
}

void SuiteDocumentCatalog::setPeriodicFetchInterval(double seconds) {
    engine_->setPeriodicFetchInterval(seconds);
}

// Copies the list under the lock and sorts the copy outside it, so fetches are not held up by
// sorting. Newest come first; entries with equal dates have no fixed order. An unknown key gives
// an empty list.
std::vector<SuiteCatalogEntry> SuiteDocumentCatalog::entries(std::string_view appKey) const {
    std::vector<SuiteCatalogEntry> list;
    {
        std::lock_guard guard(lock_);
        auto it = entriesByApp_.find(std::string(appKey));
        if (it == entriesByApp_.end()) return list;
        list.reserve(it->second.size());
        for (const auto& [id, entry] : it->second) list.push_back(entry);
    }
    std::ranges::sort(list, [](const SuiteCatalogEntry& a, const SuiteCatalogEntry& b) {
        return a.modifiedAt.secondsSinceReferenceDate > b.modifiedAt.secondsSinceReferenceDate;
    });
    return list;
}

std::vector<std::string> SuiteDocumentCatalog::appKeysWithDocuments() const {
    std::vector<std::string> keys;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, entries] : entriesByApp_)
            if (!entries.empty()) keys.push_back(key);
    }
    // Sorted here so that callers get a steady order whatever the container yields.
    std::ranges::sort(keys);
    return keys;
}

std::vector<cloud::RecordZoneID> SuiteDocumentCatalog::documentZoneIDs(
    const std::set<std::string>& appKeys) {
    std::vector<cloud::RecordZoneID> zones;
    for (const auto& key : appKeys) zones.push_back(SuiteDocsSchema::zoneID(key));
    return zones;
}

// --- files ------------------------------------------------------------------------

fs::path SuiteDocumentCatalog::thumbnailPath(const std::string& appKey,
                                             const platform::UUID& id) const {
    // Thumbnails of all applications share one folder, and the key in front keeps them apart.
    // Installing, deleting and clearing a zone all go through this name.
    return thumbsFolder() / (appKey + "-" + SuiteDocsSchema::idText(id) + ".png");
}

fs::path SuiteDocumentCatalog::catalogPath(const std::string& appKey) const {
    return directory_ / ("catalog-" + appKey + ".json");
}

fs::path SuiteDocumentCatalog::statePath(const std::string& key) const {
    return directory_ / (key + ".ckstate");
}

// The gate for all fetched data: content zones, foreign zones and applications outside the chosen
// set give none, and the callers skip them. appKeys_ is read without a lock because nothing here
// changes it after construction.
std::optional<std::string> SuiteDocumentCatalog::ourAppKey(
    const cloud::RecordZoneID& zoneID) const {
    auto key = SuiteDocsSchema::appKeyFromZoneName(zoneID.zoneName);
    if (!key || !appKeys_.contains(*key)) return std::nullopt;
    return key;
}

SuiteDocumentCatalog::Entries SuiteDocumentCatalog::loadEntries(const std::string& appKey) const {
    auto read = platform::FileSystem::readJSON(catalogPath(appKey));
    if (!read || !read->is_array()) return {};
    Entries entries;
    for (const auto& object : *read) {
        auto entry = SuiteCatalogEntry::fromJSON(object);
        // A single unreadable entry discards the whole list, so a partly read file is never
        // presented as complete.
        if (!entry) return {};
        entries.insert_or_assign(entry->id, std::move(*entry));
    }
    return entries;
}

// The job holds a strong pointer, so the catalogue lives until the save is done. It carries only
// the keys; the entries are read when it runs, so it writes the newest state even if more changes
// arrive in between. An empty set queues nothing and notifies nobody.
void SuiteDocumentCatalog::scheduleSave(std::set<std::string> appKeys) {
    if (appKeys.empty()) return;
    queue_.async(
        [self = shared_from_this(), keys = std::move(appKeys)] { self->saveCatalogs(keys); });
}

void SuiteDocumentCatalog::saveCatalogs(const std::set<std::string>& appKeys) {
    for (const auto& key : appKeys) {
        json list = json::array();
        {
            // The lock covers only the building of the list, not the disk write that follows. A
            // key that is no longer in the map yields "[]", which is how a cleared application
            // empties its file.
            std::lock_guard guard(lock_);
            if (auto it = entriesByApp_.find(key); it != entriesByApp_.end())
                for (const auto& [id, entry] : it->second) list.push_back(entry.json());
        }
        (void)platform::FileSystem::writeAtomically(catalogPath(key), list.dump());
        // The listener is copied and then called with neither mutex held, so it may call entries()
        // or setOnChange without deadlock. It runs on the queue, after the write attempt and
        // whether or not that succeeded.
        std::function<void(const std::string&)> onChange;
        {
            std::lock_guard guard(onChangeMutex_);
            onChange = onChange_;
        }
        if (onChange) onChange(key);
    }
}

// Runs when the account signs out. The keys are collected before the map is cleared, because the
// save needs them to overwrite each file with an empty list and to notify for each application.
void SuiteDocumentCatalog::clearAllEntries() {
    std::set<std::string> keys;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, entries] : entriesByApp_) keys.insert(key);
        entriesByApp_.clear();
    }
    // Empties the folder itself instead of going by the entries, so thumbnails without an entry go
    // too.
    if (auto items = platform::FileSystem::listDirectory(thumbsFolder()))
        for (const auto& item : *items) (void)platform::FileSystem::removeTree(item.path);
    scheduleSave(std::move(keys));
}

// --- the engine's clients ---------------------------------------------------------

std::optional<std::string> SuiteDocumentCatalog::recordType(const cloud::RecordID&) {
    // There is no record to send, so no type can be named for one.
    return std::nullopt;
}

SyncRecordPopulation SuiteDocumentCatalog::populate(cloud::Record&) {
    return SyncRecordPopulation::nothingToSend;
}

// Takes in a batch of new or changed records from the private database. Records outside the chosen
// zones, or that are not documents, are skipped one by one without stopping the rest. Thumbnail
// work may download and touches the disk, so it stays outside the lock, which is held only to
// store each entry.
void SuiteDocumentCatalog::applyFetchedRecords(const std::vector<cloud::Record>& records,
                                               cloud::DatabaseScope scope) {
    if (scope != cloud::DatabaseScope::privateDatabase) return;
    std::set<std::string> changed;
    for (const auto& record : records) {
        auto key = ourAppKey(record.recordID().zoneID);
        if (!key) continue;
        auto document = SDDocumentRecord::read(record);
        if (!document) continue;
        // The thumbnail goes in place before the entry is stored, outside the lock.
        const auto thumbnail = thumbnailPath(*key, document->id);
        bool installed = false;
        if (auto file = document->thumbnailFile())
            installed = suitesynccore::AtomicInstall::install(*file, thumbnail).has_value();
        SuiteCatalogEntry entry{
            .id = document->id,
            .appKey = *key,
            .name = document->name,
            .relativePath = document->relativePath,
            .contentType = document->contentType,
            .byteSize = document->byteSize,
            .contentHash = document->contentHash,
            .modifiedAt = document->modifiedAt,
            .deviceName = document->deviceName,
            .platform = document->platform,
            .appBuild = document->appBuild,
            .thumbnailURL = std::nullopt,
            .companionOf = std::nullopt,
            .originDeviceID = document->originDeviceID,
            .deviceID = std::nullopt,
        };
        // Without a newly installed thumbnail, one that is already in place for the same document
        // keeps being shown.
        if (installed || platform::FileSystem::exists(thumbnail))
            entry.thumbnailURL = platform::URL::fileURL(thumbnail.string());
        // A companion text that is not a 36-character UUID leaves the field empty here; the entry
        // is still stored, since the text comes from another device's record.
        if (document->companionOf) entry.companionOf = uuidText(*document->companionOf);
        // A missing field reads as the empty text; storing none instead keeps the key out of the
        // JSON.
        if (!document->deviceID.empty()) entry.deviceID = document->deviceID;
        {
            std::lock_guard guard(lock_);
            // Replaces an earlier version of the same document. The index operator creates the
            // application's list again if clearAllEntries has removed it.
            entriesByApp_[*key].insert_or_assign(entry.id, std::move(entry));
        }
        changed.insert(*key);
    }
    // One save for the whole batch: fifty records of one application lead to one file write and
    // one notification.
    scheduleSave(std::move(changed));
}

// A deletion carries only an identifier, so the record name must tell what it was: "doc-" plus a
// UUID is a document, and anything else, such as a "bytes-" name, is skipped.
void SuiteDocumentCatalog::applyFetchedDeletions(const std::vector<cloud::RecordID>& recordIDs,
                                                 cloud::DatabaseScope scope) {
    if (scope != cloud::DatabaseScope::privateDatabase) return;
    std::set<std::string> changed;
    for (const auto& recordID : recordIDs) {
        auto key = ourAppKey(recordID.zoneID);
        if (!key) continue;
        auto id = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName);
        if (!id) continue;
        {
            std::lock_guard guard(lock_);
            if (auto it = entriesByApp_.find(*key); it != entriesByApp_.end())
                it->second.erase(*id);
        }
        (void)platform::FileSystem::removeItem(thumbnailPath(*key, *id));
        // Marked as changed even when the document was not in the list, so the listener may be
        // told of an application whose entries are the same as before.
        changed.insert(*key);
    }
    scheduleSave(std::move(changed));
}

// Treats the loss of a metadata zone as the deletion of all its documents, whatever the reason
// given. A removed content zone has no key here and changes nothing.
void SuiteDocumentCatalog::zoneRemoved(const cloud::RecordZoneID& zoneID, cloud::ZoneDeletionReason,
                                       cloud::DatabaseScope scope) {
    if (scope != cloud::DatabaseScope::privateDatabase) return;
    auto key = ourAppKey(zoneID);
    if (!key) return;
    std::vector<platform::UUID> ids;
    {
        std::lock_guard guard(lock_);
        auto& entries = entriesByApp_[*key];
        // The thumbnail files are named by identifier, so these are collected before the entries
        // are cleared; the files are then removed outside the lock.
        for (const auto& [id, entry] : entries) ids.push_back(id);
        entries.clear();
    }
    for (const auto& id : ids) (void)platform::FileSystem::removeItem(thumbnailPath(*key, id));
    scheduleSave({*key});
}

SyncConflictResolution SuiteDocumentCatalog::resolveConflict(const suitesynccore::SyncSaveConflict&,
                                                             cloud::DatabaseScope) {
    // With nothing of its own to save, the catalogue has no local version to defend.
    return SyncConflictResolution::drop;
}

// Nothing is left to do: each batch has already scheduled its own save.
void SuiteDocumentCatalog::fetchFinished(cloud::DatabaseScope) {}

// A state file that is missing or cannot be read counts as no state.
std::optional<platform::Data> SuiteDocumentCatalog::loadState(const std::string& key) {
    auto read = platform::FileSystem::readFile(statePath(key));
    if (!read) return std::nullopt;
    return std::move(*read);
}

// Passing no data removes the file, so that the next loadState gives none.
void SuiteDocumentCatalog::saveState(const std::optional<platform::Data>& data,
                                     const std::string& key) {
    if (data)
        (void)platform::FileSystem::writeAtomically(statePath(key), *data);
    else
        (void)platform::FileSystem::removeItem(statePath(key));
}

void SuiteDocumentCatalog::storeChangeTag(const std::optional<std::string>&,
                                          const cloud::RecordID&) {}

// Records are not kept in their cloud form, only as entries, so there is none to return; for the
// same reason change tags and system fields are ignored.
std::optional<cloud::Record> SuiteDocumentCatalog::storedRecord(const cloud::RecordID&) {
    return std::nullopt;
}

void SuiteDocumentCatalog::removeSystemFields(const cloud::RecordID&) {}

}  // namespace suitesyncdocuments
