// Chooses the pyramid level and the visible tiles of one document for the
// viewport and transform, and asks the loader for every visible tile that is
// neither cached nor already loading; finished tiles go into the shared tile
// cache. State lives on the manager's serial queue; the public calls enqueue
// (visibleTiles reads synchronously). Any thread.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/viewers/TileCache.hpp"
#include "app/viewers/TileLoader.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class TileManager : public std::enable_shared_from_this<TileManager> {
public:
    static std::shared_ptr<TileManager> create(ImageDocument document,
                                               std::shared_ptr<TileCache> cache,
                                               std::shared_ptr<TileLoader> loader = nullptr);

    void updateViewport(double width, double height, ImageTransform transform);
    std::vector<TileInfo> visibleTiles() const;
    void loadVisibleTiles();

    const ImageDocument& imageDocument() const { return document_; }
    const std::shared_ptr<TileLoader>& tileLoader() const { return loader_; }
    const platform::DispatchQueue& queue() const { return queue_; }
    // Told on the manager's queue after a tile entered the cache. Set on that
    // queue, waiting for the report running there, so that none runs once it
    // is cleared. Any thread but the manager's queue.
    void setOnTileLoaded(std::function<void()> onTileLoaded);
    // Turns a loaded tile into the texture the cache keeps (the renderer's pixel
    // layout), once, on the loader's queue; the tile as it came when unset. Set
    // before loading.
    std::function<BitmapImage(const BitmapImage&)> makeTexture;

private:
    TileManager(ImageDocument document, std::shared_ptr<TileCache> cache,
                std::shared_ptr<TileLoader> loader);
    void tileDidLoad(const TileKey& key, TileLoader::TileResult result);

    const ImageDocument document_;
    std::shared_ptr<TileCache> cache_;
    std::shared_ptr<TileLoader> loader_;
    platform::DispatchQueue queue_;
    // queue_
    double viewportWidth_ = 0;
    double viewportHeight_ = 0;
    ImageTransform transform_;
    std::vector<TileInfo> visibleTiles_;
    std::unordered_set<TileKey> loadingTiles_;
    std::function<void()> onTileLoaded_;
};

}  // namespace quillmarsh
