#include "app/sidebar/FavoriteThumbnailStore.hpp"

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<FavoriteThumbnailStore>& sharedSlot() {
    static std::shared_ptr<FavoriteThumbnailStore> slot =
        std::make_shared<FavoriteThumbnailStore>();
    return slot;
}

}  // namespace

FavoriteThumbnailStore::FavoriteThumbnailStore()
    : queue_("com.mossgardener.favorite-thumbnails", platform::QoS::utility) {}

FavoriteThumbnailStore& FavoriteThumbnailStore::shared() {
    return *sharedPointer();
}

std::shared_ptr<FavoriteThumbnailStore> FavoriteThumbnailStore::sharedPointer() {
    std::lock_guard guard(sharedLock);
    return sharedSlot();
}

void FavoriteThumbnailStore::setShared(std::shared_ptr<FavoriteThumbnailStore> store) {
    std::lock_guard guard(sharedLock);
    sharedSlot() = store ? std::move(store) : std::make_shared<FavoriteThumbnailStore>();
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
        }
    });
}

std::set<std::string> FavoriteThumbnailStore::indexedPaths() const {
    std::lock_guard guard(lock_);
    return index_;
}

}  // namespace quillmarsh
