/*
 * Loads a picture file at a given height in points, and encodes an RGBA pixel buffer as PNG. Both
 * functions keep no state and answer failure with an empty result, a null image or nullopt.
 */
#include "app/palettes/ui/OFXPresetImages.hpp"
#include "platform/FileSystem.hpp"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace quillmarsh {

QImage presetThumbnailImage(const std::filesystem::path& file, double height) {
    // Written as a negation so that NaN is refused too.
    if (!(height > 0)) return {};
    // Only a regular file is opened: a FIFO would hold the window.
    if (!platform::FileSystem::checkRegularFile(file)) return {};
    QImageReader reader(QString::fromStdString(file.string()));
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    // A 320 × 200 picture at height 72 gives width 115, ratio 2.78 and 319 × 200 pixels.
    const double width = std::max(std::round(height * image.width() / image.height()), 1.0);
    // Scaled to whole pixels at the picture's own density, so that the point
    // size is exactly width × height.
    const double ratio = image.height() / height;
    image = image.scaled(static_cast<int>(std::lround(width * ratio)),
                         static_cast<int>(std::lround(height * ratio)), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

std::optional<platform::Data> pngDataOfImage(const cameraraw::MGDevelopedImage& image) {
    const auto pixels = static_cast<std::size_t>(std::max(image.width, 0)) *
                        static_cast<std::size_t>(std::max(image.height, 0));
    if (pixels == 0 || image.rgba8.size() != pixels * 4) return std::nullopt;
    // QImage wraps the bytes without copying them, so the size check above must come first: a
    // short buffer would be read past its end.
    const QImage picture(image.rgba8.data(), image.width, image.height, image.width * 4,
                         QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return std::nullopt;
    return platform::Data(bytes.begin(), bytes.end());
}

}  // namespace quillmarsh
