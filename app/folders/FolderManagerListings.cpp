// The grid's other sources: search results, the catalogue type selection and
// the prepared listings (a suite application's documents, a Zelko
// collection), how the folder manager enters and leaves them, and what a
// re-run of shown search results (SearchRefresh) changes. Main thread.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/folders/ZelkoCollection.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/log/FileLogger.hpp"

namespace quillmarsh {
namespace {

// Swaps what the grid shows between the open folder, search results and prepared listings. The
// folder's own items stay in currentItems throughout, while allImages holds what is on show, so
// leaving a source means rebuilding allImages from currentItems and selecting the earlier photo
// again. Entering one remembers that photo first. A suite application's documents and a Zelko
// collection exclude each other, and each one's change handler closes the other. Both build a
// listing, hand it to prepared_ and publish it through the same pass.
constexpr double zelkoRefreshDelay = 1.0;

SelectionManager& selectionOf(const FolderManager& manager) {
    return *manager.neighbours().selectionManager;
}

bool listsImage(const std::vector<ImageFile>& images, const platform::URL& url) {
    const platform::URL wanted = url.standardized();
    return std::ranges::any_of(
        images, [&](const ImageFile& image) { return image.url.standardized() == wanted; });
}

std::vector<ImageFile> imagesOf(const std::vector<BrowserItem>& items) {
    std::vector<ImageFile> images;
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) images.push_back(*image);
    }
    return images;
}

// The images without metadata, by path.
using UnreadImages = std::unordered_map<std::string, ImageFile*>;

// The map points into the given vector, so the vector must not grow, shrink or move while the map
// is in use. Of two images with the same path just the first is entered; the second keeps its
// missing metadata and is read from disk later.
UnreadImages unreadImages(std::vector<ImageFile>& images) {
    UnreadImages unread;
    for (auto& image : images)
        if (!image.xmpBox) unread.emplace(image.url.path(), &image);
    return unread;
}

// What was already read of the same file goes to the unread image.
void takeKnownMetadata(UnreadImages& unread, const ImageFile& known) {
    // An image that was itself never read has nothing to offer, and its entry stays open for a
    // later source.
    if (!known.xmpBox) return;
    const auto found = unread.find(known.url.path());
    if (found == unread.end()) return;
    found->second->xmpBox = known.xmpBox;
    found->second->hasXMPSidecar = known.hasXMPSidecar;
    // Erasing the entry makes the first source win and lets presentSearch skip its second pass
    // once the map is empty.
    unread.erase(found);
}

}  // namespace

// ---- Type selection ----

bool FolderManager::hasCatalogTypeSelection() const {
    return std::ranges::any_of(catalogTypes.get(), &FileTypeFilter::isSelected);
}

std::vector<std::string> FolderManager::selectedCatalogTypes() const {
    std::vector<std::string> names;
    for (const auto& type : catalogTypes.get()) {
        if (type.isSelected) names.push_back(type.name);
    }
    return names;
}

std::optional<platform::URL> FolderManager::plainFolderDirectory() const {
    // Any of the four other sources hides the folder, so callers get a directory just when the
    // grid shows that folder plainly. The current directory itself remains set meanwhile.
    if (hasCatalogTypeSelection() || searchResults.get() || openSuiteAppKey.get() ||
        openZelkoCollection.get()) {
        return std::nullopt;
    }
    return currentDirectory.get();
}

void FolderManager::clearCatalogTypeSelection() {
    if (!hasCatalogTypeSelection()) return;
    auto types = catalogTypes.get();
    for (auto& type : types) type.isSelected = false;
    // The setter stamps the toggle time and schedules a pass unless the
    // catalogue is being rebuilt.
    setCatalogTypes(std::move(types));
}

// ---- Search results ----

void FolderManager::presentSearch(SearchResultSet results,
                                  std::optional<SearchRefreshScope> refreshScope) {
    log(fmt::format("🔎 presentSearch: «{}» → {} foto in griglia", logValue(results.query.rawText),
                    results.images.size()));
    // Remembered when a search begins, not when one search replaces another. With photo A
    // selected, a first search and then a second still lead back to A, not to a photo picked among
    // the first results.
    if (!searchResults.get()) selectionBeforeSearch = selectionOf(*this).selectedImageURL.get();
    searchRefresh_->present(refreshScope);
    auto images = results.images;
    // A result cell shows at once what the photo's cell shows in its folder
    // or in the last results; the others are read as a folder's listing is,
    // the sidecar with the XMP inside the file.
    auto unread = unreadImages(images);
    // Photos on show are asked first, then the folder's items, and what neither knows is left to
    // the sidecar reader. Both passes write through pointers into images, so images is moved away
    // at the very end.
    if (!unread.empty())
        allImages.read([&](const std::vector<ImageFile>& shown) {
            for (const auto& image : shown) takeKnownMetadata(unread, image);
        });
    if (!unread.empty())
        currentItems.read([&](const std::vector<BrowserItem>& listed) {
            for (const auto& item : listed)
                if (const auto* image = item.asImage()) takeKnownMetadata(unread, *image);
        });
    std::vector<BrowserItem> toRead;
    for (const auto& image : images)
        if (!image.xmpBox) toRead.push_back(BrowserItem::image(image));
    // Results can come from many folders, so a fixed search URL takes the place of a folder. The
    // call is made even with an empty list.
    searchSidecars_->startReading(toRead, platform::URL::fileURL("/ricerca", true));
    // The copy with the metadata filled in goes back into the results, so that searchResults and
    // allImages agree.
    results.images = images;
    searchResults.set(std::move(results));
    setAllImages(std::move(images));
    scheduleFiltering();
    scanID.set(platform::UUID::random());
}

void FolderManager::restoreFolderImages() {
    setAllImages(imagesOf(currentItems.get()));
}

void FolderManager::returnToFolderSelection(std::optional<platform::URL> selectionBefore) {
    scheduleFiltering();
    // Looks in allImages, so the folder's images must be restored before this is called. A photo
    // that has since left the folder isn't selected.
    if (selectionBefore && listsImage(allImages.get(), *selectionBefore)) {
        selectionOf(*this).selectImage(selectionBefore);
    }
    scanID.set(platform::UUID::random());
}

void FolderManager::clearSearch() {
    // Without results this does nothing, which lets closeCentre and the prepared listings call it
    // unconditionally.
    if (!searchResults.get()) return;
    log("🔎 clearSearch: la griglia torna alla cartella");
    searchSidecars_->cancel();
    searchResults.set(std::nullopt);
    searchRefresh_->clear();
    restoreFolderImages();
    // The exchange empties the remembered selection as it is handed over, so it can't leak into
    // the next search.
    returnToFolderSelection(std::exchange(selectionBeforeSearch, std::nullopt));
}

// ---- Refreshing shown search results ----

void FolderManager::applyRefreshedSearchResults(SearchResultSet results,
                                                const std::optional<std::string>& scope) {
    const auto selected = selectionOf(*this).selectedImageURL.get();
    // presentSearch would overwrite this value if no results were on show, so it is saved and put
    // back: a refresh must not change where closing the search leads.
    const auto remembered = selectionBeforeSearch;
    presentSearch(std::move(results), SearchRefreshScope{scope});
    selectionBeforeSearch = remembered;
    // presentSearch has just set the results, so the optional holds a value here. The selection is
    // renewed if the photo is still among them.
    if (selected && listsImage(searchResults.get()->images, *selected)) {
        selectionOf(*this).selectImage(selected);
    }
}

void FolderManager::patchShownSearch(const std::function<bool(std::vector<ImageFile>&)>& patch) {
    auto shown = searchResults.get();
    // The patch works on a copy of the results. If it returns false, the copy is dropped and
    // neither the grid nor the filters are disturbed.
    if (!shown || !patch(shown->images)) return;
    auto images = shown->images;
    searchResults.set(std::move(shown));
    setAllImages(std::move(images));
    scheduleFiltering();
}

void FolderManager::searchImageRenamed(const platform::URL& from, const platform::URL& to) {
    const std::string path = from.path();
    patchShownSearch([&](std::vector<ImageFile>& images) {
        bool renamed = false;
        for (auto& image : images) {
            // Remote placeholders keep their identity even if the path matches. All other entries
            // with the old path are changed, and the ID follows the URL because it is the path.
            if (image.isRemotePlaceholder || image.url.path() != path) continue;
            image.url = to;
            image.id = to.path();
            renamed = true;
        }
        return renamed;
    });
}

// ---- Prepared listings ----

SuiteDocumentGrid& FolderManager::suiteDocumentGrid() const {
    return *collaborators.suiteDocumentGrid;
}

void FolderManager::publishPreparedListing(const SuiteDocumentListing& listing) {
    passes_->publishPrepared(listing.items, listing.sections);
}

void FolderManager::suiteAppKeyDidChange(bool wasNone) {
    if (openSuiteAppKey.get()) {
        if (openZelkoCollection.get()) {
            // The suite key is already set at this point, so openZelkoCollectionChanged stops
            // following the collection and returns before it would restore the folder's images,
            // which would be replaced straight away.
            openZelkoCollection.set(std::nullopt);
            openZelkoCollectionChanged(false);
        }
        if (wasNone) {
            // Cleared before the search closes, so that no photo is selected on the way. The
            // selection as it stands is then remembered as the one to return to.
            selectionBeforeSearch.reset();
            clearSearch();
            prepared_.rememberSelection(selectionOf(*this).selectedImageURL.get());
        }
        refreshSuiteListing(true);
        std::weak_ptr<FolderManager> weak = weak_from_this();
        suiteDocumentGrid().startWatchingRevisions([weak] {
            if (auto self = weak.lock()) self->refreshSuiteListing(false);
        });
        return;
    }
    // The remembered selection is taken a few lines further down, so clearing the listing must
    // leave it in place.
    prepared_.clear();
    suiteDocumentGrid().emptyIndex();
    restoreFolderImages();
    imageCache().setPriorityFolder(currentDirectory.get());
    returnToFolderSelection(prepared_.takeSelectionBefore());
}

void FolderManager::refreshSuiteListing(bool initial) {
    const auto key = openSuiteAppKey.get();
    if (!key) return;
    SuiteDocumentListing listing = suiteDocumentGrid().listing(*key);
    prepared_.show(listing);
    setAllImages(listing.images);
    // A revision change comes through here with initial false and keeps the cache priorities and
    // the scan ID; these change just on opening.
    if (initial && listing.previewDirectory) {
        auto& cache = imageCache();
        cache.setPriorityFolder(listing.previewDirectory);
        cache.dropQueuedPrefetchWork();
        cache.abandonVisibleWork(*listing.previewDirectory, currentDirectory.get());
    }
    publishPreparedListing(listing);
    // Each changed preview, as the image cache announces an invalidated image.
    for (const auto& url : listing.changedPreviews) notificationCenter.post(CacheInvalidated{url});
    if (initial) scanID.set(platform::UUID::random());
}

void FolderManager::openZelkoCollectionChanged(bool wasNone) {
    if (const auto ref = openZelkoCollection.get()) {
        if (openSuiteAppKey.get()) {
            openSuiteAppKey.set(std::nullopt);
            // The suite listing is closed completely first, with its folder images and selection
            // restored. The selection remembered below is therefore the folder's, not that of a
            // suite document.
            suiteAppKeyDidChange(false);
        }
        if (wasNone) {
            selectionBeforeSearch.reset();
            clearSearch();
            prepared_.rememberSelection(selectionOf(*this).selectedImageURL.get());
        }
        // Just the first eight characters of the library key are logged, so abcdef123456 appears
        // as abcdef12; a shorter key appears whole.
        log(fmt::format("🗂 Zelko collezione aperta: {} (libreria {})", logValue(ref->nodeID),
                        logValue(ref->libraryKey.substr(0, 8))));
        refreshZelkoCollection(true);
        observeZelkoCollectionSources();
        return;
    }
    prepared_.stopFollowingSources();
    zelkoCollectionInfo.set(std::nullopt);
    // A suite listing is taking over and fills the grid itself, so the folder isn't restored in
    // between.
    if (openSuiteAppKey.get()) return;
    prepared_.clear();
    restoreFolderImages();
    imageCache().setPriorityFolder(currentDirectory.get());
    returnToFolderSelection(prepared_.takeSelectionBefore());
}

void FolderManager::observeZelkoCollectionSources() {
    // Moving from one collection to another keeps the existing observers; a second set would
    // double each notification.
    if (prepared_.followsSources()) return;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto refresh = [weak](const auto&) {
        if (auto self = weak.lock()) self->scheduleZelkoCollectionRefresh();
    };
    std::vector<platform::Subscription> observers;
    observers.push_back(notificationCenter.observe<ZelkoCollectionsChanged>(
        refresh, platform::DispatchQueue::main()));
    observers.push_back(
        notificationCenter.observe<SharedFoldersChanged>(refresh, platform::DispatchQueue::main()));
    prepared_.followSources(std::move(observers));
}

void FolderManager::scheduleZelkoCollectionRefresh() {
    // One pending refresh absorbs the changes that follow it. Changes at 0, 0.3 and 0.9 of the
    // delay lead to a single refresh at its end, measured from the first one, so a steady stream
    // of changes can't postpone it for ever.
    if (!openZelkoCollection.get() || prepared_.hasPendingRefresh()) return;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    prepared_.scheduleRefresh(platform::WorkItem([weak] {
                                  if (auto self = weak.lock()) {
                                      // The pending mark is lifted before the refresh, so a later
                                      // change can schedule the next one.
                                      self->prepared_.refreshStarted();
                                      self->refreshZelkoCollection(false);
                                  }
                              }),
                              zelkoRefreshDelay);
}

void FolderManager::refreshZelkoCollection(bool initial) {
    const auto ref = openZelkoCollection.get();
    if (!ref) return;
    const std::optional<ZelkoCollectionListing> built = collaborators.zelkoListing(*ref);
    if (!built) {
        log(fmt::format("🗂 Zelko collezione {} non c'è più — torno alla cartella",
                        logValue(ref->nodeID)));
        std::weak_ptr<FolderManager> weak = weak_from_this();
        // This method may be running inside openZelkoCollectionChanged, so closing is left to a
        // later main queue turn. By then another collection may be open, hence the comparison with
        // the one that was found missing.
        platform::DispatchQueue::main().async([weak, gone = *ref] {
            auto self = weak.lock();
            if (!self || self->openZelkoCollection.get() != gone) return;
            self->openZelkoCollection.set(std::nullopt);
            self->openZelkoCollectionChanged(false);
        });
        return;
    }
    // Read before the new value replaces it, as the counts are compared further down.
    const auto previous = zelkoCollectionInfo.get();
    zelkoCollectionInfo.set(*built);
    prepared_.show(built->listing);
    setAllImages(built->listing.images);
    if (initial) {
        if (const auto& preview = built->listing.previewDirectory) {
            auto& cache = imageCache();
            cache.setPriorityFolder(preview);
            cache.dropQueuedPrefetchWork();
            cache.abandonVisibleWork(*preview, currentDirectory.get());
        }
        publishPreparedListing(built->listing);
    } else {
        publishPreparedListing(built->listing);
        // The grid has already been published again; equal counts just spare the log a repeated
        // line.
        if (previous && previous->shown == built->shown && previous->total == built->total) return;
    }
    std::string line = fmt::format(
        "🗂 Zelko collezione «{}» ({}, libreria «{}»): {} foto in griglia su {} membri",
        logValue(built->collectionName), rawValue(built->kind), logValue(built->libraryName),
        built->shown, built->total);
    // With 40 photos shown out of 52 members the line gets this ending; with 52 of 52 it doesn't.
    if (built->shown < built->total) line += " — le altre non sono ancora scese";
    log(line);
    if (initial) {
        scanID.set(platform::UUID::random());
        // An empty collection has no first photo, so the selection is left as it is.
        if (!built->listing.images.empty()) {
            selectionOf(*this).selectImage(built->listing.images.front().url);
        }
    }
}

}  // namespace quillmarsh
