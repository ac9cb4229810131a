#include "app/viewers/ui/TiledImageView.hpp"

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/cache/CacheNotifications.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

BitmapImage tileTextureOverBlack(const BitmapImage& rgba) {
    if (rgba.isEmpty()) return rgba;
    // Premultiplied as QPainter blends, then opaque: the colour over black.
    const QImage premultiplied = QImage(rgba.pixels->data(), rgba.width, rgba.height,
                                        rgba.width * 4, QImage::Format_RGBA8888)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rgba.width) * rgba.height * 4);
    for (int y = 0; y < rgba.height; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(premultiplied.constScanLine(y));
        auto* to = reinterpret_cast<std::uint32_t*>(bytes.data()) +
                   static_cast<std::size_t>(y) * rgba.width;
        for (int x = 0; x < rgba.width; ++x) to[x] = from[x] | 0xff000000u;
    }
    return {rgba.width, rgba.height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

QImage tileImage(const BitmapImage& texture) {
    return QImage(texture.pixels->data(), texture.width, texture.height, texture.width * 4,
                  QImage::Format_RGB32);
}

TiledImageView::TiledImageView(ImageDocument document, std::shared_ptr<TileCache> cache,
                               QWidget* parent, std::shared_ptr<TileLoader> loader)
    : QWidget(parent), cache_(std::move(cache)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    installManager(std::move(document), std::move(loader));
    std::weak_ptr<int> weak = alive_;
    invalidationObserver_ = platform::NotificationCenter::defaultCenter().observe<CacheInvalidated>(
        [this, weak](const CacheInvalidated& e) {
            if (e.imageURL != manager_->imageDocument().url) return;
            std::fputs("🔄 MetalRenderer: Image was modified, invalidating pyramid cache\n", stdout);
            manager_->tileLoader()->clearCache(manager_->imageDocument().id);
            platform::DispatchQueue::main().async([this, weak] {
                if (weak.lock()) reloadDocument();
            });
        });
}

void TiledImageView::installManager(ImageDocument document, std::shared_ptr<TileLoader> loader) {
    if (manager_) manager_->onTileLoaded = nullptr;
    manager_ = TileManager::create(std::move(document), cache_, std::move(loader));
    manager_->makeTexture = tileTextureOverBlack;
    std::weak_ptr<int> weak = alive_;
    manager_->onTileLoaded = [this, weak] {
        platform::DispatchQueue::main().async([this, weak] {
            if (weak.lock()) update();
        });
    };
    manager_->tileLoader()->pregeneratePyramid(manager_->imageDocument());
}

void TiledImageView::reloadDocument() {
    const ImageDocument old = manager_->imageDocument();
    std::error_code error;
    const auto written = std::filesystem::last_write_time(old.url.path(), error);
    if (!error && onFileModificationDate) {
        const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
        onFileModificationDate(platform::Date::fromUnixTime(
            std::chrono::duration_cast<std::chrono::duration<double>>(since).count()));
    }
    // A turned file has other level sizes: it is opened anew.
    auto loader = manager_->tileLoader();
    loader->clearCache(old.id);
    cache_ = std::make_shared<TileCache>();
    installManager(TileLoader::openDocument(old.url).value_or(old), std::move(loader));
    transform_ = {};
    fitted_ = false;
    fit();
    transformChanged();
}

TiledImageView::~TiledImageView() {
    invalidationObserver_.cancel();
    manager_->onTileLoaded = nullptr;
    alive_.reset();
}

void TiledImageView::transformChanged() {
    manager_->updateViewport(width(), height(), transform_);
    update();
}

void TiledImageView::fit() {
    const auto& levels = manager_->imageDocument().pyramidLevels;
    if (fitted_ || width() <= 0 || height() <= 0 || levels.empty()) return;
    const float w = static_cast<float>(levels.front().width);
    const float h = static_cast<float>(levels.front().height);
    transform_.scale =
        std::min(static_cast<float>(width()) / w, static_cast<float>(height()) / h) * 0.95f;
    fitted_ = true;
}

void TiledImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
    transformChanged();
}

void TiledImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    drawnTiles_ = missingTiles_ = 0;
    const auto& document = manager_->imageDocument();
    if (document.pyramidLevels.empty()) return;
    const double fullW = static_cast<double>(document.pyramidLevels.front().width);
    const double fullH = static_cast<double>(document.pyramidLevels.front().height);
    const double s = transform_.scale;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& tile : manager_->visibleTiles()) {
        const PyramidLevel* level = document.level(tile.key.level);
        const auto texture = level ? cache_->textureForDrawing(tile.key) : std::nullopt;
        if (!texture) {
            ++missingTiles_;
            continue;
        }
        // Level pixels to full-resolution pixels, then to the view (y up translation).
        const double fx = fullW / static_cast<double>(level->width);
        const double fy = fullH / static_cast<double>(level->height);
        const QRectF target(
            width() / 2.0 + transform_.translationX + (tile.rect.x * fx - fullW / 2) * s,
            height() / 2.0 - transform_.translationY + (tile.rect.y * fy - fullH / 2) * s,
            tile.rect.width * fx * s, tile.rect.height * fy * s);
        painter.drawImage(target, tileImage(*texture));
        ++drawnTiles_;
    }
    if (missingTiles_ > 0) manager_->loadVisibleTiles();
}

void TiledImageView::zoomBy(double factor, QPointF anchor) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const float next =
        std::clamp(static_cast<float>(transform_.scale * factor), minimumScale, maximumScale);
    const double r = next / transform_.scale;
    // Keep the image point under the anchor: translation is y up from the centre.
    const double ax = anchor.x() - width() / 2.0;
    const double ay = height() / 2.0 - anchor.y();
    transform_.translationX = ax + (transform_.translationX - ax) * r;
    transform_.translationY = ay + (transform_.translationY - ay) * r;
    transform_.scale = next;
    transformChanged();
}

void TiledImageView::wheelEvent(QWheelEvent* event) {
    const double dy = event->angleDelta().y() / 120.0;
    if (dy != 0) zoomBy(std::pow(1.1, dy), event->position());
}

bool TiledImageView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void TiledImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragLast_ = event->position();
}

void TiledImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF delta = event->position() - dragLast_;
    dragLast_ = event->position();
    transform_.translationX += delta.x();
    transform_.translationY -= delta.y();
    transformChanged();
}

void TiledImageView::rotateClockwise() {
    rotateTiledDocument(manager_->imageDocument().url, false, alive_, hooksWithAlert());
}

void TiledImageView::rotateCounterClockwise() {
    rotateTiledDocument(manager_->imageDocument().url, true, alive_, hooksWithAlert());
}

TiledRotationHooks TiledImageView::hooksWithAlert() {
    TiledRotationHooks hooks = rotationHooks;
    if (hooks.alert) return hooks;
    std::weak_ptr<int> weak = alive_;
    hooks.alert = [this, weak](const std::string& message, const std::string& text) {
        if (!weak.lock()) return;
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(message),
                                    QString::fromStdString(message), QMessageBox::Ok, this);
        box->setInformativeText(QString::fromStdString(text));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    return hooks;
}

void TiledImageView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const QPointF centre(width() / 2.0, height() / 2.0);
        if (event->key() == Qt::Key_Equal || event->key() == Qt::Key_Plus)
            return zoomBy(1.5, centre);
        if (event->key() == Qt::Key_Minus) return zoomBy(1 / 1.5, centre);
        if (event->key() == Qt::Key_BracketRight) return rotateClockwise();
        if (event->key() == Qt::Key_BracketLeft) return rotateCounterClockwise();
    }
    // Other keys go nowhere else.
    event->accept();
}

}  // namespace quillmarsh
