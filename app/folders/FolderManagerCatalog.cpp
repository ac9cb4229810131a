// The folder manager's side of the catalogue of every image under all
// favourites: restoring it from the folder-listing store, deciding when to
// walk the favourites again (CatalogWalker does the walk) and publishing its
// results on the main thread.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/browser/CatalogStore.hpp"
#include "app/folders/CatalogWalker.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

std::string FolderManager::catalogRootsKeyOf(const std::vector<MappedFolder>& favorites) {
    std::vector<platform::URL> roots;
    roots.reserve(favorites.size());
    for (const auto& favorite : favorites) roots.push_back(favorite.url);
    return CatalogWalker::rootsKeyOf(roots);
}

std::int64_t FolderManager::currentCatalogGeneration() const {
    std::lock_guard guard(catalogGenerationLock);
    return catalogGeneration;
}

void FolderManager::rebuildCatalog(bool force) {
    const auto favorites = folders.get();
    const std::string key = catalogRootsKeyOf(favorites);
    const std::size_t imageCount = catalogAllImages.size();
    const platform::Date now = platform::Date::now();
    if (!force && key == catalogRootsKey) {
        const double interval = imageCount > 0 ? 900.0 : 20.0;
        if (now.secondsSince(catalogLastBuild) < interval) return;
        if (catalogWalkInFlight && *catalogWalkInFlight == currentCatalogGeneration()) return;
    }
    catalogRootsKey = key;
    catalogLastBuild = now;
    const std::int64_t generation = beginCatalogGeneration();
    catalogWalkInFlight = generation;
    std::vector<platform::URL> roots;
    roots.reserve(favorites.size());
    for (const auto& favorite : favorites) roots.push_back(favorite.url);
    const bool governed = imageCount > 0;
    const auto& queue = governed ? catalogRewalkQueue : catalogQueue;
    queue.async([weak = weak_from_this(), roots = std::move(roots), key, generation, governed] {
        if (auto self = weak.lock()) self->walkCatalog(roots, key, generation, governed);
    });
}

void FolderManager::walkCatalog(std::vector<platform::URL> roots, std::string rootsKey,
                                std::int64_t generation, bool governed) {
    const auto& c = collaborators;
    CatalogWalker::Services services{
        .store = c.catalogStore,
        .governor = c.backgroundGovernor.get(),
        .cache = c.imageCache.get(),
        .scheduler = c.thumbnailScheduler.get(),
        .indexer = c.searchIndexer,
        .relistPaths = *c.catalogRelistPaths,
        .sleep = c.catalogSleep,
        .isMountedVolumeRoot = c.isMountedVolumeRoot,
    };
    std::weak_ptr<FolderManager> weak = weak_from_this();
    CatalogWalker::Owner owner{
        .isCurrent = [this](std::int64_t g) { return currentCatalogGeneration() == g; },
        .focus =
            [this] {
                std::lock_guard guard(catalogRelistFocusLock);
                return catalogRelistFocus;
            },
        .log = [this](const std::string& line) { log(line); },
        .publish =
            [weak](std::int64_t g, std::vector<ImageFile> images, CatalogWalker::TypeCounts counts,
                   std::vector<platform::URL> walked, bool isFinal) {
                platform::DispatchQueue::main().async(
                    [weak, g, images = std::move(images), counts = std::move(counts),
                     walked = std::move(walked), isFinal]() mutable {
                        if (auto self = weak.lock())
                            self->publishCatalog(g, std::move(images), std::move(counts),
                                                 std::move(walked), isFinal);
                    });
            },
        .finished = [this](std::int64_t g) { finishCatalogWalk(g); },
    };
    CatalogWalker(std::move(services), std::move(owner))
        .walk(std::move(roots), std::move(rootsKey), generation, governed);
}

void FolderManager::finishCatalogWalk(std::int64_t generation) {
    platform::DispatchQueue::main().async([weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (self && self->catalogWalkInFlight == generation) self->catalogWalkInFlight.reset();
    });
}

void FolderManager::restoreCatalogFromDisk() {
    const auto favorites = folders.get();
    std::vector<std::string> paths;
    paths.reserve(favorites.size());
    for (const auto& favorite : favorites) paths.push_back(favorite.url.path());
    const std::string key = catalogRootsKeyOf(favorites);
    CatalogStore* store = collaborators.catalogStore;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak = weak_from_this(), paths = std::move(paths), key, store] {
            if (weak.expired()) return;
            auto restored = CatalogWalker::restore(*store, paths, key);
            if (!restored) return;
            platform::DispatchQueue::main().async(
                [weak, images = std::move(restored->images),
                 counts = std::move(restored->typeCounts)]() mutable {
                    auto self = weak.lock();
                    if (!self || !self->catalogAllImages.empty()) return;
                    const std::size_t count = images.size();
                    self->catalogAllImages = std::move(images);
                    auto types = catalogTypeEntries(counts);
                    sortCatalogTypeEntries(types);
                    self->duringCatalogRebuild([&] { self->setCatalogTypes(std::move(types)); });
                    self->log(fmt::format("💾 Catalog restored from disk: {} files", count));
                });
        });
}

void FolderManager::publishCatalog(std::int64_t generation, std::vector<ImageFile> images,
                                   std::unordered_map<std::string, std::int64_t> typeCounts,
                                   std::vector<platform::URL> roots, bool isFinal) {
    if (generation != currentCatalogGeneration()) return;
    if (isFinal) {
        sortImagesByFileName(images);
        catalogAllImages = std::move(images);
    } else {
        if (!catalogAllImages.empty()) return;
        catalogAllImages = std::move(images);
    }
    std::unordered_map<std::string, bool> selected;
    for (const auto& entry : catalogTypes.get()) selected.emplace(entry.name, entry.isSelected);
    auto types = catalogTypeEntriesKeepingSelection(typeCounts, selected);
    sortCatalogTypeEntries(types);
    const bool anySelected =
        std::any_of(types.begin(), types.end(), [](const auto& type) { return type.isSelected; });
    duringCatalogRebuild([&] { setCatalogTypes(std::move(types)); });
    if (anySelected) scheduleFiltering();
    if (isFinal) searchIndexer().reconcileCatalog(catalogAllImages, roots);
}

}  // namespace quillmarsh
