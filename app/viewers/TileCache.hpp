// The tiled viewer's decoded tiles by key, within a byte budget (w x h x 4
// per tile), least recently used first out. Any thread: insert locks itself;
// the renderer takes `lock` around lookup() and touch().
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/viewers/ViewerTileRecords.hpp"

namespace quillmarsh {

class TileCache {
public:
    static constexpr std::int64_t defaultBudget = 209'715'200;  // 200 MiB

    explicit TileCache(std::int64_t maxMemoryUsage = defaultBudget)
        : maxMemoryUsage_(maxMemoryUsage) {}

    // A key already held keeps its first texture; its access time is set and
    // it becomes the most recent.
    void insert(BitmapImage texture, const TileKey& key);
    bool contains(const TileKey& key) const;
    // The renderer's draw: the texture, its access time set and its key moved
    // to the recent end. Takes the lock.
    std::optional<BitmapImage> textureForDrawing(const TileKey& key);

    // When the tile was last stored or drawn, seconds since 1970; none when not held.
    std::optional<double> lastAccessTime(const TileKey& key) const;
    std::int64_t currentMemoryUsage() const;
    std::int64_t maxMemoryUsage() const { return maxMemoryUsage_; }
    std::size_t count() const;
    void removeAll();

private:
    // Caller holds lock_.
    void touch(const TileKey& key);

    mutable std::mutex lock_;
    std::unordered_map<TileKey, CachedTile> cache_;
    std::list<TileKey> accessOrder_;
    std::unordered_map<TileKey, std::list<TileKey>::iterator> positions_;
    std::int64_t currentMemoryUsage_ = 0;
    const std::int64_t maxMemoryUsage_;
};

}  // namespace quillmarsh
