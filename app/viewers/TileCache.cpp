/*
 * Keeps three containers in step under one lock: the tiles by key, the keys from least to most
 * recently used, and each key's place in that order. Storing or drawing a tile moves its key to
 * the recent end, and storing a new one drops keys from the other end until it fits.
 */
#include "app/viewers/TileCache.hpp"

#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

double nowSince1970() {
    return platform::Clock::shared().now().unixTime();
}

}  // namespace

void TileCache::insert(BitmapImage texture, const TileKey& key) {
    std::lock_guard guard(lock_);
    if (auto held = cache_.find(key); held != cache_.end()) {
        held->second.lastAccessTime = nowSince1970();
        touch(key);
        return;
    }
    CachedTile tile(std::move(texture), nowSince1970());
    // A 256 x 256 tile takes 262,144 bytes, so the default budget holds 800 and the 801st pushes
    // out the oldest. A tile larger than the whole budget empties the cache and is still stored.
    while (currentMemoryUsage_ + tile.memorySize > maxMemoryUsage_ && !cache_.empty()) {
        // Copied, because pop_front destroys the list's own key while the other two containers
        // still have to be searched for it.
        const TileKey oldest = accessOrder_.front();
        accessOrder_.pop_front();
        positions_.erase(oldest);
        currentMemoryUsage_ -= cache_.at(oldest).memorySize;
        cache_.erase(oldest);
    }
    currentMemoryUsage_ += tile.memorySize;
    cache_.emplace(key, std::move(tile));
    accessOrder_.push_back(key);
    positions_[key] = std::prev(accessOrder_.end());
}

bool TileCache::contains(const TileKey& key) const {
    std::lock_guard guard(lock_);
    return cache_.contains(key);
}

std::optional<BitmapImage> TileCache::textureForDrawing(const TileKey& key) {
    std::lock_guard guard(lock_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    it->second.lastAccessTime = nowSince1970();
    touch(key);
    return it->second.texture;
}

void TileCache::touch(const TileKey& key) {
    if (auto it = positions_.find(key); it != positions_.end()) {
        // Splicing relinks the node without copying it, so the iterator kept in positions_ stays
        // valid.
        accessOrder_.splice(accessOrder_.end(), accessOrder_, it->second);
    }
}

std::optional<double> TileCache::lastAccessTime(const TileKey& key) const {
    std::lock_guard guard(lock_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return it->second.lastAccessTime;
}

std::int64_t TileCache::currentMemoryUsage() const {
    std::lock_guard guard(lock_);
    return currentMemoryUsage_;
}

std::size_t TileCache::count() const {
    std::lock_guard guard(lock_);
    return cache_.size();
}

void TileCache::removeAll() {
    std::lock_guard guard(lock_);
    cache_.clear();
    accessOrder_.clear();
    positions_.clear();
    currentMemoryUsage_ = 0;
}

}  // namespace quillmarsh
