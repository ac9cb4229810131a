// A very large image drawn from its tile pyramid by a TiledRenderer: each
// paint clears to the renderer's grey and draws the cached tiles of the frame
// (nothing where a tile is missing); an arriving tile repaints. A pinch zooms,
// a primary-button drag pans, Ctrl+= and Ctrl+- zoom by 1.5, Ctrl+] and Ctrl+[
// turn the file itself a quarter turn (a failure shows a warning); other keys
// go no further. A changed file ("CacheInvalidated") is shown again, opened
// anew and fitted, from a fresh tile cache and renderer. Draws on demand
// only. Main thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/viewers/TiledRenderer.hpp"
#include "platform/Date.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// A tile's texture: its RGBA pixels premultiplied as QPainter blends them.
BitmapImage tileTexture(const BitmapImage& rgba);
// Such a texture as an image for QPainter, sharing its pixels.
QImage tileImage(const BitmapImage& texture);

class TiledImageView : public QWidget {
    Q_OBJECT
public:
    TiledImageView(ImageDocument document, std::shared_ptr<TileCache> cache,
                   QWidget* parent = nullptr, std::shared_ptr<TileLoader> loader = nullptr);
    ~TiledImageView() override;

    const ImageTransform& imageTransform() const { return renderer_->transform(); }
    TiledRenderer& renderer() const { return *renderer_; }
    TileManager& tileManager() const { return renderer_->tileManager(); }
    const std::shared_ptr<TileCache>& tileCache() const { return renderer_->tileCache(); }
    // Told the file's modification date at each reload.
    std::function<void(platform::Date)> onFileModificationDate;
    // Opens the file again into a fresh tile cache and renderer, fitted.
    void reloadDocument();
    // Tiles drawn by the last paint, and those it found missing.
    int drawnTiles() const { return drawnTiles_; }
    int missingTiles() const { return missingTiles_; }
    // The rotation service and the warning; an empty alert shows a message
    // box. Set before the renderer turns a file.
    TiledRotationHooks rotationHooks;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void installRenderer();
    void updateViewport();
    TiledRotationHooks hooksWithAlert();

    std::unique_ptr<TiledRenderer> renderer_;
    bool dragging_ = false;
    QPointF dragLast_;
    int drawnTiles_ = 0;
    int missingTiles_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription invalidationObserver_;
};

}  // namespace quillmarsh
