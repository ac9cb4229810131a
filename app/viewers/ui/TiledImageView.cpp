/*
 * Connects a tile renderer to a Qt widget: input handlers change the renderer's view and ask for a
 * repaint, and paintEvent asks the renderer for the tiles of the frame and blends them with
 * QPainter. Tiles finishing and cache invalidations come back through the main queue, where each
 * block first checks alive_, the token the destructor drops. The renderer is replaced on a reload,
 * so its callbacks are set in installRenderer, which has to follow each construction. Tile pixels
 * pass through tileTexture once and are later wrapped by tileImage without a copy.
 */
#include "app/viewers/ui/TiledImageView.hpp"

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/cache/CacheNotifications.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

// Converts to the premultiplied format QPainter blends directly, so the cost is paid once per tile
// and not at each paint; a half-transparent red of 200 is stored as about 100. An empty bitmap is
// handed back as it came.
BitmapImage tileTexture(const BitmapImage& rgba) {
    if (rgba.isEmpty()) return rgba;
    const QImage premultiplied = QImage(rgba.pixels->data(), rgba.width, rgba.height,
                                        rgba.width * 4, QImage::Format_RGBA8888)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rgba.width) * rgba.height * 4);
    // Copied row by row through constScanLine, so the result is packed at width * 4 bytes per row,
    // which is the stride tileImage states.
    for (int y = 0; y < rgba.height; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * rgba.width * 4,
                    premultiplied.constScanLine(y), static_cast<std::size_t>(rgba.width) * 4);
    return {rgba.width, rgba.height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

// The image borrows the texture's buffer, so the texture must live as long as the image is used.
// In paintEvent the tiles vector holds it through the drawing.
QImage tileImage(const BitmapImage& texture) {
    return QImage(texture.pixels->data(), texture.width, texture.height, texture.width * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

TiledImageView::TiledImageView(ImageDocument document, std::shared_ptr<TileCache> cache,
                               QWidget* parent, std::shared_ptr<TileLoader> loader)
    : QWidget(parent) {
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    renderer_ =
        std::make_unique<TiledRenderer>(std::move(document), std::move(cache), std::move(loader));
    installRenderer();
    std::weak_ptr<int> weak = alive_;
    // The reload is queued, not run inside the notification. By the time it runs the view may be
    // gone, so the token is tested before renderer_ is touched, and the URL is compared with the
    // document held at that moment.
    invalidationObserver_ = platform::NotificationCenter::defaultCenter().observe<CacheInvalidated>(
        [this, weak](const CacheInvalidated& e) {
            platform::DispatchQueue::main().async([this, weak, url = e.imageURL] {
                if (weak.lock() && url == renderer_->tileManager().imageDocument().url)
                    reloadDocument();
            });
        });
}

// Both settings belong to the renderer object and are lost with it. A late callback from a
// replaced renderer costs one extra repaint, since the block touches nothing but the view.
void TiledImageView::installRenderer() {
    renderer_->tileManager().makeTexture = tileTexture;
    std::weak_ptr<int> weak = alive_;
    renderer_->setOnTileLoaded([this, weak] {
        platform::DispatchQueue::main().async([this, weak] {
            if (weak.lock()) update();
        });
    });
}

void TiledImageView::reloadDocument() {
    // A copy, because the renderer that owns the document is destroyed below while its URL and id
    // are still needed.
    const ImageDocument old = renderer_->tileManager().imageDocument();
    std::error_code error;
    const auto written = std::filesystem::last_write_time(old.url.path(), error);
    if (!error && onFileModificationDate) {
        // The file clock may count from another epoch than Unix time, hence the conversion before
        // the seconds are taken. If the date cannot be read, nobody is told and the reload goes
        // on.
        const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
        onFileModificationDate(platform::Date::fromUnixTime(
            std::chrono::duration_cast<std::chrono::duration<double>>(since).count()));
    }
    // A turned file has other level sizes: it is opened anew.
    auto loader = renderer_->tileManager().tileLoader();
    // The loader outlives the renderer and is passed to the next one, so what it keeps under the
    // old id must go first, or stale tiles could be served again.
    loader->clearCache(old.id);
    renderer_.reset();
    // If the file cannot be opened now, the old document is used again, so renderer_ is not left
    // null.
    renderer_ = std::make_unique<TiledRenderer>(TileLoader::openDocument(old.url).value_or(old),
                                                std::make_shared<TileCache>(), std::move(loader));
    installRenderer();
    // A view not shown yet gets its viewport from its first resize.
    if (isVisible()) updateViewport();
}

TiledImageView::~TiledImageView() {
    invalidationObserver_.cancel();
    // This is the sole owner of the token, so blocks still queued find their weak pointer expired
    // and return.
    alive_.reset();
}

void TiledImageView::updateViewport() {
    renderer_->updateViewportSize(width(), height(), devicePixelRatioF());
    update();
}

void TiledImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateViewport();
}

void TiledImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Filled before the transform is set, because rect() is in widget coordinates while the tile
    // rectangles below are in the renderer's.
    painter.fillRect(rect(), QColor::fromRgbF(TiledRenderer::clearGrey, TiledRenderer::clearGrey,
                                              TiledRenderer::clearGrey));
    const auto tiles = renderer_->frame();
    drawnTiles_ = static_cast<int>(tiles.size());
    // Read right after frame(), so both counts describe this paint.
    missingTiles_ = renderer_->missingTiles();
    const TiledScreenMap m = renderer_->screenMap();
    painter.setTransform(QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& tile : tiles)
        painter.drawImage(QRectF(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height),
                          tileImage(tile.texture));
}

bool TiledImageView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            renderer_->magnify(gesture->value());
            update();
            return true;
        }
    }
    return QWidget::event(event);
}

void TiledImageView::mousePressEvent(QMouseEvent* event) {
    // Pressing another button during a drag ends it, as the flag is set afresh at each press.
    dragging_ = event->button() == Qt::LeftButton;
    if (dragging_) dragLast_ = event->position();
}

void TiledImageView::mouseMoveEvent(QMouseEvent* event) {
    // No release handler clears dragging_, so the button state carried by the move is tested too.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF delta = event->position() - dragLast_;
    dragLast_ = event->position();
    // Pans by the step since the last move, not since the press: from (100, 50) to (110, 45) gives
    // (10, -5).
    renderer_->panBy(delta.x(), delta.y());
    update();
}

TiledRotationHooks TiledImageView::hooksWithAlert() {
    TiledRotationHooks hooks = rotationHooks;
    // An alert set by the owner wins; the message box is just the fallback.
    if (hooks.alert) return hooks;
    std::weak_ptr<int> weak = alive_;
    hooks.alert = [this, weak](const std::string& message, const std::string& text) {
        if (!weak.lock()) return;
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(message),
                                    QString::fromStdString(message), QMessageBox::Ok, this);
        box->setInformativeText(QString::fromStdString(text));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once, so the box lives on the heap and deletes itself when closed.
        box->open();
    };
    return hooks;
}

void TiledImageView::keyPressEvent(QKeyEvent* event) {
    // Ctrl stands for Command; other modifiers are not examined.
    event->accept();
    if (!event->modifiers().testFlag(Qt::ControlModifier)) return;
    switch (event->key()) {
        // Shift changes the key code on many layouts, so the shifted and unshifted key of each
        // pair are both listed.
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            renderer_->zoomIn();
            return update();
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            renderer_->zoomOut();
            return update();
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            // Set before each turn, so hooks changed since the last one count and a renderer made
            // by a reload has them too.
            renderer_->rotationHooks = hooksWithAlert();
            return renderer_->rotateClockwise();
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            renderer_->rotationHooks = hooksWithAlert();
            return renderer_->rotateCounterClockwise();
        default:
            return;
    }
}

}  // namespace quillmarsh
