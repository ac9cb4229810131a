// Taking things out of the mirrored trees: records deleted on the server,
// zones no longer shared with the user, leaving a share, and hiding trees
// from the sidebar (which only flips a flag). Catalogue changes run on the
// service's queue; nothing is removed outside the mirrored roots.
#include <algorithm>
#include <filesystem>

#include "app/log/BufferedLogger.hpp"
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

void SharedFolderParticipantService::removeLocalFolder(const SharedFolderEntry& entry) {
    if (!localFolderIsInsideRoot(entry)) {
        BufferedLogger::log("⚠️ Condivise: cartella non rimossa fuori dalle cartelle condivise → " +
                            localURL(entry).path());
        return;
    }
    (void)platform::FileSystem::removeTree(std::filesystem::path(localURL(entry).path()));
}

void SharedFolderParticipantService::applyDeletions(std::vector<cloud::RecordID> recordIDs) {
    if (recordIDs.empty()) return;
    work_.async([this, recordIDs = std::move(recordIDs)] {
        loadCatalog();
        bool changed = false;
        for (const auto& id : recordIDs) {
            const std::string& zone = id.zoneID.zoneName;
            if (const auto folderID = BTAssetID::folderUUID(id.recordName)) {
                const auto found = std::find_if(catalog_.folders.begin(), catalog_.folders.end(),
                                                [&](const auto& e) { return e.folderID == *folderID; });
                if (found == catalog_.folders.end()) continue;
                if (found->zoneName != zone) {
                    BufferedLogger::log("🤝 Condivise: cancellazione di " + first8(upperKey(*folderID)) +
                                        " da " + zone + " ignorata — quella cartella vive in " +
                                        found->zoneName);
                    continue;
                }
                removeFolderSubtree(std::size_t(found - catalog_.folders.begin()));
                changed = true;
            } else if (const auto assetID = BTAssetID::assetUUID(id.recordName)) {
                const auto located = locateAsset(*assetID);
                if (!located) continue;
                const auto& [index, key] = *located;
                if (catalog_.folders[index].zoneName != zone) {
                    BufferedLogger::log("🤝 Condivise: cancellazione di " + first8(key) + " da " + zone +
                                        " ignorata — la sua cartella vive in " +
                                        catalog_.folders[index].zoneName);
                    continue;
                }
                removeAsset(key, index);
                changed = true;
            } else if (const auto proxyID = BTAssetID::proxyUUID(id.recordName)) {
                const auto located = locateAsset(*proxyID);
                if (!located) continue;
                auto& entry = catalog_.folders[located->first];
                if (BTSchema::proxiesZoneName(entry.zoneName) != zone) continue;
                auto& asset = entry.assets[located->second];
                if (asset.localSource == std::optional<std::string>("original")) continue;
                if (const auto file = localFileURL(entry, asset.localName))
                    (void)platform::FileSystem::removeItem(std::filesystem::path(file->path()));
                asset.proxyDownloaded = false;
                changed = true;
            }
        }
        if (!changed) return;
        saveCatalog();
        registerReadOnlyRoots();
        postChange();
    });
}

void SharedFolderParticipantService::removeFolderSubtree(std::size_t index) {
    if (index >= catalog_.folders.size()) return;
    const SharedFolderEntry& top = catalog_.folders[index];
    const std::string key = top.treeKey();
    const auto prefix = BTSchema::pathComponents(top.displayPath);
    std::vector<std::size_t> selected{index};
    if (!prefix.empty())
        for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
            if (i != index && catalog_.folders[i].treeKey() == key &&
                strictlyBelow(BTSchema::pathComponents(catalog_.folders[i].displayPath), prefix))
                selected.push_back(i);
    std::sort(selected.rbegin(), selected.rend());
    for (const std::size_t i : selected) {
        removeLocalFolder(catalog_.folders[i]);
        catalog_.folders.erase(catalog_.folders.begin() + std::ptrdiff_t(i));
    }
}

void SharedFolderParticipantService::removeAsset(const std::string& key, std::size_t folderIndex) {
    if (folderIndex >= catalog_.folders.size()) return;
    auto& entry = catalog_.folders[folderIndex];
    const auto asset = entry.assets.find(key);
    if (asset == entry.assets.end()) return;
    if (const auto file = localFileURL(entry, asset->second.localName)) {
        // Both places a sidecar may have, worked out before anything goes.
        const platform::URL sidecars[] = {XMPWriter::sidecarURL(*file), XMPWriter::defaultSidecarURL(*file)};
        (void)platform::FileSystem::removeItem(std::filesystem::path(file->path()));
        std::string removed;
        for (const auto& sidecar : sidecars) {
            const std::string path = SharedFolderPaths::standardizedPath(sidecar);
            if (path == removed || !isPath(sidecar, localURL(entry))) continue;
            (void)platform::FileSystem::removeItem(std::filesystem::path(path));
            removed = path;
        }
    }
    entry.assets.erase(asset);
}

void SharedFolderParticipantService::zoneGone(const cloud::RecordZoneID& zoneID) {
    if (!BTSchema::isSharedFolderZoneName(zoneID.zoneName)) return;
    people_->forgetZone(zoneID.zoneName);
    work_.async([this, zoneName = zoneID.zoneName] { shareLost(zoneName); });
}

void SharedFolderParticipantService::shareLost(const std::string& zoneName) {
    loadCatalog();
    discovery_.forgetShare(zoneName);
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
        if (catalog_.folders[i].zoneName == zoneName) indices.push_back(i);
    if (indices.empty()) return;
    const auto topID = BTSchema::sharedFolderID(zoneName);
    std::size_t named = indices.front();
    for (const std::size_t i : indices)
        if (topID && catalog_.folders[i].folderID == *topID) {
            named = i;
            break;
        }
    const std::string name = catalog_.folders[named].displayName;
    for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
        removeLocalFolder(catalog_.folders[*i]);
        catalog_.folders.erase(catalog_.folders.begin() + std::ptrdiff_t(*i));
    }
    saveCatalog();
    registerReadOnlyRoots();
    std::string line = "🤝 Condivise: “" + name + "” non e' piu' condivisa con noi — copia locale rimossa";
    if (indices.size() >= 2) line += " (" + std::to_string(indices.size()) + " cartelle)";
    BufferedLogger::log(line);
    postChange();
}

std::expected<void, SharedFolderParticipantService::LeaveShareError>
SharedFolderParticipantService::leaveShare(const SharedFolderEntry& given) {
    const auto ports = cloudPorts();
    const auto container = ports.container ? ports.container() : nullptr;
    if (!container) return std::unexpected(LeaveShareError{LeaveShareError::Kind::syncUnavailable, {}});
    const auto entries = snapshotRef();
    const auto found = std::find_if(entries->begin(), entries->end(),
                                    [&](const auto& e) { return e.folderID == given.folderID; });
    if (found == entries->end() || found->isDeviceFolder() || !found->shareRecordName)
        return std::unexpected(LeaveShareError{LeaveShareError::Kind::notShared, {}});
    const cloud::RecordZoneID zone{found->zoneName, found->ownerName};
    const auto deleted = container->sharedCloudDatabase().deleteRecord(cloud::RecordID{*found->shareRecordName, zone});
    if (!deleted) return std::unexpected(LeaveShareError{LeaveShareError::Kind::cloud, deleted.error()});
    BufferedLogger::log("🤝 Condivise: uscito da “" + found->displayName + "”");
    zoneGone(zone);
    return {};
}

void SharedFolderParticipantService::setDismissed(bool hidden, std::set<std::string> treeKeys) {
    if (treeKeys.empty()) return;
    work_.async([this, hidden, treeKeys = std::move(treeKeys)] {
        loadCatalog();
        std::size_t count = 0;
        std::vector<std::string> names;
        for (auto& entry : catalog_.folders) {
            if (!treeKeys.contains(entry.treeKey())) continue;
            const bool needsChange = entry.dismissed ? *entry.dismissed != hidden : hidden;
            if (!needsChange) continue;
            if (hidden) entry.dismissed = true;
            else entry.dismissed.reset();
            ++count;
            if (entry.isTreeTop()) names.push_back(entry.displayName);
        }
        if (count == 0) return;
        saveCatalog();
        registerReadOnlyRoots();
        std::string label;
        if (names.empty()) {
            label = std::to_string(treeKeys.size()) + " alberi";
        } else {
            label = "“";
            for (std::size_t i = 0; i < names.size(); ++i) label += (i ? "”, “" : "") + names[i];
            label += "”";
        }
        BufferedLogger::log(hidden ? "📱 Sidebar: " + label + " tolta dalla sidebar (" + std::to_string(count) +
                                         " cartelle) — niente e' stato cancellato"
                                   : "📱 Sidebar: " + label + " rimessa nella sidebar (" +
                                         std::to_string(count) + " cartelle)");
        postChange();
    });
}

}  // namespace quillmarsh
