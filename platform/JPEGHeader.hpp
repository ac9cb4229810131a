// The header of a JPEG file read from its markers alone, up to the start of
// the first scan: the frame's size and number of components, the ICC profile
// (all of its chunks, in order) and the Exif block. Pure reading of outside
// data; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct JPEGHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int components = 0;
    std::vector<std::uint8_t> icc;   // empty without a complete profile
    std::vector<std::uint8_t> exif;  // TIFF-structured, after "Exif\0\0"; empty without
};

// From the stream's current position, which must be the start of the file.
// None when the markers do not add up to a frame before the first scan.
std::optional<JPEGHeader> readJPEGHeader(std::FILE* file);
std::optional<JPEGHeader> readJPEGHeader(const std::filesystem::path& path);

}  // namespace platform
