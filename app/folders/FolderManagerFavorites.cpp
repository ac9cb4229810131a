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
#include "platform/FileSystem.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// Keeps favourites, search index, catalogue and open folder in step when a favourite is added or
// removed, a disk comes or goes, or a folder moves. favorites_ owns the list, and the methods here
// change it first and then tell the index, the sync and the previews, which depend on the new
// list. Disk events enter through the mount subscription. While the open folder's disk is away,
// the offline shadow fills the grid in its place, and its own notifications lead back to that
// folder. closeCentre empties everything when the open folder's favourite goes.
void logTo(const FolderManager& manager, std::string line) {
    // The observer has to come first: the next statement moves the line into the logger, after
    // which its content can no longer be relied on.
    if (manager.neighbours().logObserver) manager.neighbours().logObserver(line);
    BufferedLogger::log(std::move(line));
}

SearchIndexer& indexerOf(const FolderManager& m) {
    return *m.neighbours().searchIndexer;
}
MultiResolutionCache& cacheOf(const FolderManager& m) {
    return *m.neighbours().imageCache;
}
ThumbnailScheduler& schedulerOf(const FolderManager& m) {
    return *m.neighbours().thumbnailScheduler;
}
TexturePreloader& preloaderOf(const FolderManager& m) {
    return *m.neighbours().texturePreloader;
}
GridSortWarmer& warmerOf(const FolderManager& m) {
    return *m.neighbours().sortWarmer;
}
SelectionManager& selectionOf(const FolderManager& m) {
    return *m.neighbours().selectionManager;
}

}  // namespace

// ---- Favourites ----

void FolderManager::insertFavorite(const platform::URL& url, std::optional<std::ptrdiff_t> index) {
    // A refused insertion ends here, so index, sync, catalogue and previews hear about a favourite
    // just when the list really gained one. The insertion also has to precede the next call, which
    // reads the root paths back from the list.
    if (!favorites_.insert(url, index)) return;
    searchRootsAfterAdding(url);
    if (auto* sync = collaborators.librarySync) sync->favoriteAdded(url);
    rebuildCatalog(true);
    if (auto& previews = collaborators.favoriteThumbnails) previews->requestPreview(url, true);
    // With an empty centre the new favourite is opened at once; an open folder is left alone.
    if (!currentDirectory.get()) navigateTo(url);
}

bool FolderManager::isOnUnpluggedDisk(const platform::URL& url) const {
    return favorites_.isOnUnpluggedDisk(url);
}

FolderManager::FolderFlags FolderManager::mappedFolderFlags(const platform::URL& url) const {
    return favorites_.flags(url);
}

platform::ValueMap FolderManager::favoriteRecord(
    const MappedFolder& folder, const std::map<std::string, platform::Data>& previous) const {
    return favorites_.record(folder, previous);
}

void FolderManager::saveFavorites() {
    favorites_.save();
}

std::optional<MappedFolder> FolderManager::mappedFolderFromRecord(const platform::ValueMap& record,
                                                                  bool& bookmarkWasStale) {
    return favorites_.fromRecord(record, bookmarkWasStale);
}

std::optional<MappedFolder> FolderManager::mappedFolderFromBookmark(
    const platform::Data& bookmark) {
    return favorites_.fromBookmark(bookmark);
}

void FolderManager::loadFavorites() {
    favorites_.load();
}

void FolderManager::removeInternalFavorites() {
    favorites_.removeInternal();
}

void FolderManager::addFavorite(const platform::URL& url) {
    insertFavorite(url, std::nullopt);
}

void FolderManager::addFavoriteFromSidebar(const platform::URL& url, std::ptrdiff_t index) {
    insertFavorite(url, index);
}

void FolderManager::removeFavorite(const MappedFolder& folder) {
    // The removal comes first because the following steps ask the remaining list whether the
    // folder is still covered by another favourite. With the entry still in place isInsideFavorite
    // could find the folder itself, and neither the search root nor the history would be dropped.
    favorites_.remove(folder);
    searchRootsAfterRemoving(folder.url);
    rebuildCatalog(true);
    if (auto& previews = collaborators.favoriteThumbnails) previews->forgetPreview(folder.url);
    forgetRemovedFavorite(folder.url);
    if (auto* sync = collaborators.librarySync) sync->favoriteRemoved(folder.url);
}

std::vector<platform::URL> FolderManager::favoriteURLs() const {
    return favorites_.urls();
}

bool FolderManager::isFavorite(const platform::URL& url) const {
    return favorites_.contains(url);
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
    const auto folder = favorites_.find(url);
    if (!folder) return false;
    removeFavorite(*folder);
    return true;
}

// ---- Disks ----

void FolderManager::observeVolumes() {
    auto& monitor = *collaborators.mountMonitor;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    // The handler holds a weak pointer, so the subscription, itself a member of the manager,
    // doesn't keep the manager alive.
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
    // Dropping the earlier subscriptions first means that calling this again replaces them rather
    // than handling each notification twice.
    offlineShadowObservers.clear();
    offlineShadowObservers.push_back(notificationCenter.observe<OfflineDiskShadowDidLoad>(
        [weak](const OfflineDiskShadowDidLoad&) {
            if (auto self = weak.lock()) self->offlineShadowDidLoad();
        },
        platform::DispatchQueue::main()));
    offlineShadowObservers.push_back(notificationCenter.observe<OfflineDiskShadowDidReconcile>(
        [weak](const OfflineDiskShadowDidReconcile&) {
            if (auto self = weak.lock()) self->offlineShadowDidReconcile();
        },
        platform::DispatchQueue::main()));
}

// Runs in two stages. Favourites, scopes, availability and index roots are brought up to date at
// once, and the open folder is refreshed if it lies on this disk; the shadow is then reconciled in
// the background of that, and shadowMountDidFinish refreshes the folder a second time when it is
// done.
void FolderManager::volumeDidMount(const std::optional<platform::URL>& volume) {
    if (!volume) return;
    const std::string mountPath = comparablePath(*volume);
    logTo(*this, "💾 disco collegato: " + logValue(mountPath));
    auto* shadow = collaborators.offlineShadow;
    // The shadow returns a path when it knew this disk at another mount point. Favourites must be
    // moved to the new path before the steps below, because they look up scopes and favourites by
    // mountPath and would miss entries still stored under the old one.
    if (auto previous = shadow ? shadow->volumeDidMount(mountPath) : std::nullopt)
        followRemountedFavorites(*previous, mountPath);
    reacquireFavoriteScopes(mountPath);
    refreshFavoriteAvailability();
    const std::vector<platform::URL> onDisk = favorites_.onDisk(mountPath);
    for (const auto& url : onDisk) indexerOf(*this).setRootAvailable(comparablePath(url), true);
    if (auto& previews = collaborators.favoriteThumbnails)
        for (const auto& url : onDisk) previews->requestPreview(url, true);
    saveFavorites();

    std::weak_ptr<FolderManager> weak = weak_from_this();
    FavoriteSync* sync = collaborators.librarySync;
    // The sync must learn of the disk whether or not the manager still exists when reconciliation
    // ends. A living manager passes the news on through shadowMountDidFinish; otherwise the
    // captured sync pointer is called directly, with no folder left to refresh.
    auto finished = [weak, sync, mountPath] {
        if (auto self = weak.lock()) {
            self->shadowMountDidFinish(mountPath);
        } else if (sync) {
            sync->diskConnected(mountPath);
        }
    };
    if (shadow) {
        shadow->reconcileVolume(mountPath, std::move(finished));
    } else {
        // Without a shadow there is nothing to reconcile, but the completion still runs, and in a
        // later main queue turn, so the sync call comes after the rest of this method.
        platform::DispatchQueue::main().async(std::move(finished));
    }

    const auto current = currentDirectory.get();
    if (!current || !isOnDisk(*current, mountPath)) return;
    // From here on the disk holds the open folder: it is marked available before the refresh, and
    // monitoring, stopped at unmount, starts again.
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
    // The open folder is rebased even if no favourite changed, since it may have been reached
    // without one. With a disk moving from /Volumes/Foto to /Volumes/Foto 1, an open
    // /Volumes/Foto/2023 becomes /Volumes/Foto 1/2023. Saving and resetting the index roots wait
    // for a real change in the favourites.
    const bool changed = favorites_.followRemount(oldPath, newPath);
    if (const auto current = currentDirectory.get()) {
        const std::string path = comparablePath(*current);
        if (isPathInside(path, oldPath))
            setCurrentDirectory(platform::URL::fileURL(rebasedPath(path, oldPath, newPath), true));
    }
    if (!changed) return;
    saveFavorites();
    indexerOf(*this).setLibraryRoots(favoriteRootPaths(), false);
    logTo(*this, "💾 preferiti spostati da " + logValue(oldPath) + " a " + logValue(newPath) +
                     ": il disco e' tornato altrove");
}

void FolderManager::reacquireFavoriteScopes(const std::string& mountPath) {
    favorites_.reacquireScopes(mountPath);
}

void FolderManager::refreshFavoriteAvailability() {
    favorites_.refreshAvailability();
}

// Shadow, favourites and index are updated for any disk that goes. The grid changes just when the
// open folder was on it: the folder stays current but is marked unavailable, and monitoring stops.
void FolderManager::volumeDidUnmount(const std::optional<platform::URL>& volume) {
    if (!volume) return;
    const std::string mountPath = comparablePath(*volume);
    logTo(*this, "💾 disco scollegato: " + logValue(mountPath));
    if (auto* shadow = collaborators.offlineShadow) shadow->volumeDidUnmount(mountPath);
    refreshFavoriteAvailability();
    indexerOf(*this).setVolumeAvailable(mountPath, false);
    const auto current = currentDirectory.get();
    if (!current || !isOnDisk(*current, mountPath)) return;
    currentDirectoryIsAvailable.set(false);
    stopDirectoryMonitor();
    // The remembered listing replaces the live one where the shadow has it. Otherwise the grid is
    // emptied, so no cells remain for files that can't be reached.
    if (showShadowListing(*current)) return;
    listing_.clear();
    setFilteredItems({});
}

// Builds grid items from what the shadow remembers of the folder and publishes them through the
// same state a scan fills: items, images, tally, scan ID. Returns false before touching any of it
// when there is no shadow or no listing for the folder, which lets volumeDidUnmount clear the grid
// itself.
bool FolderManager::showShadowListing(const platform::URL& folder) {
    if (!collaborators.offlineShadow) return false;
    auto listing = collaborators.offlineShadow->offlineListing(folder);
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
    listing_.showShadowOf(folder);
    currentItems.set(sorted);
    // While a prepared listing is on screen, the folder's items are stored but its images stay out
    // of the grid. restoreFolderImages later rebuilds them from currentItems when that listing
    // closes.
    if (!prepared_.shown()) {
        std::vector<ImageFile> images;
        for (const auto& item : sorted)
            if (const auto* image = item.asImage()) images.push_back(*image);
        setAllImages(std::move(images));
        setFilteredItems(sorted);
    }
    isScanning.set(false);
    scanID.set(platform::UUID::random());
    ScanTally tally;
    // The tally comes straight from the listing: 2 subfolders and 5 files, 3 of them with a
    // sidecar, give 5 images, 2 folders and 3 sidecars.
    tally.images = static_cast<std::int64_t>(listing->files.size());
    tally.folders = static_cast<std::int64_t>(listing->subfolders.size());
    tally.sidecars = sidecars;
    scanTally.set(std::move(tally));
    filters().scheduleRecount(sorted, false);
    scheduleFiltering();
    startSidecarReading(sorted, folder);
    preloaderOf(*this).preload(allImages.get(), folder);
    logTo(*this, "💾 offline: " + logValue(folder.lastPathComponent()) + " mostrata dall'ombra — " +
                     std::to_string(listing->subfolders.size()) + " cartelle, " +
                     std::to_string(allImages.get().size()) + " foto");
    return true;
}

void FolderManager::offlineShadowDidLoad() {
    const auto current = currentDirectory.get();
    // Covers a folder that was opened or lost its disk before the shadow had loaded. Being
    // unavailable and having no items are both required, so a live listing or an offline one
    // already shown isn't replaced.
    if (current && !currentDirectoryIsAvailable.get() && currentItems.get().empty())
        showShadowListing(*current);
}

void FolderManager::offlineShadowDidReconcile() {
    if (currentDirectory.get()) refreshCurrentFolder();
}

// ---- Favourite removal and the closed centre ----

void FolderManager::searchRootsAfterAdding(const platform::URL& url) {
    indexerOf(*this).setLibraryRoots(favoriteRootPaths(), false);
    // On an unplugged disk the folder is registered as a root but isn't marked available;
    // volumeDidMount does that when the disk returns.
    if (isOnUnpluggedDisk(url)) return;
    indexerOf(*this).setRootAvailable(comparablePath(url), true);
}

// Switches the removed folder off in the index unless another favourite still contains it. If
// /Foto is removed while /Foto/2023 stays a favourite, /Foto is switched off and /Foto/2023 then
// switched on again, provided its disk is plugged in.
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

// Drops history entries, the open folder and cache work that depended on the removed favourite.
// Nothing happens if a wider favourite still contains it, and entries inside a nested favourite
// are kept one by one.
void FolderManager::forgetRemovedFavorite(const platform::URL& url) {
    if (isInsideFavorite(url)) return;
    const std::string removed = comparablePath(url);
    auto forgotten = [&](const platform::URL& entry) {
        return isPathInside(comparablePath(entry), removed) && !isInsideFavorite(entry);
    };
    const std::size_t dropped = navigation_.history().forget(forgotten);
    if (dropped > 0)
        logTo(*this, "📂 preferito tolto " + logValue(removed) + ": " + std::to_string(dropped) +
                         " voci di cronologia indietro/avanti dimenticate");
    if (const auto current = currentDirectory.get();
        current && isPathInside(comparablePath(*current), removed) && !isInsideFavorite(*current))
        closeCentre("il preferito " + logValue(removed) + " è stato tolto");
    const auto list = folders.get();
    // Looks the other way from isInsideFavorite: it finds remaining favourites that lie within the
    // removed folder. Abandoning the folder would reach the removed path as a whole, so a single
    // nested favourite is enough to leave its thumbnail work and monitoring running.
    const bool stillCovered = std::any_of(list.begin(), list.end(), [&](const MappedFolder& f) {
        return isPathInside(comparablePath(f.url), removed);
    });
    if (stillCovered) return;
    schedulerOf(*this).abandonFolder(removed);
    cacheOf(*this).stopMonitoringFolder(removed);
}

void FolderManager::closeCentre(const std::string& reason) {
    // Taken before the directory is reset below, because the cache clean-up and the closing log
    // line both need the old path.
    const auto old = currentDirectory.get();
    scans_.beginGeneration();
    sidecars_->cancel();
    // Must precede clearSearch, which hands this value to returnToFolderSelection; left in place,
    // it could select a photo of the folder being closed.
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
    listing_.forgetShadow();
    folderToSelect.set(std::nullopt);
    // Unavailable describes an open folder whose disk is gone. With no folder open the flag goes
    // back to true, so the offline state doesn't outlive the folder.
    currentDirectoryIsAvailable.set(true);
    setCurrentDirectory(std::nullopt);
    listing_.clear();
    setFilteredItems({});
    isScanning.set(false);
    scanTally.set(ScanTally{});
    filters().scheduleRecount({}, false);
    scheduleFiltering();
    auto& selected = selectionOf(*this);
    selected.multiSelectedImageURLs.set({});
    selected.clearSelection();
    navigation_.forgetLastFolder();
    scanID.set(platform::UUID::random());
    logTo(*this, "📂 centro vuoto: chiusa " + (old ? logValue(old->path()) : std::string("—")) +
                     " — " + reason);
}

// ---- Following a moved folder ----

bool FolderManager::followMovedFolder(const platform::URL& from, const platform::URL& to) {
    const std::string oldPath = comparablePath(from);
    const std::string newPath = comparablePath(to);
    // Returns true just when the open folder itself moved along. A false result doesn't mean
    // nothing happened, as the history may have been remapped already.
    if (oldPath.empty() || oldPath == newPath) return false;
    navigation_.history().remap(
        [&](const platform::URL& entry) { return remapMovedURL(entry, oldPath, newPath); });

    const auto current = currentDirectory.get();
    if (!current) return false;
    // No value means that the open folder lies outside the moved one. Otherwise its path is
    // carried over: with /Foto/A moved to /Foto/B, an open /Foto/A/2023 becomes /Foto/B/2023.
    const auto movedCurrent = remapMovedURL(*current, oldPath, newPath);
    if (!movedCurrent) return false;
    logTo(*this, "📂 la cartella aperta e' stata spostata sul disco: " + logValue(current->path()) +
                     " → " + logValue(movedCurrent->path()) +
                     " — il browser la segue, selezione compresa");

    // The selection is parked with both paths before the directory changes and the refresh
    // replaces the listing under it.
    movedSelection_->park(*movedCurrent, oldPath, newPath);

    setCurrentDirectory(*movedCurrent);
    if (const auto select = folderToSelect.get()) {
        if (auto moved = remapMovedURL(*select, oldPath, newPath)) folderToSelect.set(*moved);
    }
    saveLastDirectory(*movedCurrent);
    // Monitoring of the old path ends before the refresh and begins again on the new one, since
    // the folder no longer exists where it was watched.
    stopDirectoryMonitor();
    cacheOf(*this).setPriorityFolder(*movedCurrent);
    refreshCurrentFolder();
    startDirectoryMonitor(*movedCurrent);
    return true;
}

}  // namespace quillmarsh
