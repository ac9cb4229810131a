// The engine's picture: RGBA half floats (8 bytes a pixel, rows of width * 8
// bytes, top row first), alpha 1, without a colour space. Shared read-only
// once made (HalfImageRef), so textures and pictures travel between threads.
// A picture made `unset` has no values until its maker writes every one.
#pragma once

#include <cstdint>
#include <memory>

#include "raw-bridge/UninitializedVector.hpp"

namespace cameraraw {

struct HalfImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    rawbridge::UninitializedVector<std::uint16_t> rgba;  // width * height * 4

    struct Unset {};
    static constexpr Unset unset{};

    HalfImage() = default;
    HalfImage(std::int32_t w, std::int32_t h)
        : width(w),
          height(h),
          rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {}
    HalfImage(std::int32_t w, std::int32_t h, Unset)
        : width(w),
          height(h),
          rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {}
    const std::uint16_t* pixel(std::int64_t x, std::int64_t y) const {
        return rgba.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    }
    std::uint16_t* pixel(std::int64_t x, std::int64_t y) {
        return rgba.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    }
};

using HalfImageRef = std::shared_ptr<const HalfImage>;

}  // namespace cameraraw
