// The folder manager's side of the catalogue of every image under all
// favourites: FolderCatalog keeps it and runs its walks; here its results
// become the catalogue types and reach the search index, on the main thread.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/folders/FolderCatalog.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/search/SearchIndexer.hpp"

namespace quillmarsh {

std::string FolderManager::catalogRootsKeyOf(const std::vector<MappedFolder>& favorites) {
    return FolderCatalog::rootsKeyOf(favorites);
}

std::int64_t FolderManager::currentCatalogGeneration() const {
    return catalog_->currentGeneration();
}

std::int64_t FolderManager::beginCatalogGeneration() {
    return catalog_->beginGeneration();
}

void FolderManager::duringCatalogRebuild(const std::function<void()>& change) {
    catalog_->duringRebuild(change);
}

void FolderManager::rebuildCatalog(bool force) {
    catalog_->rebuild(folders.get(), force);
}

void FolderManager::recatalogIfListedOtherwise(const platform::URL& folder,
                                               const std::vector<BrowserItem>& items) {
    // Files written here (a conversion, a saved TIFF, an alias) or arriving
    // from outside reach the catalogue's counts with this listing, not with
    // the next periodic walk. The catalogue is compared off the main thread.
    if (catalog_->images().empty()) return;
    std::vector<std::string> listed;
    for (const auto& item : items)
        if (const auto* image = item.asImage()) listed.push_back(comparablePath(image->url));
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = weak_from_this(), catalogue = catalog_->sharedImages(),
                roots = favorites_.rootPaths(), folder = comparablePath(folder),
                listed = std::move(listed)] {
            if (!FolderCatalog::holdsOtherwise(*catalogue, roots, folder, listed)) return;
            platform::DispatchQueue::main().async([weak, catalogue] {
                auto self = weak.lock();
                // A walk published meanwhile has taken the listing in.
                if (self && self->catalog_->sharedImages() == catalogue) self->rebuildCatalog(true);
            });
        });
}

void FolderManager::walkCatalog(std::vector<platform::URL> roots, std::string rootsKey,
                                std::int64_t generation, bool governed) {
    catalog_->walk(std::move(roots), std::move(rootsKey), generation, governed);
}

void FolderManager::finishCatalogWalk(std::int64_t generation) {
    catalog_->finishWalk(generation);
}

void FolderManager::restoreCatalogFromDisk() {
    catalog_->restore(folders.get());
}

void FolderManager::connectCatalog() {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    catalog_->connect(FolderCatalog::Owner{
        .walked =
            [weak](std::int64_t generation, std::vector<ImageFile> images,
                   FolderCatalog::TypeCounts counts, std::vector<platform::URL> roots,
                   bool isFinal) {
                if (auto self = weak.lock())
                    self->publishCatalog(generation, std::move(images), std::move(counts),
                                         std::move(roots), isFinal);
            },
        .restored =
            [weak](FolderCatalog::TypeCounts counts) {
                auto self = weak.lock();
                if (!self) return;
                auto types = catalogTypeEntries(counts);
                sortCatalogTypeEntries(types);
                self->duringCatalogRebuild([&] { self->setCatalogTypes(std::move(types)); });
            },
    });
}

void FolderManager::publishCatalog(std::int64_t generation, std::vector<ImageFile> images,
                                   std::unordered_map<std::string, std::int64_t> typeCounts,
                                   std::vector<platform::URL> roots, bool isFinal) {
    if (!catalog_->accept(generation, std::move(images), isFinal)) return;
    std::unordered_map<std::string, bool> selected;
    for (const auto& entry : catalogTypes.get()) selected.emplace(entry.name, entry.isSelected);
    auto types = catalogTypeEntriesKeepingSelection(typeCounts, selected);
    sortCatalogTypeEntries(types);
    const bool anySelected =
        std::any_of(types.begin(), types.end(), [](const auto& type) { return type.isSelected; });
    duringCatalogRebuild([&] { setCatalogTypes(std::move(types)); });
    if (anySelected) scheduleFiltering();
    if (isFinal) searchIndexer().reconcileCatalog(catalog_->sharedImages(), roots);
}

}  // namespace quillmarsh
