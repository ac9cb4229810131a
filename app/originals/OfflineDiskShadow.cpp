#include "app/originals/OfflineDiskShadow.hpp"

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root == "/" ? "/" : root + "/";
    return path.starts_with(prefix);
}

std::string belowRoot(const std::string& path, const std::string& root) {
    if (path.size() <= root.size()) return {};
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

// The external volume root of the path, when a volume is mounted there.
std::optional<std::string> mountedExternalRoot(const std::string& path) {
    auto root = platform::Volumes::externalVolumeRoot(path);
    if (!root || !platform::Volumes::shared().isMounted(*root)) return std::nullopt;
    return root;
}

}  // namespace

OfflineDiskShadow::OfflineDiskShadow()
    : state_(std::make_shared<State>()),
      queue_("com.mossgardener.offline-shadow", platform::QoS::utility),
      walkQueue_("com.mossgardener.offline-shadow.walk", platform::QoS::background) {}

OfflineDiskShadow::~OfflineDiskShadow() = default;

OfflineDiskShadow& OfflineDiskShadow::shared() {
    return platform::SharedInstance<OfflineDiskShadow>::get();
}

std::string OfflineDiskShadow::volumeKey(const std::string& mountPoint) {
    if (auto uuid = platform::Volumes::shared().volumeUUID(mountPoint)) return *uuid;
    std::string name = platform::URL::fileURL(mountPoint).lastPathComponent();
    std::replace(name.begin(), name.end(), '/', '_');
    return "name-" + name;
}

void OfflineDiskShadow::store(State& state, const std::string& folderPath, FolderRecord record) {
    auto root = mountedExternalRoot(folderPath);
    if (!root) return;
    const std::string key = volumeKey(*root);
    std::lock_guard guard(state.lock);
    auto& index = state.indexes[key];
    if (index.mountPoint.empty()) index.mountPoint = *root;
    auto& slot = index.folders[belowRoot(folderPath, *root)];
    record.browsedAt = slot.browsedAt;
    slot = std::move(record);
}

void OfflineDiskShadow::recordListing(const platform::URL& folder,
                                      const std::vector<BrowserItem>& items) {
    const std::string path = folder.standardized().path();
    FolderRecord record;
    for (const auto& item : items) {
        if (const auto* sub = item.asFolder()) {
            if (sub->url.deletingLastPathComponent().standardized().path() == path)
                record.subfolders.push_back(sub->url.lastPathComponent());
        } else if (const auto* image = item.asImage()) {
            // A recursive listing also holds deeper images; only direct ones belong here.
            if (image->url.deletingLastPathComponent().standardized().path() != path) continue;
            record.files.push_back({image->url.lastPathComponent(),
                                    image->modificationDate.unixTime(), image->hasXMPSidecar,
                                    image->byteSize.value_or(0), std::nullopt});
        }
    }
    std::sort(record.subfolders.begin(), record.subfolders.end());
    store(*state_, path, std::move(record));
}

void OfflineDiskShadow::noteBrowsed(const platform::URL& folder) {
    const std::string path = folder.standardized().path();
    auto root = mountedExternalRoot(path);
    if (!root) return;
    const std::string key = volumeKey(*root);
    std::lock_guard guard(state_->lock);
    auto& index = state_->indexes[key];
    if (index.mountPoint.empty()) index.mountPoint = *root;
    index.folders[belowRoot(path, *root)].browsedAt = platform::Clock::shared().now();
}

std::optional<OfflineDiskShadow::Listing> OfflineDiskShadow::listing(
    const platform::URL& folder) const {
    const platform::URL base = folder.standardized();
    const std::string path = base.path();
    std::lock_guard guard(state_->lock);
    for (const auto& [key, index] : state_->indexes) {
        if (!isInside(path, index.mountPoint)) continue;
        auto it = index.folders.find(belowRoot(path, index.mountPoint));
        if (it == index.folders.end()) continue;
        Listing listing;
        for (const auto& name : it->second.subfolders)
            listing.subfolders.push_back(base.appendingPathComponent(name, true));
        for (const auto& file : it->second.files)
            listing.files.push_back({base.appendingPathComponent(file.name),
                                     platform::Date::fromUnixTime(file.modifiedUnixTime),
                                     file.hasSidecar});
        return listing;
    }
    return std::nullopt;
}

std::optional<std::string> OfflineDiskShadow::volumeDidMount(const std::string& mountPath) {
    const std::string key = volumeKey(mountPath);
    std::optional<std::string> previous;
    {
        std::lock_guard guard(state_->lock);
        state_->missingMountPoints.erase(mountPath);
        auto it = state_->indexes.find(key);
        if (it == state_->indexes.end() || it->second.mountPoint == mountPath) return std::nullopt;
        previous = it->second.mountPoint;
        it->second.previousMountPoints.push_back(*previous);
        it->second.mountPoint = mountPath;
        it->second.rekeyedFolders.clear();
    }
    BufferedLogger::log("💾 offline: il disco " + key.substr(0, 8) + " e' tornato su " + mountPath +
                        " — prima era " + *previous);
    return previous;
}

void OfflineDiskShadow::handleMount(const std::string& mountPath,
                                    std::function<void()> completion) {
    // No offline edits are kept yet, so there is nothing to reconcile with the disk.
    (void)mountPath;
    queue_.async([completion = std::move(completion)] {
        if (completion) platform::DispatchQueue::main().async(completion);
    });
}

void OfflineDiskShadow::trackExternalFolders(const std::vector<platform::URL>& folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
        std::string path = folder.standardized().path();
        if (mountedExternalRoot(path)) paths.push_back(std::move(path));
    }
    if (paths.empty()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        generation = ++state_->walkGeneration;
    }
    walkQueue_.async([weak = std::weak_ptr<State>(state_), paths, generation] {
        XMPSidecarManager sidecars;
        for (const auto& path : paths) {
            auto state = weak.lock();
            if (!state) return;
            {
                std::lock_guard guard(state->lock);
                if (state->walkGeneration != generation) return;
            }
            auto entries = platform::FileSystem::listDirectory(path);
            if (!entries) continue;
            FolderRecord record;
            for (const auto& entry : *entries) {
                if (entry.name.starts_with(".")) continue;
                auto info = platform::FileSystem::stat(entry.path);
                if (!info) continue;
                if (info->type == platform::FileType::directory) {
                    record.subfolders.push_back(entry.name);
                    continue;
                }
                const platform::URL url = platform::URL::fileURL(entry.path.string());
                if (info->type != platform::FileType::file || !isBrowsableImageFile(url)) continue;
                record.files.push_back({entry.name, info->modificationDate.unixTime(),
                                        sidecars.hasSidecar(url),
                                        static_cast<std::int64_t>(info->size), std::nullopt});
            }
            store(*state, path, std::move(record));
        }
    });
}

bool OfflineDiskShadow::volumeDidUnmount(const std::string& mountPath) {
    {
        std::lock_guard guard(state_->lock);
        const bool known =
            std::any_of(state_->indexes.begin(), state_->indexes.end(),
                        [&](const auto& entry) { return entry.second.mountPoint == mountPath; });
        if (!known) return false;
        state_->missingMountPoints.insert(mountPath);
    }
    BufferedLogger::log("💾 offline: " + mountPath + " passa all'ombra");
    return true;
}

bool OfflineDiskShadow::isOffline(const std::string& path) const {
    const std::string standardized = platform::URL::fileURL(path).standardized().path();
    std::lock_guard guard(state_->lock);
    return std::any_of(state_->missingMountPoints.begin(), state_->missingMountPoints.end(),
                       [&](const std::string& root) { return isInside(standardized, root); });
}

void OfflineDiskShadow::start() {
    // Indexes are not stored between launches yet: loading finds none.
    queue_.async([] {
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(OfflineDiskShadowDidLoad{}); });
    });
}

OfflineDiskShadow::FolderRecord::File* OfflineDiskShadow::findOfflineFile(State& state,
                                                                          const std::string& path) {
    const auto root = std::find_if(state.missingMountPoints.begin(), state.missingMountPoints.end(),
                                   [&](const std::string& m) { return isInside(path, m); });
    if (root == state.missingMountPoints.end() || path == *root) return nullptr;
    const auto slash = path.rfind('/');
    const std::string parent = path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = path.substr(slash + 1);
    for (auto& [key, index] : state.indexes) {
        if (index.mountPoint != *root) continue;
        auto folder = index.folders.find(belowRoot(parent, *root));
        if (folder == index.folders.end()) return nullptr;
        for (auto& file : folder->second.files)
            if (file.name == name) return &file;
        return nullptr;
    }
    return nullptr;
}

std::optional<OfflineDiskShadow::FileEntry> OfflineDiskShadow::entry(
    const platform::URL& imageURL) const {
    const std::string path = imageURL.standardized().path();
    std::lock_guard guard(state_->lock);
    const auto* file = findOfflineFile(*state_, path);
    if (!file) return std::nullopt;
    return FileEntry{file->name, file->modifiedUnixTime, file->size, file->exifOrientation};
}

void OfflineDiskShadow::logUnrecordedOrientation(const platform::URL& imageURL) {
    const platform::URL url = imageURL.standardized();
    {
        std::lock_guard guard(state_->lock);
        auto& logged = state_->loggedUnknownOrientation;
        if (logged.size() > loggedOrientationLimit) logged.clear();
        if (!logged.insert(url.path()).second) return;
    }
    BufferedLogger::log("💾 offline: " + url.lastPathComponent() +
                        " — orientamento EXIF del file non "
                        "registrato nell'ombra: la rotazione si calcola come se fosse 1 "
                        "(ricollega il disco e risfoglia la cartella per correggerlo)");
}

std::optional<OfflineDiskShadow::ServedTransform> OfflineDiskShadow::transformState(
    const platform::URL&) const {
    return std::nullopt;
}

std::optional<platform::URL> OfflineDiskShadow::sidecarURL(const platform::URL&) const {
    // Without copies and their reconciliation, redirecting writes into the
    // shadow would keep offline edits from ever reaching the disk.
    return std::nullopt;
}

void OfflineDiskShadow::noteSidecarWritten(const platform::URL&) {
    // sidecarURL() redirects nothing yet, so a write for an image of an
    // unplugged volume cannot have landed anywhere: there is nothing to record.
}

void OfflineDiskShadow::waitForWorkForTesting() const {
    queue_.sync([] {});
    walkQueue_.sync([] {});
}

}  // namespace quillmarsh
