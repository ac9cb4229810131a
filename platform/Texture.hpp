// An immutable pixel buffer that views draw: 8-bit RGBA rows, tightly packed,
// shared between threads once made. Made on any thread; never changed after.
// Sizes are pixels; byteSize() is the memory the pixels take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class Texture {
public:
    using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;

    // None when the size is not positive or the pixels are not width × height × 4 bytes.
    static std::shared_ptr<const Texture> make(int width, int height, Pixels rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& rgba() const { return *rgba_; }
    const Pixels& sharedRGBA() const { return rgba_; }
    std::size_t byteSize() const { return rgba_->size(); }

private:
    Texture(int width, int height, Pixels rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}
    int width_;
    int height_;
    Pixels rgba_;
};

using TextureRef = std::shared_ptr<const Texture>;

inline std::shared_ptr<const Texture> Texture::make(int width, int height, Pixels rgba) {
    if (width <= 0 || height <= 0 || !rgba) return nullptr;
    const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (rgba->size() != expected) return nullptr;
    return std::shared_ptr<const Texture>(new Texture(width, height, std::move(rgba)));
}

}  // namespace platform
