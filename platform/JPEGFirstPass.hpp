#pragma once
// The first complete pass of a progressive JPEG: once every component's DC
// coefficients have arrived, the picture at an eighth of its size is known
// (each 8×8 block's mean, what a baseline file's 1/8 decode gives), without
// reading the scans that follow.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct JPEGFirstPass {
    int width = 0;
    int height = 0;
    int bands = 0;  // 1 (grey) or 3 (RGB)
    std::vector<std::uint8_t> pixels;  // rows packed
};

// None when the file is not a Huffman-coded progressive JPEG of 8-bit samples
// in grey or YCbCr, or its data is damaged or cut before its DC coefficients
// are complete.
std::optional<JPEGFirstPass> readJPEGFirstPass(const std::filesystem::path& path);

}  // namespace platform
