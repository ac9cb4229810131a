// A very large image drawn from its tile pyramid: each paint draws the cached
// tiles of the level that suits the zoom (nothing where a tile is missing) and
// then asks for the missing ones; an arriving tile repaints. Fits the image
// at 95 % on the first size; the wheel and pinches zoom (0.1 to 100) about the
// pointer, a drag pans, Ctrl+= and Ctrl+- zoom by 1.5, Ctrl+] and Ctrl+[ turn
// the file itself a quarter turn (a failure shows a warning); other keys go
// no further. A changed file ("CacheInvalidated") drops its decoded levels
// and is shown again, opened anew and fitted, from a fresh tile cache. Draws
// on demand only. Main thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/viewers/TileManager.hpp"
#include "app/viewers/TiledImageRotation.hpp"
#include "platform/Date.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// A tile's texture: its RGBA pixels laid over black as 0xffRRGGBB words, so
// that it draws as a plain copy and shows as the RGBA tile drawn over black.
BitmapImage tileTextureOverBlack(const BitmapImage& rgba);
// Such a texture as an image for QPainter, sharing its pixels.
QImage tileImage(const BitmapImage& texture);

class TiledImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr float minimumScale = 0.1f;
    static constexpr float maximumScale = 100.0f;

    TiledImageView(ImageDocument document, std::shared_ptr<TileCache> cache,
                   QWidget* parent = nullptr, std::shared_ptr<TileLoader> loader = nullptr);
    ~TiledImageView() override;

    const ImageTransform& imageTransform() const { return transform_; }
    // Multiplies the scale about a view point (Qt coordinates).
    void zoomBy(double factor, QPointF anchor);
    TileManager& tileManager() const { return *manager_; }
    const std::shared_ptr<TileCache>& tileCache() const { return cache_; }
    // Told the file's modification date at each reload.
    std::function<void(platform::Date)> onFileModificationDate;
    // Opens the file again into a fresh tile cache and fits it.
    void reloadDocument();
    // Tiles drawn by the last paint, and those it found missing.
    int drawnTiles() const { return drawnTiles_; }
    int missingTiles() const { return missingTiles_; }
    // The rotation service and the warning; an empty alert shows a message box.
    TiledRotationHooks rotationHooks;
    void rotateClockwise();
    void rotateCounterClockwise();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void transformChanged();
    void installManager(ImageDocument document, std::shared_ptr<TileLoader> loader);
    void fit();
    TiledRotationHooks hooksWithAlert();

    std::shared_ptr<TileCache> cache_;
    std::shared_ptr<TileManager> manager_;
    ImageTransform transform_;
    bool fitted_ = false;
    QPointF dragLast_;
    int drawnTiles_ = 0;
    int missingTiles_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription invalidationObserver_;
};

}  // namespace quillmarsh
