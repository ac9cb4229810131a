// The browser's central object: navigation and the open folder, over the
// favourites (Favorites), the listing (FolderListing) and what it shows
// (OpenFolderListing), the prepared listings in its place
// (PreparedListings), the catalogue
// (FolderCatalog, whose walks CatalogWalker does), the grid's list (GridList)
// and the passes that make it (FilterPasses), the sidecars read in the
// background (FolderSidecars), the history and last folder
// (FolderNavigation), the re-run of shown search results (SearchRefresh) and
// the selection of a moved folder (MovedFolderSelection). Published values
// change on the main thread only; work on its serial queues carries
// generation numbers. Each published listing is announced as a FolderListed
// event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/FilterState.hpp"
#include "app/browser/GridGrouper.hpp"
#include "app/browser/GridGrouping.hpp"
#include "app/browser/GridSortOrder.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/folders/CatalogWalker.hpp"
#include "app/folders/Favorites.hpp"
#include "app/folders/FilterPasses.hpp"
#include "app/folders/FolderCatalog.hpp"
#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderListing.hpp"
#include "app/folders/FolderNavigation.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/folders/FolderScans.hpp"
#include "app/folders/FolderSidecars.hpp"
#include "app/folders/GridList.hpp"
#include "app/folders/MovedFolderSelection.hpp"
#include "app/folders/NavigationHistory.hpp"
#include "app/folders/OpenFolderListing.hpp"
#include "app/folders/PreparedListings.hpp"
#include "app/folders/SearchRefresh.hpp"
#include "app/folders/SuiteDocumentListing.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Bookmark.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileEventSource.hpp"
#include "platform/MountMonitor.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class MultiResolutionCache;
class ThumbnailScheduler;
class TexturePreloader;
class GridSortStore;
class GridSortWarmer;
class SearchIndexer;

// MappedFolder, isPathInside, comparablePath and remapMovedURL live in
// app/folders/Favorites.hpp.

// --- Listings in the folder's place: values (FolderManagerListings.cpp) ---
// SuiteDocumentListing, ZelkoCollectionRef, ZelkoCollectionNodeKind and
// ZelkoCollectionListing live in app/folders/SuiteDocumentListing.hpp.

class SuiteDocumentGrid;

// SearchRefreshScope lives in app/folders/SearchRefresh.hpp.

// --- end of values ---

// Posted by the application shell each time the program becomes active.
struct ApplicationDidBecomeActive {
    static constexpr std::string_view name = "ApplicationDidBecomeActive";
};

class FolderManager : public FilterGenerationSource,
                      public std::enable_shared_from_this<FolderManager> {
    struct Passkey {};

public:
    using ScanTally = quillmarsh::ScanTally;

    // The neighbours the folder manager calls, all passed at creation: start
    // from standardCollaborators() and replace what a test fakes. The pointers
    // and shared pointers are required unless marked optional.
    struct Collaborators {
        platform::UserDefaults* defaults = nullptr;
        platform::NotificationCenter* notificationCenter = nullptr;
        std::shared_ptr<SelectionManager> selectionManager;
        GridSortStore* sortStore = nullptr;
        std::shared_ptr<GridSortWarmer> sortWarmer;
        std::shared_ptr<FacetMetadataSource> facetSource;
        std::shared_ptr<MultiResolutionCache> imageCache;
        std::shared_ptr<ThumbnailScheduler> thumbnailScheduler;
        std::shared_ptr<TexturePreloader> texturePreloader;
        SearchIndexer* searchIndexer = nullptr;
        // Optional: the neighbours above the folders (FolderNeighbours.hpp),
        // which the application shell passes; absent when null. Fakes must
        // outlive the folder manager.
        std::shared_ptr<FavoritePreviews> favoriteThumbnails;
        std::shared_ptr<SubfolderPreviews> folderPreviews;
        FavoriteSync* librarySync = nullptr;
        OfflineListings* offlineShadow = nullptr;
        MirroredFolders* sharedFolders = nullptr;
        // Optional: every log line this object writes is also handed here (tests).
        std::function<void(const std::string&)> logObserver;
        // Skip loading favourites and the stored catalogue at creation.
        bool skipStartupLoads = false;
        // --- Favourites and disks (FolderManagerFavorites.cpp) ---
        BTSecurityScope* securityScope = nullptr;
        platform::MountMonitor* mountMonitor = nullptr;
        // Whether a volume is mounted at an external volume root (volumeResourceValues).
        std::function<bool(const std::string&)> isMountedVolumeRoot;
        // Optional: whether the program runs confined (isSandboxed when absent).
        std::function<bool()> isSandboxed;
        // How favourites' bookmarks are made and resolved (platform::Bookmark).
        Favorites::CreateBookmark createBookmark;
        Favorites::ResolveBookmark resolveBookmark;
        // --- Catalogue (FolderManagerCatalog.cpp) ---
        std::shared_ptr<BTBackgroundGovernor> backgroundGovernor;
        CatalogStore* catalogStore = nullptr;
        // How catalogue walks sleep (Clock seconds); the standard one waits on
        // Clock::shared(), which a TestClock ends only when advanced: tests whose
        // walks may pace (governed walks always do) pass one that steps their clock.
        std::function<void(double)> catalogSleep;
        std::optional<CatalogRelistPaths> catalogRelistPaths;
        // --- Listings (FolderManagerListings.cpp) ---
        // Re-runs the shown search (runSearchQuery in the program); any thread.
        std::function<SearchResultSet(const SearchQuery&, const std::optional<std::string>&)>
            runSearch;
        SuiteDocumentGrid* suiteDocumentGrid = nullptr;
        // Builds the open collection's listing; the standard one reads the
        // sources the shell installed (ZelkoCollectionTree::Sources::standard()).
        std::function<std::optional<ZelkoCollectionListing>(const ZelkoCollectionRef&)>
            zelkoListing;
    };

    static constexpr std::string_view userDefaultsKey = Favorites::storageKey;
    static constexpr std::string_view lastDirectoryKey = FolderNavigation::lastFolderKey;
    static constexpr std::string_view lastScrollOffsetKey = FolderDefaults::lastScrollOffset.name;
    static constexpr std::string_view showSubfoldersKey = FolderDefaults::showSubfolders.name;

    static constexpr std::size_t sidecarMonitorLimit = 2000;
    static constexpr std::size_t firstLevelsCount = 4;
    static constexpr std::size_t preloadLimit = 600;
    static constexpr std::size_t largeListingLimit = 5000;
    static constexpr std::size_t warmLimitForLargeListing = 600;
    static constexpr double filterDelay = FilterPasses::delay;
    static constexpr double filterRecountDelay = FilterPasses::recountDelay;

    // The shared instances of the services below the folders; none of the
    // neighbours above them (the application shell adds those).
    static Collaborators standardCollaborators();
    // Main thread. Installs subscriptions and observers as creation does; the
    // first form over standardCollaborators(). Missing required collaborators
    // end the program.
    static std::shared_ptr<FolderManager> create();
    static std::shared_ptr<FolderManager> create(Collaborators collaborators);
    // The one the application shell installs at launch with the standard
    // collaborators; before that, one made on first use without the
    // neighbours above the folders. Never destroyed.
    static FolderManager& shared();
    static void installShared(std::shared_ptr<FolderManager> manager);
    static std::shared_ptr<FolderManager> makeSharedInstance();
    // Callers may still hold what shared() gave.
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    FolderManager(Passkey, Collaborators collaborators);
    ~FolderManager() override;
    FolderManager(const FolderManager&) = delete;
    FolderManager& operator=(const FolderManager&) = delete;

private:
    Favorites favorites_;  // before `folders`, which is its list
    // Before `isFilteringInProgress`, which is its flag.
    std::shared_ptr<FilterPasses> passes_;
    // Before `allImages`, `currentItems` and `zelkoCollectionInfo`, which are theirs.
    OpenFolderListing listing_;
    PreparedListings prepared_;

public:
    // ---- Published state (main thread writes; fields with effects through setters) ----
    platform::Published<std::vector<MappedFolder>>& folders;
    platform::Published<std::vector<ImageFile>>& allImages;  // write with setAllImages
    platform::Published<bool> isScanning{false};
    platform::Published<platform::UUID> scanID{platform::UUID::random()};
    platform::Published<std::optional<platform::URL>> currentDirectory;  // setCurrentDirectory
    platform::Published<bool> currentDirectoryIsAvailable{true};
    platform::Published<std::vector<BrowserItem>>& currentItems;
    platform::Published<std::optional<platform::URL>> folderToSelect;
    platform::Published<bool> includeSubfolders{false};                  // setIncludeSubfolders
    platform::Published<GridGrouping> gridGrouping{GridGrouping::none};  // setGridGrouping
    platform::Published<std::vector<FileTypeFilter>> catalogTypes;       // setCatalogTypes
    platform::Published<std::optional<SearchResultSet>> searchResults;
    platform::Published<std::optional<std::string>> openSuiteAppKey;  // setOpenSuiteAppKey
    platform::Published<std::optional<ZelkoCollectionRef>>
        openZelkoCollection;  // setOpenZelkoCollection
    platform::Published<std::optional<ZelkoCollectionListing>>& zelkoCollectionInfo;
    // What the grid draws; replaced whole by setFilteredItems and filter passes.
    platform::Published<std::shared_ptr<const GridList>> gridList{
        std::make_shared<const GridList>()};
    platform::Published<bool>& isFilteringInProgress;
    platform::Published<ScanTally> scanTally;

    // Writes with side effects.
    void setAllImages(std::vector<ImageFile> images);
    void setCurrentDirectory(std::optional<platform::URL> url);
    void setIncludeSubfolders(bool value);
    void setGridGrouping(GridGrouping grouping);
    void setCatalogTypes(std::vector<FileTypeFilter> types);
    void setOpenSuiteAppKey(std::optional<std::string> key);
    void setOpenZelkoCollection(std::optional<ZelkoCollectionRef> ref);
    void setFilteredItems(std::vector<BrowserItem> items);

    // Memoised per listing: the URLs of the listed records that are (not) remote placeholders.
    const std::unordered_set<platform::URL>& allImageURLs() { return listing_.localImageURLs(); }
    const std::unordered_set<platform::URL>& remotePlaceholderURLs() {
        return listing_.remotePlaceholderURLs();
    }

    // FilterGenerationSource.
    std::int64_t currentFilterGeneration() const override;

    // Each listing of the open folder as it is published (main thread); the
    // services above the folders follow it, subscribed at launch.
    [[nodiscard]] platform::Subscription onFolderListed(
        std::function<void(const FolderListed&)> follower);

    // Fired by the filter-state subscription; views redraw on it.
    [[nodiscard]] platform::Subscription onObjectWillChange(std::function<void()> callback);
    void objectWillChange();

    // ---- Opening and scanning (main thread) ----
    void navigateTo(const platform::URL& url, std::optional<platform::URL> folderToSelect = {});
    void refreshCurrentFolder();
    // How a rescan's log line names its callers, from the call stack's frame
    // texts (nearest first): each by the token after its first "0x" token (at
    // most 80 characters), else by its last 40 characters, joined by " ← ".
    static std::string refreshCallerText(std::span<const std::string> frames);

    // ---- History, parent folder, last directory (main thread) ----
    bool isInsideFavorite(const platform::URL& url) const;
    std::vector<std::string> favoriteRootPaths() const;
    void restoreLastDirectory();
    void saveLastDirectory(const platform::URL& url);
    void goBack();
    void goForward();
    void goToParentFolder();
    bool canGoToParentFolder() const;
    const NavigationHistory& history() const { return navigation_.history(); }
    void setHistory(NavigationHistory history) { navigation_.setHistory(std::move(history)); }

    // ---- Watching ----
    void startDirectoryMonitor(const platform::URL& folder);
    void stopDirectoryMonitor();
    void scheduleDirectoryRescan();
    void observeAppActivation();
    void recheckOnActivation();
    void activationRescan();
    std::vector<platform::URL> revalidationCandidates() const;
    bool isMonitoringDirectory() const { return directoryMonitor.has_value(); }

    // ---- Filtering (FilterPasses; scheduleFiltering from any thread, the rest main) ----
    void scheduleFiltering() { passes_->schedule(); }
    void scheduleFilterRecount() { passes_->scheduleRecount(); }
    FilterState& filters() { return passes_->state(); }

    // ---- Background sidecar reading (FolderSidecars; main thread) ----
    void startSidecarReading(const std::vector<BrowserItem>& items, const platform::URL& folder) {
        sidecars_->startReading(items, folder);
    }
    // Reads the XMP of listed images whose sidecars were just written or put
    // back and republishes the lists with it, so that no list holds what the
    // files held before. Rating and label writes come here by themselves.
    void rereadSidecars(const std::vector<platform::URL>& images);

    // ---- Listing (scan queue; any thread in tests) ----
    // FolderListing over this manager's sidecar reader and mirrored folders;
    // the recursive form stops when a navigation passes `generation`.
    std::vector<BrowserItem> listFolder(const platform::URL& folder, ScanTally& tally);
    std::vector<BrowserItem> listFolderRecursively(const platform::URL& folder, ScanTally& tally,
                                                   std::int64_t generation);
    std::int64_t currentNavigationGeneration() const;

    const platform::DispatchQueue& scanQueueRef() const { return scanQueue; }
    const platform::DispatchQueue& filterQueueRef() const { return passes_->queue(); }
    const platform::DispatchQueue& xmpFillQueueRef() const { return sidecars_->queue(); }

    // --- Favourites and disks (FolderManagerFavorites.cpp) ---
    // Creation steps 2 (loadFavorites, removeInternalFavorites), 9 and 10.
    void loadFavorites();
    void removeInternalFavorites();
    void observeVolumes();
    void observeOfflineShadow();
    bool isFavorite(const platform::URL& url) const;
    bool showShadowListing(const platform::URL& folder);
    void restoreMovedSelection(const platform::URL& afterScanOf) {
        movedSelection_->restoreAfterScanOf(afterScanOf);
    }

    using FolderFlags = Favorites::Flags;
    // The probe: an existing non-directory is a photo; a missing item is
    // unavailable only on an external volume that is not mounted.
    FolderFlags mappedFolderFlags(const platform::URL& url) const;
    // The URL has an external volume root and nothing is mounted there.
    bool isOnUnpluggedDisk(const platform::URL& url) const;
    void saveFavorites();
    platform::ValueMap favoriteRecord(const MappedFolder& folder,
                                      const std::map<std::string, platform::Data>& previous) const;
    std::optional<MappedFolder> mappedFolderFromRecord(const platform::ValueMap& record,
                                                       bool& bookmarkWasStale);
    std::optional<MappedFolder> mappedFolderFromBookmark(const platform::Data& bookmark);
    void addFavorite(const platform::URL& url);
    // A negative index inserts first, one past the end appends.
    void addFavoriteFromSidebar(const platform::URL& url, std::ptrdiff_t index);
    void removeFavorite(const MappedFolder& folder);
    std::vector<platform::URL> favoriteURLs() const;
    bool canAddCurrentFolderAsFavorite() const;
    bool addCurrentFolderAsFavorite();
    bool removeFavoriteByURL(const platform::URL& url);

    void volumeDidMount(const std::optional<platform::URL>& volume);
    void volumeDidUnmount(const std::optional<platform::URL>& volume);
    void followRemountedFavorites(const std::string& oldPath, const std::string& newPath);
    void reacquireFavoriteScopes(const std::string& mountPath);
    void refreshFavoriteAvailability();
    void offlineShadowDidLoad();
    void offlineShadowDidReconcile();
    void shadowMountDidFinish(const std::string& mountPath);

    void searchRootsAfterAdding(const platform::URL& url);
    void searchRootsAfterRemoving(const platform::URL& url);
    void forgetRemovedFavorite(const platform::URL& url);
    void closeCentre(const std::string& reason);

    bool followMovedFolder(const platform::URL& from, const platform::URL& to);
    // --- end Favourites and disks ---

    // --- Catalogue (FolderManagerCatalog.cpp; the state is FolderCatalog's) ---
    // Main thread.
    void restoreCatalogFromDisk();
    void rebuildCatalog(bool force = false);
    // Walks the favourites again at once when the listed images of `folder`
    // are not those the catalogue holds there.
    void recatalogIfListedOtherwise(const platform::URL& folder,
                                    const std::vector<BrowserItem>& items);
    // Main queue: a walk's progress (isFinal false) or final result; a stale
    // generation's result is dropped.
    void publishCatalog(std::int64_t generation, std::vector<ImageFile> images,
                        std::unordered_map<std::string, std::int64_t> typeCounts,
                        std::vector<platform::URL> roots, bool isFinal);
    // On a catalogue queue: the walk of `generation` over the favourites `roots`.
    void walkCatalog(std::vector<platform::URL> roots, std::string rootsKey,
                     std::int64_t generation, bool governed);
    // Any thread, after the walk let go of the background slot: clears
    // the walk in flight on the main queue while it names `generation`.
    void finishCatalogWalk(std::int64_t generation);
    std::int64_t currentCatalogGeneration() const;
    // The favourites' paths joined with "|".
    static std::string catalogRootsKeyOf(const std::vector<MappedFolder>& favorites);

    // --- end Catalogue ---

    // --- Listings (FolderManagerListings.cpp) ---
    void publishPreparedListing(const SuiteDocumentListing& listing);
    void suiteAppKeyDidChange(bool wasNone);
    void openZelkoCollectionChanged(bool wasNone);
    void clearSearch();
    void clearCatalogTypeSelection();
    bool hasCatalogTypeSelection() const;
    std::vector<std::string> selectedCatalogTypes() const;
    // currentDirectory while the grid shows the plain folder, else none.
    std::optional<platform::URL> plainFolderDirectory() const;
    // Shows the results; `refreshScope` absent: never re-run.
    void presentSearch(SearchResultSet results, std::optional<SearchRefreshScope> refreshScope);
    void observeZelkoCollectionSources();
    void scheduleZelkoCollectionRefresh();
    void refreshZelkoCollection(bool initial);
    void refreshSuiteListing(bool initial);
    SuiteDocumentGrid& suiteDocumentGrid() const;

private:
    // A re-run of the shown search found another number of images.
    void applyRefreshedSearchResults(SearchResultSet results,
                                     const std::optional<std::string>& scope);
    // The shown search results through `patch`, with allImages and a filter
    // pass when it changed them; nothing while no search is shown.
    void patchShownSearch(const std::function<bool(std::vector<ImageFile>&)>& patch);
    // A shown result renamed on disk keeps its place under its new name.
    void searchImageRenamed(const platform::URL& from, const platform::URL& to);
    // allImages back to the folder's images after a prepared listing or search.
    void restoreFolderImages();
    // Then: a filter pass, the image selected before it back when still listed,
    // and a new scan identity.
    void returnToFolderSelection(std::optional<platform::URL> selectionBefore);

public:
    // --- end Listings ---

private:
    struct ScanJob {
        platform::URL folder;
        GridSortOrder order;
        std::int64_t generation = 0;
        std::int64_t scanNumber = 0;
        std::optional<double> navigationStart;
        double t0 = 0, t1 = 0, t2 = 0;
        // The shown search results' local photos, and those of them the
        // listing found gone from a folder still on disk.
        std::vector<std::string> searchPaths;
        std::vector<std::string> goneSearchPaths;
    };

    void navigateCommon(const platform::URL& url, std::optional<platform::URL> select,
                        bool recordHistory);
    void scanFolder(ScanJob job);
    void publishScan(ScanJob job, std::vector<BrowserItem> items, ScanTally tally);
    void showSingleFile(const platform::URL& url);
    // What a filter pass starts from; none when a prepared listing is
    // published in its place.
    std::optional<FilterPasses::Start> filterPassStart();
    FilterPasses::BaseSnapshot filterBaseSnapshot() const;
    // Publishes the grid's list under the current filter generation.
    void publishGridList(std::vector<BrowserItem> items, std::vector<GridSection> sections);
    void applySidecarBatch(FolderSidecars::Batch batch, bool last);
    void installSubscriptions();
    // The catalogue's results come back to publishCatalog and setCatalogTypes.
    void connectCatalog();
    // The filter passes, the sidecar reads and the search re-runs come back here.
    void connectParts();
    // addFavorite and addFavoriteFromSidebar; `index` is clamped.
    void insertFavorite(const platform::URL& url, std::optional<std::ptrdiff_t> index);
    void log(const std::string& line) const;    // session log
    void print(const std::string& line) const;  // standard output only
    void warmSortCaches(std::vector<platform::URL> urls, bool onlyWhileKeyNeedsMetadata);
    MultiResolutionCache& imageCache() const;
    SearchIndexer& searchIndexer() const;
    // Whether the URL lies in a mirrored shared-folder tree (false without one).
    bool isMirrored(const platform::URL& url) const;
    // Inside a favourite or a mirrored tree: what the centre may show.
    bool isShowable(const platform::URL& url) const;

public:
    // ---- Reading state (main thread) ----
    const Collaborators& neighbours() const { return collaborators; }
    const std::vector<ImageFile>& catalogImages() const { return catalog_->images(); }
    bool isCatalogWalkInFlight() const { return catalog_->isWalkInFlight(); }
    std::optional<std::string> catalogFocus() const { return catalog_->focus(); }
    const std::optional<SuiteDocumentListing>& preparedListing() const { return prepared_.shown(); }
    std::size_t zelkoObserverCount() const { return prepared_.sourceObserverCount(); }
    bool hasPendingZelkoRefresh() const { return prepared_.hasPendingRefresh(); }
    const std::optional<platform::URL>& selectionBeforeSuiteListing() const {
        return prepared_.selectionBefore();
    }
    const std::optional<platform::URL>& selectionBeforeSearchResults() const {
        return selectionBeforeSearch;
    }
    const std::optional<std::string>& searchScope() const { return searchRefresh_->scope(); }
    bool isSearchRefreshScheduled() const { return searchRefresh_->isScheduled(); }
    bool searchIsRefreshable() const { return searchRefresh_->isRefreshable(); }
    bool isTimingCatalogToggle() const { return passes_->isTimingCatalogToggle(); }
    std::optional<std::string> monitoredDirectory() const;
    bool hasMovedSelection() const { return movedSelection_->isParked(); }
    const std::optional<platform::URL>& shadowListingFolder() const {
        return listing_.shadowFolder();
    }
    // Cancels a filter pass scheduled and not yet started.
    void cancelPendingFilterPass() { passes_->cancelPending(); }
    // Runs `change` as a catalogue rebuild does: its writes of the catalogue
    // types start no filter pass.
    void duringCatalogRebuild(const std::function<void()>& change);

    // ---- For tests: what other operations would have done ----
    // A new catalogue generation, as a change of the favourites gives.
    std::int64_t beginCatalogGeneration();
    // A new navigation generation, as opening a folder gives.
    std::int64_t beginNavigationGeneration();
    void setCatalogImagesForTesting(std::vector<ImageFile> images) {
        catalog_->setImages(std::move(images));
    }
    void setCatalogFocusForTesting(std::optional<std::string> focus) {
        catalog_->setFocus(std::move(focus));
    }
    void setSortOrderForTesting(GridSortOrder order) { sortOrderSnapshot = order; }
    void setSelectionBeforeSuiteForTesting(std::optional<platform::URL> url) {
        prepared_.setSelectionBefore(std::move(url));
    }
    void forgetCatalogToggleForTesting() { passes_->forgetCatalogToggle(); }

private:
    // ---- State (main thread unless a lock is named) ----
    platform::UserDefaults& defaults;
    platform::NotificationCenter& notificationCenter;
    Collaborators collaborators;
    FolderNavigation navigation_;

    platform::Subscription filterStateCancellable;
    platform::Subscription sortCancellable;
    GridSortOrder sortOrderSnapshot;
    std::shared_ptr<FolderCatalog> catalog_;
    std::optional<platform::URL> selectionBeforeSearch;
    std::shared_ptr<SearchRefresh> searchRefresh_;
    platform::DispatchQueue scanQueue{"com.mossgardener.scan", platform::QoS::userInitiated};
    std::optional<platform::FileEventSource> directoryMonitor;
    std::optional<platform::WorkItem> directoryRescanWork;
    double directoryRescanFirstRequest = 0;
    FolderScans scans_;
    std::optional<double> navigationStartedAt;
    std::shared_ptr<FolderSidecars> sidecars_;
    // The shown search results' metadata, read as the folder's is.
    std::shared_ptr<FolderSidecars> searchSidecars_;
    std::shared_ptr<MovedFolderSelection> movedSelection_;
    std::optional<platform::Date> lastActivationScanMTime;
    std::int64_t lastActivationScanCount = -1;
    double lastActivationRecheck = 0;

    // Observers and tokens of this object's own operations.
    platform::Subscription appActivationObserver;
    // Rating and label writes: their images' XMP is read again in one turn.
    std::vector<platform::Subscription> sidecarWriteObservers;
    std::vector<platform::URL> writtenSidecars;
    platform::Subscription renameObserver;
    // The selection's image source: allImages, held weakly by the selection.
    std::shared_ptr<SelectionImageSource> selectionImageSource;
    platform::Published<std::int64_t> objectWillChangeCount{0};

    platform::Subscription mountSubscription;
    std::vector<platform::Subscription> offlineShadowObservers;

    platform::Published<std::shared_ptr<const FolderListed>> folderListed_;
};

}  // namespace quillmarsh
