// A picture the grid draws: premultiplied 8-bit RGBA pixels, immutable once
// made and shared across threads, with an optional chain of box-filtered
// halvings so that a large picture drawn into a small cell does not alias
// (the painter filters bilinearly only). Made on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/cache/BitmapImage.hpp"

namespace quillmarsh {

class GridTexture {
public:
    struct Level {
        int width = 0;
        int height = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // width * height * 4
    };

    // None for an empty image or one whose rows would reach 2^31 bytes.
    // `image` holds straight (unpremultiplied) RGBA.
    static std::shared_ptr<const GridTexture> make(const BitmapImage& image, bool mipmapped);

    int width() const { return levels_.front().width; }
    int height() const { return levels_.front().height; }
    std::size_t byteSize() const { return bytes_; }
    std::size_t levelCount() const { return levels_.size(); }
    const Level& level(std::size_t i) const { return levels_[i]; }
    // The smallest level whose long edge is at least `pixels`, else the full picture.
    const Level& levelFor(double pixels) const;
    std::uint64_t id() const { return id_; }
    // Every pixel fully opaque (and so every level).
    bool opaque() const { return opaque_; }

private:
    std::vector<Level> levels_;
    std::size_t bytes_ = 0;
    std::uint64_t id_ = 0;
    bool opaque_ = false;
};

using GridTextureRef = std::shared_ptr<const GridTexture>;

}  // namespace quillmarsh
