/*
 * Paints the picture that follows the pointer during a drag: up to three prints, stacked and
 * turned, with an optional count badge. Each file is first resolved to an image, from its own
 * decoded thumbnail, a cached level or its icon, and the image sizes then feed
 * GridDragImageLayout, which decides all positions. Painting runs from the back print to the front
 * one and ends with the badge. Images that wrap foreign pixel buffers are copied before those
 * buffers go out of scope.
 */
#include "app/grid/ui/GridDragPixmap.hpp"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridDragDecoder.hpp"
#include "app/grid/GridDragImage.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace {

// Side of the box used both for requested icons and for decoded thumbnails.
constexpr int picturePixels = 256;

QImage fileIcon(const platform::URL& url) {
    static QFileIconProvider provider;
    // The icon engine may return less than the requested size, so folderPicture works from the
    // icon's real dimensions.
    return provider.icon(QFileInfo(QString::fromStdString(url.path())))
        .pixmap(picturePixels, picturePixels)
        .toImage();
}

// The folder's icon with its preview laid on the front, when the sidebar holds one.
QImage folderPicture(const platform::URL& url) {
    QImage icon = fileIcon(url);
    const auto preview = GridFolderPreviewSource::cachedPreview(url);
    // Without a cached preview the plain icon is enough; nothing is decoded here to make one.
    if (icon.isNull() || !preview) return icon;
    QImage composite(icon.size(), QImage::Format_ARGB32_Premultiplied);
    if (composite.isNull()) return icon;
    composite.fill(Qt::transparent);
    QPainter painter(&composite);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, icon.width(), icon.height()), icon);
    const auto place = GridDragImageLayout::folderPreviewPlace(icon.width(), icon.height());
    const QRectF target(place.rect.x, place.rect.y, place.rect.width, place.rect.height);
    QPainterPath clip;
    clip.addRoundedRect(target, place.cornerRadius, place.cornerRadius);
    // The clip and opacity are set after the icon is drawn, so they affect the preview alone.
    painter.setClipPath(clip);
    painter.setOpacity(GridDragImageLayout::folderPreviewOpacity);
    // Wraps the preview's pixels without copying; preview stays in scope until painting has ended.
    painter.drawImage(target, QImage(preview->pixels->data(), preview->width, preview->height,
                                     preview->width * 4, QImage::Format_RGBA8888));
    painter.end();
    return composite;
}

// Picks one source per file. When the original may be used directly and is a regular file, the
// cache is not consulted: a missing decoder or failed decode goes straight to the icon. Otherwise
// the tiny cached level is tried, and a true result from checkLevelGeometry rejects it.
QImage picture(const platform::URL& url, bool folder) {
    if (folder) return folderPicture(url);
    auto& cache = MultiResolutionCache::shared();
    const auto& decode = GridDragDecoder::installed().decodeThumbnail;
    if (cache.canUseOriginalDirectly(url) && platform::FileSystem::checkRegularFile(url.path())) {
        // The size test guards the raw wrap below: a 256 by 192 thumbnail needs at least 196608
        // bytes. The copy is needed because thumbnail, which owns the bytes, ends with this
        // statement.
        if (auto thumbnail = decode ? decode(url.path(), picturePixels) : std::nullopt;
            thumbnail && thumbnail->width > 0 && thumbnail->height > 0 &&
            thumbnail->rgba.size() >= std::size_t(thumbnail->width) * thumbnail->height * 4)
            return QImage(thumbnail->rgba.data(), thumbnail->width, thumbnail->height,
                          thumbnail->width * 4, QImage::Format_RGBA8888)
                .copy();
    } else if (const auto level = cache.cachedImage(url, CacheLevel::tiny);  // current settings
               level && !level->isEmpty() &&
               // A level turned a quarter against its photo is thrown away.
               !cache.checkLevelGeometry(level->width, level->height, url, CacheLevel::tiny)) {
        return QImage(level->pixels->data(), level->width, level->height, level->width * 4,
                      QImage::Format_RGBA8888)
            .copy();
    }
    return fileIcon(url);
}

QRectF rectOf(const GridRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// A soft shadow: rings of falling opacity around the shape.
void softShadow(QPainter& painter, const QPainterPath& shape, QPointF offset, double blur,
                double opacity) {
    painter.save();
    painter.translate(offset);
    const int rings = 6;
    // Each ring is the shape widened by grow, and all are filled at the same low alpha, so the
    // overlap darkens towards the shape. With blur 8 the rings reach out 8, 6.7, 5.3, 4, 2.7 and
    // 1.3; with opacity 0.45 each has alpha 19.
    for (int i = rings; i >= 1; --i) {
        const double grow = blur * i / rings;
        QPainterPathStroker stroker;
        // A stroke is centred on the outline, so only half its width lies outside; doubling makes
        // the ring reach out by grow.
        stroker.setWidth(2 * grow);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.fillPath(stroker.createStroke(shape).united(shape),
                         QColor(0, 0, 0, static_cast<int>(255 * opacity / rings)));
    }
    painter.restore();
}

}  // namespace

QPixmap gridDragPixmap(const std::vector<platform::URL>& urls, const std::vector<bool>& folders,
                       std::int64_t totalCount, double cellSide, double devicePixelRatio) {
    std::vector<QImage> images;
    std::vector<std::pair<int, int>> sizes;
    // Counts images rather than files, so a file without a picture is skipped and the next takes
    // its place. An entry missing from folders is treated as a plain file.
    for (std::size_t i = 0; i < urls.size() && images.size() < 3; ++i) {
        QImage image = picture(urls[i], i < folders.size() && folders[i]);
        if (image.isNull()) continue;
        // sizes and images have to stay in step, since print.picture, taken from a layout built on
        // sizes, indexes images.
        sizes.emplace_back(image.width(), image.height());
        images.push_back(std::move(image));
    }
    if (images.empty()) return {};
    const GridDragImageLayout layout = GridDragImageLayout::make(cellSide, sizes, totalCount);
    // Rounds up so a fractional size is not cut off: 100.5 at ratio 1.5 is 150.75, giving 151
    // pixels. With the ratio set on the canvas, the painting below stays in layout units.
    const int pixels = static_cast<int>(std::ceil(layout.canvas * devicePixelRatio));
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Counts down so that the first print is painted last and lands on top. Testing before
    // decrementing keeps the unsigned index from wrapping below zero.
    for (std::size_t k = layout.prints.size(); k-- > 0;) {
        const auto& print = layout.prints[k];
        const QRectF rect = rectOf(print.rect);
        painter.save();
        // Moving the origin to the print's centre makes the rotation turn it about its middle,
        // hence the local rectangle centred on zero.
        painter.translate(rect.center());
        painter.rotate(-print.degrees);  // counter-clockwise on screen
        const QRectF local(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
        QPainterPath path;
        path.addRoundedRect(local, layout.cornerRadius, layout.cornerRadius);
        softShadow(painter, path, {0, 2}, 8, 0.45);
        // White shows through where a picture, such as an icon, is transparent.
        painter.fillPath(path, Qt::white);
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(local, images[print.picture]);
        // Drops the rounded clip before the border is drawn, since the clip would cut away the
        // outer half of the line.
        painter.restore();
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
        painter.drawPath(path);
        painter.restore();
    }
    if (layout.hasBadge) {
        const auto& badge = layout.badge;
        const QPointF centre(badge.centre.x, badge.centre.y);
        const double d = badge.diameter;
        QPainterPath circle;
        circle.addEllipse(centre, d / 2, d / 2);
        softShadow(painter, circle, {0, 1}, 4, 0.5);
        painter.fillPath(circle, QColor::fromRgba(GridDragImageLayout::badgeColor));
        painter.setPen(QPen(Qt::white, std::max(d * 0.06, 1.5)));
        // Pulls the ring in by half its pen width so its outer edge meets the disc's: for d = 30
        // the pen is 1.8 and the radius 14.1, reaching 15. Below d = 25 the pen stays at 1.5.
        const double inner = d / 2 - d * 0.03;
        painter.drawEllipse(centre, inner, inner);
        QFont font;
        font.setBold(true);
        // The badge's sizes are canvas pixels: the font's points are turned
        // into them at the canvas's resolution.
        font.setPointSizeF(badge.fontSize * 72.0 / canvas.logicalDpiY());
        painter.setFont(font);
        const QFontMetricsF metrics(font, &canvas);
        const QString text = QString::fromStdString(badge.text);
        painter.setPen(Qt::white);
        // drawText takes the left end of the baseline, so the text is shifted left by half its
        // advance and down by half the capital height to look centred.
        painter.drawText(QPointF(centre.x() - metrics.horizontalAdvance(text) / 2,
                                 centre.y() + metrics.capHeight() / 2),
                         text);
    }
    painter.end();
    return QPixmap::fromImage(canvas);
}

}  // namespace quillmarsh
