#include "app/sharedfolders/SharedFolderIntake.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/FolderThumbMirror.hpp"
#include "app/sharedfolders/SharedFolderLocalNames.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sync/SyncStore.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTDevicePath.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace quillmarsh {

namespace {

namespace fs = std::filesystem;
using librarykit::BTAssetHistoryRecord;
using librarykit::BTAssetID;
using librarykit::BTAssetProxyRecord;
using librarykit::BTAssetRecord;
using librarykit::BTDevicePath;
using librarykit::BTFolderRecord;
using librarykit::BTSchema;
using platform::cloud::Record;
using platform::cloud::RecordZoneID;

std::string upperKey(const platform::UUID& id) { return platform::Text::uppercased(id.string()); }

// A zone someone else shares with the user. The user's own share zones (a
// folder another of the user's computers shares) hold device folders, read
// by the same tests as the library zone's.
bool isSharedZone(const Record& record) {
    const auto& zone = record.recordID().zoneID;
    return BTSchema::isSharedFolderZoneName(zone.zoneName) &&
           zone.ownerName != platform::cloud::currentUserDefaultName;
}

// The three tests that make a private-database record one of another device's.
bool belongsToOtherDevice(const std::string& devicePath, const std::string& deviceID,
                          const platform::UUID& folderID, const std::string& ownDevice,
                          const std::optional<std::set<platform::UUID>>& ownFolders) {
    if (BTDevicePath::isDevicePath(devicePath)) return true;
    if (!deviceID.empty()) return !ownDevice.empty() && deviceID != ownDevice;
    return ownFolders && !ownFolders->contains(folderID);
}

std::uint64_t boundFor(IncomingBytesKind kind) {
    switch (kind) {
        case IncomingBytesKind::mask: return SharedFolderIntake::maxMaskBytes;
        case IncomingBytesKind::thumb: return SharedFolderIntake::maxThumbnailBytes;
        case IncomingBytesKind::proxy: return 0;
    }
    return 0;
}

// The size of a received asset without fetching its bytes.
std::optional<std::uint64_t> announcedSize(const platform::cloud::Asset& asset) {
    if (const auto content = asset.content()) return content->size;
    if (const auto info = platform::FileSystem::stat(asset.localPath())) return info->size;
    return std::nullopt;
}


// Moves `from` over `to` with one rename, or an atomic install and a removal
// when the two lie on different file systems.
platform::FileResult<void> moveOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return platform::FileError::system(to, "rename", errno);
    if (auto installed = suitesynccore::AtomicInstall::install(from, to); !installed)
        return platform::FileError::system(to, installed.error().operation, installed.error().code);
    (void)platform::FileSystem::removeItem(from);
    return {};
}

}  // namespace

std::string_view incomingBytesKindName(IncomingBytesKind kind) {
    switch (kind) {
        case IncomingBytesKind::mask: return "mask";
        case IncomingBytesKind::thumb: return "thumb";
        case IncomingBytesKind::proxy: return "proxy";
    }
    return "proxy";
}

void BatchCollector::append(IncomingBatch one) {
    std::lock_guard guard(lock_);
    for (auto& folder : one.folders) storage_.folders.push_back(std::move(folder));
    for (auto& asset : one.assets) storage_.assets.push_back(std::move(asset));
    for (auto& proxy : one.proxies) storage_.proxies.push_back(std::move(proxy));
    for (auto& history : one.histories) storage_.histories.push_back(std::move(history));
    storage_.zoneNames.merge(one.zoneNames);
}

IncomingBatch BatchCollector::take() {
    std::lock_guard guard(lock_);
    return std::exchange(storage_, IncomingBatch{});
}

SharedFolderIntake::Ports SharedFolderIntake::Ports::live() {
    Ports ports;
    ports.deviceUUID = []() -> std::optional<std::string> {
        const auto id = SyncStore::shared().deviceUUID();
        if (!id) return std::nullopt;
        return platform::Text::uppercased(id->string());
    };
    ports.ownFolderIDs = []() -> std::optional<std::set<platform::UUID>> {
        const auto rows = SyncStore::shared().allFolders();
        if (!rows) return std::nullopt;
        std::set<platform::UUID> ids;
        for (const auto& row : *rows) ids.insert(row.folderID);
        return ids;
    };
    ports.invalidateCache = [](const platform::URL& url) {
        MultiResolutionCache::shared().invalidateCache(url, false, false, std::nullopt);
    };
    ports.adoptPreviewIntoCache = [](const platform::URL& url) {
        auto decoded = platform::ImageSource::decode(fs::path(url.path()));
        if (!decoded) return;
        const int longEdge = std::max(decoded->width, decoded->height);
        using Resolution = MultiResolutionCache::Resolution;
        std::vector<Resolution> levels;
        for (const auto& [side, level] : {std::pair{256, Resolution::tiny}, {512, Resolution::small},
                                          {1024, Resolution::medium}, {2048, Resolution::large}})
            if (longEdge >= side) levels.push_back(level);
        if (levels.empty()) return;
        BitmapImage image{decoded->width, decoded->height,
                          std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
        auto& cache = MultiResolutionCache::shared();
        (void)cache.adoptRenderedImage(image, url, levels, cache.xmpTransform(url), false);
    };
    ports.installMosaic = [](const platform::UUID& folderID, const platform::cloud::Asset& mosaic) {
        FolderThumbMirror::shared().install(folderID, mosaic);
    };
    ports.mergeHistory = [](const std::vector<librarykit::BTHistoryVersion>& versions,
                            const platform::UUID& id) { return cameraraw::RawEditHistory::mergeReceived(versions, id); };
    ports.scheduleHistoryThumbnails = [](const platform::URL& url) {
        cameraraw::RawEditHistory::scheduleThumbnailRefresh(url);
    };
    ports.discoverSharedZones = [] { (void)SharedFolderParticipantService::shared().discoverSharedZones(); };
    return ports;
}

SharedFolderIntake::SharedFolderIntake(SharedFolderParticipantService& service, Ports ports)
    : service_(service), ports_(std::move(ports)) {}

// --- Selection and batch building ---

std::set<platform::cloud::RecordID> SharedFolderIntake::recordIDsForDeviceFolders(
    const std::vector<Record>& records, const std::set<platform::UUID>& knownAssetIDs) const {
    const std::string ownDevice = ports_.deviceUUID ? ports_.deviceUUID().value_or("") : "";
    const auto ownFolders = ports_.ownFolderIDs ? ports_.ownFolderIDs() : std::nullopt;
    std::set<platform::cloud::RecordID> selected;
    std::set<platform::UUID> selectedAssets;
    for (const auto& record : records) {
        if (isSharedZone(record)) continue;
        if (record.recordType() == BTSchema::RecordType::folder) {
            const auto folder = BTFolderRecord::read(record);
            if (folder && belongsToOtherDevice(folder->macPath, folder->deviceID, folder->id,
                                               ownDevice, ownFolders))
                selected.insert(record.recordID());
        } else if (record.recordType() == BTSchema::RecordType::asset) {
            const auto asset = BTAssetRecord::read(record);
            if (asset && belongsToOtherDevice(asset->macRootPath, asset->deviceID, asset->folderID,
                                              ownDevice, ownFolders)) {
                selected.insert(record.recordID());
                selectedAssets.insert(asset->id);
            }
        }
    }
    for (const auto& record : records) {
        if (isSharedZone(record)) continue;
        std::optional<platform::UUID> id;
        if (record.recordType() == BTSchema::RecordType::assetProxy)
            id = BTAssetID::proxyUUID(record.recordID().recordName);
        else if (record.recordType() == BTSchema::RecordType::assetHistory)
            id = BTAssetID::historyUUID(record.recordID().recordName);
        if (id && (selectedAssets.contains(*id) || knownAssetIDs.contains(*id) ||
                   service_.knowsAsset(*id)))
            selected.insert(record.recordID());
    }
    return selected;
}

IncomingBatch SharedFolderIntake::makeIncomingBatch(const std::vector<Record>& records,
                                                    const std::set<platform::UUID>& knownAssetIDs) const {
    const auto selected = recordIDsForDeviceFolders(records, knownAssetIDs);
    IncomingBatch batch;
    for (const auto& record : records) {
        const bool shared = isSharedZone(record);
        if (shared) batch.zoneNames.insert(record.recordID().zoneID.zoneName);
        else if (!selected.contains(record.recordID())) continue;
        const auto& type = record.recordType();
        if (type == BTSchema::RecordType::folder) {
            auto folder = BTFolderRecord::read(record);
            if (!folder) continue;
            if (folder->thumbnail && ports_.installMosaic) ports_.installMosaic(folder->id, *folder->thumbnail);
            batch.folders.push_back({*folder, record.recordID().zoneID,
                                     shared ? std::nullopt : std::optional(folder->macPath)});
        } else if (type == BTSchema::RecordType::asset) {
            if (const auto asset = BTAssetRecord::read(record))
                batch.assets.push_back(makeIncomingAsset(*asset, record));
        } else if (type == BTSchema::RecordType::assetProxy) {
            const auto proxy = BTAssetProxyRecord::read(record);
            if (!proxy || !proxy->proxy) continue;
            if (auto file = setAsideBytes(*proxy->proxy, proxy->assetID, IncomingBytesKind::proxy))
                batch.proxies.push_back({proxy->assetID, *file, record.recordID().zoneID});
        } else if (type == BTSchema::RecordType::assetHistory) {
            if (auto history = BTAssetHistoryRecord::read(record)) batch.histories.push_back(*history);
        }
    }
    return batch;
}

IncomingAsset SharedFolderIntake::makeIncomingAsset(const BTAssetRecord& asset,
                                                    const Record& record) const {
    IncomingAsset incoming{asset, record.recordID().zoneID, record.recordChangeTag(),
                           asset.xmpContent, std::nullopt, std::nullopt};
    // A packet over its bound is left unread (and unfetched), like one that
    // cannot be read.
    if (incoming.xml.empty() && asset.xmpAsset) {
        const auto size = announcedSize(*asset.xmpAsset);
        const auto file = size && *size > maxPacketBytes ? std::nullopt : asset.xmpAsset->fileURL();
        if (file) {
            platform::ReadOptions options;
            options.maximumSize = maxPacketBytes;
            if (auto text = platform::FileSystem::readUTF8(fs::path(file->path()), options))
                incoming.xml = std::move(*text);
        }
    }
    if (const auto largest = asset.largestThumbnail())
        incoming.thumb = setAsideBytes(largest->second, asset.id, IncomingBytesKind::thumb);
    if (asset.maskAsset) incoming.mask = setAsideBytes(*asset.maskAsset, asset.id, IncomingBytesKind::mask);
    return incoming;
}

platform::URL SharedFolderIntake::setAsideURL(const platform::UUID& assetID, IncomingBytesKind kind) {
    std::string name = upperKey(assetID);
    switch (kind) {
        case IncomingBytesKind::mask: name += ".mask.png"; break;
        case IncomingBytesKind::thumb: name += ".thumb.heic"; break;
        case IncomingBytesKind::proxy: name += ".heic"; break;
    }
    return SharedFolderPaths::rootURL(false)
        .appendingPathComponent(SharedFolderPaths::stagingFolderName, true)
        .appendingPathComponent(name);
}

std::optional<platform::URL> SharedFolderIntake::setAsideBytes(const platform::cloud::Asset& asset,
                                                               const platform::UUID& assetID,
                                                               IncomingBytesKind kind) const {
    const std::string kindName(incomingBytesKindName(kind));
    if (const std::uint64_t bound = boundFor(kind)) {
        const auto size = announcedSize(asset);
        if (size && *size > bound) {
            BufferedLogger::log(logValue("🤝 Condivise: byte (" + kindName +
                                         ") non messi da parte — troppo grandi (" +
                                         std::to_string(*size) + " byte)"));
            return std::nullopt;
        }
    }
    const platform::URL place = setAsideURL(assetID, kind);
    const fs::path target(place.path());
    if (auto made = platform::FileSystem::createDirectories(target.parent_path()); !made) {
        BufferedLogger::log(logValue("🤝 Condivise: byte (" + kindName +
                                     ") non messi da parte — " + made.error().description()));
        return std::nullopt;
    }
    (void)platform::FileSystem::removeItem(target);
    const auto source = asset.materialize();
    if (!source) {
        BufferedLogger::log(logValue("🤝 Condivise: byte (" + kindName +
                                     ") non messi da parte — " + source.error().description));
        return std::nullopt;
    }
    if (auto copied = platform::FileSystem::copyItem(fs::path(source->path()), target); !copied) {
        BufferedLogger::log(logValue("🤝 Condivise: byte (" + kindName +
                                     ") non messi da parte — " + copied.error().description()));
        return std::nullopt;
    }
    return place;
}

// --- Application ---

void SharedFolderIntake::applyIncomingBatch(IncomingBatch batch) {
    if (!batch.histories.empty())
        service_.work().async(
            [this, histories = batch.histories] { applyReceivedHistories(histories); });
    if (batch.folders.empty() && batch.assets.empty() && batch.proxies.empty()) return;
    // The zones unknown before this batch, read before it is applied: once
    // applied, its folders would make them known.
    std::set<std::string> unknownZones = batch.zoneNames;
    for (const auto& entry : *service_.snapshotRef()) unknownZones.erase(entry.zoneName);
    service_.work().async([this, batch = std::move(batch)] { applyFoldersAndPhotos(batch); });
    if (!unknownZones.empty() && ports_.discoverSharedZones)
        platform::DispatchQueue::global().async([discover = ports_.discoverSharedZones] { discover(); });
}

void SharedFolderIntake::applyFoldersAndPhotos(const IncomingBatch& batch) {
    service_.loadCatalog();
    std::vector<IncomingBatch::Folder> folders = batch.folders;
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return SharedFolderLocalNames::depth(a.record.displayPath) <
               SharedFolderLocalNames::depth(b.record.displayPath);
    });
    for (const auto& folder : folders) applyFolderRecord(folder.record, folder.zone, folder.devicePath);
    std::set<std::string> trees;
    for (const auto& folder : batch.folders)
        for (const auto& entry : service_.catalog().folders)
            if (entry.folderID == folder.record.id) trees.insert(entry.treeKey());
    for (const auto& key : trees) service_.placement().arrangeTree(key);
    const auto movedDirectories = service_.placement().alignDeviceDirectories().second;
    service_.placement().alignZelkoLibraryLayout();

    std::size_t written = 0, withoutBytes = 0;
    for (const auto& asset : batch.assets) {
        switch (applyIncomingAsset(asset)) {
            case IncomingAssetOutcome::written: ++written; break;
            case IncomingAssetOutcome::awaitingBytes: ++withoutBytes; break;
            case IncomingAssetOutcome::notCounted: break;
        }
    }
    for (const auto& proxy : batch.proxies) {
        if (!platform::FileSystem::exists(fs::path(proxy.file.path()))) continue;
        if (installReceivedBytes(proxy.assetID, proxy.file, IncomingBytesKind::proxy, proxy.zone)) ++written;
    }
    auto surfaced = service_.placement().treesToSurface();
    const auto devices = service_.placement().devicesToSurface();
    service_.saveCatalog();
    service_.registerReadOnlyRoots();
    std::string line = "🤝 Condivise: lotto applicato — " + std::to_string(batch.folders.size()) +
                       " cartelle, " + std::to_string(batch.assets.size()) + " foto, " +
                       std::to_string(batch.proxies.size()) + " proxy → " + std::to_string(written) +
                       " file scritti";
    if (withoutBytes > 0) line += ", " + std::to_string(withoutBytes) + " senza byte (aspettano il record)";
    BufferedLogger::log(logValue(std::move(line)));
    service_.handOverSurfacedTrees(std::move(surfaced));
    SharedFolderPlacement::logSurfacedDevices(devices, movedDirectories);
    SharedFolderParticipantService::postChange();
}

void SharedFolderIntake::applyFolderRecord(const BTFolderRecord& record, const RecordZoneID& zone,
                                           const std::optional<std::string>& devicePath) {
    auto& folders = service_.catalog().folders;
    const auto present = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional(text);
    };
    // Only the user's own zones hold folders of the user's devices: the
    // computer named in a zone someone else shares is the owner's.
    const bool othersZone = zone.ownerName != platform::cloud::currentUserDefaultName;
    const auto deviceID = othersZone ? std::nullopt : present(record.deviceID);
    const auto deviceName = othersZone ? std::nullopt : present(record.deviceName);
    const auto storedOwner = [&] { return service_.ownerName(zone.zoneName); };
    const auto takeRecord = [&](SharedFolderEntry& entry) {
        entry.zoneName = zone.zoneName;
        entry.ownerName = zone.ownerName;
        entry.displayName = record.displayName;
        entry.displayPath = record.displayPath;
        entry.rootName = record.rootName;
        entry.devicePath = devicePath;
        entry.deviceID = deviceID;
        entry.deviceName = deviceName;
        if (record.photoCount >= 0 && record.photoCount <= std::numeric_limits<int>::max())
            entry.declaredPhotoCount = int(record.photoCount);
        if (record.totalBytes >= 0) entry.declaredTotalBytes = record.totalBytes;
        if (!record.libraryID.empty()) entry.libraryID = record.libraryID;
        if (!record.libraryName.empty()) entry.libraryName = record.libraryName;
        if (record.isFavorite) entry.isFavorite = record.isFavorite;
    };

    const auto known = std::find_if(folders.begin(), folders.end(),
                                    [&](const auto& e) { return e.folderID == record.id; });
    if (known != folders.end()) {
        takeRecord(*known);
        if (!known->ownerDisplayName) known->ownerDisplayName = storedOwner();
        const auto index = std::size_t(known - folders.begin());
        SharedFolderLocalNames::shareDeviceName(folders, index);
        service_.writeMarker(folders[index]);
        return;
    }

    SharedFolderEntry entry;
    entry.folderID = record.id;
    // Named as the folder it becomes: a shared one when the zone is someone else's.
    librarykit::BTFolderRecord named = record;
    if (othersZone) {
        named.deviceID.clear();
        named.deviceName.clear();
    }
    entry.directoryName = SharedFolderLocalNames::directoryNameForNewFolder(
        folders, named, zone.zoneName, devicePath);
    takeRecord(entry);
    const bool isDevice = entry.isDeviceFolder();
    if (!isDevice) entry.ownerDisplayName = storedOwner();
    // A shared folder's permission is learnt when the shared zones are listed.
    entry.canEdit = isDevice;
    entry.permissionKnown = isDevice;
    const std::string tree = entry.treeKey();
    if (std::any_of(folders.begin(), folders.end(), [&](const auto& other) {
            return other.treeKey() == tree && other.dismissed.value_or(false);
        }))
        entry.dismissed = true;
    folders.push_back(std::move(entry));
    const std::size_t index = folders.size() - 1;
    SharedFolderLocalNames::shareDeviceName(folders, index);
    const SharedFolderEntry& added = folders[index];
    const platform::URL local = SharedFolderParticipantService::localURL(added);
    // A folder outside the mirrored trees is not made, like one whose creation fails.
    if (SharedFolderParticipantService::localFolderIsInsideRoot(added))
        (void)platform::FileSystem::createDirectories(fs::path(local.path()));
    service_.writeMarker(added);
    if (isDevice) {
        BufferedLogger::log(logValue("📱 Dal dispositivo: nuova cartella “" + added.displayName +
                                     "” → " + local.path()));
    } else {
        const std::string owner = added.ownerDisplayName
                                      ? *added.ownerDisplayName
                                      : added.ownerName + " (nome ancora sconosciuto)";
        BufferedLogger::log(logValue("🤝 Condivise: nuova cartella “" + added.displayName +
                                     "” da " + owner + " → " + local.path()));
    }
}

IncomingAssetOutcome SharedFolderIntake::applyIncomingAsset(const IncomingAsset& incoming) {
    auto& folders = service_.catalog().folders;
    const auto& record = incoming.record;
    const auto folder = std::find_if(folders.begin(), folders.end(),
                                     [&](const auto& e) { return e.folderID == record.folderID; });
    if (folder == folders.end()) {
        BufferedLogger::log(logValue("🤝 Condivise: " + record.fileName +
                                     " arriva prima della sua cartella — la aspetto"));
        return IncomingAssetOutcome::notCounted;
    }
    if (folder->zoneName != incoming.zoneID.zoneName) return IncomingAssetOutcome::notCounted;
    const std::size_t index = std::size_t(folder - folders.begin());
    const std::string key = upperKey(record.id);
    SharedFolderAssetEntry asset;
    if (const auto it = folder->assets.find(key); it != folder->assets.end()) asset = it->second;
    else asset.localName = chooseLocalName(record, index);
    asset.fileName = record.fileName;
    asset.hasProxy = record.hasProxy;
    asset.fileModifiedAt = record.fileModifiedAt;
    asset.byteSize = record.byteSize;
    asset.changeTag = incoming.changeTag;
    folders[index].assets[key] = asset;

    if (installSteps_.sidecar) installSteps_.sidecar(incoming, index, key);
    if (installSteps_.mask) installSteps_.mask(record.id);
    if (installSetAsidePreview(record.id)) return IncomingAssetOutcome::written;
    const auto& now = service_.catalog().folders[index].assets;
    const auto it = now.find(key);
    if (it == now.end() || !it->second.proxyDownloaded) return IncomingAssetOutcome::awaitingBytes;
    return IncomingAssetOutcome::notCounted;
}

namespace {
// fs::path(name).stem(); a plain file name is cut without building a path.
std::string stemOf(const std::string& name) {
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return fs::path(name).stem().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
}  // namespace

std::string SharedFolderIntake::chooseLocalName(const BTAssetRecord& record,
                                                std::size_t folderIndex) const {
    const fs::path name = fs::path(record.fileName).filename();
    const std::string extension = SharedFolderLocalNames::placeholderExtension(record.fileName);
    // The whole name, suffix and extension included, stays one component.
    const std::size_t room = SharedFolderPaths::maxComponentBytes - 1 - extension.size();
    std::string base = SharedFolderPaths::prefixWithin(
        SharedFolderPaths::photoNameBase(name.stem().string()), room);
    const std::string ownKey = upperKey(record.id);
    const std::string lowerBase = platform::Text::lowercased(base);
    const auto& folder = service_.catalog().folders[folderIndex];
    for (const auto& [key, other] : folder.assets) {
        if (key == ownKey) continue;
        if (platform::Text::lowercased(stemOf(other.localName)) == lowerBase) {
            const std::string suffix = "-" + ownKey.substr(0, 8);
            base = SharedFolderPaths::prefixWithin(std::move(base), room - suffix.size()) + suffix;
            break;
        }
    }
    return base + "." + extension;
}

bool SharedFolderIntake::installSetAsidePreview(const platform::UUID& assetID) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return false;
    const platform::URL proxy = setAsideURL(assetID, IncomingBytesKind::proxy);
    if (platform::FileSystem::exists(fs::path(proxy.path()))) {
        const auto& entry = service_.catalog().folders[located->first];
        const RecordZoneID zone{BTSchema::proxiesZoneName(entry.zoneName), entry.ownerName};
        if (installReceivedBytes(assetID, proxy, IncomingBytesKind::proxy, zone)) return true;
    }
    const platform::URL thumb = setAsideURL(assetID, IncomingBytesKind::thumb);
    if (platform::FileSystem::exists(fs::path(thumb.path())))
        return installReceivedBytes(assetID, thumb, IncomingBytesKind::thumb, std::nullopt);
    return false;
}

bool SharedFolderIntake::installReceivedBytes(const platform::UUID& assetID, const platform::URL& from,
                                              IncomingBytesKind kind,
                                              const std::optional<RecordZoneID>& zone) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return false;
    auto& entry = service_.catalog().folders[located->first];
    auto& asset = entry.assets[located->second];
    const fs::path source(from.path());
    const auto discard = [&] { (void)platform::FileSystem::removeItem(source); };
    if (zone && zone->zoneName != BTSchema::proxiesZoneName(entry.zoneName)) {
        discard();
        return false;
    }
    const std::string kindName(incomingBytesKindName(kind));
    const auto photo = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    // Bytes for a place outside the mirrored trees are discarded unwritten.
    if (!photo) {
        discard();
        return false;
    }
    const fs::path destination(photo->path());
    const fs::path folder = destination.parent_path();
    std::error_code error;
    const bool exists = fs::exists(fs::symlink_status(destination, error));
    if (asset.localSource == std::optional<std::string>("original")) {
        if (exists) {
            discard();
            return false;
        }
    } else if (kind == IncomingBytesKind::thumb && exists &&
               asset.localSource == std::optional<std::string>("proxy") && asset.proxyDownloaded) {
        discard();
        return false;
    }
    auto result = platform::FileSystem::createDirectories(folder);
    if (result) result = moveOver(source, destination);
    if (!result) {
        BufferedLogger::log(logValue("🤝 Condivise: byte di " + asset.fileName + " (" + kindName +
                                     ") non scritti — " + result.error().description()));
        discard();
        return false;
    }
    const bool first = !asset.proxyDownloaded;
    asset.proxyDownloaded = true;
    asset.localSource = kindName;
    const platform::URL installed = platform::URL::fileURL(destination.string());
    if (ports_.invalidateCache) ports_.invalidateCache(installed);
    if (kind == IncomingBytesKind::thumb && ports_.adoptPreviewIntoCache)
        ports_.adoptPreviewIntoCache(installed);
    discard();
    return first;
}

void SharedFolderIntake::applyReceivedHistories(const std::vector<BTAssetHistoryRecord>& histories) {
    service_.loadCatalog();
    for (const auto& history : histories) {
        if (!ports_.mergeHistory || !ports_.mergeHistory(history.versions, history.assetID)) continue;
        const auto located = service_.locateAsset(history.assetID);
        if (!located) continue;
        const auto& entry = service_.catalog().folders[located->first];
        const auto& asset = entry.assets.at(located->second);
        if (ports_.scheduleHistoryThumbnails)
            ports_.scheduleHistoryThumbnails(
                SharedFolderParticipantService::localURL(entry).appendingPathComponent(asset.localName));
    }
}

}  // namespace quillmarsh
