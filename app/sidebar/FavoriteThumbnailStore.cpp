#include "app/sidebar/FavoriteThumbnailStore.hpp"

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

struct LookupSlot {
    std::mutex mutex;
    FavoriteThumbnailStore::FolderSizeLookup lookup;
};

LookupSlot& lookupSlot() {
    return platform::SharedInstance<LookupSlot>::get();
}

}  // namespace

void FavoriteThumbnailStore::setFolderSizeLookup(FolderSizeLookup lookup) {
    std::lock_guard guard(lookupSlot().mutex);
    lookupSlot().lookup = std::move(lookup);
}

FavoriteThumbnailStore::FolderSizeLookup FavoriteThumbnailStore::folderSizeLookup() {
    std::lock_guard guard(lookupSlot().mutex);
    return lookupSlot().lookup;
}

FavoriteThumbnailStore::FavoriteThumbnailStore()
    : queue_("com.mossgardener.favorite-thumbnails", platform::QoS::utility) {}

FavoriteThumbnailStore& FavoriteThumbnailStore::shared() {
    return platform::SharedInstance<FavoriteThumbnailStore>::get();
}

std::shared_ptr<FavoriteThumbnailStore> FavoriteThumbnailStore::sharedPointer() {
    return platform::SharedInstance<FavoriteThumbnailStore>::pointer();
}

void FavoriteThumbnailStore::requestPreview(const platform::URL& favorite, bool) {
    const std::string path = favorite.standardized().path();
    queue_.async([weak = weak_from_this(), path] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->lock_);
            self->index_.insert(path);
        }
    });
}

void FavoriteThumbnailStore::forgetPreview(const platform::URL& favorite) {
    const std::string path = favorite.standardized().path();
    queue_.async([weak = weak_from_this(), path] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->lock_);
            self->index_.erase(path);
            self->sizes_.erase(path);
        }
    });
}

void FavoriteThumbnailStore::loadStoredPreviews(const std::vector<platform::URL>&) {}

void FavoriteThumbnailStore::requestPreviews(const std::vector<platform::URL>& folders,
                                             bool force) {
    for (const auto& folder : folders) requestPreview(folder, force);
}

void FavoriteThumbnailStore::refreshSizes(const std::vector<platform::URL>& favorites) {
    auto lookup = folderSizeLookup();
    if (!lookup || favorites.empty()) return;
    queue_.async([weak = weak_from_this(), favorites, lookup = std::move(lookup)] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& favorite : favorites) {
            const std::string path = favorite.standardized().path();
            {
                std::lock_guard guard(self->lock_);
                if (!self->index_.contains(path)) continue;
            }
            // Asked without the lock: the lookup may take a while.
            auto totals = lookup(favorite);
            if (!totals) continue;
            std::lock_guard guard(self->lock_);
            if (self->index_.contains(path)) self->sizes_[path] = *totals;
        }
    });
}

std::optional<FavoriteThumbnailStore::SizeTotals> FavoriteThumbnailStore::sizeTotals(
    const platform::URL& favorite) const {
    std::lock_guard guard(lock_);
    auto it = sizes_.find(favorite.standardized().path());
    if (it == sizes_.end()) return std::nullopt;
    return it->second;
}

std::set<std::string> FavoriteThumbnailStore::indexedPaths() const {
    std::lock_guard guard(lock_);
    return index_;
}

}  // namespace quillmarsh
