// An image orientation: flip the stored pixels horizontally when `mirrored`,
// then turn them clockwise by `quarterTurnsCW` quarter turns (0 to 3).
// Convertible to and from the EXIF values 1 to 8. Value type; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace quillmarsh {

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;
};

struct XMPOrientation {
    bool mirrored = false;
    int quarterTurnsCW = 0;  // 0 to 3

    constexpr XMPOrientation() = default;
    // Turns taken modulo 4.
    constexpr XMPOrientation(bool mirrored, int quarterTurns)
        : mirrored(mirrored), quarterTurnsCW(quarterTurns & 3) {}
    // Values outside 1 to 8 read as the identity.
    static XMPOrientation fromEXIF(int exifOrientation);

    static constexpr XMPOrientation identity() { return {}; }
    static constexpr XMPOrientation quarterTurnClockwise() { return {false, 1}; }
    static constexpr XMPOrientation quarterTurnCounterClockwise() { return {false, 3}; }

    int exifOrientation() const;
    std::uint32_t imagePropertyOrientation() const {
        return static_cast<std::uint32_t>(exifOrientation());
    }
    bool isIdentity() const { return !mirrored && quarterTurnsCW == 0; }
    bool swapsDimensions() const { return (quarterTurnsCW & 1) != 0; }
    // (width, height) as displayed.
    std::pair<int, int> orientedSize(int width, int height) const;
    XMPOrientation inverse() const;
    // The rotation applied to the stored pixels before this orientation.
    XMPOrientation rotated(int byQuarterTurnsCW) const;
    // The rotation U such that `to` is `from` applied after U.
    static XMPOrientation relative(XMPOrientation from, XMPOrientation to);
    // Maps the stored image of width x height onto the displayed image, in
    // top-left-origin coordinates.
    AffineTransform transform(double width, double height) const;

    bool operator==(const XMPOrientation&) const = default;
};

}  // namespace quillmarsh

template <>
struct std::hash<quillmarsh::XMPOrientation> {
    std::size_t operator()(const quillmarsh::XMPOrientation& o) const noexcept {
        std::size_t seed = std::hash<bool>{}(o.mirrored);
        return seed ^ (std::hash<int>{}(o.quarterTurnsCW) + 0x9e3779b9 + (seed << 6) + (seed >> 2));
    }
};
