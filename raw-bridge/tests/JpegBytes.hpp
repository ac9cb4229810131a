// Test fixtures: minimal JPEG streams of a chosen frame type and size.
#pragma once

#include <cstdint>
#include <vector>

namespace rawbridge::testing {

// SOI, a frame header of marker `frame`, a scan of `scanBytes` entropy bytes
// and EOI.
inline std::vector<std::uint8_t> makeJpeg(std::size_t scanBytes, std::uint8_t frame = 0xC0) {
    std::vector<std::uint8_t> j{0xFF, 0xD8, 0xFF, frame, 0x00, 0x0B, 8, 0,
                                16,   0,    16,   1,     1,    0x11, 0};
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0});
    for (std::size_t i = 0; i < scanBytes; ++i) j.push_back(static_cast<std::uint8_t>(i % 200));
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

}  // namespace rawbridge::testing
