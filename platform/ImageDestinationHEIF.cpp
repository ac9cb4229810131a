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

int percentOf(double quality) {
    if (!std::isfinite(quality)) quality = 0.85;
    return static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
}

// The first three of every four values.
template <typename Sample>
std::vector<Sample> withoutAlpha(const std::vector<Sample>& rgba) {
    std::vector<Sample> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i + 3));
    return rgb;
}

}  // namespace

std::expected<void, ImageWriteError> ImageDestination::writeHEIF10(
    const ImageThumbnail& image, const std::filesystem::path& path, double quality) {
    auto failure = [&](ImageWriteError::Kind kind, std::string detail) {
        return std::unexpected(ImageWriteError{kind, path, std::move(detail), std::nullopt});
    };
    const std::size_t values =
        std::size_t(std::max(image.width, 0)) * std::size_t(std::max(image.height, 0)) * 4;
    if (!image.isDeep() || values == 0 || image.rgba16.size() != values ||
        image.rgba.size() != values)
        return failure(ImageWriteError::Kind::encodeFailed, "no deep pixels");
    if (!canWriteHEIF(HEIFCodec::hevc))
        return failure(ImageWriteError::Kind::encoderMissing, "no HEVC encoder");
    const bool opaque = isOpaque(image);
    const std::vector<std::uint16_t> rgb = opaque ? withoutAlpha(image.rgba16)
                                                  : std::vector<std::uint16_t>{};
    auto written = writeHEIFFileSRGB10(
        path, opaque ? std::span<const std::uint16_t>(rgb) : std::span(image.rgba16), image.width,
        image.height, opaque ? 3 : 4, percentOf(quality), heifEncoderPreset,
        /*singleThreaded=*/true);
    if (!written) return failure(ImageWriteError::Kind::encodeFailed, written.error());
    return {};
}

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
