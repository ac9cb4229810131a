#include "app/originals/OfflineDiskShadow.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/cache/ImageCacheBusy.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using nlohmann::json;

struct OfflineDiskShadow::State {
    mutable std::mutex lock;
    std::map<std::string, Index> indexes;  // by volume key
    std::set<std::string> missing;         // mount points of unplugged known volumes
    std::set<std::string> dirty;
    std::set<std::string> createdDirectories;
    std::set<std::string> loggedUnknownOrientation;
    std::uint64_t walkGeneration = 0;
    bool saveScheduled = false;
    std::weak_ptr<State> self;

    fs::path root;
    std::shared_ptr<const platform::Volumes> volumes;
    Pacing pacing;
    platform::DispatchQueue io{"com.mossgardener.offline-shadow", platform::QoS::utility};
    platform::DispatchQueue walkQueue{"com.mossgardener.offline-walk", platform::QoS::background};

    const platform::Volumes& table() const {
        return volumes ? *volumes : platform::Volumes::shared();
    }
    // The volume root of the path when it is an external volume mounted now.
    std::optional<std::string> mountedExternalRoot(const std::string& path) const {
        auto root = platform::Volumes::externalVolumeRoot(path);
        if (!root || !table().isMounted(*root)) return std::nullopt;
        return root;
    }
    std::string volumeKey(const std::string& mountPoint) const {
        if (auto uuid = table().volumeUUID(mountPoint); uuid && !uuid->empty()) return *uuid;
        std::string name = platform::URL::fileURL(mountPoint).lastPathComponent();
        std::replace(name.begin(), name.end(), '/', '_');
        return "name-" + name;
    }
};

namespace {

bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root == "/" ? "/" : root + "/";
    return path.starts_with(prefix);
}

// The path below `root`: "" for the root itself, none for a path outside it.
std::optional<std::string> relativePath(const std::string& path, const std::string& root) {
    if (path == root) return std::string();
    if (!isInside(path, root)) return std::nullopt;
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

void keepSidecarFacts(OfflineDiskShadow::FileEntry& entry, const OfflineDiskShadow::FileEntry& old) {
    entry.sidecarName = old.sidecarName;
    entry.sidecarDigest = old.sidecarDigest;
    entry.sidecarMtime = old.sidecarMtime;
    entry.sidecarSize = old.sidecarSize;
}

std::string pendingEditPath(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

std::optional<double> modificationSeconds(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

double nowSince1970() {
    return platform::Clock::shared().now().unixTime();
}

// Optional members are written only when present and read only when of
// their type; a member of another type makes the whole file unreadable.
template <typename T>
bool readOptional(const json& object, const char* key, std::optional<T>& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer()) return false;
    } else {
        if (!it->is_number()) return false;
    }
    out = it->get<T>();
    return true;
}

template <typename T>
void writeOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

bool readStrings(const json& object, const char* key, std::vector<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return false;
    for (const auto& item : *it) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// A required member of the object, of its type.
template <typename T>
bool readRequired(const json& object, const char* key, T& out) {
    std::optional<T> value;
    if (!object.contains(key) || !readOptional(object, key, value)) return false;
    out = std::move(*value);
    return true;
}

std::optional<OfflineDiskShadow::FileEntry> decodeFile(const json& object) {
    OfflineDiskShadow::FileEntry file;
    if (!object.is_object() || !readRequired(object, "name", file.name) ||
        !readRequired(object, "mtime", file.mtime) || !readRequired(object, "size", file.size) ||
        !readOptional(object, "sidecarName", file.sidecarName) ||
        !readOptional(object, "sidecarDigest", file.sidecarDigest) ||
        !readOptional(object, "sidecarMtime", file.sidecarMtime) ||
        !readOptional(object, "sidecarSize", file.sidecarSize) ||
        !readOptional(object, "exifOrientation", file.exifOrientation))
        return std::nullopt;
    return file;
}

std::optional<OfflineDiskShadow::FolderEntry> decodeFolder(const json& object) {
    OfflineDiskShadow::FolderEntry folder;
    if (!object.is_object() || !readStrings(object, "subfolders", folder.subfolders) ||
        !readRequired(object, "updatedAt", folder.updatedAt) ||
        !readOptional(object, "dirMtime", folder.dirMtime))
        return std::nullopt;
    auto files = object.find("files");
    if (files == object.end() || !files->is_array()) return std::nullopt;
    for (const auto& item : *files) {
        auto file = decodeFile(item);
        if (!file) return std::nullopt;
        folder.files.push_back(std::move(*file));
    }
    return folder;
}

// What a stored index adds to one recorded before it was loaded: its former
// mount points, re-keyed folders, pending edits and the folders not recorded
// again.
void mergeStored(OfflineDiskShadow::Index& live, OfflineDiskShadow::Index stored) {
    auto previous = std::move(stored.previousMountPoints);
    previous.insert(previous.end(), live.previousMountPoints.begin(), live.previousMountPoints.end());
    live.previousMountPoints = std::move(previous);
    for (auto& path : stored.rekeyedFolders)
        if (std::find(live.rekeyedFolders.begin(), live.rekeyedFolders.end(), path) ==
            live.rekeyedFolders.end())
            live.rekeyedFolders.push_back(std::move(path));
    for (auto& path : stored.pendingOfflineEdits)
        if (std::find(live.pendingOfflineEdits.begin(), live.pendingOfflineEdits.end(), path) ==
            live.pendingOfflineEdits.end())
            live.pendingOfflineEdits.push_back(std::move(path));
    for (auto& [path, folder] : stored.folders) live.folders.try_emplace(path, std::move(folder));
    if (live.volumeName.empty()) live.volumeName = std::move(stored.volumeName);
}

}  // namespace

OfflineDiskShadow::Pacing OfflineDiskShadow::Pacing::standard() {
    Pacing p;
    p.backgroundDelay = [] { return BTBackgroundGovernor::shared().backgroundDelay(); };
    p.backgroundPause = [] { return ThumbnailScheduler::shared().backgroundPause(); };
    p.cacheBusy = imageCacheIsBusy;
    p.tryAcquireSlot = [] {
        const std::string_view lane = walkSourcePath.substr(walkSourcePath.rfind('/') + 1);
        return BTBackgroundGovernor::shared().tryAcquireSlot(lane);
    };
    p.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    p.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    return p;
}

fs::path OfflineDiskShadow::defaultRoot() {
    return platform::Paths::applicationSupport() / "OfflineDisks";
}

OfflineDiskShadow::OfflineDiskShadow() : OfflineDiskShadow(Options{}) {}

OfflineDiskShadow::OfflineDiskShadow(Options options) : state_(std::make_shared<State>()) {
    state_->self = state_;
    state_->root = options.root.empty() ? defaultRoot() : std::move(options.root);
    state_->volumes = std::move(options.volumes);
    state_->pacing = options.pacing ? std::move(*options.pacing) : Pacing::standard();
}

OfflineDiskShadow::~OfflineDiskShadow() {
    // A walk ends at its next step; blocks that reach back to this object
    // run before it goes.
    {
        std::lock_guard guard(state_->lock);
        ++state_->walkGeneration;
    }
    state_->io.sync([] {});
    state_->walkQueue.sync([] {});
}

OfflineDiskShadow& OfflineDiskShadow::shared() {
    return platform::SharedInstance<OfflineDiskShadow>::get();
}

const platform::Volumes& OfflineDiskShadow::volumes() const {
    return state_->table();
}

std::optional<std::string> OfflineDiskShadow::mountedExternalRoot(const std::string& path) const {
    return state_->mountedExternalRoot(path);
}

std::string OfflineDiskShadow::volumeKey(const std::string& mountPoint) const {
    return state_->volumeKey(mountPoint);
}

// ---- the index file ----

std::string OfflineDiskShadow::encode(const Index& index) {
    json folders = json::object();
    for (const auto& [path, folder] : index.folders) {
        json files = json::array();
        for (const auto& file : folder.files) {
            json f{{"name", file.name}, {"mtime", file.mtime}, {"size", file.size}};
            writeOptional(f, "sidecarName", file.sidecarName);
            writeOptional(f, "sidecarDigest", file.sidecarDigest);
            writeOptional(f, "sidecarMtime", file.sidecarMtime);
            writeOptional(f, "sidecarSize", file.sidecarSize);
            writeOptional(f, "exifOrientation", file.exifOrientation);
            files.push_back(std::move(f));
        }
        json entry{{"subfolders", folder.subfolders},
                   {"files", std::move(files)},
                   {"updatedAt", folder.updatedAt}};
        writeOptional(entry, "dirMtime", folder.dirMtime);
        folders[path] = std::move(entry);
    }
    const json object{{"volumeUUID", index.volumeUUID},
                      {"volumeName", index.volumeName},
                      {"mountPoint", index.mountPoint},
                      {"previousMountPoints", index.previousMountPoints},
                      {"rekeyedFolders", index.rekeyedFolders},
                      {"pendingOfflineEdits", index.pendingOfflineEdits},
                      {"folders", std::move(folders)}};
    // Names that are not UTF-8 are kept byte for byte rather than refused.
    return object.dump(-1, ' ', false, json::error_handler_t::ignore);
}

std::optional<OfflineDiskShadow::Index> OfflineDiskShadow::decode(std::string_view text) {
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    Index index;
    auto folders = object.find("folders");
    if (!readRequired(object, "volumeUUID", index.volumeUUID) ||
        !readRequired(object, "volumeName", index.volumeName) ||
        !readRequired(object, "mountPoint", index.mountPoint) ||
        !readStrings(object, "previousMountPoints", index.previousMountPoints) ||
        !readStrings(object, "rekeyedFolders", index.rekeyedFolders) ||
        !readStrings(object, "pendingOfflineEdits", index.pendingOfflineEdits) ||
        folders == object.end() || !folders->is_object())
        return std::nullopt;
    for (const auto& [path, value] : folders->items()) {
        auto folder = decodeFolder(value);
        if (!folder) return std::nullopt;
        index.folders.emplace(path, std::move(*folder));
    }
    return index;
}

void OfflineDiskShadow::start() {
    state_->io.async([this] { loadIndexes(); });
}

void OfflineDiskShadow::loadIndexes() {
    State& state = *state_;
    std::map<std::string, Index> stored;
    if (auto entries = platform::FileSystem::listDirectory(state.root)) {
        std::vector<platform::DirectoryEntry> sorted = std::move(*entries);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& entry : sorted) {
            if (entry.name.starts_with(".")) continue;
            const fs::path file = entry.path / "index.json";
            auto text = platform::FileSystem::readFile(file);
            if (!text) continue;
            auto index = decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
            if (!index) {
                // Kept aside, so that a fresh index of the volume cannot
                // write over the offline edits it may still hold.
                auto moved = platform::FileSystem::moveAsideAsBad(file);
                BufferedLogger::log("💾 offline: indice illeggibile " + logValue(file.string()) +
                                    (moved ? " — messo da parte come " + logValue(moved->string())
                                           : std::string(" — non si riesce a metterlo da parte")));
                continue;
            }
            std::string key = index->volumeUUID;
            stored.insert_or_assign(std::move(key), std::move(*index));
        }
    }
    {
        std::lock_guard guard(state.lock);
        for (auto& [key, index] : stored) {
            auto [it, added] = state.indexes.try_emplace(key, index);
            if (!added) {
                mergeStored(it->second, std::move(index));
                state.dirty.insert(key);
            }
        }
    }
    refreshMissing();
    std::vector<std::string> missing, pendingMountPoints;
    {
        std::lock_guard guard(state.lock);
        missing.assign(state.missing.begin(), state.missing.end());
        for (const auto& [key, index] : state.indexes)
            if (!index.pendingOfflineEdits.empty()) pendingMountPoints.push_back(index.mountPoint);
    }
    if (!missing.empty()) {
        std::string joined;
        for (const auto& point : missing) joined += (joined.empty() ? "" : ", ") + logValue(point);
        BufferedLogger::log("💾 offline: dischi non collegati di cui abbiamo l'ombra — " + joined);
    }
    for (const auto& point : pendingMountPoints)
        if (state.table().isMounted(point)) reconcileVolume(point, nullptr);
    scheduleSave(state);
    platform::DispatchQueue::main().async(
        [] { platform::NotificationCenter::defaultCenter().post(OfflineDiskShadowDidLoad{}); });
}

void OfflineDiskShadow::scheduleSave() {
    scheduleSave(*state_);
}

void OfflineDiskShadow::scheduleSave(State& state) {
    {
        std::lock_guard guard(state.lock);
        if (state.saveScheduled || state.dirty.empty()) return;
        state.saveScheduled = true;
    }
    state.io.asyncAfter(saveDelay, [weak = state.self] {
        if (auto alive = weak.lock()) saveDirtyIndexes(*alive);
    });
}

void OfflineDiskShadow::saveDirtyIndexes() {
    saveDirtyIndexes(*state_);
}

void OfflineDiskShadow::saveDirtyIndexes(State& state) {
    std::vector<std::pair<std::string, Index>> copies;
    {
        std::lock_guard guard(state.lock);
        state.saveScheduled = false;
        for (const auto& key : state.dirty)
            if (auto it = state.indexes.find(key); it != state.indexes.end())
                copies.emplace_back(key, it->second);
        state.dirty.clear();
    }
    for (const auto& [key, index] : copies) {
        const fs::path folder = state.root / key;
        ensureDirectory(state, folder);
        // A failed write leaves the previous file; the next change writes again.
        (void)platform::FileSystem::writeAtomically(folder / "index.json", encode(index));
    }
}

void OfflineDiskShadow::ensureDirectory(const fs::path& folder) {
    ensureDirectory(*state_, folder);
}

void OfflineDiskShadow::ensureDirectory(State& state, const fs::path& folder) {
    const std::string path = folder.string();
    {
        std::lock_guard guard(state.lock);
        if (state.createdDirectories.contains(path)) return;
    }
    (void)platform::FileSystem::createDirectories(folder);
    std::lock_guard guard(state.lock);
    if (state.createdDirectories.size() > createdDirectoriesLimit) state.createdDirectories.clear();
    state.createdDirectories.insert(path);
}

std::optional<OfflineDiskShadow::Index> OfflineDiskShadow::index(const std::string& key) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->indexes.find(key);
    if (it == state_->indexes.end()) return std::nullopt;
    return it->second;
}

// ---- volumes coming and going ----

void OfflineDiskShadow::trackExternalFolders(const std::vector<platform::URL>& folders) {
    std::vector<std::string> roots;
    for (const auto& folder : folders) {
        std::string path = folder.standardized().path();
        if (path.size() > 1 && path.ends_with('/')) path.pop_back();
        if (mountedExternalRoot(path)) roots.push_back(std::move(path));
    }
    if (roots.empty()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        generation = ++state_->walkGeneration;
    }
    // Behind the load on the I/O queue, so that a walk never records a
    // volume before its stored index is in memory.
    std::weak_ptr<State> weak = state_;
    state_->io.async([weak, generation, roots] {
        auto state = weak.lock();
        if (!state) return;
        state->walkQueue.async([weak, generation, roots] { walk(weak, generation, roots); });
    });
}

std::optional<std::string> OfflineDiskShadow::volumeDidMount(const std::string& mountPath) {
    const std::string key = volumeKey(mountPath);
    std::optional<std::string> previous;
    {
        std::lock_guard guard(state_->lock);
        state_->missing.erase(mountPath);
        auto it = state_->indexes.find(key);
        if (it != state_->indexes.end() && it->second.mountPoint != mountPath) {
            previous = it->second.mountPoint;
            it->second.previousMountPoints.push_back(*previous);
            it->second.rekeyedFolders.clear();
            it->second.mountPoint = mountPath;
            state_->dirty.insert(key);
        }
    }
    XMPSidecarManager::clearMemo();
    if (previous) {
        BufferedLogger::log("💾 offline: il disco " + key.substr(0, 8) + " e' tornato su " +
                            logValue(mountPath) + " — prima era " + logValue(*previous));
        scheduleSave();
    }
    return previous;
}

bool OfflineDiskShadow::volumeDidUnmount(const std::string& mountPath) {
    {
        std::lock_guard guard(state_->lock);
        const bool known =
            std::any_of(state_->indexes.begin(), state_->indexes.end(),
                        [&](const auto& entry) { return entry.second.mountPoint == mountPath; });
        if (!known) return false;
        state_->missing.insert(mountPath);
    }
    XMPSidecarManager::clearMemo();
    BufferedLogger::log("💾 offline: " + logValue(mountPath) + " passa all'ombra");
    return true;
}

void OfflineDiskShadow::reconcileVolume(const std::string& mountPath,
                                        std::function<void()> completion) {
    // Sidecar writes are not redirected into the shadow yet, so no offline
    // edit can be waiting for this volume.
    (void)mountPath;
    state_->io.async([completion = std::move(completion)] {
        if (completion) platform::DispatchQueue::main().async(completion);
    });
}

void OfflineDiskShadow::refreshMissing() {
    std::vector<std::string> points;
    {
        std::lock_guard guard(state_->lock);
        for (const auto& [key, index] : state_->indexes) points.push_back(index.mountPoint);
    }
    std::set<std::string> missing;
    for (auto& point : points)
        if (!point.empty() && !volumes().isMounted(point)) missing.insert(std::move(point));
    std::lock_guard guard(state_->lock);
    state_->missing = std::move(missing);
}

std::optional<std::string> OfflineDiskShadow::offlineRoot(const std::string& path) const {
    std::set<std::string> missing;
    {
        std::lock_guard guard(state_->lock);
        if (state_->missing.empty()) return std::nullopt;
        missing = state_->missing;
    }
    for (const auto& root : missing)
        if (isInside(path, root)) return root;
    return std::nullopt;
}

bool OfflineDiskShadow::isOffline(const std::string& path) const {
    return offlineRoot(path).has_value();
}

std::optional<std::string> OfflineDiskShadow::volumeKeyForMountPoint(
    const std::string& mountPoint) const {
    std::lock_guard guard(state_->lock);
    const std::string* best = nullptr;
    double bestUpdate = -1;
    for (const auto& [key, index] : state_->indexes) {
        if (index.mountPoint != mountPoint) continue;
        double latest = 0;
        for (const auto& [path, folder] : index.folders) latest = std::max(latest, folder.updatedAt);
        if (!best || latest > bestUpdate) best = &key, bestUpdate = latest;
    }
    if (!best) return std::nullopt;
    return *best;
}

void OfflineDiskShadow::noteListing(const platform::URL& folder,
                                    const std::vector<BrowserItem>& items) {
    std::string path = folder.standardized().path();
    if (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const auto root = mountedExternalRoot(path);
    if (!root) return;
    const auto relative = relativePath(path, *root);
    if (!relative) return;
    const std::string key = volumeKey(*root);
    std::vector<std::string> subfolders;
    std::vector<platform::URL> files;
    for (const auto& item : items) {
        if (const auto* sub = item.asFolder()) {
            subfolders.push_back(sub->url.lastPathComponent());
        } else if (const auto* image = item.asImage()) {
            files.push_back(image->url);
        }
    }
    const auto dirMtime = modificationSeconds(path);
    state_->io.async([weak = std::weak_ptr<State>(state_), key, root = *root,
                      relative = *relative, subfolders = std::move(subfolders),
                      files = std::move(files), dirMtime]() mutable {
        if (auto state = weak.lock())
            recordFolder(*state, key, root, relative, std::move(subfolders), files, dirMtime);
    });
}

void OfflineDiskShadow::rekeyIfMoved(const platform::URL&) {
    // The image cache keeps its levels under the file's path; re-keying them
    // after a move of the mount point is not done yet.
}

// ---- the walk and recording ----

OfflineDiskShadow::Turn OfflineDiskShadow::waitForWalkTurn(State& state, int& listedSinceGrant,
                                                           bool& holdsSlot,
                                                           std::uint64_t generation) {
    const Pacing& p = state.pacing;
    ++listedSinceGrant;
    if (holdsSlot) {
        if (listedSinceGrant < listingsPerSlotGrant) return Turn::go;
        p.releaseSlot();
        holdsSlot = false;
    }
    listedSinceGrant = 0;
    const double deadline = nowSince1970() + slotWaitLimit;
    for (;;) {
        {
            std::lock_guard guard(state.lock);
            if (state.walkGeneration != generation) return Turn::stop;
        }
        double wait = 0;
        if (auto delay = p.backgroundDelay()) {
            wait = std::min(*delay, 5.0);
        } else if (auto pause = p.backgroundPause()) {
            wait = std::min(*pause, 5.0);
        } else if (p.cacheBusy()) {
            wait = 1.0;
        } else if (auto again = p.backgroundDelay()) {
            wait = std::min(*again, 2.0);
        } else if (p.tryAcquireSlot()) {
            holdsSlot = true;
            return Turn::go;
        } else {
            wait = 0.5;
        }
        p.sleep(wait);
        if (nowSince1970() > deadline) return Turn::stop;
    }
}

void OfflineDiskShadow::walk(const std::weak_ptr<State>& weak, std::uint64_t generation,
                             const std::vector<std::string>& roots) {
    int listedSinceGrant = 0;
    bool holdsSlot = false;
    auto finish = [&](State& state) {
        if (holdsSlot) state.pacing.releaseSlot();
    };
    for (const auto& rootPath : roots) {
        auto state = weak.lock();
        if (!state) return;
        const auto mountPoint = state->mountedExternalRoot(rootPath);
        if (!mountPoint) continue;
        const std::string key = state->volumeKey(*mountPoint);
        int recorded = 0, unchanged = 0;
        std::deque<std::string> queue{rootPath};
        while (!queue.empty()) {
            {
                std::lock_guard guard(state->lock);
                if (state->walkGeneration != generation) return finish(*state);
            }
            const std::string folder = std::move(queue.front());
            queue.pop_front();
            if (!state->table().isMounted(*mountPoint)) {
                queue.clear();
                break;
            }
            const auto relative = relativePath(folder, *mountPoint);
            if (!relative) continue;
            const auto dirMtime = modificationSeconds(folder);
            std::optional<FolderEntry> previous;
            {
                std::lock_guard guard(state->lock);
                if (auto it = state->indexes.find(key); it != state->indexes.end())
                    if (auto f = it->second.folders.find(*relative); f != it->second.folders.end())
                        previous = f->second;
            }
            if (previous && previous->dirMtime && dirMtime &&
                std::abs(*previous->dirMtime - *dirMtime) < 0.0005) {
                for (const auto& name : previous->subfolders) queue.push_back(folder + "/" + name);
                ++unchanged;
                continue;
            }
            if (waitForWalkTurn(*state, listedSinceGrant, holdsSlot, generation) == Turn::stop)
                return finish(*state);
            auto entries = platform::FileSystem::listDirectory(folder);
            if (!entries) continue;
            std::vector<std::string> subfolders;
            std::vector<platform::URL> files;
            for (const auto& entry : *entries) {
                if (entry.name.starts_with(".")) continue;
                // Links are recorded as files when they name images, never entered.
                if (entry.type == platform::FileType::directory) {
                    subfolders.push_back(entry.name);
                    queue.push_back(folder + "/" + entry.name);
                    continue;
                }
                if (entry.type != platform::FileType::file &&
                    entry.type != platform::FileType::symlink)
                    continue;
                const auto url = platform::URL::fileURL(entry.path.string());
                if (isBrowsableImageFile(url)) files.push_back(url);
            }
            recordFolder(*state, key, *mountPoint, *relative, std::move(subfolders), files,
                         dirMtime);
            ++recorded;
        }
        BufferedLogger::log("💾 offline: ombra di " +
                            logValue(platform::URL::fileURL(rootPath).lastPathComponent()) +
                            " aggiornata (" + std::to_string(recorded) +
                            " cartelle registrate, " + std::to_string(unchanged) +
                            " gia' buone)");
    }
    if (auto state = weak.lock()) finish(*state);
}

std::optional<int> OfflineDiskShadow::exifOrientation(const platform::URL& file) {
    auto source = platform::ImageSource::open(file.path());
    if (!source) return std::nullopt;
    return source->orientation();
}

fs::path OfflineDiskShadow::shadowSidecarFolder(const std::string& key,
                                                const std::string& relative) const {
    fs::path folder = state_->root / key / "sidecars";
    return relative.empty() ? folder : folder / relative;
}

void OfflineDiskShadow::recordFolder(const std::string& key, const std::string& mountPoint,
                                     const std::string& relative,
                                     std::vector<std::string> subfolders,
                                     const std::vector<platform::URL>& files,
                                     std::optional<double> dirMtime) {
    recordFolder(*state_, key, mountPoint, relative, std::move(subfolders), files, dirMtime);
}

void OfflineDiskShadow::recordFolder(State& state, const std::string& key,
                                     const std::string& mountPoint, const std::string& relative,
                                     std::vector<std::string> subfolders,
                                     const std::vector<platform::URL>& files,
                                     std::optional<double> dirMtime) {
    std::map<std::string, FileEntry> previous;
    std::set<std::string> pending;
    {
        std::lock_guard guard(state.lock);
        if (auto it = state.indexes.find(key); it != state.indexes.end()) {
            if (auto f = it->second.folders.find(relative); f != it->second.folders.end())
                for (const auto& file : f->second.files) previous.insert_or_assign(file.name, file);
            pending.insert(it->second.pendingOfflineEdits.begin(),
                           it->second.pendingOfflineEdits.end());
        }
    }
    const fs::path copies = (state.root / key / "sidecars") / relative;
    XMPSidecarManager sidecars;
    std::vector<FileEntry> entries;
    entries.reserve(files.size());
    for (const auto& url : files) {
        FileEntry entry;
        entry.name = url.lastPathComponent();
        const auto info = platform::FileSystem::stat(url.path());
        entry.mtime = info ? info->modificationDate.unixTime() : nowSince1970();
        entry.size = info ? std::int64_t(info->size) : 0;
        const auto before = previous.find(entry.name);
        const FileEntry* old = before == previous.end() ? nullptr : &before->second;
        if (old && old->mtime == entry.mtime && old->size == entry.size && old->exifOrientation)
            entry.exifOrientation = old->exifOrientation;
        else
            entry.exifOrientation = exifOrientation(url);

        if (pending.contains(pendingEditPath(relative, entry.name))) {
            // The copy holds an offline edit not yet written back.
            if (old) keepSidecarFacts(entry, *old);
            entries.push_back(std::move(entry));
            continue;
        }
        const auto sidecar = sidecars.sidecarURL(url);
        std::string extension = sidecar ? sidecar->pathExtension() : std::string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (!sidecar || extension != "xmp") {
            entries.push_back(std::move(entry));
            continue;
        }
        const std::string sidecarName = sidecar->lastPathComponent();
        const auto sidecarInfo = platform::FileSystem::stat(sidecar->path());
        const double sidecarMtime = sidecarInfo ? sidecarInfo->modificationDate.unixTime() : 0;
        const std::int64_t sidecarSize = sidecarInfo ? std::int64_t(sidecarInfo->size) : 0;
        if (old && old->sidecarName == sidecarName && old->sidecarMtime == sidecarMtime &&
            old->sidecarSize == sidecarSize && old->sidecarDigest) {
            keepSidecarFacts(entry, *old);
            entries.push_back(std::move(entry));
            continue;
        }
        ensureDirectory(state, copies);
        const fs::path copy = copies / sidecarName;
        auto bytes = platform::FileSystem::readFile(sidecar->path());
        if (bytes && platform::FileSystem::writeAtomically(
                         copy, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
            if (auto packet = librarykit::BTXMPDocument::readPacket(copy)) {
                entry.sidecarName = sidecarName;
                entry.sidecarDigest = librarykit::BTXMPDocument::digest(*packet);
                entry.sidecarMtime = sidecarMtime;
                entry.sidecarSize = sidecarSize;
            }
        }
        entries.push_back(std::move(entry));
    }
    std::sort(subfolders.begin(), subfolders.end());
    {
        std::lock_guard guard(state.lock);
        auto [it, added] = state.indexes.try_emplace(key);
        Index& index = it->second;
        if (added) {
            index.volumeUUID = key;
            index.volumeName = platform::URL::fileURL(mountPoint).lastPathComponent();
        }
        index.mountPoint = mountPoint;
        index.folders.insert_or_assign(
            relative, FolderEntry{std::move(subfolders), std::move(entries), nowSince1970(), dirMtime});
        state.dirty.insert(key);
    }
    scheduleSave(state);
}

// ---- serving the files of unplugged volumes ----

std::optional<OfflineDiskShadow::Listing> OfflineDiskShadow::offlineListing(
    const platform::URL& folder) const {
    const platform::URL base = folder.standardized();
    std::string path = base.path();
    if (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const auto root = offlineRoot(path);
    if (!root) return std::nullopt;
    const auto key = volumeKeyForMountPoint(*root);
    const auto relative = relativePath(path, *root);
    if (!key || !relative) return std::nullopt;
    const auto entry = folderEntry(*key, *relative);
    if (!entry) return std::nullopt;
    Listing listing;
    for (const auto& name : entry->subfolders)
        listing.subfolders.push_back(base.appendingPathComponent(name, true));
    for (const auto& file : entry->files)
        listing.files.push_back({base.appendingPathComponent(file.name),
                                 platform::Date::fromUnixTime(file.mtime),
                                 file.sidecarName.has_value()});
    return listing;
}

std::optional<OfflineDiskShadow::FolderEntry> OfflineDiskShadow::folderEntry(
    const std::string& key, const std::string& relative) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->indexes.find(key);
    if (it == state_->indexes.end()) return std::nullopt;
    auto folder = it->second.folders.find(relative);
    if (folder == it->second.folders.end()) return std::nullopt;
    return folder->second;
}

std::map<std::string, OfflineDiskShadow::FileEntry> OfflineDiskShadow::fileEntriesByName(
    const std::string& key, const std::string& relative) const {
    std::map<std::string, FileEntry> byName;
    if (auto folder = folderEntry(key, relative))
        for (auto& file : folder->files) byName.insert_or_assign(file.name, std::move(file));
    return byName;
}

std::optional<OfflineDiskShadow::FileEntry> OfflineDiskShadow::fileEntry(
    const std::string& key, const std::string& relative, const std::string& name) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->indexes.find(key);
    if (it == state_->indexes.end()) return std::nullopt;
    auto folder = it->second.folders.find(relative);
    if (folder == it->second.folders.end()) return std::nullopt;
    for (const auto& file : folder->second.files)
        if (file.name == name) return file;
    return std::nullopt;
}

bool OfflineDiskShadow::hasPendingOfflineEdit(const std::string& key, const std::string& relative,
                                              const std::string& name) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->indexes.find(key);
    if (it == state_->indexes.end()) return false;
    const auto& pending = it->second.pendingOfflineEdits;
    return std::find(pending.begin(), pending.end(), pendingEditPath(relative, name)) !=
           pending.end();
}

std::optional<OfflineDiskShadow::FileEntry> OfflineDiskShadow::fileEntry(
    const platform::URL& imageURL) const {
    const std::string path = imageURL.standardized().path();
    const auto root = offlineRoot(path);
    if (!root || path == *root) return std::nullopt;
    const auto key = volumeKeyForMountPoint(*root);
    const auto slash = path.rfind('/');
    const auto relative = relativePath(path.substr(0, slash), *root);
    if (!key || !relative) return std::nullopt;
    return fileEntry(*key, *relative, path.substr(slash + 1));
}

void OfflineDiskShadow::noteUnknownOrientation(const platform::URL& imageURL) {
    const platform::URL url = imageURL.standardized();
    {
        std::lock_guard guard(state_->lock);
        auto& logged = state_->loggedUnknownOrientation;
        if (logged.size() > loggedOrientationLimit) logged.clear();
        if (!logged.insert(url.path()).second) return;
    }
    BufferedLogger::log("💾 offline: " + logValue(url.lastPathComponent()) +
                        " — orientamento EXIF del file non "
                        "registrato nell'ombra: la rotazione si calcola come se fosse 1 "
                        "(ricollega il disco e risfoglia la cartella per correggerlo)");
}

std::optional<OfflineDiskShadow::ServedTransform> OfflineDiskShadow::servedTransform(
    const platform::URL&) const {
    return std::nullopt;
}

std::optional<platform::URL> OfflineDiskShadow::shadowSidecarURL(const platform::URL&) const {
    // Until offline edits are written back when the disk returns, redirecting
    // writes into the copies would keep them from ever reaching the disk.
    return std::nullopt;
}

void OfflineDiskShadow::sidecarWritten(const platform::URL&) {
    // shadowSidecarURL() redirects nothing yet, so a write for an image of an
    // unplugged volume cannot have landed in the shadow.
}

void OfflineDiskShadow::waitForWorkForTesting() const {
    // A walk queues its recordings on no other queue; a fresh listing's on io.
    state_->io.sync([] {});
    state_->walkQueue.sync([] {});
    state_->io.sync([] {});
}

}  // namespace quillmarsh
