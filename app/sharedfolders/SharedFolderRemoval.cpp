#include "app/sharedfolders/SharedFolderRemoval.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTSchema;

std::string first8(const std::string& text) { return text.substr(0, 8); }

std::string upperKey(const platform::UUID& id) { return platform::Text::uppercased(id.string()); }

// Whether `path` has all of `prefix`'s components first and more after them.
bool strictlyBelow(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

void SharedFolderRemoval::removeLocalFolder(const SharedFolderEntry& entry) {
    // Never outside the mirrored trees; like any failed removal, without a line.
    if (!SharedFolderParticipantService::localFolderIsInsideRoot(entry)) return;
    (void)platform::FileSystem::removeTree(
        std::filesystem::path(SharedFolderParticipantService::localURL(entry).path()));
}

void SharedFolderRemoval::applyDeletions(std::vector<cloud::RecordID> recordIDs) {
    if (recordIDs.empty()) return;
    service_.work().async([this, recordIDs = std::move(recordIDs)] {
        service_.loadCatalog();
        auto places = movedPlaces(recordIDs);
        if (places.empty()) return removeDeleted(recordIDs);
        service_.inBackground(platform::QoS::utility,
                              [this, recordIDs, places = std::move(places)] {
                                  const auto moved = stillOnServer(places);
                                  std::vector<cloud::RecordID> rest;
                                  for (const auto& id : recordIDs)
                                      if (!moved.contains(id)) rest.push_back(id);
                                  service_.work().async([this, rest = std::move(rest)] {
                                      service_.loadCatalog();
                                      removeDeleted(rest);
                                  });
                              });
    });
}

std::map<cloud::RecordID, std::vector<cloud::RecordID>> SharedFolderRemoval::movedPlaces(
    const std::vector<cloud::RecordID>& recordIDs) {
    const auto& folders = service_.catalog().folders;
    std::map<cloud::RecordID, std::vector<cloud::RecordID>> places;
    for (const auto& id : recordIDs) {
        // Only the user's own zones send records into the user's own share zones.
        if (id.zoneID.ownerName != cloud::currentUserDefaultName ||
            BTSchema::isSharedFolderZoneName(id.zoneID.zoneName))
            continue;
        std::optional<std::size_t> index;
        if (const auto folderID = BTAssetID::folderUUID(id.recordName)) {
            const auto found = std::find_if(folders.begin(), folders.end(),
                                            [&](const auto& e) { return e.folderID == *folderID; });
            if (found != folders.end()) index = std::size_t(found - folders.begin());
        } else if (const auto assetID = BTAssetID::assetUUID(id.recordName)) {
            if (const auto located = service_.locateAsset(*assetID)) index = located->first;
        }
        if (!index) continue;
        const SharedFolderEntry& entry = folders[*index];
        if (!entry.isDeviceFolder() || entry.zoneName != id.zoneID.zoneName) continue;
        // A shared folder's records go into the zone named after it, or after
        // the folder above it that is shared.
        const auto path = BTSchema::pathComponents(entry.displayPath);
        const std::string tree = entry.treeKey();
        std::vector<cloud::RecordID> candidates;
        for (const auto& other : folders) {
            if (other.treeKey() != tree) continue;
            const auto above = BTSchema::pathComponents(other.displayPath);
            if (other.folderID != entry.folderID && !strictlyBelow(path, above)) continue;
            candidates.push_back({id.recordName,
                                  {BTSchema::sharedFolderZoneName(other.folderID),
                                   std::string(cloud::currentUserDefaultName)}});
        }
        places.emplace(id, std::move(candidates));
    }
    return places;
}

std::set<cloud::RecordID> SharedFolderRemoval::stillOnServer(
    const std::map<cloud::RecordID, std::vector<cloud::RecordID>>& places) {
    const auto ports = service_.cloudPorts();
    const auto container = ports.container ? ports.container() : nullptr;
    if (!container) return {};
    cloud::FetchRecordsRequest request;
    std::map<cloud::RecordID, cloud::RecordID> deletedOf;
    for (const auto& [deleted, candidates] : places)
        for (const auto& candidate : candidates) {
            request.recordIDs.push_back(candidate);
            deletedOf.emplace(candidate, deleted);
        }
    std::vector<cloud::Record> found;
    request.perRecord = [&](const cloud::RecordID&, const cloud::Result<cloud::Record>& record) {
        if (record) found.push_back(*record);
    };
    const auto fetched = container->privateCloudDatabase().fetchRecords(request);
    if (!fetched && fetched.error().code != cloud::CloudErrorCode::partialFailure) {
        BufferedLogger::log(
            logValue("⚠️ Dal dispositivo: non so se " + std::to_string(places.size()) +
                     " record cancellati sono passati in una cartella condivisa — " +
                     fetched.error().description));
        return {};
    }
    std::set<cloud::RecordID> moved;
    for (const auto& record : found)
        if (const auto it = deletedOf.find(record.recordID()); it != deletedOf.end())
            moved.insert(it->second);
    if (found.empty()) return moved;
    BufferedLogger::log(logValue(
        "📱 Dal dispositivo: " + std::to_string(moved.size()) +
        " record non cancellati — sono passati in una cartella condivisa dall'altro dispositivo"));
    // The moved records take their new zone before the rest of the deletions apply.
    service_.applyIncomingBatch(service_.makeIncomingBatch(found, {}));
    return moved;
}

void SharedFolderRemoval::removeDeleted(const std::vector<cloud::RecordID>& recordIDs) {
    auto& catalog = service_.catalog();
    bool changed = false;
    for (const auto& id : recordIDs) {
        const std::string& zone = id.zoneID.zoneName;
        if (const auto folderID = BTAssetID::folderUUID(id.recordName)) {
            const auto found = std::find_if(catalog.folders.begin(), catalog.folders.end(),
                                            [&](const auto& e) { return e.folderID == *folderID; });
            if (found == catalog.folders.end()) continue;
            if (found->zoneName != zone) {
                BufferedLogger::log(logValue(
                    "🤝 Condivise: cancellazione di " + first8(upperKey(*folderID)) + " da " +
                    zone + " ignorata — quella cartella vive in " + found->zoneName));
                continue;
            }
            removeFolderSubtree(std::size_t(found - catalog.folders.begin()));
            changed = true;
        } else if (const auto assetID = BTAssetID::assetUUID(id.recordName)) {
            const auto located = service_.locateAsset(*assetID);
            if (!located) continue;
            const auto& [index, key] = *located;
            if (catalog.folders[index].zoneName != zone) {
                BufferedLogger::log(logValue(
                    "🤝 Condivise: cancellazione di " + first8(key) + " da " + zone +
                    " ignorata — la sua cartella vive in " + catalog.folders[index].zoneName));
                continue;
            }
            removeAsset(key, index);
            changed = true;
        } else if (const auto proxyID = BTAssetID::proxyUUID(id.recordName)) {
            const auto located = service_.locateAsset(*proxyID);
            if (!located) continue;
            auto& entry = catalog.folders[located->first];
            if (BTSchema::proxiesZoneName(entry.zoneName) != zone) continue;
            auto& asset = entry.assets[located->second];
            if (asset.localSource == std::optional<std::string>("original")) continue;
            if (const auto file =
                    SharedFolderParticipantService::localFileURL(entry, asset.localName))
                (void)platform::FileSystem::removeItem(std::filesystem::path(file->path()));
            asset.proxyDownloaded = false;
            changed = true;
        }
    }
    if (!changed) return;
    service_.saveCatalog();
    service_.registerReadOnlyRoots();
    SharedFolderParticipantService::postChange();
}

void SharedFolderRemoval::removeFolderSubtree(std::size_t index) {
    auto& catalog = service_.catalog();
    if (index >= catalog.folders.size()) return;
    const SharedFolderEntry& top = catalog.folders[index];
    const std::string key = top.treeKey();
    const auto prefix = BTSchema::pathComponents(top.displayPath);
    std::vector<std::size_t> selected{index};
    if (!prefix.empty())
        for (std::size_t i = 0; i < catalog.folders.size(); ++i)
            if (i != index && catalog.folders[i].treeKey() == key &&
                strictlyBelow(BTSchema::pathComponents(catalog.folders[i].displayPath), prefix))
                selected.push_back(i);
    std::sort(selected.rbegin(), selected.rend());
    for (const std::size_t i : selected) {
        removeLocalFolder(catalog.folders[i]);
        catalog.folders.erase(catalog.folders.begin() + std::ptrdiff_t(i));
    }
}

void SharedFolderRemoval::removeAsset(const std::string& key, std::size_t folderIndex) {
    auto& catalog = service_.catalog();
    if (folderIndex >= catalog.folders.size()) return;
    auto& entry = catalog.folders[folderIndex];
    const auto asset = entry.assets.find(key);
    if (asset == entry.assets.end()) return;
    if (const auto file =
            SharedFolderParticipantService::localFileURL(entry, asset->second.localName)) {
        // Both places a sidecar may have, worked out before anything goes.
        const platform::URL sidecars[] = {XMPWriter::sidecarURL(*file), XMPWriter::defaultSidecarURL(*file)};
        (void)platform::FileSystem::removeItem(std::filesystem::path(file->path()));
        std::string removed;
        for (const auto& sidecar : sidecars) {
            const std::string path = SharedFolderPaths::standardizedPath(sidecar);
            if (path == removed || !SharedFolderPaths::isPath(
                                       sidecar, SharedFolderParticipantService::localURL(entry)))
                continue;
            (void)platform::FileSystem::removeItem(std::filesystem::path(path));
            removed = path;
        }
    }
    entry.assets.erase(asset);
}

void SharedFolderRemoval::zoneGone(const cloud::RecordZoneID& zoneID) {
    if (!BTSchema::isSharedFolderZoneName(zoneID.zoneName)) return;
    service_.people().forgetZone(zoneID.zoneName);
    service_.work().async([this, zoneName = zoneID.zoneName] { shareLost(zoneName); });
}

void SharedFolderRemoval::shareLost(const std::string& zoneName) {
    service_.loadCatalog();
    auto& catalog = service_.catalog();
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < catalog.folders.size(); ++i)
        if (catalog.folders[i].zoneName == zoneName) indices.push_back(i);
    if (indices.empty()) return;
    const auto topID = BTSchema::sharedFolderID(zoneName);
    std::size_t named = indices.front();
    for (const std::size_t i : indices)
        if (topID && catalog.folders[i].folderID == *topID) {
            named = i;
            break;
        }
    const std::string name = catalog.folders[named].displayName;
    for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
        removeLocalFolder(catalog.folders[*i]);
        catalog.folders.erase(catalog.folders.begin() + std::ptrdiff_t(*i));
    }
    service_.saveCatalog();
    service_.registerReadOnlyRoots();
    std::string line = "🤝 Condivise: “" + name + "” non e' piu' condivisa con noi — copia locale rimossa";
    if (indices.size() >= 2) line += " (" + std::to_string(indices.size()) + " cartelle)";
    BufferedLogger::log(logValue(line));
    SharedFolderParticipantService::postChange();
}

std::expected<void, SharedFolderRemoval::LeaveShareError> SharedFolderRemoval::leaveShare(
    const SharedFolderEntry& given) {
    const auto ports = service_.cloudPorts();
    const auto container = ports.container ? ports.container() : nullptr;
    if (!container) return std::unexpected(LeaveShareError{LeaveShareError::Kind::syncUnavailable, {}});
    const auto entries = service_.snapshotRef();
    const auto found = std::find_if(entries->begin(), entries->end(),
                                    [&](const auto& e) { return e.folderID == given.folderID; });
    if (found == entries->end() || found->isDeviceFolder() || !found->shareRecordName)
        return std::unexpected(LeaveShareError{LeaveShareError::Kind::notShared, {}});
    const cloud::RecordZoneID zone{found->zoneName, found->ownerName};
    const auto deleted = container->sharedCloudDatabase().deleteRecord(cloud::RecordID{*found->shareRecordName, zone});
    if (!deleted) return std::unexpected(LeaveShareError{LeaveShareError::Kind::cloud, deleted.error()});
    BufferedLogger::log(logValue("🤝 Condivise: uscito da “" + found->displayName + "”"));
    zoneGone(zone);
    return {};
}

void SharedFolderRemoval::setDismissed(bool hidden, std::set<std::string> treeKeys) {
    if (treeKeys.empty()) return;
    service_.work().async([this, hidden, treeKeys = std::move(treeKeys)] {
        service_.loadCatalog();
        auto& catalog = service_.catalog();
        std::size_t count = 0;
        std::vector<std::string> names;
        for (auto& entry : catalog.folders) {
            if (!treeKeys.contains(entry.treeKey())) continue;
            const bool needsChange = entry.dismissed ? *entry.dismissed != hidden : hidden;
            if (!needsChange) continue;
            if (hidden)
                entry.dismissed = true;
            else
                entry.dismissed.reset();
            ++count;
            if (entry.isTreeTop()) names.push_back(entry.displayName);
        }
        if (count == 0) return;
        service_.saveCatalog();
        service_.registerReadOnlyRoots();
        std::string label;
        if (names.empty()) {
            label = std::to_string(treeKeys.size()) + " alberi";
        } else {
            label = "“";
            for (std::size_t i = 0; i < names.size(); ++i) label += (i ? "”, “" : "") + names[i];
            label += "”";
        }
        BufferedLogger::log(logValue(hidden ? "📱 Sidebar: " + label + " tolta dalla sidebar (" +
                                                  std::to_string(count) +
                                                  " cartelle) — niente e' stato cancellato"
                                            : "📱 Sidebar: " + label + " rimessa nella sidebar (" +
                                                  std::to_string(count) + " cartelle)"));
        SharedFolderParticipantService::postChange();
    });
}

}  // namespace quillmarsh
