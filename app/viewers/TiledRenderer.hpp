// The tiled viewer's decisions: the view transform (fitted at 95 % on a
// viewport while it is still the initial one, handed to the tile manager in
// device pixels on every change), the frame (the cached tiles of the visible
// set, nearest the centre first, each touched in the cache, then a request
// for the missing ones), the screen mapping of full-resolution pixels, the
// gestures and keys (pinch and Ctrl+=/- about the image's centre within
// 0.1 to 100, primary-button pan), the file's two quarter turns, and the
// dropped levels of a changed file ("CacheInvalidated"). Main thread.
#pragma once

#include <memory>
#include <vector>

#include "app/viewers/TileManager.hpp"
#include "app/viewers/TiledImageRotation.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// Full-resolution pixels (x right, y down) to view points (origin top left):
// (x, y) -> (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct TiledScreenMap {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    ViewPoint map(ViewPoint p) const {
        return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy};
    }
};

class TiledRenderer {
public:
    // The colour where no tile is drawn, and under a tile's transparency.
    static constexpr double clearGrey = 0.15;
    static constexpr float minimumScale = 0.1f;
    static constexpr float maximumScale = 100.0f;
    static constexpr float fitMargin = 0.95f;

    struct DrawnTile {
        BitmapImage texture;
        ViewRect rect;  // full-resolution pixels
    };

    TiledRenderer(ImageDocument document, std::shared_ptr<TileCache> cache,
                  std::shared_ptr<TileLoader> loader = nullptr);
    ~TiledRenderer();
    TiledRenderer(const TiledRenderer&) = delete;
    TiledRenderer& operator=(const TiledRenderer&) = delete;

    const ImageTransform& transform() const { return transform_; }
    void setTransform(const ImageTransform& transform);
    // Size in points and the backing scale (device pixels per point).
    void updateViewportSize(double width, double height, double backingScale);
    double viewportWidth() const { return viewportWidth_; }
    double viewportHeight() const { return viewportHeight_; }

    // One frame: the tiles to draw, in order. Empty, and nothing asked for,
    // while the viewport is empty.
    std::vector<DrawnTile> frame();
    // Visible tiles the last frame found missing.
    int missingTiles() const { return missingTiles_; }
    // Where a full-resolution pixel is shown under the current transform.
    TiledScreenMap screenMap() const;
    // A visible tile's rectangle in full-resolution pixels.
    ViewRect fullResolutionRect(const TileInfo& tile) const;

    // Scale x (1 + magnification), clamped; the translation stays.
    void magnify(double magnification);
    // Ctrl+= and Ctrl+-: scale x 1.5 at most 100, scale / 1.5 at least 0.1.
    void zoomIn();
    void zoomOut();
    // A drag by view points (y down).
    void panBy(double dx, double dy);

    // The rotation service and the warning of a failed turn.
    TiledRotationHooks rotationHooks;
    void rotateClockwise();
    void rotateCounterClockwise();

    TileManager& tileManager() const { return *manager_; }
    const std::shared_ptr<TileCache>& tileCache() const { return cache_; }
    // Told on the manager's queue after a tile entered the cache.
    void setOnTileLoaded(std::function<void()> onTileLoaded);

private:
    void handOnTransform();
    void setScale(float scale);

    std::shared_ptr<TileCache> cache_;
    std::shared_ptr<TileManager> manager_;
    ImageTransform transform_;
    double viewportWidth_ = 0;
    double viewportHeight_ = 0;
    double backingScale_ = 1;
    int missingTiles_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription invalidationObserver_;
};

}  // namespace quillmarsh
