/*
 * Develops a finished 8-bit thumbnail in three steps: applyXMPTransform cuts the crop out of the
 * unrotated image, turns the result, then hands it to applyToneAndColour if a tone or colour field
 * is present. Crop and rotation build a new image and run the same lambda over the 8-bit plane
 * and, when its size matches, the 16-bit plane. The tone step edits its own copy in place and
 * keeps just the 8-bit plane. Nothing is shared between calls; failures return the input unchanged
 * instead of throwing.
 */
#include "app/cache/XMPTransformDevelop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/Numbers.hpp"

namespace quillmarsh {

namespace {

using platform::ImageThumbnail;

// The pixel loops index the buffer without further checks, so its size must equal width * height *
// 4 exactly. The 16-bit plane is not covered here; crop and rotation compare its size themselves.
bool valid(const ImageThumbnail& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == std::size_t(image.width) * std::size_t(image.height) * 4;
}

// For log text: a whole number gets a trailing .0, so 25 reads 25.0, while text with a point or
// exponent stays.
std::string decimal(double value) {
    std::string text = platform::formatShortest(value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// sRGB transfer function, both ways, on 0...1.
double toLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double toEncoded(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The finiteness test comes first because clamp lets a NaN through and lround has no defined
// result for it. Rounds to nearest: 0.5 gives 127.5, stored as 128.
std::uint8_t toByte(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Dereferences all four edges unchecked: the caller must have tested that they are present and
// that the image is valid.
ImageThumbnail crop(const ImageThumbnail& image, const XMPTransformState& s) {
    const double W = image.width, H = image.height;
    const double left = *s.cropLeft, top = *s.cropTop, right = *s.cropRight, bottom = *s.cropBottom;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom)) {
        std::puts("⚠️ Failed to crop image, returning original");
        return image;
    }
    const double x = std::max(std::min(W - 1, left * W), 0.0);
    const double y = std::max(std::min(H - 1, top * H), 0.0);
    const double w = (right - left) * W;
    const double h = (bottom - top) * H;
    // At least one pixel remains even when right lies left of left and w is negative. With W =
    // 100, left 0.125 and right 0.5, x is 12.5 and width 37.5, so the columns run from 12 up to
    // but not including 50: 38 pixels.
    const double width = std::max(std::min(W - x, w), 1.0);
    const double height = std::max(std::min(H - y, h), 1.0);
    // Edges rounded outward to whole pixels, then clipped to the image.
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, image.width - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, image.height - 1);
    const int x1 = std::clamp(static_cast<int>(std::ceil(x + width)), x0 + 1, image.width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(y + height)), y0 + 1, image.height);
    ImageThumbnail out{x1 - x0, y1 - y0, {}};
    // Both planes of a deep picture: the crop keeps the pixels' depth.
    const auto cropPlane = [&](const auto& from, auto& to) {
        to.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
        for (int row = 0; row < out.height; ++row)
            std::copy_n(
                &from[(std::size_t(y0 + row) * std::size_t(image.width) + std::size_t(x0)) * 4],
                std::size_t(out.width) * 4, &to[std::size_t(row) * std::size_t(out.width) * 4]);
    };
    cropPlane(image.rgba, out.rgba);
    // A 16-bit plane of another size would be read out of bounds, so it is left out and the result
    // has the 8-bit plane alone.
    if (image.isDeep() && image.rgba16.size() == image.rgba.size())
        cropPlane(image.rgba16, out.rgba16);
    // Converting a non-finite or huge double to an integer is undefined, hence the bound before
    // the cast.
    const auto whole = [](double v) {
        return std::isfinite(v) && std::abs(v) < 1e9 ? std::to_string(static_cast<long long>(v))
                                                     : std::string("0");
    };
    std::printf("✂️ Applied XMP crop: (%s,%s) to (%s,%s) → %sx%spx\n", decimal(left).c_str(),
                decimal(top).c_str(), decimal(right).c_str(), decimal(bottom).c_str(),
                whole(w).c_str(), whole(h).c_str());
    return out;
}

}  // namespace

ImageThumbnail rotateImage(const ImageThumbnail& image, float angle) {
    if (!valid(image) || !std::isfinite(angle)) return image;
    const double a = angle;
    // Decides the canvas alone: within 0.01 radians of a quarter turn a 400x300 image gets a
    // 300x400 canvas. The pixels still turn by the exact angle given.
    const bool quarter = std::abs(a - 1.5707963) < 0.01 || std::abs(a - 4.712389) < 0.01 ||
                         std::abs(a + 1.5707963) < 0.01;
    const int W = quarter ? image.height : image.width;
    const int H = quarter ? image.width : image.height;
    ImageThumbnail out{W, H, {}};
    const double c = std::cos(a), s = std::sin(a);
    const double cx = W / 2.0, cy = H / 2.0, sx = image.width / 2.0, sy = image.height / 2.0;
    // Both planes of a deep picture, each at its own depth.
    const auto rotatePlane = [&](const auto& from, auto& to, long maximum) {
        using Sample = typename std::decay_t<decltype(to)>::value_type;
        to.assign(std::size_t(W) * std::size_t(H) * 4, 0);
        for (int dy = 0; dy < H; ++dy) {
            for (int dx = 0; dx < W; ++dx) {
                // Rows run downwards, so a turn that looks counter-clockwise maps
                // (u, v) to (u cos a + v sin a, -u sin a + v cos a); this is its inverse.
                const double u = dx + 0.5 - cx, v = dy + 0.5 - cy;
                // The 0.5 terms move between pixel centres and indices. At angle 0 with width 4,
                // column 0 has u = -1.5 and px = -1.5 + 2 - 0.5 = 0, so pixels map onto
                // themselves.
                const double px = u * c - v * s + sx - 0.5;
                const double py = u * s + v * c + sy - 0.5;
                // floor, not a plain cast: px = -0.25 must give column -1 with fx 0.75, where
                // truncation would give column 0 and a negative weight.
                const int ix = static_cast<int>(std::floor(px));
                const int iy = static_cast<int>(std::floor(py));
                const double fx = px - ix, fy = py - iy;
                std::array<double, 4> sum{};
                for (int k = 0; k < 4; ++k) {
                    const int qx = ix + (k & 1), qy = iy + (k >> 1);
                    // Neighbours outside the source add nothing and the weights are not rescaled,
                    // so borders fade out in all four channels: a sample halfway over the left
                    // edge turns 200 into 100.
                    if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height) continue;
                    const double weight = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                    const auto* p =
                        &from[(std::size_t(qy) * std::size_t(image.width) + std::size_t(qx)) * 4];
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += weight * p[ch];
                }
                Sample* q = &to[(std::size_t(dy) * std::size_t(W) + std::size_t(dx)) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    q[ch] = static_cast<Sample>(std::clamp(std::lround(sum[ch]), 0L, maximum));
            }
        }
    };
    rotatePlane(image.rgba, out.rgba, 255);
    if (image.isDeep() && image.rgba16.size() == image.rgba.size())
        rotatePlane(image.rgba16, out.rgba16, 65535);
    return out;
}

// Each stage works on the colour channels as 0...1 sRGB-encoded values:
//   exposure e (stops):  linear value times 2^e;
//   shadows s = (shadows + 100) / 200:     x + 2 s x (1 - x)^2 (lifts the darks);
//   highlights h = (100 - highlights) / 200: x - 2 (1 - h) x^2 (1 - x) (pulls the brights);
//   contrast c = contrast / 100 + 1 and brightness b = (whites + blacks) / 200:
//                        (x + b - 0.5) c + 0.5;
//   saturation k = (saturation + vibrance / 2) / 100 + 1:
//                        L + (x - L) k, L the Rec. 709 luma of the pixel.
// A present 0 is not neutral for highlights and shadows (both amounts 0.5).
ImageThumbnail applyToneAndColour(ImageThumbnail image, const XMPTransformState& t) {
    if (!valid(image)) {
        std::puts("⚠️ Failed to render CoreImage filters, returning original");
        return image;
    }
    // Absent and non-finite values are treated alike and give the neutral amount of their stage.
    const auto finite = [](const auto& v) { return v && std::isfinite(double(*v)); };
    const double gain = finite(t.exposure) ? std::exp2(double(*t.exposure)) : 1.0;
    const bool highlightsShadows = finite(t.highlights) || finite(t.shadows);
    const double shadow = finite(t.shadows) ? (*t.shadows + 100) / 200 : 0.0;
    const double highlight = finite(t.highlights) ? (100 - *t.highlights) / 200 : 1.0;
    const double contrast = finite(t.contrast) ? *t.contrast / 100 + 1 : 1.0;
    const double brightness =
        (finite(t.whites) ? *t.whites / 200 : 0.0) + (finite(t.blacks) ? *t.blacks / 200 : 0.0);
    const bool colour = finite(t.saturation) || finite(t.vibrance);
    // Vibrance counts half: saturation 20 with vibrance 20 gives (20 + 10) / 100 + 1 = 1.3.
    const double saturation = colour ? ((finite(t.saturation) ? *t.saturation : 0.0) +
                                        0.5 * (finite(t.vibrance) ? *t.vibrance : 0.0)) /
                                               100 +
                                           1
                                     : 1.0;
    std::array<double, 256> decoded{};
    for (int i = 0; i < 256; ++i) decoded[std::size_t(i)] = i / 255.0;
    // Left in place, the 16-bit plane would still show the picture before these stages.
    image.rgba16.clear();  // rendered at 8 bits
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        std::array<double, 3> x{};
        for (int ch = 0; ch < 3; ++ch) {
            double v = decoded[image.rgba[i + std::size_t(ch)]];
            // The gain applies to linear light and is capped at white. One stop takes an encoded
            // 0.5 to linear 0.214, doubled to 0.428, encoded again as about 0.686.
            if (gain != 1.0) v = toEncoded(std::min(toLinear(v) * gain, 1.0));
            if (highlightsShadows) {
                v = v + 2 * shadow * v * (1 - v) * (1 - v);
                v = v - 2 * (1 - highlight) * v * v * (1 - v);
            }
            // Brightness is added before the contrast and is scaled by it: whites 20 and contrast
            // 50 take 0.5 to 0.1 * 1.5 + 0.5 = 0.65.
            v = (v + brightness - 0.5) * contrast + 0.5;
            x[std::size_t(ch)] = std::clamp(v, 0.0, 1.0);
        }
        // Needs all three finished channels, so it runs after the channel loop. The luma weights
        // add up to 1, which keeps greys grey; toByte clips what leaves the range.
        if (colour) {
            const double luma = 0.2126 * x[0] + 0.7152 * x[1] + 0.0722 * x[2];
            for (double& v : x) v = luma + (v - luma) * saturation;
        }
        for (int ch = 0; ch < 3; ++ch) image.rgba[i + std::size_t(ch)] = toByte(x[std::size_t(ch)]);
    }
    auto shown = [&](const auto& v) { return decimal(v ? double(*v) : 0.0); };
    std::printf(
        "🎨 Applied CoreImage filters: exp=%s con=%s hi=%s sh=%s wh=%s bl=%s sat=%s vib=%s\n",
        shown(t.exposure).c_str(), shown(t.contrast).c_str(), shown(t.highlights).c_str(),
        shown(t.shadows).c_str(), shown(t.whites).c_str(), shown(t.blacks).c_str(),
        shown(t.saturation).c_str(), shown(t.vibrance).c_str());
    return image;
}

ImageThumbnail applyXMPTransform(ImageThumbnail image, const XMPTransformState& state) {
    if (!valid(image)) return image;
    // The crop edges are fractions of the unrotated image, so cropping must come before the turn.
    // One missing edge skips the crop.
    if (state.hasCrop && state.cropTop && state.cropLeft && state.cropBottom && state.cropRight)
        image = crop(image, state);
    if (state.rotation != 0) image = rotateImage(image, state.rotation);
    // Tests presence, not value: a contrast recorded as 0 is enough to send a deep image through
    // the 8-bit stage.
    const bool adjusted = state.exposure || state.contrast || state.highlights || state.shadows ||
                          state.whites || state.blacks || state.saturation || state.vibrance;
    if (!adjusted) return image;
    return applyToneAndColour(std::move(image), state);
}

}  // namespace quillmarsh
