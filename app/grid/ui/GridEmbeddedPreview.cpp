/*
 * Finds a quick picture stored inside a RAW file and converts it to the grid's bitmap form. The
 * bridge's extracted preview is tried first, and a thumbnail from ImageSource is used when that
 * gives nothing. Decoding stays bounded: the byte length and pixel count are checked before any
 * pixels are read.
 */
#include "app/grid/ui/GridEmbeddedPreview.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImageSource.hpp"
#include "raw-bridge/RawBridge.h"

namespace quillmarsh {

namespace {

std::optional<BitmapImage> rawBridgePreview(const platform::URL& url, int maxPixels) {
    std::uint64_t length = 0;
    std::unique_ptr<std::uint8_t, decltype(&raw_preview_free)> bytes(
        raw_extract_preview(url.path().c_str(), &length), &raw_preview_free);
    if (!bytes || length == 0 || length > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    // fromRawData does not copy, so bytes must outlive data, buffer and reader; declaring it first
    // ensures that, as locals are destroyed in reverse order.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.get()),
                                              static_cast<qsizetype>(length));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (const QSize size = reader.size(); size.isValid()) {
        // Widened before multiplying, because 50000 by 50000 would overflow a 32-bit int.
        if (static_cast<std::int64_t>(size.width()) * size.height() >
            platform::ImageSource::maximumPixelCount)
            return std::nullopt;
        // Scales down only. The size is the one before the metadata's turn, but the box is square,
        // so the result fits either way: 6000 by 4000 at 512 becomes 512 by 341, or 341 by 512
        // once turned.
        if (size.width() > maxPixels || size.height() > maxPixels)
            reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return gridBitmap(image);
}

}  // namespace

std::optional<BitmapImage> embeddedPreview(const platform::URL& url, int maxPixels) {
    if (auto preview = rawBridgePreview(url, maxPixels)) return preview;
    auto stored = platform::ImageSource::embeddedThumbnail(url.path(), maxPixels);
    if (!stored) return std::nullopt;
    return bitmapFrom(std::move(*stored));
}

BitmapImage gridBitmap(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    BitmapImage out;
    out.width = image.width();
    out.height = image.height();
    auto pixels =
        std::make_shared<std::vector<std::uint8_t>>(std::size_t(out.width) * out.height * 4);
    // Copies row by row so the output is packed at width * 4 bytes whatever the image's own
    // stride; the menu and drag code wrap bitmaps with that stride. A null picture gives zero
    // sizes and no pixels.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(pixels->data() + std::size_t(y) * out.width * 4, image.constScanLine(y),
                    std::size_t(out.width) * 4);
    out.pixels = std::move(pixels);
    return out;
}

}  // namespace quillmarsh
