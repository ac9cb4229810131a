// Writes 16-bit RGB pixels as a one-image TIFF file through libtiff: LZW with
// the horizontal predictor, strips of 512 rows, an embedded ICC profile when
// given. The file appears complete or not at all: it is written beside the
// target and then linked in, never over an existing file. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace platform {

// `rgba` holds `height` rows of `width` x 4 16-bit values in host order (the
// fourth ignored). Fails when a file exists at `path`.
std::expected<void, std::string> writeTIFF16File(const std::filesystem::path& path,
                                                 std::span<const std::uint16_t> rgba, int width,
                                                 int height, std::span<const std::uint8_t> icc);

}  // namespace platform
