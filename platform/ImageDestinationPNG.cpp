#include <vips/vips.h>

#include <span>

#include "platform/ImageDestination.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

std::expected<std::vector<std::uint8_t>, ImageWriteError> ImageDestination::encodePNG(
    const ImageThumbnail& image) {
    if (auto checked = checkPixels(image, {}); !checked) return std::unexpected(checked.error());
    VipsImagePtr pixels(vips_image_new_from_memory(
        image.rgba.data(), image.rgba.size(), image.width, image.height, 4, VIPS_FORMAT_UCHAR));
    void* buffer = nullptr;
    std::size_t length = 0;
    if (!pixels || vips_pngsave_buffer(pixels.get(), &buffer, &length, nullptr) != 0)
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::encodeFailed, {}, takeVipsError(), {}});
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> encoded(bytes, bytes + length);
    g_free(buffer);
    return encoded;
}

std::expected<void, ImageWriteError> ImageDestination::writePNG(const ImageThumbnail& image,
                                                                const std::filesystem::path& path) {
    auto encoded = encodePNG(image);
    if (!encoded) {
        encoded.error().path = path;
        return std::unexpected(encoded.error());
    }
    return writeEncoded(*encoded, path);
}

}  // namespace platform
