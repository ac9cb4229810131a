/*
 * Draws the cloud and its text into a QImage, converts the result with gridBitmap and keeps it in
 * a static map keyed by the clamped side. Separately, one replaceable callback sits in a static
 * slot: the setter stores it and the getter copies it out and calls the copy. Each half has its
 * own mutex, held for the map or slot access and not while a picture is made.
 */
#include "app/grid/ui/GridRemotePlaceholder.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <map>
#include <mutex>

#include "app/grid/ui/GridEmbeddedPreview.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

const QColor background = QColor::fromRgbF(0.16f, 0.16f, 0.18f);
const QColor tint = QColor::fromRgbF(0.62f, 0.66f, 0.74f);

// A cloud with an arrow pointing up out of it, in a box of 1.25 × 1 units.
QPainterPath cloudWithArrow() {
    QPainterPath cloud;
    cloud.addEllipse(QRectF(0.0, 0.35, 0.55, 0.55));
    cloud.addEllipse(QRectF(0.25, 0.1, 0.7, 0.7));
    cloud.addEllipse(QRectF(0.7, 0.35, 0.55, 0.55));
    cloud.addRoundedRect(QRectF(0.25, 0.55, 0.75, 0.35), 0.1, 0.1);
    cloud = cloud.simplified();
    QPainterPath arrow;
    arrow.moveTo(0.625, 0.28);
    arrow.lineTo(0.8, 0.5);
    arrow.lineTo(0.68, 0.5);
    arrow.lineTo(0.68, 0.8);
    arrow.lineTo(0.57, 0.8);
    arrow.lineTo(0.57, 0.5);
    arrow.lineTo(0.45, 0.5);
    arrow.closeSubpath();
    // Subtracting the arrow leaves a gap in the cloud, so one fill with the tint lets the
    // background show through as the arrow.
    return cloud.subtracted(arrow);
}

QImage draw(int side) {
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    // Stops before a painter is opened on an image that could not be allocated; the caller turns
    // this into an empty optional and stores nothing, so a later call tries again.
    if (image.isNull()) return image;
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QPainterPath symbol = cloudWithArrow();
    const QRectF box = symbol.boundingRect();
    // The tighter of the height and width limits wins. The symbol is about 1.25 by 0.8 units, so
    // at side 200 the limits are 75 and 60, and the scale is 60: 75 by 48 pixels, with its bottom
    // at row 108.
    const double scale = std::min(0.3 * side / std::max(box.height(), 1e-6),
                                  0.375 * side / std::max(box.width(), 1e-6));
    const double bottom = side - 0.46 * side;  // y down
    painter.save();
    painter.translate(side / 2.0 - box.center().x() * scale, bottom - box.bottom() * scale);
    painter.scale(scale, scale);
    painter.fillPath(symbol, tint);
    // Back to plain pixels, in which the text below is measured and placed.
    painter.restore();

    const QString text =
        QString::fromStdString(platform::L10n::text("Not uploaded yet", "Not uploaded yet"));
    QFont font;
    double size = 0.075 * side;
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    // Shrinks by a tenth until the text fits or the next size would be 6 or less. At side 64 the
    // size starts at 4.8, so the loop is not entered and the font is 4 pixels, even if the text is
    // wider than the limit.
    while (QFontMetricsF(font).horizontalAdvance(text) > 0.86 * side && size * 0.9 > 6) {
        size *= 0.9;
        font.setPixelSize(std::max(1, static_cast<int>(size)));
    }
    painter.setFont(font);
    painter.setPen(tint);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QPointF((side - width) / 2, side - 0.3 * side - metrics.descent()), text);
    painter.end();
    return image;
}

}  // namespace

std::optional<BitmapImage> remotePlaceholderImage(int side) {
    side = std::clamp(side, 64, 1024);
    static std::mutex lock;
    static std::map<int, BitmapImage> memo;
    {
        std::lock_guard guard(lock);
        if (const auto it = memo.find(side); it != memo.end()) return it->second;
    }
    const QImage image = draw(side);
    if (image.isNull()) return std::nullopt;
    BitmapImage picture = gridBitmap(image);
    std::lock_guard guard(lock);
    // Drawing ran without the lock, so two threads may both have drawn this side; emplace keeps
    // the first and both return that one. The result is copied out before the guard releases the
    // map.
    return memo.emplace(side, std::move(picture)).first->second;
}

namespace {

struct PlaceholderSlot {
    std::mutex mutex;
    FileTypePlaceholder draw;
};

PlaceholderSlot& placeholderSlot() {
    static PlaceholderSlot slot;
    return slot;
}

}  // namespace

void setFileTypePlaceholder(FileTypePlaceholder placeholder) {
    std::lock_guard guard(placeholderSlot().mutex);
    placeholderSlot().draw = std::move(placeholder);
}

std::optional<BitmapImage> fileTypePlaceholder(const platform::URL& url, int size) {
    FileTypePlaceholder draw;
    {
        std::lock_guard guard(placeholderSlot().mutex);
        draw = placeholderSlot().draw;
    }
    // Called outside the lock, so a slow callback does not hold up other threads and may itself
    // install a new one.
    return draw ? draw(url, size) : std::nullopt;
}

}  // namespace quillmarsh
