/*
 * Turns the view's size, scale, pan and rotation into tile requests and a list of textures to
 * draw. Changes to the transform or viewport are handed to the tile manager, which recomputes the
 * visible set on its own queue; a frame reads that set, collects what the cache holds and then
 * requests the rest. A finished load is reported through the callback, after which another frame
 * can pick up the tile.
 */
#include "app/viewers/TiledRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cache/CacheNotifications.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

TiledRenderer::TiledRenderer(ImageDocument document, std::shared_ptr<TileCache> cache,
                             std::shared_ptr<TileLoader> loader)
    : cache_(std::move(cache)) {
    // The cache must not be null: create returns no manager without one, and manager_ is
    // dereferenced below. It is copied here because frame() reads the same cache.
    manager_ = TileManager::create(std::move(document), cache_, std::move(loader));
    // The handler captures the manager weakly instead of this, so it does not prolong the
    // manager's life or reach into the renderer.
    std::weak_ptr<TileManager> weak = manager_;
    invalidationObserver_ = platform::NotificationCenter::defaultCenter().observe<CacheInvalidated>(
        [weak](const CacheInvalidated& e) {
            auto manager = weak.lock();
            if (!manager || e.imageURL != manager->imageDocument().url) return;
            std::fputs("🔄 MetalRenderer: Image was modified, invalidating pyramid cache\n", stdout);
            std::fflush(stdout);
            manager->tileLoader()->clearCache(manager->imageDocument().id);
            manager->loadVisibleTiles();
        });
    manager_->tileLoader()->pregeneratePyramid(manager_->imageDocument());
}

TiledRenderer::~TiledRenderer() {
    invalidationObserver_.cancel();
    // On the manager's queue: a tile's report may be running there.
    manager_->setOnTileLoaded(nullptr);
}

void TiledRenderer::setOnTileLoaded(std::function<void()> onTileLoaded) {
    manager_->setOnTileLoaded(std::move(onTileLoaded));
}

void TiledRenderer::setTransform(const ImageTransform& transform) {
    transform_ = transform;
    handOnTransform();
}

void TiledRenderer::handOnTransform() {
    // Points times the backing scale: 800 by 600 points at scale 2 are handed on as 1600 by 1200.
    manager_->updateViewport(viewportWidth_ * backingScale_, viewportHeight_ * backingScale_,
                             transform_);
}

void TiledRenderer::updateViewportSize(double width, double height, double backingScale) {
    viewportWidth_ = width;
    viewportHeight_ = height;
    backingScale_ = backingScale;
    const auto& levels = manager_->imageDocument().pyramidLevels;
    // Fitted while the transform is still the initial one, also when the
    // user brought it back there.
    if (width > 0 && height > 0 && transform_.scale == 1.0f && transform_.translationX == 0 &&
        transform_.translationY == 0 && !levels.empty()) {
        // The tighter side decides. A 4000 by 2000 image in a 1000 by 800 viewport gives min(0.25,
        // 0.4) * 0.95 = 0.2375. With the scale no longer 1, later resizes keep it.
        transform_.scale =
            std::min(static_cast<float>(width) / static_cast<float>(levels.front().width),
                     static_cast<float>(height) / static_cast<float>(levels.front().height)) *
            fitMargin;
    }
    handOnTransform();
}

std::vector<TiledRenderer::DrawnTile> TiledRenderer::frame() {
    std::vector<DrawnTile> drawn;
    missingTiles_ = 0;
    // Written as a negated comparison so that a NaN size is turned away as well as zero and
    // negative ones.
    if (!(viewportWidth_ > 0) || !(viewportHeight_ > 0)) return drawn;
    for (const auto& tile : manager_->visibleTiles()) {
        // A tile whose level the document does not have counts as missing and is not looked up in
        // the cache.
        auto texture = manager_->imageDocument().level(tile.key.level)
                           ? cache_->textureForDrawing(tile.key)
                           : std::nullopt;
        if (!texture) {
            ++missingTiles_;
            continue;
        }
        drawn.push_back({std::move(*texture), fullResolutionRect(tile)});
    }
    // Requested on each frame with a viewport; the manager skips tiles already cached or loading,
    // so repeating it starts no duplicate loads.
    manager_->loadVisibleTiles();
    return drawn;
}

ViewRect TiledRenderer::fullResolutionRect(const TileInfo& tile) const {
    const auto& document = manager_->imageDocument();
    const PyramidLevel* level = document.level(tile.key.level);
    if (!level || document.pyramidLevels.empty()) return tile.rect;
    const auto& full = document.pyramidLevels.front();
    // One factor per axis, as a level's whole-number sides need not shrink by the same ratio. For
    // a level 1000 wide under a full width of 4000, fx is 4 and a tile at x 256 lands at 1024.
    const double fx = static_cast<double>(full.width) / static_cast<double>(level->width);
    const double fy = static_cast<double>(full.height) / static_cast<double>(level->height);
    return {tile.rect.x * fx, tile.rect.y * fy, tile.rect.width * fx, tile.rect.height * fy};
}

TiledScreenMap TiledRenderer::screenMap() const {
    const auto& levels = manager_->imageDocument().pyramidLevels;
    const double cx = levels.empty() ? 0 : static_cast<double>(levels.front().width) / 2;
    const double cy = levels.empty() ? 0 : static_cast<double>(levels.front().height) / 2;
    const double s = transform_.scale;
    const double c = std::cos(static_cast<double>(transform_.rotation));
    const double n = std::sin(static_cast<double>(transform_.rotation));
    TiledScreenMap m;
    // Scale and rotation combined; with y pointing down, a positive angle turns clockwise on
    // screen.
    m.m11 = s * c;
    m.m21 = -s * n;
    m.m12 = s * n;
    m.m22 = s * c;
    // Chosen so that the image's centre lands on the viewport's centre plus the translation. For a
    // 4000 by 2000 image at scale 0.5, unrotated and unpanned, in a 1000 by 800 viewport, dx is
    // 500 - 1000 = -500 and dy is 400 - 500 = -100, so (2000, 1000) maps to (500, 400).
    m.dx = viewportWidth_ / 2 + transform_.translationX - m.m11 * cx - m.m21 * cy;
    m.dy = viewportHeight_ / 2 + transform_.translationY - m.m12 * cx - m.m22 * cy;
    return m;
}

void TiledRenderer::setScale(float scale) {
    transform_.scale = scale;
    handOnTransform();
}

void TiledRenderer::magnify(double magnification) {
    const double next = static_cast<double>(transform_.scale) * (1 + magnification);
    // Checked before the clamp, which would let a NaN through into the transform.
    if (!std::isfinite(next)) return;
    setScale(std::clamp(static_cast<float>(next), minimumScale, maximumScale));
}

void TiledRenderer::zoomIn() {
    // At scale 80 the step would give 120 and is held at 100.
    setScale(std::min(transform_.scale * 1.5f, maximumScale));
}

void TiledRenderer::zoomOut() {
    setScale(std::max(transform_.scale / 1.5f, minimumScale));
}

void TiledRenderer::panBy(double dx, double dy) {
    // screenMap adds the translation after scaling, so the image follows the drag one to one at
    // any zoom.
    transform_.translationX += dx;
    transform_.translationY += dy;
    handOnTransform();
}

void TiledRenderer::rotateClockwise() {
    // alive_ lives as long as this renderer, so a turn still waiting in the queue is dropped once
    // the renderer is gone.
    rotateTiledDocument(manager_->imageDocument().url, false, alive_, rotationHooks);
}

void TiledRenderer::rotateCounterClockwise() {
    rotateTiledDocument(manager_->imageDocument().url, true, alive_, rotationHooks);
}

}  // namespace quillmarsh
