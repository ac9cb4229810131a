// A decoded image handed between the cache and its observers: 8-bit RGBA rows,
// tightly packed, shared read-only. Copies share the pixels; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmarsh {

struct BitmapImage {
    int width = 0;                                            // pixels
    int height = 0;                                           // pixels
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // width * height * 4 bytes

    bool isEmpty() const { return width <= 0 || height <= 0 || !pixels; }
};

}  // namespace quillmarsh
