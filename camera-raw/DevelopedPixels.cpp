/*
 * Decodes raw files at a size that suits the wanted long edge, develops pictures on the CPU into
 * half-float pixels, and takes measurements from such develops. MGDevelopToFloatPixels first lets
 * MGResolveMeasuredValues fill in the print bounds and the white anchor, then renders. The
 * measurements themselves develop a small copy through MGRenderDevelopedPixels, which measures
 * nothing, so the two paths can't recurse. Functions that fill a DevelopedPixels empty it first,
 * so a failed call leaves no old pixels behind.
 */
#include "camera-raw/DevelopedPixels.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/PictureGeometry.hpp"

namespace cameraraw {

namespace {

// The bridge's reuse scope: a full decode after the half one takes the file
// the half one unpacked.
struct BridgeReuse {
    // The scope is tied to the object's lifetime, so each return path of decodeForLongEdge ends
    // it; copying is deleted because a copy would end it twice.
    BridgeReuse() { raw_reuse_begin(); }
    ~BridgeReuse() { raw_reuse_end(); }
    BridgeReuse(const BridgeReuse&) = delete;
    BridgeReuse& operator=(const BridgeReuse&) = delete;
};

// The decode policy over decode(half), whose results tell their long edge
// by edge() and are given back by drop().
template <class Decode, class Edge, class Drop>
auto decodeForLongEdge(std::int32_t wanted, bool* isHalf, const Decode& decode, const Edge& edge,
                       const Drop& drop) {
    const BridgeReuse reuse;
    if (isHalf) *isHalf = true;
    auto half = decode(1);
    // Up to 1200 the half decode is final, even when it is smaller than wanted or has failed.
    if (wanted <= 1200) return half;
    if (half && edge(half) >= wanted) return half;
    auto full = decode(0);
    // A failed full decode falls back to the half one, with *isHalf still true. For wanted 3000
    // and a half edge of 2500, the caller then gets the 2500 picture.
    if (!full) return half;
    // The half result is given back only once the full one exists, so both are held for a moment.
    drop(half);
    if (isHalf) *isHalf = false;
    return full;
}

// The bridge's rows written into a picture of half floats as they come.
struct HalfSink {
    std::shared_ptr<HalfImage> image;
    static int begin(void* context, std::int32_t width, std::int32_t height) {
        auto* sink = static_cast<HalfSink*>(context);
        if (width < 1 || height < 1) return 0;
        try {
            sink->image = std::make_shared<HalfImage>(width, height, HalfImage::unset);
        } catch (const std::bad_alloc&) {
            // An allocation failure is reported as 0, like a bad size, so the exception doesn't
            // pass through the decoder that calls back.
            return 0;
        }
        return 1;
    }
    static void rows(void* context, std::int32_t first, std::int32_t count, const float* pixels) {
        // begin has to have succeeded before this runs, as the image is used without a check.
        auto& image = *static_cast<HalfSink*>(context)->image;
        MGRawRgbToHalf(pixels, static_cast<std::size_t>(count) * image.width,
                       image.pixel(0, first));
    }
};

struct DecodedHalf {
    HalfImageRef image;
    RawCaptureInfo capture{};
    // Lets decodeForLongEdge test this type just as it tests a raw pointer.
    explicit operator bool() const { return image != nullptr; }
};

}  // namespace

// The caller owns the result and has to free it with raw_image_free; it is null when no decode
// succeeded.
RawRgbImage* MGDecodeRawForLongEdge(const std::string& path, std::int32_t wanted, bool* isHalf,
                                    bool denoised) {
    return decodeForLongEdge(
        wanted, isHalf,
        [&](std::int32_t half) {
            return denoised ? raw_decode_rgb_denoised(path.c_str(), half)
                            : raw_decode_rgb(path.c_str(), half);
        },
        [](const RawRgbImage* image) { return std::max(image->width, image->height); },
        [](RawRgbImage* image) { raw_image_free(image); });
}

HalfImageRef MGDecodeHalfImageForLongEdge(const std::string& path, std::int32_t wanted,
                                          bool* isHalf, bool denoised, RawCaptureInfo* capture) {
    DecodedHalf decoded = decodeForLongEdge(
        wanted, isHalf,
        [&](std::int32_t half) {
            HalfSink sink;
            const RawRowsSink rows{&sink, &HalfSink::begin, &HalfSink::rows};
            RawRgbImage* facts = raw_decode_rgb_rows(path.c_str(), half, denoised ? 1 : 0, &rows);
            // Rows may have arrived before the decode failed; the partly filled image is dropped
            // along with sink.
            if (!facts) return DecodedHalf{};
            // The capture facts are copied out before facts is freed; the pixels already live in
            // the sink's image.
            DecodedHalf out{std::move(sink.image), facts->capture};
            raw_image_free(facts);
            return out;
        },
        [](const DecodedHalf& d) { return std::max(d.image->width, d.image->height); },
        [](DecodedHalf& d) { d.image.reset(); });
    // On failure *capture keeps what the caller had in it.
    if (capture && decoded) *capture = decoded.capture;
    return decoded.image;
}

namespace {

// The develop of `image` into `target` (its size): every band reads only its
// own rows of the picture, each row whole before writing it, and the
// sharpening's luma of a row is made before the row is written, so `target`
// may be the picture's own pixels.
void developInto(const HalfImageRef& image, const MGAdjustValues& values, bool preserveHighlights,
                 std::span<std::uint16_t> target) {
    // The mask has to be built before the develop starts, since writing target may overwrite the
    // picture it is made from.
    HalfImageRef mask = preserveHighlights ? MGBuildHighlightMask(image) : nullptr;
    Plan plan = resolvePlan(values, false, preserveHighlights, mask != nullptr, 1.0f,
                            PrintSettings::fromUserDefaults());
    // This must follow resolvePlan, whose new Plan has a source size of 1 x 1.
    bindSource(plan, image->width, image->height);
    DevelopStrips(plan, *image, mask.get()).develop(0, image->height, target);
}

bool hasPixels(const HalfImageRef& image) {
    if (!image || image->width < 1 || image->height < 1) return false;
    const std::int64_t count = static_cast<std::int64_t>(image->width) * image->height;
    // A pixel takes 8 bytes, four channels of two bytes each, so the limit holds the whole buffer
    // under 2^61 bytes.
    return count < (std::int64_t(1) << 61) / 8;
}

}  // namespace

// Uses the print bounds and white anchor exactly as given in values; measuring them is up to the
// caller.
bool MGRenderDevelopedPixels(const HalfImageRef& image, const MGAdjustValues& values,
                             bool preserveHighlights, DevelopedPixels& out) {
    out = DevelopedPixels{};
    if (!hasPixels(image)) return false;
    const std::int64_t count = static_cast<std::int64_t>(image->width) * image->height;
    try {
        out.rgba.resize(static_cast<std::size_t>(count) * 4);
    } catch (const std::bad_alloc&) {
        out.rgba.clear();
        return false;
    }
    developInto(image, values, preserveHighlights, out.rgba);
    out.width = image->width;
    out.height = image->height;
    return true;
}

MGAdjustValues MGResolveMeasuredValues(const HalfImageRef& image, const MGAdjustValues& values,
                                       bool preserveHighlights) {
    MGAdjustValues copy = values;
    // Bounds of exactly 0 and 1 mean not measured yet. Other bounds are kept, so a caller can
    // measure once and reuse the result.
    if (copy.printSimulation && copy.printL0 == 0.0f && copy.printL1 == 1.0f) {
        float l0 = 0, l1 = 1;
        if (MGMeasurePrintSimBounds(image, values, preserveHighlights, &l0, &l1)) {
            copy.printL0 = l0;
            copy.printL1 = l1;
        }
    }
    if (copy.adjust[sliderDesatWhite] < -0.001f &&
        !(copy.desatWhiteMax > 0.0f && copy.desatWhiteMax < 1.0f)) {
        float anchor = 1;
        // Passing copy and not values makes the anchor take account of the print bounds found just
        // above, so the order of the two steps matters.
        if (MGDesatWhiteMax(image, copy, preserveHighlights, &anchor)) copy.desatWhiteMax = anchor;
    }
    return copy;
}

bool MGDevelopToFloatPixels(const HalfImageRef& image, const MGAdjustValues& values,
                            bool preserveHighlights, DevelopedPixels& out) {
    if (!image) {
        out = DevelopedPixels{};
        return false;
    }
    return MGRenderDevelopedPixels(
        image, MGResolveMeasuredValues(image, values, preserveHighlights), preserveHighlights, out);
}

// Develops in place when the caller hands over the only reference, which saves a second full-size
// buffer. The caller's reference is empty afterwards, whatever the result.
bool MGDevelopToFloatPixels(HalfImageRef&& image, const MGAdjustValues& values,
                            bool preserveHighlights, DevelopedPixels& out) {
    HalfImageRef picture = std::move(image);
    // picture is a named variable, so the call below picks the const reference overload and
    // doesn't come back here.
    if (!picture || picture.use_count() != 1)
        return MGDevelopToFloatPixels(picture, values, preserveHighlights, out);
    out = DevelopedPixels{};
    if (!hasPixels(picture)) return false;
    const MGAdjustValues resolved = MGResolveMeasuredValues(picture, values, preserveHighlights);
    // Ownership is checked again after measuring, because a reference kept during that step would
    // see its pixels overwritten.
    if (picture.use_count() != 1)
        return MGRenderDevelopedPixels(picture, resolved, preserveHighlights, out);
    // Pictures are made as mutable HalfImages; this one is held nowhere else.
    auto& pixels = const_cast<HalfImage&>(*picture);
    developInto(picture, resolved, preserveHighlights, pixels.rgba);
    out.width = pixels.width;
    out.height = pixels.height;
    // The picture gives up its buffer here; nobody else holds it, so it is never seen without
    // pixels.
    out.rgba = std::move(pixels.rgba);
    return true;
}

bool MGDevelopToFloatPixelsGPU(const HalfImageRef& image, const MGAdjustValues&, bool,
                               DevelopedPixels& out) {
    out = DevelopedPixels{};
    if (!image || image->width < 1 || image->height < 1 || MGRawDevelopRenderer::isTerminating())
        return false;
    bool rendered = false;
    // The lambda writes a local by reference and the result is read right after, so this relies on
    // sync returning only when the lambda has run.
    MGRawDevelopRenderer::createDevelopGPUQueue().sync([&] { rendered = MGRunDevelopOnGPU(); });
    return rendered;
}

namespace {

constexpr int measureEdge = 64;

float decodeSRGB(float v) {
    // The clamp keeps negative values out of pow and bounds the luminance to 0..1. An encoded 0.5
    // decodes to about 0.214.
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// The linear luminance of every developed pixel of a 64-pixel copy.
bool developedLuminances(const HalfImageRef& image, const MGAdjustValues& values,
                         bool preserveHighlights, std::vector<float>& out) {
    if (!image) return false;
    auto small = MGDownscaledRaster(image, measureEdge);
    if (!small) return false;
    DevelopedPixels pixels;
    // Rejecting empty pixels here guarantees rankValue at least one value.
    if (!MGRenderDevelopedPixels(small, values, preserveHighlights, pixels) || pixels.rgba.empty())
        return false;
    out.resize(pixels.rgba.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint16_t* p = &pixels.rgba[i * 4];
        out[i] = 0.2126f * decodeSRGB(MGHalfToFloat(p[0])) +
                 0.7152f * decodeSRGB(MGHalfToFloat(p[1])) +
                 0.0722f * decodeSRGB(MGHalfToFloat(p[2]));
    }
    return true;
}

float rankValue(std::vector<float>& values, double fraction) {
    const auto rank = static_cast<std::size_t>(std::floor((values.size() - 1) * fraction));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                     values.end());
    return values[rank];
}

}  // namespace

bool MGMeasurePrintSimBounds(const HalfImageRef& image, const MGAdjustValues& values,
                             bool preserveHighlights, float* L0, float* L1) {
    if (L0) *L0 = 0;
    if (L1) *L1 = 1;
    MGAdjustValues copy = values;
    // The simulation is switched off so that the bounds describe the picture going into it, not
    // its own output.
    copy.printSimulation = false;
    copy.adjust[sliderSharpenAmount] = 0;
    std::vector<float> L;
    if (!developedLuminances(image, copy, preserveHighlights, L)) return false;
    for (float& y : L) {
        // CIE lightness divided by 100: a luminance of 0.18 gives f of about 0.565 and a result
        // near 0.495.
        const float f = y > 0.008856f ? std::cbrt(y) : 7.787f * y + 0.13793103f;
        y = std::clamp((116.0f * f - 16.0f) / 100.0f, 0.0f, 1.0f);
    }
    const float lo = rankValue(L, 0.01), hi = rankValue(L, 0.99);
    // A nearly flat picture has no usable span, so the bounds stay 0 and 1. Written as a negation,
    // the test also rejects NaN.
    if (!(hi > lo + 0.001f)) return false;
    if (L0) *L0 = lo;
    if (L1) *L1 = hi;
    return true;
}

bool MGDesatWhiteMax(const HalfImageRef& image, const MGAdjustValues& values,
                     bool preserveHighlights, float* anchor) {
    if (anchor) *anchor = 1;
    MGAdjustValues copy = values;
    // The white desaturation and the tone curve are taken out, so the anchor is the picture's
    // bright end without them.
    copy.adjust[sliderDesatWhite] = 0;
    copy.desatWhiteMax = 1;
    copy.curveLUT.reset();
    copy.curveOn = false;
    copy.adjust[sliderSharpenAmount] = 0;
    std::vector<float> Y;
    if (!developedLuminances(image, copy, preserveHighlights, Y)) return false;
    // The 99.5 % rank ignores the few brightest pixels; the floor of 0.02 keeps the anchor of a
    // very dark picture away from zero.
    if (anchor) *anchor = std::clamp(rankValue(Y, 0.995), 0.02f, 1.0f);
    return true;
}

bool MGDevelopScopePixels(const HalfImageRef& image, const MGAdjustValues& values,
                          bool preserveHighlights, std::array<float, 64>* bins) {
    if (!bins) return false;
    bins->fill(0);
    DevelopedPixels pixels;
    if (!MGDevelopToFloatPixels(image, values, preserveHighlights, pixels) || pixels.rgba.empty())
        return false;
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
        // Luminance is weighted from the developed values as they stand, without decodeSRGB, so
        // the bins are spaced in output encoding. Y = 0.5 lands in bin 32, and Y = 1 gives 64,
        // which is held to the last bin, 63.
        const float Y = std::clamp(0.2126f * MGHalfToFloat(pixels.rgba[i]) +
                                       0.7152f * MGHalfToFloat(pixels.rgba[i + 1]) +
                                       0.0722f * MGHalfToFloat(pixels.rgba[i + 2]),
                                   0.0f, 1.0f);
        (*bins)[std::min(static_cast<int>(Y * 64.0f), 63)] += 1;
    }
    const float top = *std::max_element(bins->begin(), bins->end());
    // Scaling by the fullest bin makes it 1; the bins are relative heights, not pixel shares.
    if (top > 0)
        for (float& b : *bins) b /= top;
    return true;
}

}  // namespace cameraraw
