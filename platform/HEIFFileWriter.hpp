// Writes 8-bit RGB(A) pixels (or 10-bit sRGB or PQ ones) as a one-image HEIF file
// through libheif: HEVC (".heic") or AV1 (".avif", 8 bits only), lossy at a
// quality, with an Exif block when given. Any thread; the caller chooses a path nobody else writes.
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
// `preset` an encoder speed preset (ignored by encoders that do not know it);
// `encoderThreads` caps the HEVC encoder's worker threads (0: one per core),
// for callers that write many files at once; HEVC pixels are converted to
// YCbCr 4:2:0 on as many threads before the encoder sees them.
std::expected<void, std::string> writeHEIFFile(
    const std::filesystem::path& path, HEIFCodec codec, std::span<const std::uint8_t> pixels,
    int width, int height, int bands, int quality,
    std::optional<std::span<const std::uint8_t>> exif = std::nullopt, std::string_view preset = {},
    int encoderThreads = 0);

// `samples` holds `height` rows of `width` × 4 16-bit PQ codes (the fourth
// ignored), written as 10-bit HEVC tagged BT.2020 primaries, PQ transfer,
// full range (an nclx profile).
std::expected<void, std::string> writeHEIFFilePQ10(const std::filesystem::path& path,
                                                   std::span<const std::uint16_t> samples,
                                                   int width, int height, int quality,
                                                   std::string_view preset = {});

// `samples` holds `height` rows of `width` × `bands` 16-bit sRGB values (3 or
// 4 bands, the fourth alpha), written as 10-bit HEVC tagged sRGB (an nclx
// profile: BT.709 primaries, sRGB transfer, full range); `encoderThreads` as
// for writeHEIFFile.
std::expected<void, std::string> writeHEIFFileSRGB10(const std::filesystem::path& path,
                                                     std::span<const std::uint16_t> samples,
                                                     int width, int height, int bands,
                                                     int quality, std::string_view preset = {},
                                                     int encoderThreads = 0);

}  // namespace platform
