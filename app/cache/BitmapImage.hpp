// A decoded image handed between the cache and its observers: 8-bit RGBA rows,
// tightly packed, shared read-only. Copies share the pixels; any thread. A
// render deeper than 8 bits also carries its 16-bit pixels, which the cache
// writes into its larger levels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
struct ImageThumbnail;
}

namespace quillmarsh {

struct BitmapImage {
    int width = 0;                                            // pixels
    int height = 0;                                           // pixels
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // width * height * 4 bytes
    // None, or the same pixels at 16 bits (width * height * 4 values).
    std::shared_ptr<const std::vector<std::uint16_t>> deepPixels = nullptr;

    bool isEmpty() const { return width <= 0 || height <= 0 || !pixels; }
};

// The decoded picture's 8-bit pixels, taken over without a copy.
BitmapImage bitmapFrom(platform::ImageThumbnail&& thumbnail);

}  // namespace quillmarsh
