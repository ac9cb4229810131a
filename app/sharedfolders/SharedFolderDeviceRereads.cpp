/*
 * Rereads device folders that lack photos from the user's private cloud database and hands what it
 * finds to the service as one batch. refetchIncomplete() picks the folders and starts step(),
 * which waits while browsing is busy and otherwise runs one blocking refetch() per folder.
 * refetch() reads the folder record, then the photos, then their previews, whose record names come
 * from the photo ids, and applies nothing if a read fails. lock_ guards the claimed folders, the
 * refused-query flag, the zone listings and the browsingBusy port; it is not held across port or
 * cloud calls.
 */
#include "app/sharedfolders/SharedFolderDeviceRereads.hpp"

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTSchema;

constexpr std::size_t fetchChunk = 100;

std::string errorText(const cloud::CloudError& error) {
    return error.description.empty() ? std::string(cloud::defaultDescription(error.code)) : error.description;
}

// An unset dismissed counts as not dismissed.
bool isIncompleteDeviceFolder(const SharedFolderEntry& entry) {
    return entry.isDeviceFolder() && !entry.dismissed.value_or(false) &&
           SharedFolderDeviceRereads::lacksPhotos(entry);
}

// Photo UUIDs in the order first met.
class AssetIDCollector {
public:
    // Ids met twice, for instance on a query page and again in the zone listing, are kept once;
    // the set detects them while the vector keeps the order. The lock lets several callbacks add
    // at once.
    void add(const platform::UUID& id) {
        std::lock_guard guard(lock_);
        if (seen_.insert(id).second) ids_.push_back(id);
    }
    std::vector<platform::UUID> ids() {
        std::lock_guard guard(lock_);
        return ids_;
    }

private:
    std::mutex lock_;
    std::vector<platform::UUID> ids_;
    std::set<platform::UUID> seen_;
};

}  // namespace

// A folder without assets lacks photos whatever it declares, even 0. With 10 declared and 7 assets
// the answer is true; with 3 assets and no declared count it is false. Both sides go to int64_t
// because comparing int with size_t would turn a count of -1 into a huge unsigned number.
bool SharedFolderDeviceRereads::lacksPhotos(const SharedFolderEntry& entry) {
    return entry.assets.empty() ||
           (entry.declaredPhotoCount &&
            std::int64_t(*entry.declaredPhotoCount) > std::int64_t(entry.assets.size()));
}

void SharedFolderDeviceRereads::setBrowsingBusy(std::function<bool()> busy) {
    std::lock_guard guard(lock_);
    ports_.browsingBusy = std::move(busy);
}

// Names at most six folders in the log, with an ellipsis from the seventh on, and does nothing
// when no folder qualifies. The list is fixed here: folders that arrive later are not part of this
// pass.
void SharedFolderDeviceRereads::refetchIncomplete() {
    std::vector<platform::UUID> folders;
    std::string names;
    const auto entries = ports_.snapshot();
    std::size_t count = 0;
    for (const auto& entry : *entries) {
        if (!isIncompleteDeviceFolder(entry)) continue;
        folders.push_back(entry.folderID);
        if (++count <= 6) names += (count > 1 ? ", «" : "«") + entry.displayName + "»";
    }
    if (folders.empty()) return;
    if (count >= 7) names += " …";
    BufferedLogger::log(logValue(
        "📱 Dal dispositivo: " + std::to_string(count) +
        " cartelle senza foto (o con meno di quelle dichiarate) — le rileggo dal server, una alla "
        "volta dietro la cartella aperta: " +
        names));
    ports_.inBackground(platform::QoS::utility,
                        [this, folders = std::move(folders)] { step(folders, 0); });
}

// Retries the same index while browsing is busy; otherwise reads folders[next] and goes on to the
// following one, even if that read failed. With sync off the rest of the pass is dropped, not
// postponed.
void SharedFolderDeviceRereads::step(std::vector<platform::UUID> folders, std::size_t next) {
    if (next >= folders.size()) return;
    std::function<bool()> busy;
    {
        // Copied under the lock and called outside it: setBrowsingBusy may replace the function
        // meanwhile, and the callback can take other locks without risking a deadlock with lock_.
        std::lock_guard guard(lock_);
        busy = ports_.browsingBusy;
    }
    if (busy && busy()) {
        ports_.later(1.0, [this, folders = std::move(folders), next] { step(folders, next); });
        return;
    }
    const auto ports = ports_.cloud();
    if (!ports.isSyncEnabled || !ports.isSyncEnabled()) return;
    refetch(folders[next], "avvio");
    step(std::move(folders), next + 1);
}

// 250 ids go out as 100, 100 and 50; no ids means no request and success. A later chunk can fail
// after onRecord has seen the records of earlier ones, so the caller must be able to discard them.
cloud::Result<void> SharedFolderDeviceRereads::fetchRecords(
    const std::vector<cloud::RecordID>& ids, cloud::Database& database,
    const std::function<void(const cloud::Record&)>& onRecord) {
    for (std::size_t start = 0; start < ids.size(); start += fetchChunk) {
        cloud::FetchRecordsRequest request;
        request.recordIDs.assign(ids.begin() + std::ptrdiff_t(start),
                                 ids.begin() + std::ptrdiff_t(std::min(ids.size(), start + fetchChunk)));
        request.perRecord = [&](const cloud::RecordID&, const cloud::Result<cloud::Record>& record) {
            if (record) onRecord(*record);
        };
        const auto fetched = database.fetchRecords(request);
        if (fetched) continue;
        const auto& error = fetched.error();
        // Records gone from the server are expected here, and the ones found have passed through
        // perRecord. The emptiness test is needed because all_of is true for an empty list, which
        // would let an unexplained partial failure pass as success.
        const bool onlyMissing =
            error.code == cloud::CloudErrorCode::partialFailure && !error.partialErrors.empty() &&
            std::all_of(error.partialErrors.begin(), error.partialErrors.end(),
                        [](const auto& item) { return item.error.code == cloud::CloudErrorCode::unknownItem; });
        if (!onlyMissing) return std::unexpected(error);
    }
    return {};
}

cloud::Result<std::vector<cloud::RecordID>> SharedFolderDeviceRereads::assetRecordIDs(
    const platform::UUID& folderID, const cloud::RecordZoneID& zoneID, cloud::Database& database) {
    {
        // A zone already listed answers from memory, with an empty list for a folder it does not
        // mention, and no new request is made.
        std::lock_guard guard(lock_);
        if (const auto index = zoneAssetIndex_.find(zoneID.zoneName); index != zoneAssetIndex_.end()) {
            const auto list = index->second.find(folderID);
            return list == index->second.end() ? std::vector<cloud::RecordID>{} : list->second;
        }
    }
    const double started = platform::Clock::shared().now().unixTime();
    std::mutex lock;
    std::map<platform::UUID, std::vector<cloud::RecordID>> map;
    cloud::FetchRecordZoneChangesCallbacks callbacks;
    callbacks.recordWasChanged = [&](const cloud::RecordID& id, const cloud::Result<cloud::Record>& record) {
        if (!record || record->recordType() != BTSchema::RecordType::asset) return;
        const auto* ref = record->get<cloud::Reference>(BTSchema::AssetField::folderRef);
        if (!ref) return;
        if (const auto folder = BTAssetID::folderUUID(ref->recordID.recordName)) {
            std::lock_guard guard(lock);
            map[*folder].push_back(id);
        }
    };
    std::optional<cloud::CloudError> zoneError;
    callbacks.zoneFetchCompleted = [&](const cloud::RecordZoneID&, const cloud::Result<cloud::ServerChangeToken>& end,
                                       bool) {
        if (!end) zoneError = end.error();
    };
    cloud::ZoneConfiguration configuration;
    // Asks for folderRef alone, which is enough to group the ids by folder; refetch() gets the
    // full records afterwards through fetchRecords.
    configuration.desiredKeys = std::vector<std::string>{std::string(BTSchema::AssetField::folderRef)};
    const auto fetched = database.fetchRecordZoneChanges({{zoneID, configuration}}, callbacks, true);
    // The zone's own error goes before the overall one. Both return before the index is stored, so
    // a failed listing is tried again the next time.
    if (zoneError) return std::unexpected(*zoneError);
    if (!fetched) return std::unexpected(fetched.error());
    std::size_t total = 0;
    for (const auto& [folder, ids] : map) total += ids.size();
    const auto seconds = std::int64_t(platform::Clock::shared().now().unixTime() - started);
    BufferedLogger::log(logValue("📱 Dal dispositivo: elenco di " + zoneID.zoneName + " — " +
                                 std::to_string(total) + " foto in " + std::to_string(map.size()) +
                                 " cartelle, " + std::to_string(seconds) + " s"));
    const auto list = map.find(folderID);
    auto result = list == map.end() ? std::vector<cloud::RecordID>{} : list->second;
    std::lock_guard guard(lock_);
    zoneAssetIndex_[zoneID.zoneName] = std::move(map);
    return result;
}

void SharedFolderDeviceRereads::refetch(const platform::UUID& folderID, const std::string& reason) {
    {
        std::lock_guard guard(lock_);
        // Claims the folder before any reading, so a second call returns at once even while the
        // first is still running; failed() gives the claim back.
        if (!refetched_.insert(folderID).second) return;
    }
    std::optional<SharedFolderEntry> found;
    for (const auto& entry : *ports_.snapshot())
        if (entry.folderID == folderID) {
            found = entry;
            break;
        }
    if (!found || !found->isDeviceFolder()) return;
    const auto ports = ports_.cloud();
    const auto container = ports.container ? ports.container() : nullptr;
    if (!container) return;
    auto& database = container->privateCloudDatabase();
    const std::string device = found->deviceName.value_or(found->deviceDirectory.value_or("?"));
    BufferedLogger::log(logValue("📱 Dal dispositivo: rileggo «" + found->displayName + "» (" +
                                 device + ") dal server — " + reason));
    const double started = platform::Clock::shared().now().unixTime();
    const cloud::RecordZoneID zone{found->zoneName, found->ownerName};
    BatchCollector collector;
    AssetIDCollector photos;
    const auto collect = [&](const std::set<platform::UUID>& known) {
        return [&, known](const cloud::Record& record) {
            collector.append(ports_.makeBatch({record}, known));
        };
    };
    // Releases the claim so that a later call can try again. The callers return right after, and
    // the records collected so far are dropped with the local collector, unapplied.
    const auto failed = [&](const cloud::CloudError& error) {
        {
            std::lock_guard guard(lock_);
            refetched_.erase(folderID);
        }
        BufferedLogger::log(logValue("⚠️ Dal dispositivo: «" + found->displayName +
                                     "» non riletta — " + errorText(error)));
    };
    const cloud::RecordID folderRecord{BTAssetID::folderRecordName(folderID), zone};
    if (auto done = fetchRecords({folderRecord}, database, collect({})); !done) return failed(done.error());
    const auto collectPhoto = [&](const cloud::Record& record) {
        if (const auto id = BTAssetID::assetUUID(record.recordID().recordName)) photos.add(*id);
        collector.append(ports_.makeBatch({record}, {}));
    };
    bool refused = false;
    {
        std::lock_guard guard(lock_);
        refused = folderRefQueryRefused_;
    }
    // Once the query has been refused, for whichever folder, later rereads in this process go
    // straight to the zone listing.
    bool listed = refused;
    if (!refused) {
        cloud::QueryRequest request;
        request.queryOrCursor = cloud::Query{std::string(BTSchema::RecordType::asset),
                                             cloud::Predicate::equals(std::string(BTSchema::AssetField::folderRef),
                                                                      cloud::Reference{folderRecord})};
        request.zoneID = zone;
        for (;;) {
            const auto page = database.query(request);
            if (!page) {
                // These two codes are taken to mean that the server will not run this query at
                // all; others, such as a network failure, fail this folder and leave the flag
                // unset.
                const auto code = page.error().code;
                if (code != cloud::CloudErrorCode::invalidArguments &&
                    code != cloud::CloudErrorCode::serverRejectedRequest)
                    return failed(page.error());
                {
                    std::lock_guard guard(lock_);
                    folderRefQueryRefused_ = true;
                }
                BufferedLogger::log(logValue(
                    "📱 Dal dispositivo: query BTAsset per folderRef rifiutata (" +
                    errorText(page.error()) +
                    ") — manca l'indice queryable su BTAsset.folderRef in questo ambiente: ripiego "
                    "sull'elenco della zona " +
                    zone.zoneName));
                listed = true;
                break;
            }
            for (const auto& record : page->records) collectPhoto(record);
            if (!page->cursor) break;
            request.queryOrCursor = *page->cursor;
        }
    }
    if (listed) {
        const auto ids = assetRecordIDs(folderID, zone, database);
        if (!ids) return failed(ids.error());
        if (auto done = fetchRecords(*ids, database, collectPhoto); !done) return failed(done.error());
    }
    // With no photos the lists below stay empty, fetchRecords sends nothing, and the batch still
    // carries what the folder record gave. Photos without a preview record are passed over as
    // missing.
    const auto found_ids = photos.ids();
    std::vector<cloud::RecordID> proxies;
    const cloud::RecordZoneID proxyZone{BTSchema::proxiesZoneName(zone.zoneName), zone.ownerName};
    for (const auto& id : found_ids) proxies.push_back({BTAssetID::proxyRecordName(id), proxyZone});
    const std::set<platform::UUID> known(found_ids.begin(), found_ids.end());
    if (auto done = fetchRecords(proxies, database, collect(known)); !done) return failed(done.error());
    IncomingBatch batch = collector.take();
    std::size_t withThumb = 0;
    for (const auto& asset : batch.assets)
        if (asset.thumb) ++withThumb;
    const auto ms = std::int64_t((platform::Clock::shared().now().unixTime() - started) * 1000.0);
    std::string line = "📱 Dal dispositivo: «" + found->displayName + "» — dal server " +
                       std::to_string(found_ids.size()) + " foto (" + std::to_string(withThumb) + " con miniatura), " +
                       std::to_string(batch.proxies.size()) + " proxy in " + std::to_string(ms) + " ms";
    if (listed) line += " (via elenco della zona)";
    if (found_ids.empty())
        line += " — lassu' non c'e' nessuna foto di questa cartella: " + device + " non le ha (ancora) caricate";
    BufferedLogger::log(logValue(line));
    // Comes last because the log line counts the batch before it is moved away. The claim stays,
    // so refetch() does not read this folder again in this process.
    ports_.apply(std::move(batch));
}

}  // namespace quillmarsh
