#include "app/sharing/BTFolderShareCore.hpp"

#include <map>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::BTFolderShareCore {

namespace cloud = platform::cloud;
using cloud::CloudErrorCode;
using librarykit::BTAssetID;
using librarykit::BTSchema;

namespace {

bool isMissing(const CloudError& error) {
    return error.code == CloudErrorCode::zoneNotFound || error.code == CloudErrorCode::unknownItem;
}

// A whole-call failure: per-item errors (2) are the items' own business.
bool failedWhole(const Result<void>& result) {
    return !result && result.error().code != CloudErrorCode::partialFailure;
}

template <class T>
Result<void> wholeCall(const Result<T>& result) {
    if (!result && result.error().code != CloudErrorCode::partialFailure)
        return std::unexpected(result.error());
    return {};
}

Result<void> saveShare(const Record& share, Database& database) {
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = {share};
    request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
    request.atomic = true;
    auto saved = database.modifyRecords(request);
    if (!saved) return std::unexpected(saved.error());
    return {};
}

// The first non-owner participant whose identity (`BTSharePerson::identity`) is `personID`.
cloud::ShareParticipant* findParticipant(Record& share, std::string_view personID) {
    auto* data = share.share();
    if (!data) return nullptr;
    for (auto& participant : data->participants) {
        if (BTSharePerson::identity(participant) != personID) continue;
        if (participant.role == cloud::ParticipantRole::owner) continue;
        return &participant;
    }
    return nullptr;
}

}  // namespace

std::string Failure::description() const {
    if (core == BTFolderShareCoreError::shareWithoutURL) return "the share came back without a link";
    if (core == BTFolderShareCoreError::shareMissing) return "the share is missing";
    return cloud.description.empty() ? std::string(cloud::defaultDescription(cloud.code))
                                     : cloud.description;
}

RecordZoneID zoneID(std::string_view name) {
    RecordZoneID zone;
    zone.zoneName = std::string(name);
    return zone;
}

RecordZoneID proxiesZoneID(const RecordZoneID& zone) {
    RecordZoneID companion = zone;
    companion.zoneName = BTSchema::proxiesZoneName(zone.zoneName);
    return companion;
}

Result<void> createZone(const RecordZoneID& zone, Database& database) {
    cloud::ModifyRecordZonesRequest request;
    request.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    auto done = database.modifyRecordZones(request);
    if (failedWhole(wholeCall(done))) return std::unexpected(done.error());
    return {};
}

Result<void> deleteZone(const RecordZoneID& zone, Database& database) {
    cloud::ModifyRecordZonesRequest request;
    request.recordZoneIDsToDelete = {zone};
    auto done = database.modifyRecordZones(request);
    if (failedWhole(wholeCall(done))) return std::unexpected(done.error());
    return {};
}

Result<bool> zoneExists(const RecordZoneID& zone, Database& database) {
    auto fetched = database.fetchRecordZone(zone);
    if (fetched) return true;
    if (isMissing(fetched.error())) return false;
    return std::unexpected(fetched.error());
}

Result<bool> deleteZoneIfPresent(const RecordZoneID& zone, Database& database) {
    if (!database.fetchRecordZone(zone)) return false;
    if (auto deleted = deleteZone(zone, database); !deleted) return std::unexpected(deleted.error());
    return true;
}

Result<std::optional<Record>> fetchZone(const RecordZoneID& zone, Database& database) {
    auto fetched = database.fetchRecordZone(zone);
    if (!fetched) {
        if (isMissing(fetched.error())) return std::optional<Record>{};
        return std::unexpected(fetched.error());
    }
    if (!fetched->share) return std::optional<Record>{};
    auto share = database.fetchRecord(fetched->share->recordID);
    if (!share) {
        if (isMissing(share.error())) return std::optional<Record>{};
        return std::unexpected(share.error());
    }
    if (!share->share()) return std::optional<Record>{};
    return std::optional<Record>{std::move(*share)};
}

std::expected<Record, Failure> createShare(const RecordZoneID& zone, const std::string& title,
                                           const std::optional<cloud::Bytes>& thumbnail,
                                           std::string_view type, Database& database) {
    Record share = Record::makeZoneWideShare(zone);
    share.set(std::string(cloud::shareTitleKey), title);
    share.set(std::string(cloud::shareTypeKey), std::string(type));
    if (thumbnail) share.set(std::string(cloud::shareThumbnailKey), *thumbnail);
    if (auto* data = share.share()) data->publicPermission = cloud::ParticipantPermission::none;
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = {share};
    request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
    request.atomic = true;
    auto saved = database.modifyRecords(request);
    if (!saved) return std::unexpected(Failure{std::nullopt, saved.error()});
    for (auto& record : saved->savedRecords) {
        if (!record.share()) continue;
        if (!record.share()->url) break;
        return std::move(record);
    }
    return std::unexpected(Failure{BTFolderShareCoreError::shareWithoutURL, {}});
}

Result<void> deleteShare(const Record& share, Database& database) {
    cloud::ModifyRecordsRequest request;
    request.recordIDsToDelete = {share.recordID()};
    request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
    request.atomic = true;
    // Only the call's own failure counts: the zone's deletion takes a share left behind.
    return wholeCall(database.modifyRecords(request));
}

Result<std::optional<std::string>> setPermission(cloud::ParticipantPermission permission,
                                                 std::string_view personID, Record share,
                                                 Database& database) {
    auto* participant = findParticipant(share, personID);
    if (!participant) return std::optional<std::string>{};
    participant->permission = permission;
    const auto name = BTSharePerson::displayName(*participant);
    if (auto saved = saveShare(share, database); !saved) return std::unexpected(saved.error());
    return name;
}

Result<std::optional<std::string>> removeParticipant(std::string_view personID, Record share,
                                                     Database& database) {
    auto* participant = findParticipant(share, personID);
    if (!participant) return std::optional<std::string>{};
    const auto name = BTSharePerson::displayName(*participant);
    const cloud::ShareParticipant removed = *participant;
    share.share()->removeParticipant(removed);
    if (auto saved = saveShare(share, database); !saved) return std::unexpected(saved.error());
    return name;
}

std::vector<std::pair<RecordID, RecordID>> recordIDPairs(const BTFolderShareUnit& unit,
                                                         const RecordZoneID& from,
                                                         const RecordZoneID& to,
                                                         bool includeProxies) {
    std::vector<std::pair<RecordID, RecordID>> pairs;
    pairs.reserve(1 + unit.assetIDs.size() * (includeProxies ? 3 : 2));
    auto pair = [&pairs](std::string name, const RecordZoneID& a, const RecordZoneID& b) {
        pairs.push_back({RecordID{name, a}, RecordID{name, b}});
    };
    pair(BTAssetID::folderRecordName(unit.folderID), from, to);
    for (const auto& id : unit.assetIDs) pair(BTAssetID::assetRecordName(id), from, to);
    if (includeProxies) {
        const auto fromProxies = proxiesZoneID(from), toProxies = proxiesZoneID(to);
        for (const auto& id : unit.assetIDs)
            pair(BTAssetID::proxyRecordName(id), fromProxies, toProxies);
    }
    for (const auto& id : unit.assetIDs) pair(BTAssetID::historyRecordName(id), from, to);
    return pairs;
}

std::filesystem::path stagingFolder(const RecordZoneID& target) {
    return platform::Paths::caches() / ("BTShareMigration-" + target.zoneName);
}

std::optional<cloud::Asset> stageAsset(const std::optional<cloud::Asset>& asset,
                                       const std::filesystem::path& folder, const std::string& name,
                                       const Log& log) {
    if (!asset) return std::nullopt;
    const auto file = asset->materialize();
    if (!file) {
        if (file.error().code == CloudErrorCode::assetFileNotFound) return std::nullopt;
        // Not brought down (the network): it goes as fetched, not lost with its source.
        return asset;
    }
    const std::filesystem::path staged = folder / name;
    std::error_code error;
    std::filesystem::remove_all(staged, error);
    error.clear();
    if (std::filesystem::copy_file(file->path(), staged, error) && !error)
        return cloud::Asset(staged);
    if (log) {
        log("⚠️ SHARE: allegato " + name + " non copiato — " +
            (error ? error.message() : std::string("copia non riuscita")) + "; " +
            "il record migra senza, si rigenera dopo");
    }
    return std::nullopt;
}

std::optional<Record> copyRecord(const Record& source, const RecordID& target,
                                 const std::filesystem::path& staging, bool clearsProxyFlag,
                                 const Log& log) {
    const std::string& type = source.recordType();
    Record copy(type, RecordID{source.recordID().recordName, target.zoneID});
    const auto text = [](const platform::UUID& id) {
        return platform::Text::uppercased(id.string());
    };
    // The model's writer fills the copy, the photo's folder reference among
    // its keys, for the copy's zone.
    if (type == BTSchema::RecordType::folder) {
        auto folder = librarykit::BTFolderRecord::read(source);
        if (!folder) return std::nullopt;
        folder->thumbnail =
            stageAsset(folder->thumbnail, staging, text(folder->id) + "-mosaic", log);
        folder->write(copy);
    } else if (type == BTSchema::RecordType::asset) {
        auto asset = librarykit::BTAssetRecord::read(source);
        if (!asset) return std::nullopt;
        asset->thumb = stageAsset(asset->thumb, staging, text(asset->id) + "-thumb", log);
        asset->xmpAsset = stageAsset(asset->xmpAsset, staging, text(asset->id) + "-xmp", log);
        if (clearsProxyFlag) asset->hasProxy = false;
        asset->write(copy);
    } else if (type == BTSchema::RecordType::assetProxy) {
        auto proxy = librarykit::BTAssetProxyRecord::read(source);
        if (!proxy) return std::nullopt;
        proxy->proxy = stageAsset(proxy->proxy, staging, text(proxy->assetID) + "-proxy", log);
        proxy->write(copy);
    } else if (type == BTSchema::RecordType::assetHistory) {
        auto history = librarykit::BTAssetHistoryRecord::read(source);
        if (!history) return std::nullopt;
        history->write(copy);
    } else {
        return std::nullopt;
    }
    return copy;
}

namespace {

// The copy's values over the server's record: local files as new assets,
// server handles of the copy leave the server's value.
Record mergedOverServer(const Record& copy, Record server) {
    for (const auto& [key, value] : copy.fields()) {
        if (const auto* asset = std::get_if<cloud::Asset>(&value)) {
            if (!asset->isLocal()) continue;
        }
        server.set(key, value);
    }
    return server;
}

Result<void> saveAllKeys(const std::vector<Record>& records, Database& database,
                         std::map<RecordID, Result<Record>>& results) {
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = records;
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomic = false;
    request.perRecordSaved = [&results](const RecordID& id, const Result<Record>& result) {
        results.insert_or_assign(id, result);
    };
    return wholeCall(database.modifyRecords(request));
}

}  // namespace

Result<std::set<RecordID>> saveCopies(const std::vector<Record>& copies, Database& database,
                                      const Log& log) {
    std::set<RecordID> saved;
    std::map<RecordID, Result<Record>> results;
    if (auto call = saveAllKeys(copies, database, results); !call) return std::unexpected(call.error());
    std::vector<Record> retry;
    for (const auto& copy : copies) {
        auto found = results.find(copy.recordID());
        if (found == results.end()) continue;
        const auto& result = found->second;
        if (result) {
            saved.insert(copy.recordID());
        } else if (result.error().code == CloudErrorCode::serverRecordChanged &&
                   result.error().serverRecord) {
            retry.push_back(mergedOverServer(copy, *result.error().serverRecord));
        } else if (log) {
            log("⚠️ SHARE: " + copy.recordID().recordName + " non copiato — " +
                result.error().description);
        }
    }
    if (retry.empty()) return saved;
    results.clear();
    if (auto call = saveAllKeys(retry, database, results); !call) return std::unexpected(call.error());
    for (const auto& record : retry) {
        auto found = results.find(record.recordID());
        if (found == results.end()) continue;
        if (found->second) {
            saved.insert(record.recordID());
        } else if (log) {
            log("⚠️ SHARE: " + record.recordID().recordName + " non copiato al secondo tentativo — " +
                found->second.error().description);
        }
    }
    return saved;
}

Result<BTFolderShareMigrationReport> migrate(const std::vector<BTFolderShareUnit>& units,
                                             const RecordZoneID& from, const RecordZoneID& to,
                                             Database& database, bool includeProxies,
                                             bool clearsProxyFlag,
                                             const MigrationCallbacks& callbacks) {
    BTFolderShareMigrationReport report;
    for (const auto& unit : units)
        report.total += static_cast<int>(recordIDPairs(unit, from, to, includeProxies).size());
    const std::filesystem::path staging = stagingFolder(to);
    std::error_code error;
    std::filesystem::remove_all(staging, error);
    if (auto made = platform::FileSystem::createDirectories(staging); !made)
        return std::unexpected(
            CloudError::make(CloudErrorCode::internalError, made.error().description()));
    std::filesystem::permissions(staging, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    // The staging folder goes when the move ends, also with an error.
    const std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)>
        removeStaging(&staging, [](const std::filesystem::path* folder) {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
    int processed = 0;
    for (const auto& unit : units) {
        const auto pairs = recordIDPairs(unit, from, to, includeProxies);
        std::vector<RecordID> deletions;
        int unsaved = 0;
        for (std::size_t start = 0; start < pairs.size(); start += chunkSize) {
            const std::size_t end = std::min(pairs.size(), start + chunkSize);
            cloud::FetchRecordsRequest fetch;
            for (std::size_t i = start; i < end; ++i) fetch.recordIDs.push_back(pairs[i].first);
            std::map<RecordID, Record> fetched;
            fetch.perRecord = [&fetched](const RecordID& id, const Result<Record>& result) {
                if (result) fetched.insert_or_assign(id, *result);
            };
            if (auto call = wholeCall(database.fetchRecords(fetch)); !call)
                return std::unexpected(call.error());
            std::vector<Record> copies;
            std::vector<RecordID> sources;
            for (std::size_t i = start; i < end; ++i) {
                auto found = fetched.find(pairs[i].first);
                std::optional<Record> copy;
                if (found != fetched.end())
                    copy = copyRecord(found->second, pairs[i].second, staging, clearsProxyFlag,
                                      callbacks.log);
                if (!copy) {
                    ++report.missing;
                    ++processed;
                    continue;
                }
                copies.push_back(std::move(*copy));
                sources.push_back(pairs[i].first);
            }
            if (!copies.empty()) {
                auto saved = saveCopies(copies, database, callbacks.log);
                if (!saved) return std::unexpected(saved.error());
                for (std::size_t i = 0; i < copies.size(); ++i) {
                    if (saved->contains(copies[i].recordID()))
                        deletions.push_back(sources[i]);
                    else
                        ++unsaved;
                }
                processed += static_cast<int>(copies.size());
            }
            if (callbacks.progress) callbacks.progress(processed, report.total);
        }
        for (std::size_t start = 0; start < deletions.size(); start += deletionBatchSize) {
            cloud::ModifyRecordsRequest request;
            request.recordIDsToDelete.assign(
                deletions.begin() + static_cast<std::ptrdiff_t>(start),
                deletions.begin() + static_cast<std::ptrdiff_t>(std::min(deletions.size(), start + deletionBatchSize)));
            request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
            request.atomic = true;
            if (auto call = wholeCall(database.modifyRecords(request)); !call)
                return std::unexpected(call.error());
        }
        report.migrated += static_cast<int>(deletions.size());
        // A unit with a record left behind is not in the target zone alone.
        if (unsaved == 0 && callbacks.unitDone) callbacks.unitDone(unit);
    }
    if (callbacks.log) {
        callbacks.log("🤝 SHARE: migrati " + std::to_string(report.migrated) + " record su " +
                      std::to_string(report.total) + " (" + std::to_string(units.size()) +
                      " cartelle) da " + from.zoneName + " a " + to.zoneName);
    }
    return report;
}

Result<BTFolderShareMigrationReport> migrate(
    const platform::UUID& folderID, const std::vector<platform::UUID>& assetIDs,
    const RecordZoneID& from, const RecordZoneID& to, Database& database, Log log,
    std::function<void(int processed, int total)> progress) {
    return migrate({BTFolderShareUnit{folderID, assetIDs}}, from, to, database, true, false,
                   MigrationCallbacks{std::move(log), std::move(progress), {}});
}

}  // namespace quillmarsh::BTFolderShareCore
