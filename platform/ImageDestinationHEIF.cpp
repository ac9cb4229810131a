#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"

namespace platform {

namespace {

bool isOpaque(const ImageThumbnail& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return true;
}

}  // namespace

std::expected<void, ImageWriteError> ImageDestination::writeHEIF(const ImageThumbnail& image,
                                                                 const std::filesystem::path& path,
                                                                 double quality) {
    auto failure = [&](ImageWriteError::Kind kind, std::string detail) {
        return std::unexpected(ImageWriteError{kind, path, std::move(detail), std::nullopt});
    };
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return failure(ImageWriteError::Kind::encodeFailed, "malformed pixel buffer");
    if (!canWriteHEIF(HEIFCodec::hevc))
        return failure(ImageWriteError::Kind::encoderMissing, "no HEVC encoder");
    if (!std::isfinite(quality)) quality = 0.85;
    const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));

    // Opaque pixels are stored without an alpha plane.
    std::vector<std::uint8_t> rgb;
    if (isOpaque(image)) {
        rgb.reserve(image.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            rgb.insert(rgb.end(), image.rgba.begin() + std::ptrdiff_t(i),
                       image.rgba.begin() + std::ptrdiff_t(i + 3));
    }
    const bool opaque = !rgb.empty();
    auto written = writeHEIFFile(
        path, HEIFCodec::hevc,
        opaque ? std::span<const std::uint8_t>(rgb) : std::span<const std::uint8_t>(image.rgba),
        image.width, image.height, opaque ? 3 : 4, percent, std::nullopt, heifEncoderPreset,
        /*singleThreaded=*/true);
    if (!written) return failure(ImageWriteError::Kind::encodeFailed, written.error());
    return {};
}

}  // namespace platform
