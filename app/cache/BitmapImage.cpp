/*
 * Moves a decoded thumbnail's RGBA bytes into shared read-only storage and carries its size over,
 * leaving deepPixels null.
 */
#include "app/cache/BitmapImage.hpp"

#include "platform/ImageSource.hpp"

namespace quillmarsh {

BitmapImage bitmapFrom(platform::ImageThumbnail&& thumbnail) {
    BitmapImage image;
    image.width = thumbnail.width;
    image.height = thumbnail.height;
    image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(thumbnail.rgba));
    return image;
}

}  // namespace quillmarsh
