#include <vips/vips.h>

#include <span>

#include "platform/ImageDestination.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

std::expected<void, ImageWriteError> ImageDestination::writePNG(const ImageThumbnail& image,
                                                                const std::filesystem::path& path) {
    auto failure = [&](ImageWriteError::Kind kind, std::string detail,
                       std::optional<FileError> fileError = std::nullopt) {
        return std::unexpected(
            ImageWriteError{kind, path, std::move(detail), std::move(fileError)});
    };
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return failure(ImageWriteError::Kind::encodeFailed, "malformed pixel buffer");
    VipsImagePtr pixels(vips_image_new_from_memory(
        image.rgba.data(), image.rgba.size(), image.width, image.height, 4, VIPS_FORMAT_UCHAR));
    void* buffer = nullptr;
    std::size_t length = 0;
    if (!pixels || vips_pngsave_buffer(pixels.get(), &buffer, &length, nullptr) != 0)
        return failure(ImageWriteError::Kind::encodeFailed, takeVipsError());
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer), length);
    auto written = FileSystem::writeAtomically(path, bytes);
    g_free(buffer);
    if (!written)
        return failure(ImageWriteError::Kind::encodeFailed, "the file could not be written",
                       written.error());
    return {};
}

}  // namespace platform
