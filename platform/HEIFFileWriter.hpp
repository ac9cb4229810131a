// Writes 8-bit RGB(A) pixels as a one-image HEIF file through libheif: HEVC
// (".heic") or AV1 (".avif", 8 bits only), lossy at a quality, with an Exif
// block when given. Any thread; the caller chooses a path nobody else writes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class HEIFCodec { hevc, av1 };

// Whether this system has an encoder for the codec.
bool canWriteHEIF(HEIFCodec codec);

// `pixels` holds `height` rows of `width` × `bands` bytes (3 or 4 bands);
// `quality` 0 to 100; `exif` is the Exif block without its "Exif\0\0" header;
// `preset` an encoder speed preset (ignored by encoders that do not know it).
std::expected<void, std::string> writeHEIFFile(
    const std::filesystem::path& path, HEIFCodec codec, std::span<const std::uint8_t> pixels,
    int width, int height, int bands, int quality,
    std::optional<std::span<const std::uint8_t>> exif = std::nullopt, std::string_view preset = {});

}  // namespace platform
