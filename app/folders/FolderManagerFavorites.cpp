// Favourites, disks that come and go, favourite removal with the closing of
// the centre, and following a folder moved on disk. Everything here runs on
// the main thread.
#include <algorithm>
#include <cstdio>

#include "app/browser/GridSortFacts.hpp"
#include "app/browser/GridSortWarmer.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

constexpr double movedSelectionLifetime = 20.0;
constexpr double movedSelectionLastApply = 0.4;

void logTo(const FolderManager& manager, std::string line) {
    if (manager.collaborators.logObserver) manager.collaborators.logObserver(line);
    BufferedLogger::log(std::move(line));
}

BTSecurityScope& scopeOf(const FolderManager& m) {
    return *m.collaborators.securityScope;
}
SearchIndexer& indexerOf(const FolderManager& m) {
    return *m.collaborators.searchIndexer;
}
MultiResolutionCache& cacheOf(const FolderManager& m) {
    return *m.collaborators.imageCache;
}
ThumbnailScheduler& schedulerOf(const FolderManager& m) {
    return *m.collaborators.thumbnailScheduler;
}
TexturePreloader& preloaderOf(const FolderManager& m) {
    return *m.collaborators.texturePreloader;
}
GridSortWarmer& warmerOf(const FolderManager& m) {
    return *m.collaborators.sortWarmer;
}
SelectionManager& selectionOf(const FolderManager& m) {
    return *m.collaborators.selectionManager;
}

std::expected<platform::Data, platform::BookmarkError> createBookmark(const FolderManager& m,
                                                                      const platform::URL& url) {
    return m.collaborators.createBookmark ? m.collaborators.createBookmark(url)
                                          : platform::Bookmark::create(url);
}
std::expected<platform::ResolvedBookmark, platform::BookmarkError> resolveBookmark(
    const FolderManager& m, std::span<const std::uint8_t> bytes) {
    return m.collaborators.resolveBookmark ? m.collaborators.resolveBookmark(bytes)
                                           : platform::Bookmark::resolve(bytes);
}

// `path` (inside `oldRoot`) moved below `newRoot`.
std::string rebased(const std::string& path, const std::string& oldRoot,
                    const std::string& newRoot) {
    if (path == oldRoot) return newRoot;
    const std::string rest = oldRoot == "/" ? path : path.substr(oldRoot.size());
    return newRoot == "/" ? rest : newRoot + rest;
}

bool isOnDisk(const platform::URL& url, const std::string& mountPath) {
    return isPathInside(comparablePath(url), mountPath);
}

// Acquires access for a favourite and remembers that it holds it.
void holdScope(FolderManager& m, const MappedFolder& folder, const platform::URL& url) {
    scopeOf(m).acquire(url);
    m.favoriteScopeHolds[folder.id] = url;
}

void releaseScope(FolderManager& m, const platform::UUID& id) {
    auto it = m.favoriteScopeHolds.find(id);
    if (it == m.favoriteScopeHolds.end()) return;
    const platform::URL url = it->second;
    m.favoriteScopeHolds.erase(it);
    scopeOf(m).release(url);
}

MappedFolder makeFavorite(const FolderManager& m, const platform::URL& url) {
    const auto flags = m.mappedFolderFlags(url);
    return MappedFolder{platform::UUID::random(), url, flags.isPhoto, flags.isAvailable};
}

// addFavorite and addFavoriteFromSidebar; `index` is clamped.
void insertFavorite(FolderManager& m, const platform::URL& url,
                    std::optional<std::ptrdiff_t> index) {
    if (isOwnDataFolder(url)) {
        logTo(m, "💾 preferiti: " + url.path() +
                     " è una cartella interna dell'app — non diventa un preferito");
        return;
    }
    // The same folder written another way ("a/", "a/./b/..") is the same favourite.
    if (m.isFavorite(url)) return;
    auto list = m.folders.get();
    const MappedFolder favorite = makeFavorite(m, url);
    holdScope(m, favorite, url);
    if (index) {
        const auto at =
            std::clamp<std::ptrdiff_t>(*index, 0, static_cast<std::ptrdiff_t>(list.size()));
        list.insert(list.begin() + at, favorite);
    } else {
        list.push_back(favorite);
    }
    m.folders.set(std::move(list));
    m.saveFavorites();
    m.searchRootsAfterAdding(url);
    if (auto* sync = m.collaborators.librarySync) sync->favoriteAdded(url);
    m.rebuildCatalog(true);
    if (auto& previews = m.collaborators.favoriteThumbnails) previews->requestPreview(url, true);
    if (!m.currentDirectory.get()) m.navigateTo(url);
}

}  // namespace

bool isPathInside(std::string_view path, std::string_view root) {
    if (root == "/") return path.starts_with("/");
    return path == root ||
           (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::string comparablePath(const platform::URL& url) {
    std::string path = url.standardized().path();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<platform::URL> remapMovedURL(const platform::URL& url, const std::string& oldPath,
                                           const std::string& newPath) {
    const std::string path = comparablePath(url);
    if (!isPathInside(path, oldPath)) return std::nullopt;
    return platform::URL::fileURL(rebased(path, oldPath, newPath), url.hasDirectoryPath());
}

// ---- Favourites ----

bool FolderManager::isOnUnpluggedDisk(const platform::URL& url) const {
    auto root = isOnMountedVolume(url);
    if (!root) return false;
    return !(collaborators.isMountedVolumeRoot ? collaborators.isMountedVolumeRoot(*root)
                                               : volumeResourceValues(*root));
}

FolderManager::FolderFlags FolderManager::mappedFolderFlags(const platform::URL& url) const {
    if (auto info = platform::FileSystem::stat(url.path())) {
        return {info->type != platform::FileType::directory, true};
    }
    return {false, !isOnUnpluggedDisk(url)};
}

platform::ValueMap FolderManager::favoriteRecord(
    const MappedFolder& folder, const std::map<std::string, platform::Data>& previous) const {
    const std::string path = folder.url.path();
    platform::ValueMap record{{"path", path}};
    if (auto bookmark = createBookmark(*this, folder.url)) {
        record["bookmark"] = std::move(*bookmark);
    } else if (auto it = previous.find(path); it != previous.end()) {
        record["bookmark"] = it->second;
        logTo(*this, "💾 favourites: bookmark non rifatto per " + path + " — tenuto quello salvato");
    } else {
        logTo(*this, "⚠️ favourites: bookmark failed for " + path + " — kept by path");
    }
    return record;
}

void FolderManager::saveFavorites() {
    const std::string key(userDefaultsKey);
    std::map<std::string, platform::Data> previous;
    if (auto stored = defaults.arrayForKey(key)) {
        for (const auto& value : *stored) {
            const auto* record = value.get<platform::ValueMap>();
            if (!record) continue;
            auto path = record->find("path");
            auto bookmark = record->find("bookmark");
            if (path == record->end() || bookmark == record->end()) continue;
            const auto* text = path->second.get<std::string>();
            const auto* data = bookmark->second.get<platform::Data>();
            if (text && data) previous[*text] = *data;
        }
    }
    platform::ValueArray records;
    for (const auto& folder : folders.get()) records.emplace_back(favoriteRecord(folder, previous));
    defaults.set(key, std::move(records));
}

std::optional<MappedFolder> FolderManager::mappedFolderFromRecord(const platform::ValueMap& record,
                                                                  bool& bookmarkWasStale) {
    std::optional<std::string> path;
    if (auto it = record.find("path"); it != record.end()) {
        if (const auto* text = it->second.get<std::string>()) path = *text;
    }
    bool bookmarkFailed = false;
    if (auto it = record.find("bookmark"); it != record.end()) {
        if (const auto* data = it->second.get<platform::Data>()) {
            if (auto resolved = resolveBookmark(*this, *data)) {
                const MappedFolder favorite = makeFavorite(*this, resolved->url);
                holdScope(*this, favorite, resolved->url);
                if (resolved->isStale) bookmarkWasStale = true;
                return favorite;
            }
            logTo(*this, "⚠️ bookmark non risolto per " + path.value_or("?") +
                             " — si ripiega sul percorso");
            bookmarkFailed = true;
        }
    }
    if (!path || path->empty()) return std::nullopt;
    const platform::URL url = platform::URL::fileURL(*path);
    if (platform::FileSystem::stat(url.path())) return makeFavorite(*this, url);
    if (isOnUnpluggedDisk(url)) {
        logTo(*this, "💾 preferito su disco non collegato, tenuto in lista: " + *path);
        return makeFavorite(*this, url);
    }
    if (isSandboxed()) {
        logTo(*this, "🔒 preferito senza permesso, tenuto in lista: " + *path);
        return makeFavorite(*this, url);
    }
    // A folder moved or renamed since its bookmark was made is not found by
    // its path either; keeping it lets the user see and remove it.
    if (bookmarkFailed) {
        logTo(*this, "💾 preferito non trovato, tenuto in lista: " + *path);
        return makeFavorite(*this, url);
    }
    logTo(*this, "💾 preferito non trovato, lasciato fuori dalla lista: " + *path);
    return std::nullopt;
}

std::optional<MappedFolder> FolderManager::mappedFolderFromBookmark(
    const platform::Data& bookmark) {
    auto resolved = resolveBookmark(*this, bookmark);
    if (resolved) {
        const MappedFolder favorite = makeFavorite(*this, resolved->url);
        holdScope(*this, favorite, resolved->url);
        return favorite;
    }
    const std::string& path = resolved.error().path;
    if (path.empty()) return std::nullopt;
    const platform::URL url = platform::URL::fileURL(path);
    if (!isOnUnpluggedDisk(url)) return std::nullopt;
    logTo(*this, "💾 preferito su disco non collegato, tenuto in lista: " + path);
    return makeFavorite(*this, url);
}

void FolderManager::loadFavorites() {
    auto stored = defaults.object(std::string(userDefaultsKey));
    if (!stored) return;
    const auto* values = stored->get<platform::ValueArray>();
    if (!values) return;
    const bool records = std::all_of(values->begin(), values->end(), [](const platform::Value& v) {
        return v.is<platform::ValueMap>();
    });
    const bool blobs = std::all_of(values->begin(), values->end(),
                                   [](const platform::Value& v) { return v.is<platform::Data>(); });
    std::vector<MappedFolder> loaded;
    if (records) {
        bool stale = false;
        for (const auto& value : *values) {
            if (auto favorite = mappedFolderFromRecord(*value.get<platform::ValueMap>(), stale))
                loaded.push_back(std::move(*favorite));
        }
        folders.set(std::move(loaded));
        if (stale) saveFavorites();
    } else if (blobs) {
        for (const auto& value : *values) {
            if (auto favorite = mappedFolderFromBookmark(*value.get<platform::Data>()))
                loaded.push_back(std::move(*favorite));
        }
        const std::size_t count = loaded.size();
        folders.set(std::move(loaded));
        std::printf("📚 Loaded %zu folders from bookmarks\n", count);
    }
}

void FolderManager::removeInternalFavorites() {
    auto list = folders.get();
    std::vector<MappedFolder> internal;
    for (const auto& folder : list)
        if (isOwnDataFolder(folder.url)) internal.push_back(folder);
    if (internal.empty()) return;
    std::string names;
    for (const auto& folder : internal) {
        releaseScope(*this, folder.id);
        std::erase_if(list, [&](const MappedFolder& f) { return f.id == folder.id; });
        names += (names.empty() ? "" : ", ") + folder.url.lastPathComponent();
    }
    folders.set(std::move(list));
    saveFavorites();
    logTo(*this, "💾 preferiti: tolte " + std::to_string(internal.size()) +
                     " cartelle interne dell'app (" + names + ")");
}

void FolderManager::addFavorite(const platform::URL& url) {
    insertFavorite(*this, url, std::nullopt);
}

void FolderManager::addFavoriteFromSidebar(const platform::URL& url, std::ptrdiff_t index) {
    insertFavorite(*this, url, index);
}

void FolderManager::removeFavorite(const MappedFolder& folder) {
    // Only what this favourite acquired is given back: one kept by its path
    // alone holds nothing, and the same folder may be held by others.
    releaseScope(*this, folder.id);
    auto list = folders.get();
    std::erase_if(list, [&](const MappedFolder& f) { return f.id == folder.id; });
    folders.set(std::move(list));
    saveFavorites();
    searchRootsAfterRemoving(folder.url);
    rebuildCatalog(true);
    if (auto& previews = collaborators.favoriteThumbnails) previews->forgetPreview(folder.url);
    forgetRemovedFavorite(folder.url);
    if (auto* sync = collaborators.librarySync) sync->favoriteRemoved(folder.url);
}

std::vector<platform::URL> FolderManager::favoriteURLs() const {
    std::vector<platform::URL> urls;
    for (const auto& folder : folders.get()) urls.push_back(folder.url);
    return urls;
}

bool FolderManager::isFavorite(const platform::URL& url) const {
    const std::string path = comparablePath(url);
    const auto list = folders.get();
    return std::any_of(list.begin(), list.end(),
                       [&](const MappedFolder& f) { return comparablePath(f.url) == path; });
}

bool FolderManager::canAddCurrentFolderAsFavorite() const {
    const auto current = currentDirectory.get();
    return current && !isFavorite(*current) && !isOwnDataFolder(*current);
}

bool FolderManager::addCurrentFolderAsFavorite() {
    const auto current = currentDirectory.get();
    if (!current || isFavorite(*current)) return false;
    addFavorite(current->standardized());
    return true;
}

bool FolderManager::removeFavoriteByURL(const platform::URL& url) {
    const std::string path = comparablePath(url);
    for (const auto& folder : folders.get()) {
        if (comparablePath(folder.url) == path) {
            removeFavorite(folder);
            return true;
        }
    }
    return false;
}

// ---- Disks ----

void FolderManager::observeVolumes() {
    auto& monitor = *collaborators.mountMonitor;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    mountSubscription = monitor.subscribe([weak](const platform::MountEvent& event) {
        auto self = weak.lock();
        if (!self) return;
        // The mount table lists every file system; only external volumes are disks.
        if (platform::Volumes::externalVolumeRoot(event.path) != event.path) return;
        const auto volume = platform::URL::fileURL(event.path, true);
        if (event.kind == platform::MountEvent::Kind::mounted) {
            self->volumeDidMount(volume);
        } else {
            self->volumeDidUnmount(volume);
        }
    });
}

void FolderManager::observeOfflineShadow() {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    offlineShadowObservers.clear();
    offlineShadowObservers.push_back(notificationCenter.addObserver(
        std::string(OfflineListings::didLoadNotification),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->offlineShadowDidLoad();
        },
        platform::DispatchQueue::main()));
    offlineShadowObservers.push_back(notificationCenter.addObserver(
        std::string(OfflineListings::didReconcileNotification),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->offlineShadowDidReconcile();
        },
        platform::DispatchQueue::main()));
}

void FolderManager::volumeDidMount(const std::optional<platform::URL>& volume) {
    if (!volume) return;
    const std::string mountPath = comparablePath(*volume);
    logTo(*this, "💾 disco collegato: " + mountPath);
    auto* shadow = collaborators.offlineShadow;
    if (auto previous = shadow ? shadow->volumeDidMount(mountPath) : std::nullopt)
        followRemountedFavorites(*previous, mountPath);
    reacquireFavoriteScopes(mountPath);
    refreshFavoriteAvailability();
    std::vector<platform::URL> onDisk;
    for (const auto& folder : folders.get())
        if (isOnDisk(folder.url, mountPath)) onDisk.push_back(folder.url);
    for (const auto& url : onDisk) indexerOf(*this).setRootAvailable(comparablePath(url), true);
    if (auto& previews = collaborators.favoriteThumbnails)
        for (const auto& url : onDisk) previews->requestPreview(url, true);
    saveFavorites();

    std::weak_ptr<FolderManager> weak = weak_from_this();
    FavoriteSync* sync = collaborators.librarySync;
    auto finished = [weak, sync, mountPath] {
        if (auto self = weak.lock()) {
            self->shadowMountDidFinish(mountPath);
        } else if (sync) {
            sync->diskConnected(mountPath);
        }
    };
    if (shadow) {
        shadow->handleMount(mountPath, std::move(finished));
    } else {
        platform::DispatchQueue::main().async(std::move(finished));
    }

    const auto current = currentDirectory.get();
    if (!current || !isOnDisk(*current, mountPath)) return;
    currentDirectoryIsAvailable.set(true);
    cacheOf(*this).setPriorityFolder(*current);
    refreshCurrentFolder();
    startDirectoryMonitor(*current);
    if (auto& previews = collaborators.folderPreviews) previews->scheduleCrawl(*current, 1, 60);
    if (shadow) shadow->trackExternalFolders(onDisk);
}

void FolderManager::shadowMountDidFinish(const std::string& mountPath) {
    if (auto* sync = collaborators.librarySync) sync->diskConnected(mountPath);
    const auto current = currentDirectory.get();
    if (current && isOnDisk(*current, mountPath)) refreshCurrentFolder();
}

void FolderManager::followRemountedFavorites(const std::string& oldPath,
                                             const std::string& newPath) {
    auto list = folders.get();
    bool changed = false;
    for (std::size_t i = 0, count = list.size(); i < count; ++i) {
        const std::string path = comparablePath(list[i].url);
        if (!isPathInside(path, oldPath)) continue;
        // The access held under the old mount point is given back; the
        // reacquisition that follows takes it again at the new one.
        releaseScope(*this, list[i].id);
        list[i] =
            makeFavorite(*this, platform::URL::fileURL(rebased(path, oldPath, newPath), true));
        changed = true;
    }
    if (changed) folders.set(list);
    if (const auto current = currentDirectory.get()) {
        const std::string path = comparablePath(*current);
        if (isPathInside(path, oldPath))
            setCurrentDirectory(platform::URL::fileURL(rebased(path, oldPath, newPath), true));
    }
    if (!changed) return;
    saveFavorites();
    indexerOf(*this).setLibraryRoots(favoriteRootPaths(), false);
    logTo(*this,
          "💾 preferiti spostati da " + oldPath + " a " + newPath + ": il disco e' tornato altrove");
}

void FolderManager::reacquireFavoriteScopes(const std::string& mountPath) {
    auto stored = defaults.arrayForKey(std::string(userDefaultsKey));
    if (!stored || stored->empty()) return;
    const auto list = folders.get();
    for (const auto& value : *stored) {
        const auto* record = value.get<platform::ValueMap>();
        if (!record) continue;
        auto path = record->find("path");
        auto bookmark = record->find("bookmark");
        if (path == record->end() || bookmark == record->end()) continue;
        const auto* text = path->second.get<std::string>();
        const auto* data = bookmark->second.get<platform::Data>();
        if (!text || !data) continue;
        const platform::URL storedURL = platform::URL::fileURL(*text);
        if (!isOnDisk(storedURL, mountPath)) continue;
        auto resolved = resolveBookmark(*this, *data);
        if (!resolved) continue;
        // A favourite holds one access at most: every mount would otherwise
        // add one that nothing gives back.
        const std::string storedPath = comparablePath(storedURL);
        auto favorite = std::find_if(list.begin(), list.end(), [&](const MappedFolder& f) {
            return comparablePath(f.url) == storedPath;
        });
        if (favorite == list.end() || favoriteScopeHolds.contains(favorite->id)) continue;
        holdScope(*this, *favorite, resolved->url);
    }
}

void FolderManager::refreshFavoriteAvailability() {
    auto list = folders.get();
    bool changed = false;
    for (auto& folder : list) {
        const auto flags = mappedFolderFlags(folder.url);
        if (folder.isPhoto != flags.isPhoto) {
            folder.isPhoto = flags.isPhoto;
            changed = true;
        }
        if (folder.isAvailable != flags.isAvailable) {
            folder.isAvailable = flags.isAvailable;
            changed = true;
        }
    }
    if (changed) folders.set(std::move(list));
}

void FolderManager::volumeDidUnmount(const std::optional<platform::URL>& volume) {
    if (!volume) return;
    const std::string mountPath = comparablePath(*volume);
    logTo(*this, "💾 disco scollegato: " + mountPath);
    if (auto* shadow = collaborators.offlineShadow) shadow->volumeDidUnmount(mountPath);
    // The access of favourites on the gone disk ends with it; the next mount
    // acquires it again.
    for (const auto& folder : folders.get()) {
        auto hold = favoriteScopeHolds.find(folder.id);
        if (hold != favoriteScopeHolds.end() &&
            (isOnDisk(folder.url, mountPath) || isOnDisk(hold->second, mountPath)))
            releaseScope(*this, folder.id);
    }
    refreshFavoriteAvailability();
    indexerOf(*this).setVolumeAvailable(mountPath, false);
    const auto current = currentDirectory.get();
    if (!current || !isOnDisk(*current, mountPath)) return;
    currentDirectoryIsAvailable.set(false);
    stopDirectoryMonitor();
    if (showShadowListing(*current)) return;
    currentItems.set({});
    setAllImages({});
    setFilteredItems({});
}

bool FolderManager::showShadowListing(const platform::URL& folder) {
    if (!collaborators.offlineShadow) return false;
    auto listing = collaborators.offlineShadow->listing(folder);
    if (!listing) return false;
    std::vector<BrowserItem> items;
    items.reserve(listing->subfolders.size() + listing->files.size());
    std::int64_t sidecars = 0;
    for (const auto& subfolder : listing->subfolders)
        items.push_back(BrowserItem::folder(subfolder));
    for (const auto& file : listing->files) {
        ImageFile image;
        image.id = file.url.path();
        image.url = file.url;
        image.folderID = platform::UUID::random();
        image.modificationDate = file.modificationDate;
        image.hasXMPSidecar = file.hasSidecar;
        if (file.hasSidecar) ++sidecars;
        items.push_back(BrowserItem::image(std::move(image)));
    }
    auto sorted = sortBrowserItems(std::move(items), sortOrderSnapshot);
    shadowListingDirectory = folder;
    currentItems.set(sorted);
    if (!suiteListing) {
        std::vector<ImageFile> images;
        for (const auto& item : sorted)
            if (const auto* image = item.asImage()) images.push_back(*image);
        setAllImages(std::move(images));
        setFilteredItems(sorted);
    }
    isScanning.set(false);
    scanID.set(platform::UUID::random());
    ScanTally tally;
    tally.images = static_cast<std::int64_t>(listing->files.size());
    tally.folders = static_cast<std::int64_t>(listing->subfolders.size());
    tally.sidecars = sidecars;
    scanTally.set(std::move(tally));
    filterState->scheduleRecount(sorted, false);
    scheduleFiltering();
    startSidecarReading(sorted, folder);
    preloaderOf(*this).preload(allImages.get(), folder);
    logTo(*this, "💾 offline: " + folder.lastPathComponent() + " mostrata dall'ombra — " +
                     std::to_string(listing->subfolders.size()) + " cartelle, " +
                     std::to_string(allImages.get().size()) + " foto");
    return true;
}

void FolderManager::offlineShadowDidLoad() {
    const auto current = currentDirectory.get();
    if (current && !currentDirectoryIsAvailable.get() && currentItems.get().empty())
        showShadowListing(*current);
}

void FolderManager::offlineShadowDidReconcile() {
    if (currentDirectory.get()) refreshCurrentFolder();
}

// ---- Favourite removal and the closed centre ----

void FolderManager::searchRootsAfterAdding(const platform::URL& url) {
    indexerOf(*this).setLibraryRoots(favoriteRootPaths(), false);
    if (isOnUnpluggedDisk(url)) return;
    indexerOf(*this).setRootAvailable(comparablePath(url), true);
}

void FolderManager::searchRootsAfterRemoving(const platform::URL& url) {
    auto& indexer = indexerOf(*this);
    indexer.setLibraryRoots(favoriteRootPaths(), false);
    if (isInsideFavorite(url)) return;
    const std::string removed = comparablePath(url);
    indexer.setRootAvailable(removed, false);
    // Queued after the switch-off, so nested favourites stay searchable.
    for (const auto& folder : folders.get()) {
        const std::string path = comparablePath(folder.url);
        if (isPathInside(path, removed) && !isOnUnpluggedDisk(folder.url))
            indexer.setRootAvailable(path, true);
    }
}

void FolderManager::forgetRemovedFavorite(const platform::URL& url) {
    if (isInsideFavorite(url)) return;
    const std::string removed = comparablePath(url);
    auto forgotten = [&](const platform::URL& entry) {
        return isPathInside(comparablePath(entry), removed) && !isInsideFavorite(entry);
    };
    const std::size_t dropped = history_.forget(forgotten);
    if (dropped > 0)
        logTo(*this, "📂 preferito tolto " + removed + ": " + std::to_string(dropped) +
                         " voci di cronologia indietro/avanti dimenticate");
    if (const auto current = currentDirectory.get();
        current && isPathInside(comparablePath(*current), removed) && !isInsideFavorite(*current))
        closeCentre("il preferito " + removed + " è stato tolto");
    const auto list = folders.get();
    const bool stillCovered = std::any_of(list.begin(), list.end(), [&](const MappedFolder& f) {
        return isPathInside(comparablePath(f.url), removed);
    });
    if (stillCovered) return;
    schedulerOf(*this).abandonFolder(removed);
    cacheOf(*this).stopMonitoringFolder(removed);
}

void FolderManager::closeCentre(const std::string& reason) {
    const auto old = currentDirectory.get();
    {
        std::lock_guard guard(scanStateLock);
        ++navigationGeneration;
    }
    {
        std::lock_guard guard(xmpFillLock);
        ++xmpFillGeneration;
    }
    selectionBeforeSearch.reset();
    clearSearch();
    clearCatalogTypeSelection();
    stopDirectoryMonitor();
    warmerOf(*this).cancel();
    cacheOf(*this).setPriorityFolder(std::nullopt);
    cacheOf(*this).dropQueuedPrefetchWork();
    if (old) {
        const std::string path = comparablePath(*old);
        schedulerOf(*this).abandonFolder(path);
        cacheOf(*this).stopMonitoringFolder(path);
    }
    if (auto& previews = collaborators.folderPreviews) previews->cancelCrawl();
    preloaderOf(*this).stopPreloading();
    shadowListingDirectory.reset();
    folderToSelect.set(std::nullopt);
    currentDirectoryIsAvailable.set(true);
    setCurrentDirectory(std::nullopt);
    currentItems.set({});
    setAllImages({});
    setFilteredItems({});
    isScanning.set(false);
    scanTally.set(ScanTally{});
    filterState->scheduleRecount({}, false);
    scheduleFiltering();
    auto& selected = selectionOf(*this);
    selected.multiSelectedImageURLs.set({});
    selected.clearSelection();
    defaults.removeObject(std::string(lastDirectoryKey));
    scanID.set(platform::UUID::random());
    logTo(*this,
          "📂 centro vuoto: chiusa " + (old ? old->path() : std::string("—")) + " — " + reason);
}

// ---- Following a moved folder ----

bool FolderManager::followMovedFolder(const platform::URL& from, const platform::URL& to) {
    const std::string oldPath = comparablePath(from);
    const std::string newPath = comparablePath(to);
    if (oldPath.empty() || oldPath == newPath) return false;
    history_.remap(
        [&](const platform::URL& entry) { return remapMovedURL(entry, oldPath, newPath); });

    const auto current = currentDirectory.get();
    if (!current) return false;
    const auto movedCurrent = remapMovedURL(*current, oldPath, newPath);
    if (!movedCurrent) return false;
    logTo(*this, "📂 la cartella aperta e' stata spostata sul disco: " + current->path() + " → " +
                     movedCurrent->path() + " — il browser la segue, selezione compresa");

    auto& selected = selectionOf(*this);
    auto remapOptional =
        [&](const std::optional<platform::URL>& url) -> std::optional<platform::URL> {
        return url ? remapMovedURL(*url, oldPath, newPath) : std::nullopt;
    };
    MovedSelection parked;
    parked.directory = *movedCurrent;
    parked.image = remapOptional(selected.selectedImageURL.get());
    parked.folder = remapOptional(selected.selectedFolderURL.get());
    for (const auto& url : selected.multiSelectedImageURLs.get())
        parked.multi.push_back(remapMovedURL(url, oldPath, newPath).value_or(url));
    parked.until = platform::Clock::shared().now().addingSeconds(movedSelectionLifetime);
    movedSelection = std::move(parked);
    applyMovedSelection();

    setCurrentDirectory(*movedCurrent);
    if (const auto select = folderToSelect.get()) {
        if (auto moved = remapMovedURL(*select, oldPath, newPath)) folderToSelect.set(*moved);
    }
    saveLastDirectory(*movedCurrent);
    stopDirectoryMonitor();
    cacheOf(*this).setPriorityFolder(*movedCurrent);
    refreshCurrentFolder();
    startDirectoryMonitor(*movedCurrent);
    return true;
}

void FolderManager::applyMovedSelection() {
    if (!movedSelection) return;
    if (platform::Clock::shared().now() >= movedSelection->until) {
        movedSelection.reset();
        return;
    }
    auto& selected = selectionOf(*this);
    if (movedSelection->image) {
        selected.selectImage(movedSelection->image);
        if (!movedSelection->multi.empty())
            selected.multiSelectedImageURLs.set(movedSelection->multi);
    } else if (movedSelection->folder) {
        selected.selectFolder(movedSelection->folder);
    }
}

void FolderManager::restoreMovedSelection(const platform::URL& afterScanOf) {
    if (!movedSelection || comparablePath(movedSelection->directory) != comparablePath(afterScanOf))
        return;
    applyMovedSelection();
    std::weak_ptr<FolderManager> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->applyMovedSelection();
    });
    platform::DispatchQueue::main().asyncAfter(movedSelectionLastApply, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->applyMovedSelection();
        self->movedSelection.reset();
    });
}

}  // namespace quillmarsh
