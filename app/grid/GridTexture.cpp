#include "app/grid/GridTexture.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

namespace quillmarsh {

namespace {

std::atomic<std::uint64_t> nextTextureID{1};

GridTexture::Level halve(const GridTexture::Level& from) {
    GridTexture::Level to;
    to.width = std::max(from.width / 2, 1);
    to.height = std::max(from.height / 2, 1);
    auto out = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(to.width) *
                                                           static_cast<std::size_t>(to.height) * 4);
    const std::uint8_t* src = from.pixels->data();
    const std::size_t srcStride = static_cast<std::size_t>(from.width) * 4;
    for (int y = 0; y < to.height; ++y) {
        const int y0 = std::min(2 * y, from.height - 1);
        const int y1 = std::min(2 * y + 1, from.height - 1);
        std::uint8_t* row = out->data() + static_cast<std::size_t>(y) * to.width * 4;
        for (int x = 0; x < to.width; ++x) {
            const int x0 = std::min(2 * x, from.width - 1);
            const int x1 = std::min(2 * x + 1, from.width - 1);
            for (int c = 0; c < 4; ++c) {
                const unsigned sum =
                    src[y0 * srcStride + x0 * 4 + c] + src[y0 * srcStride + x1 * 4 + c] +
                    src[y1 * srcStride + x0 * 4 + c] + src[y1 * srcStride + x1 * 4 + c];
                row[x * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    to.pixels = std::move(out);
    return to;
}

}  // namespace

std::shared_ptr<const GridTexture> GridTexture::make(const BitmapImage& image, bool mipmapped) {
    if (image.isEmpty()) return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const std::size_t size = rowBytes * static_cast<std::size_t>(image.height);
    if (rowBytes >= (std::size_t{1} << 31) || image.pixels->size() < size) return nullptr;

    auto premultiplied = std::make_shared<std::vector<std::uint8_t>>(size);
    const std::uint8_t* in = image.pixels->data();
    std::uint8_t* out = premultiplied->data();
    unsigned alphas = 255;
    for (std::size_t i = 0; i < size; i += 4) {
        const unsigned a = in[i + 3];
        alphas &= a;
        for (int c = 0; c < 3; ++c)
            out[i + c] = static_cast<std::uint8_t>((in[i + c] * a + 127) / 255);
        out[i + 3] = static_cast<std::uint8_t>(a);
    }

    auto texture = std::make_shared<GridTexture>();
    texture->levels_.push_back({image.width, image.height, std::move(premultiplied)});
    texture->bytes_ = size;
    texture->opaque_ = alphas == 255;
    while (mipmapped && (texture->levels_.back().width > 1 || texture->levels_.back().height > 1)) {
        texture->levels_.push_back(halve(texture->levels_.back()));
        const Level& added = texture->levels_.back();
        texture->bytes_ += static_cast<std::size_t>(added.width) * added.height * 4;
    }
    texture->id_ = nextTextureID.fetch_add(1);
    return texture;
}

const GridTexture::Level& GridTexture::levelFor(double pixels) const {
    for (std::size_t i = levels_.size(); i-- > 0;) {
        const Level& level = levels_[i];
        if (std::max(level.width, level.height) >= pixels) return level;
    }
    return levels_.front();
}

}  // namespace quillmarsh
