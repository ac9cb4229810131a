/*
 * Keeps one document's visible tile set and its loads in step by making its state changes on one
 * queue. An updated viewport recomputes the set, a load request starts a load for each visible
 * tile neither cached nor in flight, and a finished load is stored and then reported. Blocks run
 * in the order they were queued, so a load request made after a viewport update sees the new set.
 * Asynchronous blocks hold a weak reference, so waiting work does not keep the manager alive.
 */
#include "app/viewers/TileManager.hpp"

namespace quillmarsh {

std::shared_ptr<TileManager> TileManager::create(ImageDocument document,
                                                 std::shared_ptr<TileCache> cache,
                                                 std::shared_ptr<TileLoader> loader) {
    // Without a cache there is no manager and the result is null; a missing loader is replaced.
    if (!cache) return nullptr;
    if (!loader) loader = TileLoader::create();
    // The constructor is private, so make_shared cannot be used here.
    return std::shared_ptr<TileManager>(
        new TileManager(std::move(document), std::move(cache), std::move(loader)));
}

TileManager::TileManager(ImageDocument document, std::shared_ptr<TileCache> cache,
                         std::shared_ptr<TileLoader> loader)
    : document_(std::move(document)),
      cache_(std::move(cache)),
      loader_(std::move(loader)),
      queue_("com.mossgardener.tilemanager") {}

void TileManager::updateViewport(double width, double height, ImageTransform transform) {
    std::weak_ptr<TileManager> weak = weak_from_this();
    queue_.async([weak, width, height, transform] {
        auto self = weak.lock();
        if (!self) return;
        self->viewportWidth_ = width;
        self->viewportHeight_ = height;
        self->transform_ = transform;
        self->visibleTiles_ = quillmarsh::visibleTiles(self->document_, width, height, transform);
    });
}

void TileManager::setOnTileLoaded(std::function<void()> onTileLoaded) {
    queue_.sync([&] { onTileLoaded_ = std::move(onTileLoaded); });
}

std::vector<TileInfo> TileManager::visibleTiles() const {
    std::vector<TileInfo> tiles;
    queue_.sync([&] { tiles = visibleTiles_; });
    return tiles;
}

void TileManager::loadVisibleTiles() {
    std::weak_ptr<TileManager> weak = weak_from_this();
    queue_.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& tile : self->visibleTiles_) {
            if (self->cache_->contains(tile.key) || self->loadingTiles_.contains(tile.key))
                continue;
            // Marked before the load starts, so a further request made while it runs skips this
            // tile.
            self->loadingTiles_.insert(tile.key);
            self->loader_->loadTile(self->document_, tile.key,
                                    [weak, key = tile.key](TileLoader::TileResult result) {
                                        if (auto manager = weak.lock())
                                            manager->tileDidLoad(key, std::move(result));
                                    });
        }
    });
}

void TileManager::tileDidLoad(const TileKey& key, TileLoader::TileResult result) {
    // Converted before the hop to the queue, which stays free for viewport updates meanwhile.
    if (result && makeTexture) result = makeTexture(*result);
    std::weak_ptr<TileManager> weak = weak_from_this();
    queue_.async([weak, key, result = std::move(result)] {
        auto self = weak.lock();
        if (!self) return;
        // Erased after a failed load too, so a later request can try the tile again.
        self->loadingTiles_.erase(key);
        if (!result) return;
        self->cache_->insert(*result, key);
        if (self->onTileLoaded_) self->onTileLoaded_();
    });
}

}  // namespace quillmarsh
