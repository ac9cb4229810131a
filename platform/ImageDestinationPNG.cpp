#include <vips/vips.h>

#include <span>

#include "platform/ImageDestination.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

std::expected<void, ImageWriteError> ImageDestination::writePNG(const ImageThumbnail& image,
                                                                const std::filesystem::path& path) {
    if (auto checked = checkPixels(image, path); !checked) return checked;
    VipsImagePtr pixels(vips_image_new_from_memory(
        image.rgba.data(), image.rgba.size(), image.width, image.height, 4, VIPS_FORMAT_UCHAR));
    void* buffer = nullptr;
    std::size_t length = 0;
    if (!pixels || vips_pngsave_buffer(pixels.get(), &buffer, &length, nullptr) != 0)
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::encodeFailed, path, takeVipsError(), {}});
    auto written = writeEncoded(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer), length), path);
    g_free(buffer);
    return written;
}

}  // namespace platform
