/*
 * Opens folders and single files for the browser, scans them and publishes the lists the grid
 * shows. Opening raises the navigation generation; refreshCurrentFolder then takes a ticket from
 * scans_, scanFolder lists and sorts on scanQueue, and publishScan takes the result over on the
 * main queue, or drops it when the generation has moved on. The published lists are the input of
 * the filter passes, which hand their sorted and grouped result back through publishGridList.
 * Searches and prepared listings keep their place in the grid while a scan updates currentItems
 * beneath them. The parts reach the manager through weak pointers, so they are connected only
 * after create() has made the shared one.
 */
#include "app/folders/FolderManager.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/browser/CatalogStore.hpp"
#include "app/browser/FileNotifications.hpp"
#include "app/browser/GridSortFacts.hpp"
#include "app/browser/GridSortStore.hpp"
#include "app/browser/GridSortWarmer.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/xmp/SidecarNaming.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

using platform::DispatchQueue;
using platform::URL;

namespace {

double absoluteNow() {
    return platform::Date::now().secondsSinceReferenceDate;
}

// Rounds to the nearest whole millisecond: 0.0126 s gives 13.
long long millis(double seconds) {
    return std::llround(seconds * 1000.0);
}

// The three frames above the caller's own, each as its object's file and the
// offset in it ("file(+0x…) [0x…]"). The objects are found without the
// loader's lock, which a library loading on another thread holds for
// milliseconds: the main thread never waits for it here.
[[gnu::noinline]] std::vector<std::string> callersOfCaller() {
    void* frames[5];
    const int count = ::backtrace(frames, 5);
    std::vector<std::string> texts;
    // Frame 0 is this function, which noinline keeps as a frame of its own, and frame 1 is its
    // caller, so the texts start at frame 2. Five slots leave at most three texts; a shallower
    // stack gives fewer.
    for (int i = 2; i < count; ++i) {
        dl_find_object object{};
        // Zero means found. An address in no loaded object, or one without a link map, is still
        // listed, by its bare address.
        if (::_dl_find_object(frames[i], &object) != 0 || !object.dlfo_link_map) {
            texts.push_back(fmt::format("[{}]", frames[i]));
            continue;
        }
        const char* file = object.dlfo_link_map->l_name;
        if (!file || !*file) file = program_invocation_name;  // the program itself
        // Measured from where the object is mapped, so the offset stays the same from run to run
        // while the absolute address moves with the load address.
        const auto offset =
            static_cast<const char*>(frames[i]) - static_cast<const char*>(object.dlfo_map_start);
        texts.push_back(fmt::format("{}(+{:#x}) [{}]", file, offset, frames[i]));
    }
    return texts;
}

std::string lastComponentOrNil(const std::optional<URL>& url) {
    return url ? url->lastPathComponent() : std::string("nil");
}

// Keeps the order of the items and leaves folders out, so the result can be shorter than the
// input.
std::vector<URL> imageURLs(const std::vector<BrowserItem>& items, bool skipPlaceholders) {
    std::vector<URL> urls;
    urls.reserve(items.size());
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) {
            if (skipPlaceholders && image->isRemotePlaceholder) continue;
            urls.push_back(image->url);
        }
    }
    return urls;
}

}  // namespace

// ---- Creation ----

namespace {

// Answers the selection manager from the folder manager's published values. The folder manager
// keeps this source in selectionImageSource, so a strong pointer back would be a cycle that frees
// neither; once the manager is gone, the image list and the subscription are empty.
class FolderManagerImageSource final : public SelectionImageSource {
public:
    explicit FolderManagerImageSource(std::weak_ptr<FolderManager> owner) : owner_(owner) {}
    std::vector<ImageFile> allImages() const override {
        if (auto owner = owner_.lock()) return owner->allImages.get();
        return {};
    }
    // Every listing the grid shows ends with a new scan identifier.
    platform::Subscription observeListings(std::function<void()> listed) override {
        auto owner = owner_.lock();
        if (!owner) return {};
        return owner->scanID.subscribe(
            [listed = std::move(listed)](const platform::UUID&) { listed(); },
            {.skipCurrent = true, .deliverOnMain = true});
    }

private:
    std::weak_ptr<FolderManager> owner_;
};

}  // namespace

FolderManager::Collaborators FolderManager::standardCollaborators() {
    Collaborators c;
    c.defaults = &platform::UserDefaults::standard();
    c.notificationCenter = &platform::NotificationCenter::defaultCenter();
    // The singleton owns itself: the empty deleter lets it travel as a shared_ptr without being
    // destroyed when the last copy goes. The sort warmer below is wrapped the same way.
    c.selectionManager =
        std::shared_ptr<SelectionManager>(&SelectionManager::shared(), [](SelectionManager*) {});
    c.sortStore = &GridSortStore::shared();
    c.sortWarmer =
        std::shared_ptr<GridSortWarmer>(&GridSortWarmer::shared(), [](GridSortWarmer*) {});
    c.facetSource = FacetMetadataSource::standard();
    c.imageCache = MultiResolutionCache::sharedPointer();
    c.thumbnailScheduler = ThumbnailScheduler::sharedPointer();
    c.texturePreloader = TexturePreloader::sharedPointer();
    c.searchIndexer = &SearchIndexer::shared();
    c.securityScope = &BTSecurityScope::shared();
    c.mountMonitor = &platform::MountMonitor::shared();
    c.isMountedVolumeRoot = [](const std::string& root) { return volumeResourceValues(root); };
    c.createBookmark = [](const URL& url) { return platform::Bookmark::create(url); };
    c.resolveBookmark = [](std::span<const std::uint8_t> bytes) {
        return platform::Bookmark::resolve(bytes);
    };
    c.backgroundGovernor = platform::SharedInstance<BTBackgroundGovernor>::pointer();
    c.catalogStore = &CatalogStore::shared();
    c.suiteDocumentGrid = &SuiteDocumentGrid::shared();
    c.catalogRelistPaths = CatalogRelistPaths::standard();
    c.catalogSleep = CatalogWalker::sleepOnSharedClock;
    c.runSearch = runSearchQuery;
    c.zelkoListing = [](const ZelkoCollectionRef& ref) {
        return ZelkoCollectionTree::listing(ref.libraryKey, ref.nodeID);
    };
    // sharedFolders, folderPreviews, logObserver and isSandboxed are not filled in here. They are
    // optional: the code that uses them tests for them or has a fallback, and missingCollaborator
    // does not ask for them.
    return c;
}

namespace {

// The collaborators every folder manager needs; gives the first one missing.
std::optional<std::string_view> missingCollaborator(const FolderManager::Collaborators& c) {
    // The order of this table decides which name is reported when several are missing. A
    // collaborator that is used without a test belongs in it, or its absence shows only as a crash
    // at the first use.
    const std::pair<bool, std::string_view> required[] = {
        {c.defaults != nullptr, "defaults"},
        {c.notificationCenter != nullptr, "notificationCenter"},
        {c.selectionManager != nullptr, "selectionManager"},
        {c.sortStore != nullptr, "sortStore"},
        {c.sortWarmer != nullptr, "sortWarmer"},
        {c.facetSource != nullptr, "facetSource"},
        {c.imageCache != nullptr, "imageCache"},
        {c.thumbnailScheduler != nullptr, "thumbnailScheduler"},
        {c.texturePreloader != nullptr, "texturePreloader"},
        {c.searchIndexer != nullptr, "searchIndexer"},
        {c.securityScope != nullptr, "securityScope"},
        {c.mountMonitor != nullptr, "mountMonitor"},
        {static_cast<bool>(c.isMountedVolumeRoot), "isMountedVolumeRoot"},
        {static_cast<bool>(c.createBookmark), "createBookmark"},
        {static_cast<bool>(c.resolveBookmark), "resolveBookmark"},
        {c.backgroundGovernor != nullptr, "backgroundGovernor"},
        {c.catalogStore != nullptr, "catalogStore"},
        {c.suiteDocumentGrid != nullptr, "suiteDocumentGrid"},
        {c.catalogRelistPaths.has_value(), "catalogRelistPaths"},
        {static_cast<bool>(c.catalogSleep), "catalogSleep"},
        {static_cast<bool>(c.runSearch), "runSearch"},
        {static_cast<bool>(c.zelkoListing), "zelkoListing"},
    };
    for (const auto& [present, name] : required)
        if (!present) return name;
    return std::nullopt;
}

// Passes its argument through, so that the check can sit inside the constructor's initialiser
// list, where there is no room for a statement. It ends the process rather than throw, after
// naming the missing collaborator.
const FolderManager::Collaborators& checked(const FolderManager::Collaborators& c) {
    if (auto missing = missingCollaborator(c)) {
        std::fprintf(stderr, "FolderManager: collaborator %.*s missing\n", int(missing->size()),
                     missing->data());
        std::abort();
    }
    return c;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here.
// favorites_, passes_, listing_ and prepared_ must be declared before the references bound to
// their fields, and collaborators after each member that reads `given`, because it moves from it.
// weak_from_this() gives nothing usable yet, so the wiring that needs it waits for create().
FolderManager::FolderManager(Passkey, Collaborators given)
    : favorites_(Favorites::Services{
          .defaults = checked(given).defaults,
          .securityScope = given.securityScope,
          .isMountedVolumeRoot = given.isMountedVolumeRoot,
          .createBookmark = given.createBookmark,
          .resolveBookmark = given.resolveBookmark,
          .log = [this](const std::string& line) { log(line); },
      }),
      passes_(FilterPasses::create(given.facetSource)),
      folders(favorites_.list),
      allImages(listing_.images),
      currentItems(listing_.items),
      zelkoCollectionInfo(prepared_.collectionInfo),
      isFilteringInProgress(passes_->inProgress),
      defaults(*given.defaults),
      notificationCenter(*given.notificationCenter),
      collaborators(std::move(given)),
      navigation_(FolderNavigation::Services{
          .defaults = &defaults,
          .log = [this](const std::string& line) { log(line); },
          .print = [this](const std::string& line) { print(line); },
      }) {
    // `given` has been moved from by now; the body reads the member instead.
    auto& c = collaborators;
    catalog_ = FolderCatalog::create(FolderCatalog::Services{
        .store = c.catalogStore,
        .indexer = c.searchIndexer,
        .governor = c.backgroundGovernor,
        .cache = c.imageCache,
        .scheduler = c.thumbnailScheduler,
        .relistPaths = *c.catalogRelistPaths,
        .sleep = c.catalogSleep,
        .isMountedVolumeRoot = c.isMountedVolumeRoot,
        .log =
            [observer = c.logObserver](const std::string& line) {
                // The lambda holds a copy of the observer instead of the manager, so a line logged
                // from a walk's queue never touches the manager's state or lifetime.
                BufferedLogger::log(line);
                if (observer) observer(line);
            },
    });

    // Stored settings go straight into the published values. setIncludeSubfolders would write the
    // default back, and setGridGrouping would store it again and schedule a filter pass before
    // passes_ has an owner.
    includeSubfolders.set(defaults.value(FolderDefaults::showSubfolders));
    sortOrderSnapshot = c.sortStore->order();
    gridGrouping.set(storedGridGrouping(defaults));
    sidecars_ = FolderSidecars::create();
    searchSidecars_ = FolderSidecars::create();
    searchRefresh_ = SearchRefresh::create(notificationCenter, c.runSearch);
    movedSelection_ = MovedFolderSelection::create(c.selectionManager);
}

std::shared_ptr<FolderManager> FolderManager::create() {
    return create(standardCollaborators());
}

std::shared_ptr<FolderManager> FolderManager::create(Collaborators collaborators) {
    // Read before the collaborators are moved into the manager on the next line.
    const bool skipLoads = collaborators.skipStartupLoads;
    auto manager = std::make_shared<FolderManager>(Passkey{}, std::move(collaborators));
    // The catalogue must know its owner before restoreCatalogFromDisk below, whose result would
    // otherwise have nobody to go to. Both connect calls need weak_from_this(), which works only
    // once make_shared has returned.
    manager->connectCatalog();
    manager->connectParts();
    if (!skipLoads) {
        manager->loadFavorites();
        manager->removeInternalFavorites();
        manager->restoreCatalogFromDisk();
    }
    // Comes after the favourites are loaded and the internal ones removed, since the roots are
    // read from that list.
    manager->searchIndexer().setLibraryRoots(manager->favoriteRootPaths(), true);
    manager->selectionImageSource =
        std::make_shared<FolderManagerImageSource>(manager->weak_from_this());
    manager->collaborators.selectionManager->imageSource = manager->selectionImageSource;
    manager->installSubscriptions();
    manager->observeAppActivation();
    manager->observeVolumes();
    manager->observeOfflineShadow();
    manager->searchRefresh_->observeSearchIndexerDiscoveries();
    return manager;
}

std::shared_ptr<FolderManager> FolderManager::makeSharedInstance() {
    return create();
}

FolderManager& FolderManager::shared() {
    return platform::SharedInstance<FolderManager>::get();
}

void FolderManager::installShared(std::shared_ptr<FolderManager> manager) {
    platform::SharedInstance<FolderManager>::replace(std::move(manager));
}

// Ends the watch and cancels a rescan still waiting for its delay. A callback already on its way
// finds its weak pointer expired and does nothing.
FolderManager::~FolderManager() {
    stopDirectoryMonitor();
}

// Gives each part its way back to the manager. The manager owns these parts, so the callbacks hold
// it weakly; strong pointers would keep both alive for good. After the manager is gone the
// questions are answered with an empty optional, -1 or an empty list, and results are dropped.
void FolderManager::connectParts() {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto log = [observer = collaborators.logObserver](const std::string& line) {
        BufferedLogger::log(line);
        if (observer) observer(line);
    };
    passes_->connect(FilterPasses::Owner{
        .start = [weak]() -> std::optional<FilterPasses::Start> {
            auto self = weak.lock();
            return self ? self->filterPassStart() : std::nullopt;
        },
        .navigationGeneration = [weak]() -> std::int64_t {
            auto self = weak.lock();
            return self ? self->currentNavigationGeneration() : -1;
        },
        .listedItems = [weak]() -> std::vector<BrowserItem> {
            auto self = weak.lock();
            return self ? self->currentItems.get() : std::vector<BrowserItem>{};
        },
        .publish =
            [weak](std::vector<BrowserItem> items, std::vector<GridSection> sections) {
                if (auto self = weak.lock())
                    self->publishGridList(std::move(items), std::move(sections));
            },
        .log = log,
    });
    // Both readers deliver to the same method, which finds images by path and therefore need not
    // know which reader a batch came from.
    for (const auto& sidecars : {sidecars_, searchSidecars_})
        sidecars->connect(FolderSidecars::Owner{
            .apply =
                [weak](FolderSidecars::Batch batch, bool last) {
                    if (auto self = weak.lock()) self->applySidecarBatch(std::move(batch), last);
                },
            .log = log,
        });
    searchRefresh_->connect(SearchRefresh::Owner{
        .shown = [weak]() -> std::optional<SearchResultSet> {
            auto self = weak.lock();
            return self ? self->searchResults.get() : std::nullopt;
        },
        .refreshed =
            [weak](SearchResultSet results, const std::optional<std::string>& scope) {
                if (auto self = weak.lock())
                    self->applyRefreshedSearchResults(std::move(results), scope);
            },
    });
}

void FolderManager::installSubscriptions() {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    filterStateCancellable = passes_->state().onChange([weak] {
        if (auto self = weak.lock()) {
            self->objectWillChange();
            self->scheduleFiltering();
        }
    });
    platform::SubscribeOptions options;
    // The constructor has already read the current order into sortOrderSnapshot; only later
    // changes matter here.
    options.skipCurrent = true;
    options.deliverOnMain = true;
    sortCancellable = collaborators.sortStore->subscribe(
        [weak](const GridSortOrder& order) {
            auto self = weak.lock();
            if (!self) return;
            // Stored before the pass is scheduled, because filterPassStart takes the order from
            // this snapshot.
            self->sortOrderSnapshot = order;
            self->scheduleFiltering();
            if (!needsMetadata(order.key)) return;
            // The snapshot is taken on the main thread, the base items are worked out on the
            // passes' queue, and the URLs come back to the main queue for the warmer. A large list
            // is thus never walked on the main thread.
            auto snapshot = self->filterBaseSnapshot();
            self->passes_->queue().async([weak, snapshot = std::move(snapshot)] {
                auto urls = imageURLs(FilterPasses::baseItems(snapshot), false);
                // Beyond largeListingLimit only the first warmLimitForLargeListing images are
                // warmed, so a huge list does not have its metadata read in full.
                if (urls.size() > largeListingLimit) urls.resize(warmLimitForLargeListing);
                DispatchQueue::main().async([weak, urls = std::move(urls)]() mutable {
                    if (auto self = weak.lock()) self->warmSortCaches(std::move(urls), false);
                });
            });
        },
        options);
    const auto sidecarWritten = [weak](const URL& url) {
        auto self = weak.lock();
        if (!self) return;
        // Writes arriving together are reread together. Only the write that finds the list empty
        // queues a reread; those after it just add their URL. Rating 200 photos before the main
        // queue gets to that block gives one reread of 200 images, not 200 rereads. The test must
        // therefore stay ahead of the push_back below.
        if (self->writtenSidecars.empty())
            DispatchQueue::main().async([weak] {
                // Emptying the list as it is taken lets the next write queue a new reread.
                if (auto self = weak.lock())
                    self->rereadSidecars(std::exchange(self->writtenSidecars, {}));
            });
        self->writtenSidecars.push_back(url);
    };
    sidecarWriteObservers.push_back(notificationCenter.observe<XMPRatingChanged>(
        [sidecarWritten](const XMPRatingChanged& e) { sidecarWritten(e.imageURL); },
        DispatchQueue::main()));
    sidecarWriteObservers.push_back(notificationCenter.observe<XMPLabelChanged>(
        [sidecarWritten](const XMPLabelChanged& e) { sidecarWritten(e.imageURL); },
        DispatchQueue::main()));
    renameObserver = notificationCenter.observe<ImageFileRenamed>(
        [weak](const ImageFileRenamed& e) {
            if (auto self = weak.lock()) self->searchImageRenamed(e.oldURL, e.newURL);
        },
        DispatchQueue::main());
}

// Reads the metadata the sort needs and filters again when the warmer is done. A scan passes true,
// because the user may have chosen a key such as the name by then and the pass would change
// nothing; the handler for a new sort order passes false and always filters again.
void FolderManager::warmSortCaches(std::vector<URL> urls, bool onlyWhileKeyNeedsMetadata) {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    collaborators.sortWarmer->warm(std::move(urls), [weak, onlyWhileKeyNeedsMetadata] {
        auto self = weak.lock();
        if (!self) return;
        if (onlyWhileKeyNeedsMetadata && !needsMetadata(self->sortOrderSnapshot.key)) return;
        self->scheduleFiltering();
    });
}

platform::Subscription FolderManager::onObjectWillChange(std::function<void()> callback) {
    platform::SubscribeOptions options;
    options.skipCurrent = true;
    return objectWillChangeCount.subscribe(
        [callback = std::move(callback)](const std::int64_t&) { callback(); }, options);
}

// The count carries no meaning of its own: raising it only makes the subscribers of
// onObjectWillChange run.
void FolderManager::objectWillChange() {
    objectWillChangeCount.set(objectWillChangeCount.get() + 1);
}

void FolderManager::log(const std::string& line) const {
    BufferedLogger::log(line);
    if (collaborators.logObserver) collaborators.logObserver(line);
}

// Goes to standard output and the observer but, unlike log(), not to BufferedLogger.
void FolderManager::print(const std::string& line) const {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    if (collaborators.logObserver) collaborators.logObserver(line);
}

MultiResolutionCache& FolderManager::imageCache() const {
    return *collaborators.imageCache;
}
SearchIndexer& FolderManager::searchIndexer() const {
    return *collaborators.searchIndexer;
}
bool FolderManager::isMirrored(const URL& url) const {
    return collaborators.sharedFolders && collaborators.sharedFolders->isMirroredURL(url);
}

platform::Subscription FolderManager::onFolderListed(
    std::function<void(const FolderListed&)> follower) {
    // A new follower does not get the last listing again, only those published afterwards. The
    // event is passed by reference and shared between followers, so one that needs it later has to
    // copy what it keeps.
    return folderListed_.subscribe(
        [follower = std::move(follower)](const std::shared_ptr<const FolderListed>& event) {
            if (event) follower(*event);
        },
        {.skipCurrent = true});
}

// ---- Writes with side effects ----

void FolderManager::setAllImages(std::vector<ImageFile> images) {
    listing_.setImages(std::move(images));
}

void FolderManager::setCurrentDirectory(std::optional<URL> url) {
    DispatchQueue::assertMainThread();
    // The catalogue's walks read the focus on their own queues to relist the open folder first. It
    // is set before currentDirectory is published, so a subscriber that starts a walk already gets
    // the new folder.
    catalog_->setFocus(url ? std::optional<std::string>(comparablePath(*url)) : std::nullopt);
    currentDirectory.set(std::move(url));
}

// Stores and publishes the choice but starts no scan; scanFolder reads it when it next runs.
void FolderManager::setIncludeSubfolders(bool value) {
    DispatchQueue::assertMainThread();
    defaults.set(std::string(showSubfoldersKey), platform::Value(value));
    includeSubfolders.set(value);
}

void FolderManager::setGridGrouping(GridGrouping grouping) {
    DispatchQueue::assertMainThread();
    // Compared before the new value is set. Subscribers are told of a repeated choice too, but
    // storing and filtering happen only for a real change.
    const bool changed = gridGrouping.get() != grouping;
    gridGrouping.set(grouping);
    if (!changed) return;
    storeGridGrouping(grouping, defaults);
    scheduleFiltering();
}

void FolderManager::setCatalogTypes(std::vector<FileTypeFilter> types) {
    DispatchQueue::assertMainThread();
    catalogTypes.set(std::move(types));
    // Types set by the catalogue while it rebuilds are no choice of the user's, so they neither
    // start the toggle timing nor schedule a pass.
    if (catalog_->isRebuilding()) return;
    passes_->startTimingCatalogToggle();
    scheduleFiltering();
}

void FolderManager::setOpenSuiteAppKey(std::optional<std::string> key) {
    DispatchQueue::assertMainThread();
    const auto previous = openSuiteAppKey.get();
    // Worked out before `key` is moved from on the next line. suiteAppKeyDidChange is told whether
    // no app was open before, which the published value can no longer show.
    const bool changed = previous != key;
    openSuiteAppKey.set(std::move(key));
    if (changed) suiteAppKeyDidChange(!previous.has_value());
}

void FolderManager::setOpenZelkoCollection(std::optional<ZelkoCollectionRef> ref) {
    DispatchQueue::assertMainThread();
    const auto previous = openZelkoCollection.get();
    const bool changed = previous != ref;
    const bool wasNone = !previous.has_value() && ref.has_value();
    openZelkoCollection.set(std::move(ref));
    if (changed) openZelkoCollectionChanged(wasNone);
}

// A direct write is not grouped: a grouped grid groups it again.
void FolderManager::setFilteredItems(std::vector<BrowserItem> items) {
    DispatchQueue::assertMainThread();
    // Decided before `items` is moved away. The flat list shows at once and the scheduled pass
    // replaces it with the grouped one; an empty list has nothing to group.
    const bool regroup = gridGrouping.get() != GridGrouping::none && !items.empty();
    publishGridList(std::move(items), {});
    if (regroup) scheduleFiltering();
}

void FolderManager::publishGridList(std::vector<BrowserItem> items,
                                    std::vector<GridSection> sections) {
    // Each list is a new immutable object stamped with the current filter generation and the
    // prepared listing's signature. Readers may hold the old pointer for as long as they like; a
    // change means publishing another list, as rereadSidecars does.
    gridList.set(std::make_shared<const GridList>(
        GridList::make(passes_->currentFilterGeneration(), std::move(items), std::move(sections),
                       prepared_.signature())));
}

std::int64_t FolderManager::currentFilterGeneration() const {
    return passes_->currentFilterGeneration();
}

std::int64_t FolderManager::currentNavigationGeneration() const {
    return scans_.currentGeneration();
}

// ---- Opening and scanning ----

void FolderManager::navigateTo(const URL& url, std::optional<URL> select) {
    print("📍 navigateTo: url = '" + url.lastPathComponent() + "', selectFolder = '" +
          lastComponentOrNil(select) + "'");
    navigateCommon(url, std::move(select), true);
}

// Everything that opening a folder does; back and forward pass
// recordHistory = false because they have moved the stacks themselves.
void FolderManager::navigateCommon(const URL& url, std::optional<URL> select, bool recordHistory) {
    // Comes first: from here on a scan started for the former folder carries an old generation, so
    // publishScan drops its result and a recursive listing stops early.
    beginNavigationGeneration();
    selectionBeforeSearch.reset();
    clearSearch();
    clearCatalogTypeSelection();
    prepared_.setSelectionBefore(std::nullopt);
    if (openSuiteAppKey.get()) setOpenSuiteAppKey(std::nullopt);
    if (openZelkoCollection.get()) setOpenZelkoCollection(std::nullopt);

    // Has to run before setCurrentDirectory on every path below, because it pushes the folder
    // being left.
    auto appendHistory = [&] {
        if (recordHistory) navigation_.history().push(currentDirectory.get());
    };

    // A folder on an unplugged disk becomes the current one without a scan, a watch or a new last
    // folder. Scanning it would only yield an empty listing that looks like an emptied folder.
    if (isOnUnpluggedDisk(url)) {
        appendHistory();
        setCurrentDirectory(url);
        folderToSelect.set(select);
        currentDirectoryIsAvailable.set(false);
        stopDirectoryMonitor();
        // When there is no shadow listing to show, both lists are emptied below, so that the
        // former folder's images do not stay under the new folder's name.
        if (showShadowListing(url)) return;
        listing_.clear();
        setFilteredItems({});
        log("💾 disco non collegato: " + logValue(url.path()) +
            " — nessuna scansione, bookmark intatto");
        return;
    }
    currentDirectoryIsAvailable.set(true);

    const std::string path = url.path();
    const bool exists = platform::FileSystem::exists(path);
    const bool isDirectory = exists && platform::FileSystem::isDirectory(path);
    // A path that does not exist is opened as a folder too: the scan lists nothing and leaves the
    // errno in the tally. Only something that exists and is no folder goes on to showSingleFile.
    if (isDirectory || !exists) {
        // Taken by the next scan that gets a ticket, which logs the time from the click to the
        // listing.
        navigationStartedAt = absoluteNow();
        appendHistory();
        setCurrentDirectory(url);
        folderToSelect.set(select);
        print("   → folderToSelect is now set to: '" + lastComponentOrNil(select) + "'");
        saveLastDirectory(url);
        stopDirectoryMonitor();
        imageCache().setPriorityFolder(url);
        collaborators.thumbnailScheduler->folderOpening(url);
        if (auto* mirrored = collaborators.sharedFolders) mirrored->folderOpening(url);
        imageCache().dropQueuedPrefetchWork();
        imageCache().abandonVisibleWork(url, navigation_.history().previous());
        refreshCurrentFolder();
        startDirectoryMonitor(url);
        if (auto& previews = collaborators.folderPreviews) previews->scheduleCrawl(url, 1, 60);
        return;
    }
    // A single file gets no directory watch, and nothing is to be selected inside it. The cache's
    // priority goes to the folder that holds it.
    appendHistory();
    setCurrentDirectory(url);
    folderToSelect.set(std::nullopt);
    saveLastDirectory(url);
    stopDirectoryMonitor();
    imageCache().setPriorityFolder(url.deletingLastPathComponent());
    imageCache().dropQueuedPrefetchWork();
    showSingleFile(url);
}

// Every rescan comes through here: opening a folder, the directory watch, the activation check and
// publishScan when it has to scan again. It looks at the disk afresh each time, since the disk may
// have been unplugged or plugged in since the last call. Without a current folder it only empties
// currentItems.
void FolderManager::refreshCurrentFolder() {
    const auto current = currentDirectory.get();
    if (!current) {
        currentItems.set({});
        return;
    }
    const URL folder = *current;
    if (isOnUnpluggedDisk(folder)) {
        currentDirectoryIsAvailable.set(false);
        stopDirectoryMonitor();
        if (!showShadowListing(folder)) {
            listing_.clear();
            setFilteredItems({});
        }
        return;
    }
    currentDirectoryIsAvailable.set(true);
    // The disk is there again. A shadow listing of this same folder stays in view until the scan
    // replaces it; one of another folder is cleared at once, as its images do not belong here.
    if (const auto shadow = listing_.shadowFolder()) {
        listing_.forgetShadow();
        if (comparablePath(*shadow) != comparablePath(folder)) {
            listing_.clear();
            setFilteredItems({});
        }
    }
    const std::string path = folder.path();
    if (platform::FileSystem::exists(path) && !platform::FileSystem::isDirectory(path)) {
        showSingleFile(folder);
        return;
    }
    ScanJob job;
    job.folder = folder;
    // The paths of the shown results travel with the job, so that scanFolder can look for deleted
    // files off the main thread. Placeholders have no local file and would look deleted.
    if (const auto& shown = searchResults.get()) {
        for (const auto& image : shown->images)
            if (!image.isRemotePlaceholder) job.searchPaths.push_back(image.url.path());
    }
    const auto ticket = scans_.begin(folder);
    // Without a ticket no scan is queued, and isScanning stays as it is. publishScan asks
    // scans_.finish whether the folder needs another round, so a request made during a scan is not
    // lost.
    if (!ticket) return;
    job.scanNumber = ticket->scanNumber;
    job.generation = ticket->generation;
    log(fmt::format("🌀 [REFRESH] scan #{} di {} da: {}", job.scanNumber,
                    logValue(folder.lastPathComponent()), refreshCallerText(callersOfCaller())));
    isScanning.set(true);
    job.order = sortOrderSnapshot;
    // Taking the time out leaves none for later scans: a rescan caused by a file change must not
    // report the milliseconds since an old click.
    job.navigationStart = std::exchange(navigationStartedAt, std::nullopt);
    job.t0 = absoluteNow();
    // Held weakly while it waits in the queue, so a scan that has not begun does not keep a closed
    // manager alive.
    scanQueue.async([weak = weak_from_this(), job = std::move(job)]() mutable {
        if (auto self = weak.lock()) self->scanFolder(std::move(job));
    });
}

// Takes a short caller name from each backtrace line: the word after the first word starting with
// "0x". "2 libapp.so 0x7f10 refresh + 24" gives "refresh", cut at 80 characters. The names are
// joined with " ← ", the nearest caller first.
std::string FolderManager::refreshCallerText(std::span<const std::string> frames) {
    std::string text;
    for (const auto& frame : frames) {
        std::string caller;
        bool afterAddress = false;
        for (std::size_t at = 0; at < frame.size();) {
            const std::size_t start = frame.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            const std::size_t end = std::min(frame.find(' ', start), frame.size());
            const std::string_view token(frame.data() + start, end - start);
            if (afterAddress) {
                caller = token.substr(0, 80);
                break;
            }
            afterAddress = token.starts_with("0x");
            at = end;
        }
        // No word followed an address, as with "lib.so(+0x1a) [0x7f1a]", where no word starts with
        // "0x". The last 40 characters are taken then: a frame of 55 characters is kept from index
        // 15, and a shorter one whole.
        if (caller.empty()) caller = frame.size() > 40 ? frame.substr(frame.size() - 40) : frame;
        text += (text.empty() ? "" : " ← ") + caller;
    }
    return text;
}

// Runs on scanQueue. It works from the job, which holds the sort order and search paths as they
// were when the scan was asked for, and leaves the lists it produces for publishScan to publish.
void FolderManager::scanFolder(ScanJob job) {
    job.t1 = absoluteNow();
    ScanTally tally;
    std::vector<BrowserItem> items = includeSubfolders.get()
                                         ? listFolderRecursively(job.folder, tally, job.generation)
                                         : listFolder(job.folder, tally);
    items = sortBrowserItems(std::move(items), job.order);
    if (!job.searchPaths.empty()) {
        // Paths found in this listing plainly exist; the set spares each of them a file system
        // call.
        std::unordered_set<std::string> listed;
        for (const auto& item : items)
            if (const auto* image = item.asImage()) listed.insert(image->url.path());
        // A photo whose folder is gone may lie on a disk that is unplugged.
        for (auto& path : job.searchPaths) {
            // A photo counts as gone only when its folder is still there. With /mnt/card/a/p.jpg
            // in the results, deleting p.jpg makes it gone, but unplugging the card takes
            // /mnt/card/a away as well and the photo stays in the results.
            const std::filesystem::path file(path);
            if (!listed.contains(path) && !platform::FileSystem::exists(file) &&
                platform::FileSystem::isDirectory(file.parent_path()))
                job.goneSearchPaths.push_back(std::move(path));
        }
    }
    job.t2 = absoluteNow();
    // The result holds the folder manager until the main queue has handled it.
    DispatchQueue::main().async([self = shared_from_this(), job = std::move(job),
                                 items = std::move(items), tally = std::move(tally)]() mutable {
        self->publishScan(std::move(job), std::move(items), std::move(tally));
    });
}

// Takes a scan's result over on the main thread. The four times give the log its parts: t0 to t1
// is the wait in the queue, t1 to t2 the listing with sorting and search check, and t2 to t3 the
// hop to the main queue.
void FolderManager::publishScan(ScanJob job, std::vector<BrowserItem> items, ScanTally tally) {
    const double t3 = absoluteNow();
    const std::int64_t generation = scans_.currentGeneration();
    const long long listingMs = millis(job.t2 - job.t1);
    const std::string name = job.folder.lastPathComponent();
    // The generation moved on while the scan ran. Opening A (generation 5), then B (6), then A
    // again (7) lets the scan of 5 arrive while A is on screen: its result is dropped all the same
    // and A is scanned afresh. If B were on screen, the result would just be dropped.
    if (generation != job.generation) {
        const auto current = currentDirectory.get();
        const bool sameFolder = current && comparablePath(*current) == comparablePath(job.folder);
        // Must come before the refresh below, which asks scans_ for a new ticket. The answer tells
        // whether the folder now on screen has a scan of its own running; if so, isScanning stays
        // on for it.
        const bool currentInFlight = scans_.drop(job.folder, current);
        if (!sameFolder) {
            if (!currentInFlight) isScanning.set(false);
            log(fmt::format(
                "🌀 scan #{} di {} SCARTATA: nel frattempo si è aperta {} ({} voci "
                "elencate in {} ms)",
                job.scanNumber, logValue(name),
                current ? logValue(current->lastPathComponent()) : "—", items.size(), listingMs));
        } else {
            log(
                fmt::format("🌀 scan #{} di {} SCARTATA ma la cartella è di nuovo sullo schermo: "
                            "si riscandisce ({} voci elencate in {} ms)",
                            job.scanNumber, logValue(name), items.size(), listingMs));
            refreshCurrentFolder();
        }
        return;
    }

    scanTally.set(tally);
    if (!job.goneSearchPaths.empty()) {
        const std::unordered_set<std::string> gone(job.goneSearchPaths.begin(),
                                                   job.goneSearchPaths.end());
        patchShownSearch([&](std::vector<ImageFile>& images) {
            // The number erased tells patchShownSearch whether the results changed at all.
            return std::erase_if(images, [&](const ImageFile& image) {
                       return !image.isRemotePlaceholder && gone.contains(image.url.path());
                   }) > 0;
        });
    }
    currentItems.set(items);
    std::vector<ImageFile> images;
    images.reserve(items.size());
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) images.push_back(*image);
    }
    // Search results and a prepared listing own the grid. The scan still renews currentItems for
    // when they close, but leaves allImages and the grid alone.
    if (!searchResults.get() && !prepared_.shown()) {
        setAllImages(std::move(images));
        // Grouped or not, the sorted listing shows at once; the filter pass
        // scheduled below brings the facets and the sections.
        if (!hasCatalogTypeSelection()) setFilteredItems(items);
    }
    isScanning.set(false);
    restoreMovedSelection(job.folder);
    // Set after the lists: it is the signal FolderManagerImageSource passes on, and whoever hears
    // it reads allImages.
    scanID.set(platform::UUID::random());
    std::string open = fmt::format(
        "📂 OPEN {}: {} elementi — attesa coda {} ms, elenco {} ms, "
        "salto al main {} ms",
        logValue(name), items.size(), millis(job.t1 - job.t0), listingMs, millis(t3 - job.t2));
    if (job.navigationStart)
        open += fmt::format(" — {} ms dal clic", millis(t3 - *job.navigationStart));
    log(open);
    log("🧮 CONTEGGIO " + logValue(name) + ": " + tally.summary() +
        " — la barra mostra le immagini, la sidebar le sole FOTO (senza PDF/SVG/AI/EPS) di "
        "tutto l'albero");

    // Placeholders stand for files that are not on this disk yet. Warming, indexing, the catalogue
    // comparison and the event's local images all work on files, so they get the list without
    // them.
    std::vector<BrowserItem> visible;
    visible.reserve(items.size());
    for (const auto& item : items) {
        const auto* image = item.asImage();
        if (!image || !image->isRemotePlaceholder) visible.push_back(item);
    }
    auto warmURLs = imageURLs(visible, false);
    if (warmURLs.size() > largeListingLimit) warmURLs.resize(warmLimitForLargeListing);
    warmSortCaches(std::move(warmURLs), true);
    searchIndexer().prioritize(job.folder, visible);
    searchIndexer().setScopeRoot(std::nullopt);
    rebuildCatalog(false);
    recatalogIfListedOtherwise(job.folder, visible);
    // Built after the grid has its items: nothing the grid shows waits for it.
    auto event = std::make_shared<FolderListed>();
    // Filled from `visible` before that list is moved into the event below. `items` is moved last,
    // which is why the sidecar reading further down takes it from the event.
    event->localImages.reserve(visible.size());
    for (const auto& item : visible) {
        if (const auto* image = item.asImage()) event->localImages.push_back(*image);
    }
    {
        event->folder = job.folder;
        event->visible = std::move(visible);
        event->includesSubfolders = includeSubfolders.get();
        event->isFavorite = isFavorite(job.folder);
        event->items = std::move(items);
    }
    folderListed_.set(event);
    scheduleFiltering();
    startSidecarReading(event->items, job.folder);

    // finish() stands first in the condition because it must run for every scan that ends here,
    // even if the user has left the folder. The further refresh is only for a folder still on
    // screen.
    if (scans_.finish(job.folder) && currentDirectory.get() == job.folder) refreshCurrentFolder();
}

// Shows one file as a listing of its own, without scanQueue: its facts and sidecar are read right
// here on the caller's thread, which is affordable for a single image. A scan's closing steps are
// repeated so that subscribers see the same signals.
void FolderManager::showSingleFile(const URL& url) {
    ImageFile record;
    record.id = url.path();
    record.url = url;
    record.folderID = platform::UUID::random();
    if (auto info = platform::FileSystem::stat(url.path())) {
        record.modificationDate = info->modificationDate;
        record.byteSize = std::int64_t(info->size);
    } else {
        // A file that cannot be looked at is still shown, dated now and without a size.
        record.modificationDate = platform::Date::now();
    }
    auto& reader = *sidecars_->reader();
    record.hasXMPSidecar = reader.sidecarURL(url).has_value();
    record.xmpBox = XMPMetadataBox::share(reader.sharedMetadata(url));
    currentItems.set({BrowserItem::image(record)});
    // As after a scan, a prepared listing keeps the grid, and only currentItems changes.
    if (!prepared_.shown()) {
        setAllImages({record});
        setFilteredItems({BrowserItem::image(record)});
    }
    isScanning.set(false);
    scanID.set(platform::UUID::random());
    imageCache().startMonitoringXMPSidecar(url);
    collaborators.texturePreloader->preload(allImages.get(), url.deletingLastPathComponent());
    collaborators.selectionManager->selectImage(url);
    scheduleFiltering();
}

// ---- History, parent folder, last directory ----

std::vector<std::string> FolderManager::favoriteRootPaths() const {
    return favorites_.rootPaths();
}

bool FolderManager::isInsideFavorite(const URL& url) const {
    return favorites_.covers(url);
}

// Marks how far the user may go: the parent button and the reopening of the last folder accept
// only folders under a favourite or a mirrored folder.
bool FolderManager::isShowable(const URL& url) const {
    return isInsideFavorite(url) || isMirrored(url);
}

void FolderManager::restoreLastDirectory() {
    using Kind = FolderNavigation::Reopening::Kind;
    const auto reopening = navigation_.lastFolderToReopen({
        .isShowable = [this](const URL& url) { return isShowable(url); },
        .isOnUnpluggedDisk = [this](const URL& url) { return isOnUnpluggedDisk(url); },
        .isSandboxed = collaborators.isSandboxed ? collaborators.isSandboxed
                                                 : std::function<bool()>(quillmarsh::isSandboxed),
    });
    // The start-up choice was made before; returning here keeps a later call from clearing the
    // user's selection.
    if (reopening.kind == Kind::alreadyDone) return;
    if (reopening.kind == Kind::reopen) {
        navigateTo(*reopening.folder);
        return;
    }
    // No folder will be opened, so nothing may stay selected. The line in the log is only for
    // having no folder to reopen; other reasons pass without one here.
    collaborators.selectionManager->multiSelectedImageURLs.set({});
    collaborators.selectionManager->clearSelection();
    if (reopening.kind == Kind::nothingToReopen)
        log("📂 avvio: nessuna cartella da riaprire — centro vuoto");
}

void FolderManager::saveLastDirectory(const URL& url) {
    navigation_.saveLastFolder(url);
}

// The folder just left is selected in the one gone back to: from /photos/may back to /photos,
// "may" is selected. It is read first because navigateCommon replaces currentDirectory.
void FolderManager::goBack() {
    const auto current = currentDirectory.get();
    if (auto target = navigation_.history().back(current)) navigateCommon(*target, current, false);
}

void FolderManager::goForward() {
    if (auto target = navigation_.history().forward(currentDirectory.get()))
        navigateCommon(*target, *target, false);
}

bool FolderManager::canGoToParentFolder() const {
    return FolderNavigation::parentFolder(currentDirectory.get(),
                                          [this](const URL& url) { return isShowable(url); })
        .has_value();
}

// Climbs one level and selects the folder it came from. With /photos as the only favourite and
// nothing mirrored, /photos/2021/may leads to /photos/2021, but /photos itself is refused, as its
// parent lies outside.
void FolderManager::goToParentFolder() {
    const auto current = currentDirectory.get();
    if (!current) {
        print("❌ goToParentFolder: no current directory");
        return;
    }
    const URL parent = current->deletingLastPathComponent();
    print("🔙 goToParentFolder: current = '" + current->lastPathComponent() + "', parent = '" +
          parent.lastPathComponent() + "'");
    if (!canGoToParentFolder()) {
        print("⛔️ goToParentFolder: '" + current->lastPathComponent() +
              "' is the top of its favourite (or outside every favourite)");
        return;
    }
    print("✅ Calling navigateTo(parent: '" + parent.lastPathComponent() + "', selectFolder: '" +
          current->lastPathComponent() + "')");
    navigateTo(parent, *current);
}

// ---- Watching ----

void FolderManager::startDirectoryMonitor(const URL& folder) {
    using platform::FileEvent;
    // inotify needs no descriptor of its own, so nothing stays open on the
    // folder (which would keep its disk from being unmounted).
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto source = platform::FileEventSource::watch(
        folder.path(),
        FileEvent::write | FileEvent::delete_ | FileEvent::rename | FileEvent::revoke,
        DispatchQueue::global(platform::QoS::userInitiated), [weak](FileEvent) {
            // The event arrives on a global queue; the rescan's timer and dates belong to the main
            // thread.
            DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->scheduleDirectoryRescan();
            });
        });
    // The folder stays open without a watch when none can be set up. Changes then show at the next
    // refresh, such as the one after the application is activated.
    if (!source) return;
    directoryMonitor.emplace(std::move(*source));
}

// Cancels the waiting rescan along with the watch. That work refreshes whatever folder is current
// when it runs, so left alone it would rescan the newly opened folder because of a change in the
// old one.
void FolderManager::stopDirectoryMonitor() {
    if (directoryMonitor) {
        directoryMonitor->cancel();
        directoryMonitor.reset();
    }
    if (directoryRescanWork) {
        directoryRescanWork->cancel();
        directoryRescanWork.reset();
    }
}

// Gathers a burst of file events into one scan, 0.5 s after the last event but without waiting
// forever. A single event at 0 s scans at 0.5 s. Events every 0.3 s from 0 s on keep cancelling
// the waiting work until the one at 2.1 s, which finds 2 s have passed and scans at once.
void FolderManager::scheduleDirectoryRescan() {
    const double now = absoluteNow();
    if (directoryRescanWork) {
        directoryRescanWork->cancel();
        if (now - directoryRescanFirstRequest >= 2.0) {
            directoryRescanWork.reset();
            refreshCurrentFolder();
            return;
        }
    } else {
        // Set only by the first event of a burst. Renewing it with each event would keep the 2 s
        // limit from ever being reached.
        directoryRescanFirstRequest = now;
    }
    platform::WorkItem work([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before the refresh, so the next event starts a new burst with its own first
            // time.
            self->directoryRescanWork.reset();
            self->refreshCurrentFolder();
        }
    });
    directoryRescanWork = work;
    DispatchQueue::main().asyncAfter(0.5, work);
}

void FolderManager::observeAppActivation() {
    appActivationObserver = notificationCenter.observe<ApplicationDidBecomeActive>(
        [weak = weak_from_this()](const ApplicationDidBecomeActive&) {
            if (auto self = weak.lock()) self->recheckOnActivation();
        },
        DispatchQueue::main());
}

void FolderManager::recheckOnActivation() {
    const auto current = currentDirectory.get();
    if (!current) return;
    const double now = absoluteNow();
    // Switching quickly between windows gives several activations; one that comes within 1.5 s of
    // the last check is ignored. The time is noted even if the check below then finds a scan
    // running.
    if (now - lastActivationRecheck <= 1.5) return;
    lastActivationRecheck = now;
    if (scans_.isScanning(*current)) {
        log("🌀 [REFRESH] riattivazione ignorata: " + logValue(current->lastPathComponent()) +
            " è già in scansione");
        return;
    }
    const URL folder = *current;
    // Reading the date and counting entries can block on a slow or sleeping disk, so it happens
    // off the main thread, on a copy of the folder's URL.
    DispatchQueue::global(platform::QoS::utility).async([weak = weak_from_this(), folder] {
        std::optional<platform::Date> date;
        if (auto info = platform::FileSystem::stat(folder.path())) date = info->modificationDate;
        // Stays -1 when the folder cannot be opened, which keeps that apart from an empty folder's
        // 0.
        std::int64_t count = -1;
        if (DIR* dir = ::opendir(folder.path().c_str())) {
            count = 0;
            while (dirent* entry = ::readdir(dir)) {
                // Hidden entries are counted too, unlike in a listing. The count is only ever
                // compared with an earlier count made the same way.
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") ++count;
            }
            ::closedir(dir);
        }
        DispatchQueue::main().async([weak, folder, date, count] {
            auto self = weak.lock();
            // The user may have opened another folder while this one was being counted.
            if (!self || self->currentDirectory.get() != folder) return;
            // The rescan is skipped only when date and count both match the last ones. A folder
            // whose date could not be read is always scanned again.
            if (date && self->lastActivationScanMTime == date &&
                self->lastActivationScanCount == count) {
                return;
            }
            self->lastActivationScanMTime = date;
            self->lastActivationScanCount = count;
            self->activationRescan();
        });
    });
}

// Scans the folder again and has the cache check whether the source files changed. The scan only
// finishes later, so the candidates normally come from the list that was on screen before it.
void FolderManager::activationRescan() {
    refreshCurrentFolder();
    if (allImages.get().empty()) return;
    auto candidates = revalidationCandidates();
    if (candidates.empty()) return;
    // 25 at a time, 0.15 s apart, so revalidation never competes with the user.
    struct Run {
        std::shared_ptr<MultiResolutionCache> cache;
        std::vector<URL> urls;
        std::size_t next = 0;
    };
    // Shared by all steps of one run: `next` is where the following batch begins. 500 images make
    // 20 batches with 19 pauses, so about 2.9 s of waiting in all.
    auto run = std::make_shared<Run>(Run{collaborators.imageCache, std::move(candidates), 0});
    // The function must call itself later, but holds itself only weakly: a strong copy inside it
    // would never be freed. Between batches the queued block keeps it alive, and after the last
    // batch nothing does.
    auto step = std::make_shared<std::function<void()>>();
    *step = [run, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        const std::size_t end = std::min(run->urls.size(), run->next + 25);
        for (; run->next < end; ++run->next)
            run->cache->revalidateIfSourceChanged(run->urls[run->next]);
        if (run->next >= run->urls.size()) return;
        if (auto next = weakStep.lock()) {
            DispatchQueue::global(platform::QoS::background).asyncAfter(0.15, [next] {
                (*next)();
            });
        }
    };
    DispatchQueue::global(platform::QoS::background).async([step] { (*step)(); });
}

// At most 500 images, taken around the selected one if there is one. In a list of 2000, image 1000
// gives 750 to 1249. Without a selection, or with one that is not in the list, the first 500 are
// taken.
std::vector<URL> FolderManager::revalidationCandidates() const {
    const auto images = allImages.get();
    std::vector<URL> urls;
    constexpr std::size_t window = 500;
    std::size_t start = 0;
    std::size_t count = images.size();
    if (images.size() > window) {
        count = window;
        if (auto selected = collaborators.selectionManager->selectedImageURL.get()) {
            for (std::size_t i = 0; i < images.size(); ++i) {
                if (images[i].url == *selected) {
                    // Signed, because the start may fall below zero. With 2000 images, a selection
                    // at 100 wants -150 and gets 0; one at 1900 wants 1650 and gets 1500, so the
                    // window stays full at both ends.
                    const std::ptrdiff_t wanted = std::ptrdiff_t(i) - 250;
                    start = std::size_t(std::clamp<std::ptrdiff_t>(
                        wanted, 0, std::ptrdiff_t(images.size() - window)));
                    break;
                }
            }
        }
    }
    urls.reserve(count);
    for (std::size_t i = start; i < start + count; ++i) urls.push_back(images[i].url);
    return urls;
}

// ---- Filtering ----

std::optional<FilterPasses::Start> FolderManager::filterPassStart() {
    // A prepared listing is published directly in place of a pass, and the empty answer tells
    // FilterPasses that there is nothing to run.
    if (const auto& prepared = prepared_.shown()) {
        publishPreparedListing(*prepared);
        return std::nullopt;
    }
    return FilterPasses::Start{
        .base = filterBaseSnapshot(),
        .order = sortOrderSnapshot,
        .grouping = gridGrouping.get(),
        .directory = currentDirectory.get(),
        .navigationGeneration = currentNavigationGeneration(),
    };
}

// Gathers the published state a pass starts from, so that the pass can work on its own queue
// without reading main-thread values. It must be taken on the main thread.
FilterPasses::BaseSnapshot FolderManager::filterBaseSnapshot() const {
    FilterPasses::BaseSnapshot snapshot;
    if (auto results = searchResults.get()) {
        snapshot.searchImages = results->images;
        snapshot.preservesOrder = results->preservesOrder;
    }
    for (const auto& type : catalogTypes.get()) {
        if (type.isSelected) snapshot.selectedCatalogTypeNames.insert(type.name);
    }
    // The catalogue covers all favourites and may be far larger than the folder, so its images are
    // taken only when a type is selected.
    if (!snapshot.selectedCatalogTypeNames.empty()) snapshot.catalogImages = catalog_->images();
    snapshot.currentItems = currentItems.get();
    return snapshot;
}

// ---- Background sidecar reading ----

namespace {

// The shown search results' images through `patch`, published again when it
// changed one: the grid's filter pass builds the results' cells from them.
void patchSearchImages(platform::Published<std::optional<SearchResultSet>>& results,
                       const std::function<bool(ImageFile&)>& patch) {
    auto shown = results.get();
    if (!shown) return;
    bool patched = false;
    // The `|=` calls `patch` for every image; a short-circuiting `||` would stop at the first one
    // changed.
    for (auto& image : shown->images) patched |= patch(image);
    if (patched) results.set(std::move(shown));
}

}  // namespace

// Puts metadata read in the background into the lists, one batch at a time. The grid's own list is
// not touched: the pass scheduled here builds it anew from the patched lists. An empty batch
// changes nothing and schedules no pass.
void FolderManager::applySidecarBatch(FolderSidecars::Batch batch, bool last) {
    if (!batch.empty()) {
        std::unordered_map<std::string, std::shared_ptr<const XMPMetadataBox>> byPath(
            std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        // Replaces only the metadata. hasXMPSidecar was settled by the listing, and a reading does
        // not create a sidecar; rereadSidecars, which follows a write, sets both.
        const auto take = [&](ImageFile& image) {
            const auto found = byPath.find(image.url.path());
            if (found == byPath.end()) return false;
            image.xmpBox = found->second;
            return true;
        };
        auto items = currentItems.get();
        for (auto& item : items)
            if (auto* image = std::get_if<ImageFile>(&item.value)) take(*image);
        currentItems.set(std::move(items));
        auto images = allImages.get();
        for (auto& image : images) take(image);
        setAllImages(std::move(images));
        patchSearchImages(searchResults, take);
        scheduleFiltering();
    }
    // The final recount waits for the last batch, even an empty one, so that it counts complete
    // metadata.
    if (last) filters().scheduleRecount(currentItems.get(), true);
}

// Brings images whose sidecar was just written up to date in all four places that hold a copy:
// currentItems, allImages, the search results and the grid's list. Each is published again only if
// it held one of them, so a write to an image that is not shown causes no needless updates.
void FolderManager::rereadSidecars(const std::vector<URL>& images) {
    DispatchQueue::assertMainThread();
    const auto byPath = sidecars_->reread(images);
    const auto patch = [&](ImageFile& image) {
        const auto found = byPath.find(image.url.path());
        if (found == byPath.end()) return false;
        image.xmpBox = found->second.box;
        image.hasXMPSidecar = found->second.hasSidecar;
        return true;
    };
    const auto patchItems = [&](std::vector<BrowserItem>& items) {
        bool patched = false;
        for (auto& item : items)
            if (auto* image = std::get_if<ImageFile>(&item.value)) patched |= patch(*image);
        return patched;
    };
    if (auto items = currentItems.get(); patchItems(items)) currentItems.set(std::move(items));
    auto all = allImages.get();
    bool patchedAll = false;
    for (auto& image : all) patchedAll |= patch(image);
    if (patchedAll) setAllImages(std::move(all));
    patchSearchImages(searchResults, patch);
    // Patched directly so that a new rating shows without waiting for the filter pass, which may
    // then move or hide the cell. The published list is const and shared, so a copy is changed and
    // takes its place.
    if (const auto shown = gridList.get()) {
        GridList list = *shown;
        if (patchItems(list.items)) gridList.set(std::make_shared<const GridList>(std::move(list)));
    }
    scheduleFiltering();
}

// ---- Reading state ----

std::optional<std::string> FolderManager::monitoredDirectory() const {
    if (!directoryMonitor) return std::nullopt;
    return directoryMonitor->path();
}

std::int64_t FolderManager::beginNavigationGeneration() {
    return scans_.beginGeneration();
}

// ---- Listing ----

std::vector<BrowserItem> FolderManager::listFolder(const URL& folder, ScanTally& tally) {
    return FolderListing(sidecars_->reader(), collaborators.sharedFolders).list(folder, tally);
}

std::vector<BrowserItem> FolderManager::listFolderRecursively(const URL& folder, ScanTally& tally,
                                                              std::int64_t generation) {
    return FolderListing(sidecars_->reader(), collaborators.sharedFolders)
        .listRecursively(folder, tally, [this, generation] {
            // Asked during the walk: once the user opens another folder, a deep tree is not read
            // to its end. The empty list that results is never shown, because publishScan compares
            // the same generation and drops it.
            return currentNavigationGeneration() != generation;
        });
}

}  // namespace quillmarsh
