#include "app/sidebar/ui/FavoriteThumbnailView.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <string_view>

#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

QImage favoriteThumbnailImage(const std::optional<BitmapImage>& image) {
    if (!image || image->isEmpty()) return {};
    // Copied: the image must not outlive the shared pixels it points into.
    return QImage(image->pixels->data(), image->width, image->height, image->width * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

namespace {

// The symbol `points` points high, centred in `square`, in the secondary colour.
void paintCentredSymbol(QPainter& painter, const QRect& square, std::string_view name,
                        double points) {
    const double side = sidebarSymbolSide(points);
    const QPointF centre = QRectF(square).center();
    platform::qt::paintSymbol(painter, QRectF(centre - QPointF(side, side) / 2, QSizeF(side, side)),
                              name, QApplication::palette().color(QPalette::PlaceholderText));
}

}  // namespace

void paintFavoriteThumbnail(QPainter& painter, const QRect& square, const QImage& image,
                            bool isPhoto, bool available) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = favoriteThumbnailRadius(square.width());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(square), radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, QColor(0, 0, 0, 71));
    if (!available) {
        // The crossed-out disk, 0.38 of the side (18.24 points on a 48-point square).
        paintCentredSymbol(painter, square, "externaldrive.badge.xmark", 0.38 * square.width());
    } else if (!image.isNull()) {
        // Filled: the longer side is cut by the clip.
        const QRectF target = aspectFillRect(QRectF(square), image.width(), image.height());
        painter.drawImage(target, image);
    } else {
        // The symbol at 0.4 of the side (19.2 points on a 48-point square).
        paintCentredSymbol(painter, square, isPhoto ? "photo" : "folder.fill",
                           0.4 * square.width());
    }
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

FavoriteThumbnailView::FavoriteThumbnailView(platform::URL folder, int side, bool isPhoto,
                                             FavoriteThumbnailStore& store, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), isPhoto_(isPhoto), store_(store) {
    setFixedSize(side, side);
    observer_ = store_.previews.subscribe(
        [this](const std::map<std::string, FavoritePreview>&) { update(); },
        {.skipCurrent = true, .deliverOnMain = true});
}

void FavoriteThumbnailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onScreen_ = true;
    store_.requestPreview(folder_, false);
    followScrolling();
}

void FavoriteThumbnailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    onScreen_ = false;
}

void FavoriteThumbnailView::followScrolling() {
    for (QWidget* around = parentWidget(); around; around = around->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(around);
        if (!area) continue;
        QScrollBar* bar = area->verticalScrollBar();
        if (std::ranges::any_of(followed_, [bar](const auto& known) { return known == bar; }))
            continue;
        followed_.emplace_back(bar);
        connect(bar, &QScrollBar::valueChanged, this, [this] { checkOnScreen(); });
    }
}

void FavoriteThumbnailView::checkOnScreen() {
    const bool onScreen = isVisible() && !visibleRegion().isEmpty();
    if (onScreen && !onScreen_) store_.requestPreview(folder_, false);
    onScreen_ = onScreen;
}

void FavoriteThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto preview = store_.preview(folder_);
    paintFavoriteThumbnail(painter, rect(),
                           favoriteThumbnailImage(preview ? preview->image : std::nullopt),
                           isPhoto_, true);
}

}  // namespace quillmarsh
