/*
 * Keeps a record per external volume of its folders, images and XMP sidecars, so that an unplugged
 * volume can still be listed and edited, and brings offline edits back when it returns. Facts
 * arrive from fresh listings and from a paced background walk, both ending in recordFolder. Paths
 * under a mount point in the missing set are answered from the index, and reconcile later compares
 * pending edits with the disk by digest. One shared State holds the indexes and memos behind its
 * lock, while file work runs on its queues over copies. start must come before walks and listings,
 * so that the io queue runs the load first.
 */
#include "app/originals/OfflineDiskShadow.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/CacheMetadata.hpp"
#include "app/cache/ImageCacheBusy.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/originals/OfflineDiskShadowState.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The slash added to the root keeps neighbours apart: "/media/AB" starts with "/media/A" but not
// with "/media/A/". The root "/" already ends in a slash and gets none. Neither path may carry a
// trailing slash, which callers strip from folder paths.
bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root == "/" ? "/" : root + "/";
    return path.starts_with(prefix);
}

// The path below `root`: "" for the root itself, none for a path outside it.
std::optional<std::string> relativePath(const std::string& path, const std::string& root) {
    // With root "/media/A" (8 characters) the path "/media/A/x/y" is cut at 9 and gives "x/y".
    // Under "/" the cut is at 1, since that root is itself the separator.
    if (path == root) return std::string();
    if (!isInside(path, root)) return std::nullopt;
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

// Moves the four sidecar facts as one set and leaves name, times, size and orientation of the
// image alone. They belong together: the digest describes the copy taken when the sidecar had that
// mtime and size.
void keepSidecarFacts(OfflineDiskShadow::FileEntry& entry, const OfflineDiskShadow::FileEntry& old) {
    entry.sidecarName = old.sidecarName;
    entry.sidecarDigest = old.sidecarDigest;
    entry.sidecarMtime = old.sidecarMtime;
    entry.sidecarSize = old.sidecarSize;
}

// The form in which pending edits are stored: "2024" and "a.nef" give "2024/a.nef", and a file at
// the volume's root is just "a.nef". reconcile splits it again at the last slash, so both must
// change together.
std::string pendingEditPath(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

// Seconds as a double hold present-day times to about a quarter of a microsecond, so nanoseconds
// do not survive exactly. The walk therefore compares directory times with a tolerance instead of
// for equality.
std::optional<double> modificationSeconds(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// Goes through the platform clock instead of the system call, so recorded times, the walk's
// deadline and conflict names all follow the same clock.
double nowSince1970() {
    return platform::Clock::shared().now().unixTime();
}

// Optional members are written only when present and read only when of
// their type; a member of another type makes the whole file unreadable.
template <typename T>
bool readOptional(const json& object, const char* key, std::optional<T>& out) {
    // A missing key succeeds and leaves the target as it was. A key that is present with null
    // fails the type test, so it counts as unreadable, not as absent.
    auto it = object.find(key);
    if (it == object.end()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer()) return false;
    } else {
        // A floating member also accepts a whole number, so an mtime stored as 12 reads as 12.0.
        // The integer branch above is stricter and refuses 12.5 instead of cutting it to 12.
        if (!it->is_number()) return false;
    }
    out = it->get<T>();
    return true;
}

template <typename T>
void writeOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// Names and paths are kept byte for byte, also those that are not UTF-8.
bool readStrings(const json& object, const char* key, std::vector<std::string>& out) {
    // The target is assigned after the whole list was read, so a failure leaves it untouched.
    auto names = platform::pathjson::getList(object, key);
    if (!names) return false;
    out = std::move(*names);
    return true;
}

// Absent is fine and leaves none, but a member that is there and cannot be read as a name fails.
// That keeps damage from passing as a file without a sidecar.
bool readName(const json& object, const char* key, std::optional<std::string>& out) {
    if (!object.contains(key)) return true;
    out = platform::pathjson::get(object, key);
    return out.has_value();
}

bool readRequiredName(const json& object, const char* key, std::string& out) {
    auto name = platform::pathjson::get(object, key);
    if (!name) return false;
    out = std::move(*name);
    return true;
}

void writeName(json& object, const char* key, const std::optional<std::string>& name) {
    if (name) platform::pathjson::put(object, key, *name);
}

// A required member of the object, of its type.
template <typename T>
bool readRequired(const json& object, const char* key, T& out) {
    // readOptional reports success for a missing key, so presence is tested first; without that
    // test the dereference below would read an empty optional.
    std::optional<T> value;
    if (!object.contains(key) || !readOptional(object, key, value)) return false;
    out = std::move(*value);
    return true;
}

// One bad member refuses the file, which refuses its folder and then the whole index. loadIndexes
// then sets the index file aside, so a damaged index is not half loaded and later saved without
// what was lost. A newly added required member would have the same effect on indexes already
// stored.
std::optional<OfflineDiskShadow::FileEntry> decodeFile(const json& object) {
    OfflineDiskShadow::FileEntry file;
    if (!object.is_object() || !readRequiredName(object, "name", file.name) ||
        !readRequired(object, "mtime", file.mtime) || !readRequired(object, "size", file.size) ||
        !readName(object, "sidecarName", file.sidecarName) ||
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
    // The list must be present even for a folder without images, where it is an empty array;
    // encode writes it that way.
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
    // Stored mount points go in front of the live ones, which keeps the list oldest first.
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
    // try_emplace keeps a folder that was recorded in this run and adds the stored one just where
    // the path is new, since the live entry is the fresher of the two.
    for (auto& [path, folder] : stored.folders) live.folders.try_emplace(path, std::move(folder));
    if (live.volumeName.empty()) live.volumeName = std::move(stored.volumeName);
}

}  // namespace

OfflineDiskShadow::Pacing OfflineDiskShadow::Pacing::standard() {
    // The functions that hold background work back, gathered so that Options can replace them. The
    // walk and the neutral pump reach the governor, the cache state and even sleep through these
    // members alone.
    Pacing p;
    p.backgroundDelay = [] { return BTBackgroundGovernor::shared().backgroundDelay(); };
    p.backgroundPause = [] { return ThumbnailScheduler::shared().backgroundPause(); };
    p.cacheBusy = imageCacheIsBusy;
    p.tryAcquireSlot = [] {
        // The lane is the last part of the path: "a/b.cpp" gives "b.cpp". Without a slash rfind
        // returns npos, npos + 1 wraps to 0, and the whole text is used.
        const std::string_view lane = walkSourcePath.substr(walkSourcePath.rfind('/') + 1);
        return BTBackgroundGovernor::shared().tryAcquireSlot(lane);
    };
    p.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    p.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    return p;
}

OfflineDiskShadow::Ports OfflineDiskShadow::Ports::standard() {
    // The shadow's links to the caches, the XMP reader and the edit history. ensureNeutralRender
    // and noteSidecarChanged are not set here; they are installed later through their setters, and
    // code that calls them tests for an empty function.
    Ports p;
    p.cachedVariants = [](const platform::URL& imageURL) {
        std::vector<CachedVariant> variants;
        for (auto& [suffix, state] : MultiResolutionCache::shared().cacheMetadataSummary(imageURL))
            variants.push_back({std::move(suffix), std::move(state)});
        return variants;
    };
    p.sidecarMetadata = [](const platform::URL& imageURL) {
        return XMPSidecarManager().metadata(imageURL);
    };
    p.rekeyCache = [](const platform::URL& from, const platform::URL& to) {
        MultiResolutionCache::shared().rekeyCache(from, to);
    };
    p.neutralRenderInfo = [](const platform::URL& imageURL,
                             int longEdge) -> std::optional<platform::URL> {
        auto render = MultiResolutionCache::shared().neutralRenderInfo(imageURL, longEdge);
        if (!render) return std::nullopt;
        return render->url;
    };
    // Text that does not parse is treated like a sidecar without develop settings. The version is
    // still passed on to the history.
    p.recordHistory = [](const platform::URL& imageURL, const std::string& text) {
        auto parsed = XMPParser().parse(text);
        const auto settings = parsed ? parsed->cameraRawSettings : std::nullopt;
        const auto payload = cameraraw::DevelopPayload::fromSettings(settings);
        // The time is taken before queueing, so a busy history queue does not shift the moment the
        // version is filed under.
        const auto savedAt = platform::Clock::shared().now();
        cameraraw::RawEditHistory::historyQueue().async([imageURL, savedAt, payload] {
            cameraraw::RawEditHistory::recordHistoryVersion(imageURL, savedAt, payload, std::nullopt,
                                                           std::nullopt);
        });
    };
    return p;
}

fs::path OfflineDiskShadow::defaultRoot() {
    return platform::Paths::applicationSupport() / "OfflineDisks";
}

OfflineDiskShadow::OfflineDiskShadow() : OfflineDiskShadow(Options{}) {}

OfflineDiskShadow::OfflineDiskShadow(Options options) : state_(std::make_shared<State>()) {
    // Queued blocks reach the state through this weak self, so it is set before anything can be
    // queued. Being weak, it does not keep the state alive by its own reference.
    state_->self = state_;
    // An empty root, absent pacing or absent ports fall back to the standard ones. Ports given in
    // the options replace the standard set as a whole, so members left empty there stay empty.
    state_->root = options.root.empty() ? defaultRoot() : std::move(options.root);
    state_->volumes = std::move(options.volumes);
    state_->pacing = options.pacing ? std::move(*options.pacing) : Pacing::standard();
    state_->ports = options.ports ? std::move(*options.ports) : Ports::standard();
}

// Blocks on the shadow's queues hold its state, never the object: each works
// through a handle of its own over the same state, so a shadow may go while
// they run (at exit, too, where nothing may wait for a queue).
OfflineDiskShadow::OfflineDiskShadow(std::shared_ptr<State> state) : state_(std::move(state)) {}

OfflineDiskShadow::~OfflineDiskShadow() = default;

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
    // The counterpart of decode. An absent optional fact gets no member at all, and decode reads
    // that back as absent. Names and paths go through pathjson, because a plain JSON string must
    // be valid UTF-8 and a file name need not be.
    json folders = json::object();
    for (const auto& [path, folder] : index.folders) {
        json files = json::array();
        for (const auto& file : folder.files) {
            json f{{"mtime", file.mtime}, {"size", file.size}};
            platform::pathjson::put(f, "name", file.name);
            writeName(f, "sidecarName", file.sidecarName);
            writeOptional(f, "sidecarDigest", file.sidecarDigest);
            writeOptional(f, "sidecarMtime", file.sidecarMtime);
            writeOptional(f, "sidecarSize", file.sidecarSize);
            writeOptional(f, "exifOrientation", file.exifOrientation);
            files.push_back(std::move(f));
        }
        json entry{{"files", std::move(files)}, {"updatedAt", folder.updatedAt}};
        platform::pathjson::putList(entry, "subfolders", folder.subfolders);
        writeOptional(entry, "dirMtime", folder.dirMtime);
        platform::pathjson::putMember(folders, path, std::move(entry));
    }
    json object{{"folders", std::move(folders)}};
    // Names that are not UTF-8 are kept byte for byte rather than refused.
    platform::pathjson::put(object, "volumeUUID", index.volumeUUID);
    platform::pathjson::put(object, "volumeName", index.volumeName);
    platform::pathjson::put(object, "mountPoint", index.mountPoint);
    platform::pathjson::putList(object, "previousMountPoints", index.previousMountPoints);
    platform::pathjson::putList(object, "rekeyedFolders", index.rekeyedFolders);
    platform::pathjson::putList(object, "pendingOfflineEdits", index.pendingOfflineEdits);
    return platform::pathjson::dump(object);
}

std::optional<OfflineDiskShadow::Index> OfflineDiskShadow::decode(std::string_view text) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // is no object and so ends in none on the next line.
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    Index index;
    auto folders = object.find("folders");
    if (!readRequiredName(object, "volumeUUID", index.volumeUUID) ||
        !readRequiredName(object, "volumeName", index.volumeName) ||
        !readRequiredName(object, "mountPoint", index.mountPoint) ||
        !readStrings(object, "previousMountPoints", index.previousMountPoints) ||
        !readStrings(object, "rekeyedFolders", index.rekeyedFolders) ||
        !readStrings(object, "pendingOfflineEdits", index.pendingOfflineEdits) ||
        folders == object.end() || !folders->is_object())
        return std::nullopt;
    for (const auto& [path, value] : folders->items()) {
        auto folder = decodeFolder(value);
        if (!folder) return std::nullopt;
        // The folder's path is recovered with memberName, the reverse of putMember in encode.
        // Using the JSON key directly would bypass that encoding and could yield a path that
        // matches no folder.
        index.folders.emplace(platform::pathjson::memberName(path, value), std::move(*folder));
    }
    return index;
}

void OfflineDiskShadow::start() {
    // The io queue also carries recordings, saves and reconciliations, so whatever is queued there
    // after this finds the stored indexes in memory. The block does nothing if the shadow's state
    // has gone by then.
    state_->io.async([weak = state_->self] {
        if (auto alive = weak.lock()) OfflineDiskShadow(alive).loadIndexes();
    });
}

// Runs on the io queue: reads the stored indexes without the lock, merges them into those already
// in memory, works out which volumes are missing, then queues reconciliation for mounted volumes
// with pending edits. Listeners are told last, when offline paths can already be answered.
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
            // A volume folder without a readable index file is passed over and left as it is.
            if (!text) continue;
            auto index = decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
            if (!index) {
                // Kept aside, so that a fresh index of the volume cannot
                // write over the offline edits it may still hold.
                (void)platform::FileSystem::moveAsideAsBad(file);
                continue;
            }
            // The key comes from the index itself, not from the folder's name, and is copied out
            // before the index is moved. If two folders hold the same key, the one later in name
            // order replaces the other, which is why the entries are sorted.
            std::string key = index->volumeUUID;
            stored.insert_or_assign(std::move(key), std::move(*index));
        }
    }
    {
        std::lock_guard guard(state.lock);
        for (auto& [key, index] : stored) {
            // The index is passed as a copy, so when the key is already present the stored one is
            // still whole and can be merged.
            auto [it, added] = state.indexes.try_emplace(key, index);
            if (!added) {
                mergeStored(it->second, std::move(index));
                // A merged index differs from its file and must be saved; one taken over unchanged
                // need not be.
                state.dirty.insert(key);
            }
        }
    }
    // Must follow the merge, since the missing set is derived from the mount points of the indexes
    // now in memory.
    refreshMissing();
    std::vector<std::string> missing, pendingMountPoints;
    {
        // The lists are copied under the lock, so that logging and the mount checks below run
        // without it.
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
    // reconcileVolume queues behind this block on the same queue, so the write-backs begin after
    // the load is complete.
    for (const auto& point : pendingMountPoints)
        if (state.table().isMounted(point)) reconcileVolume(point, nullptr);
    scheduleSave(state);
    platform::DispatchQueue::main().async(
        [] { platform::NotificationCenter::defaultCenter().post(OfflineDiskShadowDidLoad{}); });
}

void OfflineDiskShadow::scheduleSave() {
    scheduleSave(*state_);
}

// Changes made within saveDelay share one write: the first raises the flag, later ones find it
// raised and return. The lock is taken here, so callers release theirs first. Marking the key in
// dirty is the caller's part; without it the save skips the index.
void OfflineDiskShadow::scheduleSave(State& state) {
    {
        std::lock_guard guard(state.lock);
        if (state.saveScheduled) return;
        state.saveScheduled = true;
    }
    state.io.asyncAfter(saveDelay, [weak = state.self] {
        if (auto alive = weak.lock()) saveDirtyIndexes(*alive);
    });
}

void OfflineDiskShadow::saveDirtyIndexes() {
    saveDirtyIndexes(*state_);
}

// Copies the changed indexes under the lock and encodes and writes them without it, so a large
// index does not block lookups while it goes to disk.
void OfflineDiskShadow::saveDirtyIndexes(State& state) {
    std::vector<std::pair<std::string, Index>> copies;
    {
        std::lock_guard guard(state.lock);
        // The flag falls in the same locked section that takes the copies. A change made after it
        // is in none of these copies, but finds the flag down and schedules a save of its own.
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

// Remembers the paths it has dealt with, which spares a directory call for each sidecar copied
// into the same folder. The creation itself runs without the lock, so two threads may both ask for
// one folder.
void OfflineDiskShadow::ensureDirectory(State& state, const fs::path& folder) {
    const std::string path = folder.string();
    {
        std::lock_guard guard(state.lock);
        if (state.createdDirectories.contains(path)) return;
    }
    (void)platform::FileSystem::createDirectories(folder);
    std::lock_guard guard(state.lock);
    // The memo is emptied as a whole when it grows past the limit. That costs some repeated
    // creation calls and nothing else, as it merely saves work.
    if (state.createdDirectories.size() > createdDirectoriesLimit) state.createdDirectories.clear();
    state.createdDirectories.insert(path);
}

// Returns a copy, because a reference into the map would outlive the lock that guards it.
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
        // Cut off because a root with a trailing slash would make the prefix test in isInside look
        // for two slashes. The path "/" is kept as it is.
        if (path.size() > 1 && path.ends_with('/')) path.pop_back();
        if (mountedExternalRoot(path)) roots.push_back(std::move(path));
    }
    // Returns before the generation is raised, so a call without external folders does not stop a
    // walk that is under way.
    if (roots.empty()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        // Raising the number ends earlier walks: they compare it with their own before a folder
        // and while waiting for a turn. The newest call thus replaces the older set of roots
        // instead of adding to it.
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

// Returns the former mount point when a known volume came back elsewhere, otherwise none. A volume
// with key K recorded at "/media/A" and now at "/media/A1" gets "/media/A" appended to its former
// points, and that path is returned.
std::optional<std::string> OfflineDiskShadow::volumeDidMount(const std::string& mountPath) {
    const std::string key = volumeKey(mountPath);
    std::optional<std::string> previous;
    {
        std::lock_guard guard(state_->lock);
        state_->missing.erase(mountPath);
        // Remembered transforms were chosen for the state before the mount, when paths here were
        // answered by the shadow, so they are worked out afresh.
        state_->served.clear();
        auto it = state_->indexes.find(key);
        if (it != state_->indexes.end() && it->second.mountPoint != mountPath) {
            previous = it->second.mountPoint;
            // Saved before mountPoint is overwritten below: rekeyIfMoved needs the former points
            // to find thumbnails filed under the old paths.
            it->second.previousMountPoints.push_back(*previous);
            // Folders re-keyed for an earlier move have their thumbnails under that earlier path,
            // so after a new move they must go through it again.
            it->second.rekeyedFolders.clear();
            it->second.mountPoint = mountPath;
            state_->dirty.insert(key);
        }
    }
    // Sidecar answers remembered by the manager may come from the shadow copies, and the volume's
    // own files count from now on.
    XMPSidecarManager::clearMemo();
    if (previous) {
        BufferedLogger::log("💾 offline: il disco " + key.substr(0, 8) + " e' tornato su " +
                            logValue(mountPath) + " — prima era " + logValue(*previous));
        scheduleSave();
    }
    return previous;
}

// Tells whether the volume has an index. An unknown one is not added to the missing set, as there
// would be nothing to answer with, and its paths stay ordinary absent files.
bool OfflineDiskShadow::volumeDidUnmount(const std::string& mountPath) {
    {
        std::lock_guard guard(state_->lock);
        state_->served.clear();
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

// Runs on the io queue, behind edits queued there earlier. A completion, if given, is sent to the
// main queue in either case, also when there was nothing to reconcile or the state has gone.
void OfflineDiskShadow::reconcileVolume(const std::string& mountPath,
                                        std::function<void()> completion) {
    state_->io.async([weak = state_->self, mountPath, completion = std::move(completion)] {
        if (auto alive = weak.lock()) OfflineDiskShadow(alive).reconcile(mountPath);
        if (completion) platform::DispatchQueue::main().async(completion);
    });
}

// Rebuilds the set from scratch. Mount points are copied first and tested without the lock, then
// the finished set replaces the old one, so readers see no half-built state. An index with an
// empty mount point is left out.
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

// The test every offline answer begins with. It looks at the missing set and not at the disk, so
// it is cheap, and depends on refreshMissing, volumeDidMount and volumeDidUnmount to keep that set
// current.
std::optional<std::string> OfflineDiskShadow::offlineRoot(const std::string& path) const {
    std::lock_guard guard(state_->lock);
    for (const auto& root : state_->missing)
        if (isInside(path, root)) return root;
    return std::nullopt;
}

bool OfflineDiskShadow::isOffline(const std::string& path) const {
    return offlineRoot(path).has_value();
}

std::optional<std::string> OfflineDiskShadow::volumeKeyForMountPoint(
    const std::string& mountPoint) const {
    std::lock_guard guard(state_->lock);
    // Pointers into the map, valid while the lock above is held; what leaves the method is a copy
    // of the key.
    std::vector<const std::pair<const std::string, Index>*> found;
    for (const auto& entry : state_->indexes)
        if (entry.second.mountPoint == mountPoint) found.push_back(&entry);
    if (found.empty()) return std::nullopt;
    if (found.size() == 1) return found.front()->first;
    // Two volumes last seen at one mount point: the one recorded most recently.
    auto latest = [](const Index& index) {
        // A volume without folders counts as 0 and loses to one with a recorded folder. If the two
        // were last updated at 100 and 200, the key of the second is returned.
        double at = 0;
        for (const auto& [path, folder] : index.folders) at = std::max(at, folder.updatedAt);
        return at;
    };
    const auto* best = *std::max_element(found.begin(), found.end(), [&](auto* a, auto* b) {
        return latest(a->second) < latest(b->second);
    });
    return best->first;
}

// Turns a folder on a mounted external volume into root, key and relative path, and gives none for
// others. For the root itself the relative path is "", which is a valid key in the folder map and
// not a failure.
std::optional<OfflineDiskShadow::Place> OfflineDiskShadow::mountedFolder(
    const platform::URL& folder) const {
    std::string path = folder.standardized().path();
    if (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const auto root = mountedExternalRoot(path);
    if (!root) return std::nullopt;
    auto relative = relativePath(path, *root);
    if (!relative) return std::nullopt;
    return Place{*root, volumeKey(*root), std::move(*relative), {}, false};
}

// Takes what the browser has just listed, which saves the walk a listing of its own. Items that
// are neither folder nor image are left out, and the file work happens later on the io queue.
void OfflineDiskShadow::noteListing(const platform::URL& folder,
                                    const std::vector<BrowserItem>& items) {
    const auto where = mountedFolder(folder);
    if (!where) return;
    const std::string& key = where->key;
    const std::string* relative = &where->relative;
    const std::string* root = &where->root;
    std::vector<std::string> subfolders;
    std::vector<platform::URL> files;
    for (const auto& item : items) {
        if (const auto* sub = item.asFolder()) {
            subfolders.push_back(sub->url.lastPathComponent());
        } else if (const auto* image = item.asImage()) {
            files.push_back(image->url);
        }
    }
    // Read now, close to the listing it belongs to. Read when the block runs, it could already
    // include a later change, and the walk would then take the outdated record for current.
    const auto dirMtime = modificationSeconds(folder.standardized().path());
    state_->io.async([weak = std::weak_ptr<State>(state_), key, root = *root,
                      relative = *relative, subfolders = std::move(subfolders),
                      files = std::move(files), dirMtime]() mutable {
        if (auto state = weak.lock())
            recordFolder(*state, key, root, relative, std::move(subfolders), files, dirMtime);
    });
}

// Called with a folder of a volume that may have changed its mount point. It queues work if there
// is a former point, the folder is not marked done and its record holds files. Files and former
// points are copied, so the queue works without the lock.
void OfflineDiskShadow::rekeyIfMoved(const platform::URL& folder) {
    const auto where = mountedFolder(folder);
    if (!where) return;
    const std::string& key = where->key;
    const std::string* relative = &where->relative;
    std::vector<std::string> previous;
    std::vector<FileEntry> files;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->indexes.find(key);
        if (it == state_->indexes.end()) return;
        const Index& index = it->second;
        const auto& done = index.rekeyedFolders;
        if (index.previousMountPoints.empty() ||
            std::find(done.begin(), done.end(), *relative) != done.end())
            return;
        auto entry = index.folders.find(*relative);
        // A folder not recorded yet, or recorded without files, is not marked as done, so it gets
        // another chance once files are recorded.
        if (entry == index.folders.end() || entry->second.files.empty()) return;
        previous = index.previousMountPoints;
        files = entry->second.files;
    }
    state_->io.async([weak = state_->self, previous = std::move(previous),
                      relative = *relative, files = std::move(files),
                      folderURL = folder.standardized(), key] {
        if (auto alive = weak.lock())
            OfflineDiskShadow(alive).rekeyThumbnails(previous, relative, files, folderURL, key);
    });
}

void OfflineDiskShadow::rekeyThumbnails(const std::vector<std::string>& previousMountPoints,
                                        const std::string& relative,
                                        const std::vector<FileEntry>& files,
                                        const platform::URL& folderURL, const std::string& key) {
    // The move is tried for every former mount point, because thumbnails may stem from any of
    // them. With former point "/media/A", new folder "/media/A1/2024" and file "a.nef", the cache
    // is asked to move "/media/A/2024/a.nef" to "/media/A1/2024/a.nef".
    for (const auto& previous : previousMountPoints) {
        const platform::URL oldFolder =
            relative.empty() ? platform::URL::fileURL(previous, true)
                             : platform::URL::fileURL(previous + "/" + relative, true);
        for (const auto& file : files)
            if (state_->ports.rekeyCache)
                state_->ports.rekeyCache(oldFolder.appendingPathComponent(file.name),
                                         folderURL.appendingPathComponent(file.name));
    }
    {
        std::lock_guard guard(state_->lock);
        if (auto it = state_->indexes.find(key); it != state_->indexes.end()) {
            // Marked after all the files were handled, so if the process ends halfway the folder
            // is taken up again at the next visit.
            it->second.rekeyedFolders.push_back(relative);
            state_->dirty.insert(key);
        }
    }
    scheduleSave();
    BufferedLogger::log("💾 offline: miniature ri-chiavate per " +
                        logValue(folderURL.lastPathComponent()) +
                        " (il disco ha cambiato percorso)");
}

// ---- the walk and recording ----

OfflineDiskShadow::Turn OfflineDiskShadow::waitForWalkTurn(State& state, int& listedSinceGrant,
                                                           bool& holdsSlot,
                                                           std::uint64_t generation) {
    const Pacing& p = state.pacing;
    // One slot covers several listings. With listingsPerSlotGrant at 3, the grant sets the count
    // to 0 and allows the first listing, the next calls count 1 and 2 and go on, and the one that
    // counts 3 gives the slot back and waits anew.
    ++listedSinceGrant;
    if (holdsSlot) {
        if (listedSinceGrant < listingsPerSlotGrant) return Turn::go;
        p.releaseSlot();
        holdsSlot = false;
    }
    listedSinceGrant = 0;
    // The limit covers the wait for this one turn, not the whole walk. When it passes the walk
    // stops; folders it did not reach keep their old records and are left for a later walk.
    const double deadline = nowSince1970() + slotWaitLimit;
    for (;;) {
        {
            std::lock_guard guard(state.lock);
            // Looked at before every sleep, so a replaced walk gives up after 5 seconds of waiting
            // at most, the longest single sleep below.
            if (state.walkGeneration != generation) return Turn::stop;
        }
        // The reasons to wait are asked in order and the slot is requested last, so no slot is
        // held while something else wants the machine. Long delays are cut to a few seconds to
        // notice a new generation in time. The governor is asked a second time because its answer
        // may have changed during the other checks.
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

// Goes through the roots one after another, breadth first, on the walk queue. A folder whose time
// matches its record costs one stat; just the others are listed and recorded, each after a turn
// from waitForWalkTurn. A later walk therefore passes quickly over what an earlier one recorded.
void OfflineDiskShadow::walk(const std::weak_ptr<State>& weak, std::uint64_t generation,
                             const std::vector<std::string>& roots) {
    int listedSinceGrant = 0;
    bool holdsSlot = false;
    // The slot may still be held between two folders, so the early returns below go through here
    // to give it back.
    auto finish = [&](State& state) {
        if (holdsSlot) state.pacing.releaseSlot();
    };
    for (const auto& rootPath : roots) {
        auto state = weak.lock();
        if (!state) return;
        // Looked up again here, since the volume may have been unplugged between the request and
        // this moment; such a root is skipped.
        const auto mountPoint = state->mountedExternalRoot(rootPath);
        if (!mountPoint) continue;
        const std::string key = state->volumeKey(*mountPoint);
        int recorded = 0, unchanged = 0;
        std::deque<std::string> queue{rootPath};
        while (!queue.empty()) {
            {
                std::lock_guard guard(state->lock);
                // Tested here as well as in waitForWalkTurn, because unchanged folders never get
                // that far and a long run of them would otherwise not notice a newer walk.
                if (state->walkGeneration != generation) return finish(*state);
            }
            const std::string folder = std::move(queue.front());
            queue.pop_front();
            // An empty directory left behind at the mount point could otherwise be listed and
            // recorded over the real contents. The rest of this root is given up and the walk goes
            // on to the next one.
            if (!state->table().isMounted(*mountPoint)) {
                queue.clear();
                break;
            }
            const auto relative = relativePath(folder, *mountPoint);
            if (!relative) continue;
            struct stat st {};
            // The time is read before the listing. If the folder changes in between, the record
            // carries the older time and the next walk lists it again.
            const bool statted = ::stat(folder.c_str(), &st) == 0;
            const std::optional<double> dirMtime =
                statted ? std::optional(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9)
                        : std::nullopt;
            bool isUnchanged = false;
            {
                std::lock_guard guard(state->lock);
                if (auto it = state->indexes.find(key); it != state->indexes.end())
                    if (auto f = it->second.folders.find(*relative); f != it->second.folders.end()) {
                        const FolderEntry& previous = f->second;
                        // Times 0.0004 s apart count as equal, 0.001 s apart do not. If either
                        // time is unknown the folder is listed again.
                        isUnchanged = previous.dirMtime && dirMtime &&
                                      std::abs(*previous.dirMtime - *dirMtime) < 0.0005;
                        // The recorded subfolders are still visited: a directory's time changes
                        // when its own entries do, not when something changes deeper down.
                        if (isUnchanged)
                            for (const auto& name : previous.subfolders)
                                queue.push_back(folder + "/" + name);
                    }
            }
            if (isUnchanged) {
                ++unchanged;
                continue;
            }
            if (waitForWalkTurn(*state, listedSinceGrant, holdsSlot, generation) == Turn::stop)
                return finish(*state);
            auto entries = platform::FileSystem::listDirectory(folder);
            // A folder that cannot be listed keeps its former record instead of being replaced by
            // an empty one.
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
            // Called directly and not through the io queue, so reading orientations and copying
            // sidecars take place on the walk queue, within the slot granted for this folder.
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

// None when the file cannot be opened as an image. recordFolder reuses just known orientations, so
// such a file is tried again the next time its folder is recorded.
std::optional<int> OfflineDiskShadow::exifOrientation(const platform::URL& file) {
    auto source = platform::ImageSource::open(file.path());
    if (!source) return std::nullopt;
    return source->orientation();
}

// Copies live under the volume's key in a tree that mirrors its folders, so images of the same
// name in different folders do not share a copy.
fs::path OfflineDiskShadow::shadowSidecarFolder(const std::string& key,
                                                const std::string& relative) const {
    fs::path folder = state_->root / key / "sidecars";
    return relative.empty() ? folder : folder / relative;
}

std::optional<platform::URL> OfflineDiskShadow::volumeSidecar(const platform::URL& imageURL) {
    // A fresh manager: what the disk holds now, not a memo of it.
    XMPSidecarManager sidecars;
    auto sidecar = sidecars.sidecarURL(imageURL);
    if (!sidecar) return std::nullopt;
    // Lowercased so that "XMP" passes as well. A sidecar of another kind is treated as none,
    // because the digests and the reconciliation work on XMP packets.
    std::string extension = sidecar->pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != "xmp") return std::nullopt;
    return sidecar;
}

bool OfflineDiskShadow::copySidecar(State& state, const fs::path& copies,
                                    const platform::URL& sidecar, FileEntry& entry) {
    // Taken before the file is read. If the sidecar changes in between, the entry holds the older
    // facts, the next recording sees a difference and copies it again; the other order could hide
    // the change.
    const auto info = platform::FileSystem::stat(sidecar.path());
    ensureDirectory(state, copies);
    const fs::path copy = copies / sidecar.lastPathComponent();
    auto bytes = platform::FileSystem::readFile(sidecar.path());
    if (!bytes || !platform::FileSystem::writeAtomically(
                      copy, std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                             bytes->size())))
        return false;
    // The digest is taken from the copy just written, the same file reconcile reads later, so an
    // untouched copy gives the same digest again.
    auto packet = librarykit::BTXMPDocument::readPacket(copy);
    if (!packet) return false;
    // The entry is filled in after everything else succeeded; on a failure the caller's entry has
    // none of these facts instead of a part of them.
    entry.sidecarName = sidecar.lastPathComponent();
    entry.sidecarDigest = librarykit::BTXMPDocument::digest(*packet);
    entry.sidecarMtime = info ? info->modificationDate.unixTime() : 0;
    entry.sidecarSize = info ? std::int64_t(info->size) : 0;
    return true;
}

void OfflineDiskShadow::recordFolder(const std::string& key, const std::string& mountPoint,
                                     const std::string& relative,
                                     std::vector<std::string> subfolders,
                                     const std::vector<platform::URL>& files,
                                     std::optional<double> dirMtime) {
    recordFolder(*state_, key, mountPoint, relative, std::move(subfolders), files, dirMtime);
}

// Builds the folder's new entry outside the lock from its former one and the files on disk, then
// swaps it in under the lock. Comparing with the former entry is what keeps this cheap:
// orientations and sidecars are read again just where something changed.
void OfflineDiskShadow::recordFolder(State& state, const std::string& key,
                                     const std::string& mountPoint, const std::string& relative,
                                     std::vector<std::string> subfolders,
                                     const std::vector<platform::URL>& files,
                                     std::optional<double> dirMtime) {
    std::map<std::string, FileEntry> previous;
    std::set<std::string> pending;
    {
        // Former entries and pending edits are copied, since the loop below opens files and must
        // not hold the lock meanwhile.
        std::lock_guard guard(state.lock);
        if (auto it = state.indexes.find(key); it != state.indexes.end()) {
            if (auto f = it->second.folders.find(relative); f != it->second.folders.end())
                for (const auto& file : f->second.files) previous.insert_or_assign(file.name, file);
            pending.insert(it->second.pendingOfflineEdits.begin(),
                           it->second.pendingOfflineEdits.end());
        }
    }
    const fs::path copies = (state.root / key / "sidecars") / relative;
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
        // Reused when time and size are the same and an orientation is known, which spares opening
        // the image. With equal facts but no known orientation the file is opened again.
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
        const auto sidecar = volumeSidecar(url);
        if (!sidecar) {
            entries.push_back(std::move(entry));
            continue;
        }
        const auto sidecarInfo = platform::FileSystem::stat(sidecar->path());
        const double sidecarMtime = sidecarInfo ? sidecarInfo->modificationDate.unixTime() : 0;
        const std::int64_t sidecarSize = sidecarInfo ? std::int64_t(sidecarInfo->size) : 0;
        // Same name, time and size with a digest on record means the present copy still matches,
        // so nothing is read. A former entry without a digest has no usable copy behind it and is
        // copied again.
        if (old && old->sidecarName == sidecar->lastPathComponent() &&
            old->sidecarMtime == sidecarMtime && old->sidecarSize == sidecarSize &&
            old->sidecarDigest) {
            keepSidecarFacts(entry, *old);
        } else {
            copySidecar(state, copies, *sidecar, entry);
        }
        entries.push_back(std::move(entry));
    }
    std::sort(subfolders.begin(), subfolders.end());
    {
        std::lock_guard guard(state.lock);
        auto [it, added] = state.indexes.try_emplace(key);
        Index& index = it->second;
        // Key and name are set when a volume is first recorded; afterwards the name stays, even if
        // the volume is mounted under another one.
        if (added) {
            index.volumeUUID = key;
            index.volumeName = platform::URL::fileURL(mountPoint).lastPathComponent();
        }
        index.mountPoint = mountPoint;
        // Replaces the entry as a whole, so files and subfolders that are gone from the disk leave
        // the record too.
        index.folders.insert_or_assign(
            relative, FolderEntry{std::move(subfolders), std::move(entries), nowSince1970(), dirMtime});
        state.dirty.insert(key);
    }
    scheduleSave(state);
    // Called after the lock is released, because queueNeutralRenders takes it itself. This method
    // is static, so the member call goes through a handle made for the moment.
    if (auto alive = state.self.lock()) OfflineDiskShadow(alive).queueNeutralRenders(files, relative);
}

// ---- serving the files of unplugged volumes ----

std::optional<OfflineDiskShadow::Listing> OfflineDiskShadow::offlineListing(
    const platform::URL& folder) const {
    // Gives none when the path is on no missing volume or the folder was never recorded. An empty
    // listing means something else: the folder is known and had no subfolders or images.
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
    auto subfolders = entry->subfolders;
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& name : subfolders)
        listing.subfolders.push_back(base.appendingPathComponent(name, true));
    // The URLs are built on the path the volume had when it was last seen. They name files that
    // cannot be opened now but serve as keys for thumbnails and shadow sidecars, and the date
    // shown is the recorded one.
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

// One copy of the folder for callers that look up many files, where fileEntry would search the
// list anew for each. An unknown folder gives an empty map.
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

// Compares in the stored form, so the folder must be given relative to the volume's root and
// without a trailing slash.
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
    // The volume's root has no name below itself and is refused.
    if (!root || path == *root) return std::nullopt;
    const auto key = volumeKeyForMountPoint(*root);
    const auto slash = path.rfind('/');
    // "/media/A/2024/a.nef" splits into folder "2024" and name "a.nef". For "/media/A/a.nef" the
    // part before the slash is the root, so the folder is "".
    const auto relative = relativePath(path.substr(0, slash), *root);
    if (!key || !relative) return std::nullopt;
    return fileEntry(*key, *relative, path.substr(slash + 1));
}

// One log line per file, however often its rotation is computed. Past the limit the memo is
// emptied, after which a file may be logged a second time.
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

// Splits a file's path into volume, folder and name. The missing set is asked first, so an
// unplugged volume wins; a mounted one counts when mountedToo is set, and the offline flag in the
// result tells the two apart.
std::optional<OfflineDiskShadow::Place> OfflineDiskShadow::place(const platform::URL& fileURL,
                                                                 bool mountedToo) const {
    const std::string path = fileURL.standardized().path();
    Place where;
    if (auto root = offlineRoot(path)) {
        auto key = volumeKeyForMountPoint(*root);
        if (!key) return std::nullopt;
        where = {*root, *key, {}, {}, true};
    } else if (auto mounted = mountedToo ? mountedExternalRoot(path) : std::nullopt) {
        where = {*mounted, volumeKey(*mounted), {}, {}, false};
    } else {
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path == where.root) return std::nullopt;
    auto relative = relativePath(path.substr(0, slash), where.root);
    if (!relative) return std::nullopt;
    where.relative = std::move(*relative);
    where.name = path.substr(slash + 1);
    return where;
}

std::optional<OfflineDiskShadow::ServedTransform> OfflineDiskShadow::servedTransform(
    const platform::URL& imageURL) const {
    const std::string path = imageURL.standardized().path();
    {
        std::lock_guard guard(state_->lock);
        // The memo is keyed by path and does not notice a changed sidecar by itself;
        // forgetServedTransform must be called after a write, as recordOfflineSidecarWrite does.
        if (auto it = state_->served.find(path); it != state_->served.end()) return it->second;
    }
    const Ports& ports = state_->ports;
    const auto metadata = ports.sidecarMetadata ? ports.sidecarMetadata(imageURL) : std::nullopt;
    // The sidecar and the cache are read without the lock. Two threads may work out the same
    // answer, and the later one just stores it again.
    const XMPTransformState current = XMPTransformState::fromSettings(
        metadata ? metadata->cameraRawSettings : std::nullopt,
        metadata && metadata->tiffOrientation ? std::optional<std::int64_t>(*metadata->tiffOrientation)
                                              : std::nullopt,
        imageURL);
    const auto variants =
        ports.cachedVariants ? ports.cachedVariants(imageURL) : std::vector<CachedVariant>{};
    ServedTransform served{current, std::nullopt};
    // A cached variant made with exactly the sidecar's state is best. Failing that, an edited
    // image takes a variant with some develop settings, and last comes the first variant there is.
    auto chosen = std::find_if(variants.begin(), variants.end(),
                               [&](const CachedVariant& v) { return v.state == current; });
    if (chosen == variants.end() && current.hasDevelopSettings())
        chosen = std::find_if(variants.begin(), variants.end(),
                              [](const CachedVariant& v) { return v.state.hasDevelopSettings(); });
    if (chosen == variants.end() && !variants.empty()) chosen = variants.begin();
    // The variant's own state is returned in place of the sidecar's, so that state and suffix
    // describe the same picture. Without any variant the sidecar's state goes out with no suffix.
    if (chosen != variants.end()) served = {chosen->state, chosen->suffix};
    std::lock_guard guard(state_->lock);
    if (state_->served.size() > servedMemoLimit) state_->served.clear();
    state_->served.insert_or_assign(path, served);
    return served;
}

void OfflineDiskShadow::forgetServedTransform(const platform::URL& imageURL) {
    std::lock_guard guard(state_->lock);
    state_->served.erase(imageURL.standardized().path());
}

// Finds the name under which a shadow sidecar is kept. A recorded name wins, so that an edit goes
// into the copy taken from the disk; otherwise the name is derived from the image and its
// neighbours in the folder.
std::string OfflineDiskShadow::shadowSidecarName(const std::string& key,
                                                 const std::string& relative,
                                                 const platform::URL& imageURL) const {
    static const std::set<std::string> rawExtensions{"cr2", "cr3", "nef", "arw", "raf", "dng",
                                                     "orf", "rw2", "pef", "srw", "kdc"};
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    const std::string name = imageURL.lastPathComponent();
    const auto folder = folderEntry(key, relative);
    if (folder)
        for (const auto& file : folder->files)
            if (file.name == name && file.sidecarName) return *file.sidecarName;
    // A dot at the very start does not count as an extension: ".nef" is all base and no extension.
    const auto dot = name.rfind('.');
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = base.size() == name.size() ? std::string() : name.substr(dot + 1);
    // With "IMG_1.nef" in the same folder, "IMG_1.jpg" gets "IMG_1.jpg.xmp", because plain
    // "IMG_1.xmp" belongs to the RAW file. Without such a neighbour it gets "IMG_1.xmp". The
    // neighbours are taken from the record, as the disk is away.
    if (!extension.empty() && !rawExtensions.contains(lower(extension)) && folder) {
        for (const auto& file : folder->files) {
            if (file.name == name) continue;
            const auto otherDot = file.name.rfind('.');
            if (otherDot == std::string::npos || otherDot == 0) continue;
            if (XMPWriter::rawStemKey(file.name.substr(0, otherDot)) ==
                    XMPWriter::rawStemKey(base) &&
                rawExtensions.contains(lower(file.name.substr(otherDot + 1))))
                return base + "." + extension + ".xmp";
        }
    }
    return base + ".xmp";
}

// None unless the image is on an unplugged volume, so sidecars of mounted volumes are not
// redirected into the shadow. Readers can leave createDirectory off; a writer needs the folder to
// exist.
std::optional<platform::URL> OfflineDiskShadow::shadowSidecarURL(const platform::URL& imageURL,
                                                                 bool createDirectory) const {
    const auto where = place(imageURL, false);
    if (!where) return std::nullopt;
    const fs::path folder = shadowSidecarFolder(where->key, where->relative);
    if (createDirectory) ensureDirectory(*state_, folder);
    return platform::URL::fileURL(
        (folder / shadowSidecarName(where->key, where->relative, imageURL)).string());
}

// To be called after the shadow copy was written. The bookkeeping goes to the io queue, where it
// cannot run in the middle of a reconciliation or before a load queued earlier.
void OfflineDiskShadow::sidecarWritten(const platform::URL& imageURL) {
    if (!isOffline(imageURL.standardized().path())) return;
    state_->io.async([weak = state_->self, imageURL] {
        if (auto alive = weak.lock()) OfflineDiskShadow(alive).recordOfflineSidecarWrite(imageURL);
    });
}

void OfflineDiskShadow::setSidecarChangeNote(std::function<void(const platform::URL&)> note) {
    std::lock_guard guard(state_->lock);
    state_->ports.noteSidecarChanged = std::move(note);
}

bool OfflineDiskShadow::hasSidecarChangeNote() const {
    std::lock_guard guard(state_->lock);
    return static_cast<bool>(state_->ports.noteSidecarChanged);
}

void OfflineDiskShadow::noteSidecarChanged(State& state, const platform::URL& imageURL) {
    // The note is looked up where it runs: a write-back of the load's
    // reconciliation may come before the launch has installed it.
    platform::DispatchQueue::main().async([weak = state.self, imageURL] {
        auto alive = weak.lock();
        if (!alive) return;
        std::function<void(const platform::URL&)> note;
        {
            std::lock_guard guard(alive->lock);
            // Copied under the lock and called without it, so the note may itself call into the
            // shadow.
            note = alive->ports.noteSidecarChanged;
        }
        if (note) note(imageURL);
    });
}

void OfflineDiskShadow::recordOfflineSidecarWrite(const platform::URL& imageURL) {
    // The disk may have come back since the write: the edit is then kept
    // under the volume now mounted there and reconciled at once.
    const auto where = place(imageURL, true);
    if (!where) return;
    const fs::path copy = shadowSidecarFolder(where->key, where->relative) /
                          shadowSidecarName(where->key, where->relative, imageURL);
    // Without a copy there is no edit to bring back, so nothing is marked as pending.
    if (!platform::FileSystem::exists(copy)) return;
    const std::string copyName = copy.filename().string();
    // The digest is deliberately left alone: it still describes the last sidecar taken from the
    // disk, and its difference from the edited copy is how reconcile recognises an offline edit.
    updateFileEntry(imageURL, [&](FileEntry& entry) {
        if (!entry.sidecarName) entry.sidecarName = copyName;
    });
    recordPendingOfflineEdit(imageURL);
    forgetServedTransform(imageURL);
    BufferedLogger::log("💾 offline: sidecar di " + logValue(imageURL.lastPathComponent()) +
                        " scritto nell'ombra (il disco non e' collegato)");
    noteSidecarChanged(*state_, imageURL);
    // This already runs on the io queue, so reconcile is called directly. It comes last because it
    // works from the pending list filled above.
    if (!where->offline) reconcile(where->root);
}

// The change runs while the lock is held, so it must be short and must not call methods of the
// shadow that take the lock. An unknown volume or folder is left alone and no entry is made for
// it.
void OfflineDiskShadow::updateFileEntry(const platform::URL& fileURL,
                                        const std::function<void(FileEntry&)>& change) {
    const auto where = place(fileURL, true);
    if (!where) return;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->indexes.find(where->key);
        if (it == state_->indexes.end()) return;
        auto folder = it->second.folders.find(where->relative);
        if (folder == it->second.folders.end()) return;
        auto& files = folder->second.files;
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const FileEntry& f) { return f.name == where->name; });
        // A file the record does not know gets a minimal entry, so its sidecar name can be kept.
        // Orientation and digest stay unknown until the folder is recorded from the disk.
        if (file == files.end()) {
            FileEntry fresh;
            fresh.name = where->name;
            fresh.mtime = nowSince1970();
            files.push_back(std::move(fresh));
            // push_back may move the vector's storage, which makes the earlier iterator invalid,
            // so it is fetched again.
            file = std::prev(files.end());
        }
        change(*file);
        state_->dirty.insert(where->key);
    }
    scheduleSave();
}

void OfflineDiskShadow::recordPendingOfflineEdit(const platform::URL& imageURL) {
    const auto where = place(imageURL, true);
    if (!where) return;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->indexes.find(where->key);
        if (it == state_->indexes.end()) return;
        auto& pending = it->second.pendingOfflineEdits;
        const std::string edit = pendingEditPath(where->relative, where->name);
        // An image edited several times offline is listed once; the copy holds just its latest
        // text, so one write-back covers them all.
        if (std::find(pending.begin(), pending.end(), edit) != pending.end()) return;
        pending.push_back(edit);
        state_->dirty.insert(where->key);
    }
    scheduleSave();
}

// ---- reconciliation when a volume returns ----

namespace {

std::string conflictTimeStamp() {
    std::time_t seconds = std::time_t(nowSince1970());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // UTC, with dashes in place of colons in the time, because some file systems do not allow
    // colons in names. Time 0 gives "1970-01-01T00-00-00Z".
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return text;
}

// Beside the image, under a name no other file has: "-2", "-3" … when
// several copies of one image are made within a second.
void writeConflictCopy(const std::string& text, const platform::URL& imageURL) {
    const std::string base = imageURL.deletingPathExtension().path() + ".xmp.conflict-" +
                             conflictTimeStamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string path = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // O_EXCL makes creating and testing one step: the name is claimed by an empty file before
        // the text goes in, and an existing conflict copy is not overwritten. The text then
        // replaces that empty file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        ::close(fd);
        (void)platform::FileSystem::writeAtomically(path, text);
        return;
    }
}

}  // namespace

// Decides per pending edit between three texts: the last one taken from the disk, known by its
// digest, the shadow copy and the sidecar on the disk now. If just the copy changed it is written
// back; if both did, resolve picks the winner and the loser is kept as a conflict copy. Must run
// on the io queue, as its callers see to.
void OfflineDiskShadow::reconcile(const std::string& mountPoint) {
    State& state = *state_;
    if (!state.table().isMounted(mountPoint)) return;
    const std::string key = volumeKey(mountPoint);
    std::vector<std::string> pending;
    {
        std::lock_guard guard(state.lock);
        auto it = state.indexes.find(key);
        if (it == state.indexes.end()) return;
        // The pass works on a copy of the list, so the lock is free during the file work and edits
        // added meanwhile can be told apart at the end.
        pending = it->second.pendingOfflineEdits;
    }
    if (pending.empty()) return;

    int written = 0, conflicts = 0;
    std::set<std::string> stillPending;
    for (const auto& edit : pending) {
        // "2024/a.nef" gives folder "2024" and name "a.nef"; "a.nef" alone lies in the volume's
        // root and gives folder "".
        const auto slash = edit.rfind('/');
        const std::string folderPart = slash == std::string::npos ? "" : edit.substr(0, slash);
        const std::string name = slash == std::string::npos ? edit : edit.substr(slash + 1);
        const auto entry = fileEntry(key, folderPart, name);
        if (!entry || !entry->sidecarName) continue;
        const std::string diskFolder = folderPart.empty() ? mountPoint : mountPoint + "/" + folderPart;
        const platform::URL imageURL = platform::URL::fileURL(diskFolder + "/" + name);
        const platform::URL diskSidecar =
            platform::URL::fileURL(diskFolder + "/" + *entry->sidecarName);
        const fs::path copy = shadowSidecarFolder(key, folderPart) / *entry->sidecarName;

        auto shadowText = librarykit::BTXMPDocument::readPacket(copy);
        if (!shadowText) {
            // Kept while the copy is there: it may be readable later.
            if (platform::FileSystem::exists(copy)) stillPending.insert(edit);
            continue;
        }
        const std::string shadowDigest = librarykit::BTXMPDocument::digest(*shadowText);
        if (entry->sidecarDigest == shadowDigest) continue;  // nothing edited offline

        bool writeFailed = false;
        // Shared by the plain case and the one where the offline edit wins. A failure is
        // remembered in writeFailed, so that the edit stays pending and the copy is not refreshed
        // from the disk.
        auto writeBack = [&] {
            ++written;
            auto result = XMPWriter::writeSidecarText(*shadowText, diskSidecar, imageURL);
            if (!result) {
                writeFailed = true;
                BufferedLogger::log("⚠️ offline: " + logValue(name) +
                                    " — sidecar non riscritto sul disco: " +
                                    logValue(result.error().description()));
                return;
            }
            noteSidecarChanged(state, imageURL);
        };
        auto diskText = librarykit::BTXMPDocument::readPacket(diskSidecar.path());
        // With recorded digest D0 and a copy at D1, a disk still at D0 has not changed since, and
        // the copy simply goes back. A disk at D2 is a conflict. A sidecar that is absent or has
        // no readable packet cannot be compared and is written anew.
        if (!diskText || entry->sidecarDigest == librarykit::BTXMPDocument::digest(*diskText)) {
            writeBack();
        } else {
            ++conflicts;
            using Resolution = librarykit::BTXMPDocument::Resolution;
            switch (librarykit::BTXMPDocument::resolve(*shadowText, *diskText)) {
            // Nothing is written here, but the code after the switch still refreshes the copy and
            // its digest, which settles the edit.
            case Resolution::identical:
                break;
            case Resolution::keepLocal:
                // Must come before the write-back, which replaces the only place where this text
                // exists.
                writeConflictCopy(*diskText, imageURL);
                writeBack();
                BufferedLogger::log("💾 offline: " + logValue(name) +
                                    " — vince l'edit fatto a disco staccato; "
                                    "quello che era sul disco e' in .xmp.conflict-…");
                break;
            case Resolution::takeRemote:
                // Saved now, because refreshSidecarCopy below replaces the shadow copy with the
                // disk's sidecar. The history gets the text as well, if a port for it is set.
                writeConflictCopy(*shadowText, imageURL);
                if (state.ports.recordHistory) state.ports.recordHistory(imageURL, *shadowText);
                BufferedLogger::log("💾 offline: " + logValue(name) +
                                    " — sul disco c'e' un documento piu' recente; "
                                    "l'edit offline e' in .xmp.conflict-… e nella cronologia");
                break;
            }
        }
        if (writeFailed) {
            stillPending.insert(edit);  // the copy keeps the offline text for the next try
            continue;
        }
        // The copy and digest now match the disk and become the base for the next comparison.
        // Without this the same edit would look new at the next pass.
        refreshSidecarCopy(key, folderPart, name, imageURL);
        XMPSidecarManager::forgetMemo(imageURL);
    }
    {
        std::lock_guard guard(state.lock);
        if (auto it = state.indexes.find(key); it != state.indexes.end()) {
            auto& list = it->second.pendingOfflineEdits;
            const std::set<std::string> handled(pending.begin(), pending.end());
            // Removes what this pass settled. An edit recorded while it ran is not in handled and
            // stays, and so does one that failed or could not be read.
            std::erase_if(list, [&](const std::string& edit) {
                return handled.contains(edit) && !stillPending.contains(edit);
            });
            state.dirty.insert(key);
        }
    }
    BufferedLogger::log("💾 offline: riconciliati " + std::to_string(written) + " sidecar su " +
                        logValue(mountPoint) + " (" + std::to_string(conflicts) + " conflitti, " +
                        std::to_string(pending.size()) + " modifiche offline in sospeso)");
    scheduleSave();
    // Sent after the index was updated, and on the main queue like the note that the load is done.
    // A pass that found nothing to write and no conflict stays silent.
    if (written > 0 || conflicts > 0)
        platform::DispatchQueue::main().async([] {
            platform::NotificationCenter::defaultCenter().post(OfflineDiskShadowDidReconcile{});
        });
}

// Copies the disk's sidecar back into the shadow and records its facts. If there is no sidecar or
// the copying fails, the entry keeps its old facts.
void OfflineDiskShadow::refreshSidecarCopy(const std::string& key, const std::string& relative,
                                           const std::string& name, const platform::URL& imageURL) {
    const auto sidecar = volumeSidecar(imageURL);
    if (!sidecar) return;
    FileEntry facts;
    // The facts are gathered in a scratch entry without the lock, and just its sidecar fields are
    // carried over, so the image's own time, size and orientation stay as recorded.
    if (!copySidecar(*state_, shadowSidecarFolder(key, relative), *sidecar, facts)) return;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->indexes.find(key);
        if (it == state_->indexes.end()) return;
        auto folder = it->second.folders.find(relative);
        if (folder == it->second.folders.end()) return;
        for (auto& file : folder->second.files) {
            if (file.name != name) continue;
            keepSidecarFacts(file, facts);
            state_->dirty.insert(key);
            break;
        }
    }
}

void OfflineDiskShadow::waitForWorkForTesting() const {
    // A walk queues its recordings on no other queue; a fresh listing's on io.
    state_->io.sync([] {});
    // The order follows the work: the first wait on io lets a requested walk reach its queue, this
    // one lets it finish, and the second on io takes what was queued there meanwhile. Neutral
    // renders come last, since recordings start them.
    state_->walkQueue.sync([] {});
    state_->io.sync([] {});
    state_->neutralQueue.sync([] {});
}

}  // namespace quillmarsh
