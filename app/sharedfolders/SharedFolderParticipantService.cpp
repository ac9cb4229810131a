#include "app/sharedfolders/SharedFolderParticipantService.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace {

namespace fs = std::filesystem;

std::string uuidKey(const platform::UUID& id) { return platform::Text::uppercased(id.string()); }

fs::path pathOf(const platform::URL& url) { return fs::path(url.path()); }

// Fills what an entry works out from its other members.
SharedFolderEntry withDerived(SharedFolderEntry entry) {
    entry.localURL = SharedFolderParticipantService::localURL(entry);
    entry.assetCount = entry.assets.size();
    entry.downloadedPreviewCount = 0;
    for (const auto& [key, asset] : entry.assets)
        if (asset.proxyDownloaded) ++entry.downloadedPreviewCount;
    return entry;
}

}  // namespace

SharedFolderParticipantService::SharedFolderParticipantService()
    : work_("com.brambleton.sharedfolders", platform::QoS::utility),
      intake_(*this, SharedFolderIntake::Ports::live()),
      installs_(*this, SharedFolderInstalls::Ports::live()),
      placement_(*this),
      rereads_(rereadPorts()),
      edits_(*this),
      discovery_(*this),
      removal_(*this),
      people_(std::make_shared<SharedFolderPeople>(SharedFolderPeople::Ports{})) {
    setCloudPorts(CloudPorts::live());
    setEditPorts(EditPorts::live());
    hooks_.refetchDeviceFolder = [this](platform::UUID id, std::string reason, platform::QoS qos) {
        refetchDeviceFolder(id, reason, qos);
    };
    hooks_.followMovedFolder = [](const platform::URL& from, const platform::URL& to) {
        FolderManager::shared().followMovedFolder(from, to);
    };
    hooks_.handOverSurfacedTrees = [](const std::vector<TreeToSurface>& trees) {
        openSurfacedTrees(trees);
    };
    intake_.setInstallSteps(
        {[this](const IncomingAsset& asset, std::size_t folderIndex, const std::string& key) {
             installs_.installReceivedSidecar(asset.xml, folderIndex, key, asset.changeTag);
         },
         [this](const platform::UUID& assetID) { installs_.installSetAsideMask(assetID); }});
}

SharedFolderParticipantService::~SharedFolderParticipantService() {
    {
        std::lock_guard guard(life_->lock);
        life_->alive = false;
    }
    // Server work on global queues and blocks queued on `work` use this
    // service, and each may start the other: let both end.
    for (int round = 0; round < 2; ++round) {
        {
            std::unique_lock guard(backgroundLock_);
            backgroundDone_.wait(guard, [this] { return backgroundTasks_ == 0; });
        }
        work_.sync([] {});
    }
}

SharedFolderParticipantService& SharedFolderParticipantService::shared() {
    return platform::SharedInstance<SharedFolderParticipantService>::get();
}

void SharedFolderParticipantService::setHooks(Hooks hooks) {
    std::lock_guard guard(hooksLock_);
    if (!hooks.followMovedFolder) hooks.followMovedFolder = hooks_.followMovedFolder;
    if (!hooks.refetchDeviceFolder) hooks.refetchDeviceFolder = hooks_.refetchDeviceFolder;
    if (!hooks.handOverSurfacedTrees) hooks.handOverSurfacedTrees = hooks_.handOverSurfacedTrees;
    hooks_ = std::move(hooks);
}

SharedFolderCloudPorts SharedFolderCloudPorts::live() {
    SharedFolderCloudPorts ports;
    ports.container = [opened = std::shared_ptr<platform::cloud::Container>(),
                       lock = std::make_shared<std::mutex>()]() mutable
        -> std::shared_ptr<platform::cloud::Container> {
        if (!platform::Entitlements::process().includesContainer(platform::Entitlements::programContainer))
            return nullptr;
        std::lock_guard guard(*lock);
        if (!opened) {
            auto made = platform::cloud::Container::fromSettings(
                std::string(platform::Entitlements::programContainer));
            if (!made) return nullptr;
            opened = *made;
        }
        return opened;
    };
    ports.isSyncEnabled = [] { return LibrarySyncSettings::isSyncEnabled(); };
    return ports;
}

void SharedFolderParticipantService::setCloudPorts(CloudPorts ports) {
    SharedFolderPeople::Ports people{ports, {}};
    people.mirroredOwner = [this](const std::string& zoneName) -> std::optional<std::string> {
        auto entries = snapshot();
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return platform::Text::localizedStandardCompare(a.displayName, b.displayName) < 0;
        });
        for (const auto& entry : entries)
            if (entry.zoneName == zoneName) return entry.ownerName;
        return std::nullopt;
    };
    people_->setPorts(std::move(people));
    std::lock_guard guard(hooksLock_);
    cloudPorts_ = std::move(ports);
}

SharedFolderParticipantService::CloudPorts SharedFolderParticipantService::cloudPorts() const {
    std::lock_guard guard(hooksLock_);
    return cloudPorts_;
}

SharedFolderParticipantService::Hooks SharedFolderParticipantService::hooks() const {
    std::lock_guard guard(hooksLock_);
    return hooks_;
}

SharedFolderParticipantService::EditPorts SharedFolderParticipantService::editPorts() const {
    return edits_.ports();
}

void SharedFolderParticipantService::setEditPorts(EditPorts ports) {
    edits_.setPorts(std::move(ports));
}

void SharedFolderParticipantService::sidecarDidChange(const platform::URL& url) {
    const platform::URL image = platform::Text::lowercased(url.pathExtension()) == "xmp"
                                    ? url.deletingPathExtension()
                                    : url;
    if (!isMirroredURL(image)) return;
    work_.async([this, image] { edits_.sendSidecarEdit(image); });
}

void SharedFolderParticipantService::historyDidChange(const platform::UUID& assetID) {
    work_.async([this, assetID] { edits_.sendHistory(assetID); });
}

void SharedFolderParticipantService::sendSidecarEdit(const platform::URL& imageURL) {
    edits_.sendSidecarEdit(imageURL);
}

void SharedFolderParticipantService::startDiscovery() {
    inBackground(platform::QoS::utility, [this] { (void)discovery_.discover(); });
}

SharedFolderParticipantService::ZonesByName SharedFolderParticipantService::discoverSharedZones() {
    return discovery_.discover();
}

void SharedFolderParticipantService::resyncZone(const platform::cloud::RecordZoneID& zoneID,
                                                const std::string& reason) {
    discovery_.resyncZone(zoneID, reason);
}

void SharedFolderParticipantService::applyDeletions(
    std::vector<platform::cloud::RecordID> recordIDs) {
    removal_.applyDeletions(std::move(recordIDs));
}

void SharedFolderParticipantService::zoneGone(const platform::cloud::RecordZoneID& zoneID) {
    removal_.zoneGone(zoneID);
}

void SharedFolderParticipantService::setDismissed(bool hidden, std::set<std::string> treeKeys) {
    removal_.setDismissed(hidden, std::move(treeKeys));
}

std::expected<void, SharedFolderParticipantService::LeaveShareError>
SharedFolderParticipantService::leaveShare(const SharedFolderEntry& entry) {
    return removal_.leaveShare(entry);
}

std::optional<std::pair<std::size_t, std::string>> SharedFolderParticipantService::assetKey(
    const std::string& baseName, const platform::URL& folder) const {
    const std::string path = SharedFolderPaths::standardizedPath(folder);
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i) {
        const auto& entry = catalog_.folders[i];
        if (SharedFolderPaths::standardizedPath(localURL(entry)) != path) continue;
        for (const auto& [key, asset] : entry.assets)
            if (SharedFolderPaths::baseName(asset.localName) == baseName) return std::pair{i, key};
        return std::nullopt;
    }
    return std::nullopt;
}

SharedFolderDeviceRereads::Ports SharedFolderParticipantService::rereadPorts() {
    return {
        .snapshot = [this] { return snapshotRef(); },
        .cloud = [this] { return cloudPorts(); },
        .inBackground = [this](
                            platform::QoS qos,
                            std::function<void()> block) { inBackground(qos, std::move(block)); },
        .later =
            [this](double seconds, std::function<void()> block) {
                // A timer that never fires keeps nothing waiting.
                platform::DispatchQueue::global(platform::QoS::utility)
                    .asyncAfter(seconds, [this, life = life_, block = std::move(block)] {
                        std::lock_guard guard(life->lock);
                        if (life->alive) inBackground(platform::QoS::utility, block);
                    });
            },
        .makeBatch =
            [this](const std::vector<platform::cloud::Record>& records,
                   const std::set<platform::UUID>& known) {
                return makeIncomingBatch(records, known);
            },
        .apply = [this](IncomingBatch batch) { applyIncomingBatch(std::move(batch)); },
        .browsingBusy =
            [] {
                return ThumbnailScheduler::shared().isOpeningFolder() ||
                       MultiResolutionCache::shared().isPriorityImageQueued();
            },
    };
}

void SharedFolderParticipantService::setBrowsingBusy(std::function<bool()> busy) {
    rereads_.setBrowsingBusy(std::move(busy));
}

void SharedFolderParticipantService::refetchIncompleteDeviceFolders() {
    rereads_.refetchIncomplete();
}

void SharedFolderParticipantService::refetchDeviceFolder(const platform::UUID& folderID,
                                                         const std::string& reason, platform::QoS) {
    rereads_.refetch(folderID, reason);
}

void SharedFolderParticipantService::inBackground(platform::QoS qos, std::function<void()> block) {
    {
        std::lock_guard guard(backgroundLock_);
        ++backgroundTasks_;
    }
    platform::DispatchQueue::global(qos).async([this, block = std::move(block)] {
        block();
        std::lock_guard guard(backgroundLock_);
        if (--backgroundTasks_ == 0) backgroundDone_.notify_all();
    });
}

void SharedFolderParticipantService::setInstallPorts(SharedFolderInstalls::Ports ports) {
    installs_.setPorts(std::move(ports));
}

void SharedFolderParticipantService::setIntakePorts(SharedFolderIntake::Ports ports) {
    intake_.setPorts(std::move(ports));
}

platform::URL SharedFolderParticipantService::sharedFolderURL() { return rootURL(false); }

platform::URL SharedFolderParticipantService::devicesFolderURL() { return rootURL(true); }

platform::URL SharedFolderParticipantService::localURL(const SharedFolderEntry& entry) {
    platform::URL url = rootURL(entry.isDeviceFolder());
    if (entry.deviceDirectory && !entry.deviceDirectory->empty())
        url = url.appendingPathComponent(*entry.deviceDirectory, true);
    return url.appendingPathComponent(entry.directoryName, true);
}

bool SharedFolderParticipantService::localFolderIsInsideRoot(const SharedFolderEntry& entry) {
    const std::string root = SharedFolderPaths::standardizedPath(rootURL(entry.isDeviceFolder()));
    const std::string folder = SharedFolderPaths::standardizedPath(localURL(entry));
    if (folder == root || !SharedFolderPaths::isPath(folder, root)) return false;
    for (const auto& component : librarykit::BTSchema::pathComponents(entry.directoryName))
        if (component == "." || component == "..") return false;
    if (entry.deviceDirectory)
        for (const auto& component : librarykit::BTSchema::pathComponents(*entry.deviceDirectory))
            if (component == "." || component == "..") return false;
    return true;
}

std::optional<platform::URL> SharedFolderParticipantService::localFileURL(
    const SharedFolderEntry& entry, const std::string& name) {
    if (!localFolderIsInsideRoot(entry) || !SharedFolderPaths::isSingleComponent(name))
        return std::nullopt;
    return localURL(entry).appendingPathComponent(name);
}

// --- Paths ---

bool SharedFolderParticipantService::isMirroredURL(const platform::URL& url) const {
    return mirroredRoots_.contains(url);
}

// --- Snapshot and lookups ---

std::vector<SharedFolderEntry> SharedFolderParticipantService::snapshot() const {
    return *snapshotRef();
}

std::shared_ptr<const std::vector<SharedFolderEntry>> SharedFolderParticipantService::snapshotRef()
    const {
    std::lock_guard guard(snapshotLock_);
    return snapshot_;
}

std::uint64_t SharedFolderParticipantService::snapshotGeneration() const {
    std::lock_guard guard(snapshotLock_);
    return snapshotGeneration_;
}

void SharedFolderParticipantService::publishSnapshot() {
    std::vector<SharedFolderEntry> published;
    published.reserve(catalog_.folders.size());
    for (const auto& entry : catalog_.folders) published.push_back(withDerived(entry));
    auto next = std::make_shared<const std::vector<SharedFolderEntry>>(std::move(published));
    std::lock_guard guard(snapshotLock_);
    snapshot_ = std::move(next);
    ++snapshotGeneration_;
}

std::optional<SharedFolderEntry> SharedFolderParticipantService::entry(
    const platform::URL& containing) const {
    if (!isMirroredURL(containing)) return std::nullopt;
    const std::string path = SharedFolderPaths::standardizedPath(containing);
    const auto entries = snapshotRef();
    const SharedFolderEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& candidate : *entries) {
        if (!SharedFolderPaths::isPath(path, SharedFolderPaths::standardizedPath(candidate.localURL)))
            continue;
        // The longest directory name in characters wins; the first on a tie.
        const std::size_t length = platform::Text::graphemeCount(candidate.directoryName);
        if (!best || length > bestLength) {
            best = &candidate;
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

const SharedFolderEntry* SharedFolderParticipantService::entryAt(
    const std::vector<SharedFolderEntry>& entries, const platform::URL& folder) const {
    if (!isMirroredURL(folder)) return nullptr;
    const std::string path = SharedFolderPaths::standardizedPath(folder);
    for (const auto& candidate : entries)
        if (SharedFolderPaths::sameName(SharedFolderPaths::standardizedPath(candidate.localURL), path))
            return &candidate;
    return nullptr;
}

namespace {

// The catalogue key and asset entry of a photo file in a folder entry's local
// folder (its local name matched exactly), or null.
const std::pair<const std::string, SharedFolderAssetEntry>* assetOfFile(
    const std::vector<SharedFolderEntry>& entries, const platform::URL& photo) {
    const platform::URL standardized = photo.standardized();
    const std::string parent = SharedFolderPaths::standardizedPath(standardized.deletingLastPathComponent());
    const std::string name = standardized.lastPathComponent();
    for (const auto& candidate : entries) {
        if (!SharedFolderPaths::sameName(SharedFolderPaths::standardizedPath(candidate.localURL), parent))
            continue;
        for (const auto& asset : candidate.assets)
            if (SharedFolderPaths::sameName(asset.second.localName, name)) return &asset;
    }
    return nullptr;
}

}  // namespace

std::optional<platform::UUID> SharedFolderParticipantService::assetEntry(
    const platform::URL& photo) const {
    if (!isMirroredURL(photo)) return std::nullopt;
    const auto current = snapshotRef();  // kept while the lookup reads it
    const auto* asset = assetOfFile(*current, photo);
    if (!asset) return std::nullopt;
    return platform::UUID::parse(asset->first);
}

std::optional<CacheLaunchHooks::DevelopedSource> SharedFolderParticipantService::renderedPreview(
    const platform::URL& photo, int pixelSize) const {
    if (!isMirroredURL(photo)) return std::nullopt;
    {
        const auto current = snapshotRef();
        const auto* asset = assetOfFile(*current, photo);
        if (!asset || asset->second.localSource != std::optional<std::string>("thumb"))
            return std::nullopt;
    }
    auto decoded = platform::ImageSource::decode(fs::path(photo.path()));
    if (!decoded || decoded->width < 1 || decoded->height < 1) return std::nullopt;
    // A level above the thumbnail's size holds the thumbnail drawn at that size.
    const int longEdge = std::max(decoded->width, decoded->height);
    if (pixelSize > longEdge) {
        const double factor = double(pixelSize) / double(longEdge);
        const int width = std::max(1, int(std::lround(decoded->width * factor)));
        const int height = std::max(1, int(std::lround(decoded->height * factor)));
        auto drawn = platform::ImageSource::scaled(*decoded, width, height);
        if (!drawn) return std::nullopt;
        decoded = std::move(drawn);
    }
    return CacheLaunchHooks::DevelopedSource{
        BitmapImage{decoded->width, decoded->height,
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))},
        false};
}

std::vector<MirroredFolders::PendingMirroredFile> SharedFolderParticipantService::pendingFiles(
    const platform::URL& folder) const {
    std::vector<PendingMirroredFile> files;
    const auto entries = snapshotRef();
    const SharedFolderEntry* found = entryAt(*entries, folder);
    if (!found) return files;
    for (const auto& [key, asset] : found->assets) {
        if (asset.proxyDownloaded || asset.localName.empty()) continue;
        files.push_back({found->localURL.appendingPathComponent(asset.localName), asset.fileName,
                         asset.fileModifiedAt, asset.byteSize});
    }
    return files;
}

std::map<std::string, SharedFolderParticipantService::MirroredFilePresentation>
SharedFolderParticipantService::presentations(const platform::URL& folder) const {
    std::map<std::string, MirroredFilePresentation> result;
    const auto entries = snapshotRef();
    const SharedFolderEntry* found = entryAt(*entries, folder);
    if (!found) return result;
    for (const auto& [key, asset] : found->assets)
        result[platform::Text::lowercased(asset.localName)] = {
            asset.fileName, asset.localSource != std::optional<std::string>("original"),
            !asset.proxyDownloaded};
    return result;
}

std::vector<std::optional<platform::URL>> SharedFolderParticipantService::mirroredFileURLs(
    const std::vector<platform::UUID>& assetIDs) const {
    const auto entries = snapshotRef();
    // Later entries win when two hold one photo.
    std::map<std::string, std::pair<const SharedFolderEntry*, const SharedFolderAssetEntry*>> index;
    for (const auto& folder : *entries)
        for (const auto& [key, asset] : folder.assets) index[key] = {&folder, &asset};
    std::vector<std::optional<platform::URL>> urls;
    urls.reserve(assetIDs.size());
    for (const auto& id : assetIDs) {
        const auto it = index.find(uuidKey(id));
        if (it == index.end() || !it->second.second->proxyDownloaded) {
            urls.emplace_back();
            continue;
        }
        urls.push_back(it->second.first->localURL.appendingPathComponent(it->second.second->localName));
    }
    return urls;
}

std::optional<SharedFolderEntry> SharedFolderParticipantService::entry(
    const platform::UUID& holdingAsset) const {
    const std::string key = uuidKey(holdingAsset);
    for (const auto& candidate : *snapshotRef())
        if (candidate.assets.contains(key)) return candidate;
    return std::nullopt;
}

bool SharedFolderParticipantService::knowsAsset(const platform::UUID& assetID) const {
    return entry(assetID).has_value();
}

std::optional<std::string> SharedFolderParticipantService::displayName(
    const std::string& forZone) const {
    for (const auto& candidate : *snapshotRef())
        if (candidate.zoneName == forZone) return candidate.displayName;
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::string>> SharedFolderParticipantService::locateAsset(
    const platform::UUID& assetID) const {
    const std::string key = uuidKey(assetID);
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
        if (catalog_.folders[i].assets.contains(key)) return std::pair{i, key};
    return std::nullopt;
}

// --- Opening and moving folders ---

bool SharedFolderParticipantService::lacksPhotos(const SharedFolderEntry& entry) {
    return SharedFolderDeviceRereads::lacksPhotos(entry);
}

void SharedFolderParticipantService::folderOpening(const platform::URL& folder) {
    if (!SharedFolderPaths::isPath(folder, devicesFolderURL())) return;
    const auto found = entry(folder);
    if (!found || !found->isDeviceFolder() || found->dismissed.value_or(false)) return;
    if (!lacksPhotos(*found)) return;
    std::function<void(platform::UUID, std::string, platform::QoS)> refetch;
    {
        std::lock_guard guard(hooksLock_);
        refetch = hooks_.refetchDeviceFolder;
    }
    if (!refetch) return;
    inBackground(platform::QoS::userInitiated, [refetch, id = found->folderID] {
        refetch(id, "cartella aperta", platform::QoS::userInitiated);
    });
}

void SharedFolderParticipantService::followMovedFolder(const platform::URL& from,
                                                       const platform::URL& to) {
    std::lock_guard guard(hooksLock_);
    if (auto follow = hooks_.followMovedFolder)
        platform::DispatchQueue::main().async([follow, from, to] { follow(from, to); });
}

void SharedFolderParticipantService::handOverSurfacedTrees(std::vector<TreeToSurface> trees) {
    if (trees.empty()) return;
    std::lock_guard guard(hooksLock_);
    if (auto handOver = hooks_.handOverSurfacedTrees)
        platform::DispatchQueue::main().async(
            [handOver, trees = std::move(trees)] { handOver(trees); });
}

void SharedFolderParticipantService::postChange() {
    platform::DispatchQueue::main().async(
        [] { platform::NotificationCenter::defaultCenter().post(SharedFoldersChanged{}); });
}

// --- Start ---

void SharedFolderParticipantService::start() {
    work_.async([this] { startOnQueue(); });
}

void SharedFolderParticipantService::startOnQueue() {
    loadCatalog();
    const auto [placed, movedDirectories] = placement_.alignDeviceDirectories();
    const bool laidOut = placement_.alignZelkoLibraryLayout();
    const bool renamed = placement_.alignLocalNamesWithOriginals();
    const auto devices = placement_.devicesToSurface();
    if (placed || laidOut || renamed || !devices.empty()) saveCatalog();
    registerReadOnlyRoots();
    postChange();
    SharedFolderPlacement::logSurfacedDevices(devices, movedDirectories);
    // With library sync on, device folders that lack photos are read again;
    // with folders shared by people, or library sync on, the shared zones may
    // have changed while the program was not running.
    const auto ports = cloudPorts();
    const bool sharedByPeople = std::any_of(catalog_.folders.begin(), catalog_.folders.end(),
                                            [](const auto& e) { return !e.isDeviceFolder(); });
    const bool syncOn = ports.isSyncEnabled && ports.isSyncEnabled();
    if (syncOn) refetchIncompleteDeviceFolders();
    if (sharedByPeople || syncOn) startDiscovery();
}

// --- Catalogue on disk ---

void SharedFolderParticipantService::renameLegacyRoots() {
    const platform::URL base = SharedFolderPaths::baseFolderURL();
    const std::pair<std::string_view, bool> pairs[] = {
        {SharedFolderPaths::legacySharedRootName, false},
        {SharedFolderPaths::legacyDevicesRootName, true}};
    for (const auto& [legacyName, fromDevice] : pairs) {
        const fs::path legacy = pathOf(base.appendingPathComponent(legacyName, true));
        const fs::path root = pathOf(rootURL(fromDevice));
        std::error_code error;
        if (!fs::exists(fs::symlink_status(legacy, error)) || fs::exists(fs::symlink_status(root, error)))
            continue;
        const auto moved = platform::FileSystem::moveItem(legacy, root);
        const std::string newName = std::string(fromDevice ? SharedFolderPaths::devicesRootName
                                                           : SharedFolderPaths::sharedRootName);
        if (moved)
            BufferedLogger::log(logValue("🤝 Condivise: “" + std::string(legacyName) +
                                         "” rinominata in “" + newName + "”"));
        else
            BufferedLogger::log(logValue("⚠️ Condivise: “" + std::string(legacyName) +
                                         "” non rinominata — " + moved.error().description()));
    }
}

void SharedFolderParticipantService::pruneIncoming() {
    const fs::path staging =
        pathOf(sharedFolderURL().appendingPathComponent(SharedFolderPaths::stagingFolderName, true));
    const auto listing = platform::FileSystem::listDirectory(staging);
    if (!listing) return;
    const double cutOff = platform::Date::now().unixTime() - 604800.0;
    for (const auto& item : *listing) {
        const fs::path path = staging / item.name;
        const auto info = platform::FileSystem::stat(path, false);
        if (info && info->modificationDate.unixTime() >= cutOff) continue;
        // A leftover tree is removed without following its links.
        (void)platform::FileSystem::removeTree(path);
    }
}

void SharedFolderParticipantService::loadCatalog() {
    if (didLoad_) return;
    didLoad_ = true;
    renameLegacyRoots();
    (void)platform::FileSystem::createDirectories(pathOf(sharedFolderURL()));
    pruneIncoming();
    const fs::path file =
        pathOf(sharedFolderURL().appendingPathComponent(SharedFolderPaths::catalogFileName));
    const auto text = platform::FileSystem::readFile(file);
    if (!text) return;
    const std::string_view bytes(reinterpret_cast<const char*>(text->data()), text->size());
    auto decoded = SharedFolderCatalogFile::decode(bytes);
    if (!decoded) {
        // The file stays where it is: the next save replaces it.
        BufferedLogger::log(logValue("🤝 Condivise: catalogo illeggibile — riparto da zero (" +
                                     decoded.error() + ")"));
        return;
    }
    catalog_ = std::move(*decoded);
    publishSnapshot();
    BufferedLogger::log(logValue("🤝 Condivise: " + std::to_string(catalog_.folders.size()) +
                                 " cartelle nel catalogo locale"));
}

void SharedFolderParticipantService::saveCatalog() {
    publishSnapshot();
    const fs::path root = pathOf(sharedFolderURL());
    auto result = platform::FileSystem::createDirectories(root);
    if (result)
        result = platform::FileSystem::writeAtomically(root / SharedFolderPaths::catalogFileName,
                                                       catalog_.encoded());
    if (!result)
        BufferedLogger::log(
            logValue("🤝 Condivise: catalogo non salvato — " + result.error().description()));
}

void SharedFolderParticipantService::registerReadOnlyRoots() {
    std::vector<std::string> roots;
    for (const auto& entry : *snapshotRef())
        if (!entry.canEdit) roots.push_back(entry.localURL.path());
    XMPWriteGuard::setReadOnlyRoots(roots);
}

void SharedFolderParticipantService::writeMarker(const SharedFolderEntry& entry) {
    // A folder outside the mirrored trees gets no marker, like one not made yet.
    if (!localFolderIsInsideRoot(entry)) return;
    const fs::path folder = pathOf(localURL(entry));
    if (!platform::FileSystem::isDirectory(folder)) return;
    // The marker is a note for people browsing the folder; nothing reads it
    // back, so a batch of new folders does not wait for the disk per marker.
    (void)platform::FileSystem::writeAtomically(
        folder / SharedFolderPaths::markerFileName, sharedFolderMarkerText(entry),
        platform::WriteOptions{.newFileMode = 0644,
                               .requireUnchanged = false,
                               .expected = std::nullopt,
                               .durable = false});
}

// --- Invitations and owners ---

void SharedFolderParticipantService::acceptedInvitation(
    const platform::cloud::RecordZoneID& zoneID, const std::optional<std::string>& ownerName) {
    const std::string& zoneName = zoneID.zoneName;
    if (ownerName && !ownerName->empty()) noteOwnerName(*ownerName, zoneName);
    // Queued before any reconciliation the discovery below schedules, so that
    // it does not read the zone a second time.
    work_.async([this, zoneName] {
        loadCatalog();
        discovery_.resyncedZones().insert(zoneName);
    });
    inBackground(platform::QoS::defaultQoS, [this, zoneID] {
        (void)discoverSharedZones();
        resyncZone(zoneID, "invito appena accettato");
    });
}

void SharedFolderParticipantService::noteOwnerName(const std::string& name,
                                                   const std::string& zoneName) {
    work_.async([this, name, zoneName] {
        loadCatalog();
        rememberOwnerName(name, zoneName);
        for (const auto& entry : catalog_.folders)
            if (entry.zoneName == zoneName) writeMarker(entry);
        saveCatalog();
        postChange();
        BufferedLogger::log(logValue("🤝 Condivise: " + zoneName + " e' condivisa da " + name));
    });
}

void SharedFolderParticipantService::rememberOwnerName(const std::string& name,
                                                       const std::string& zoneName) {
    if (ownerName(zoneName) == name) return;
    if (!catalog_.ownerNames) catalog_.ownerNames.emplace();
    (*catalog_.ownerNames)[zoneName] = name;
    for (auto& entry : catalog_.folders)
        if (entry.zoneName == zoneName) entry.ownerDisplayName = name;
}

std::optional<std::string> SharedFolderParticipantService::ownerName(const std::string& forZone) const {
    if (!catalog_.ownerNames) return std::nullopt;
    const auto it = catalog_.ownerNames->find(forZone);
    if (it == catalog_.ownerNames->end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmarsh
