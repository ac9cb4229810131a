// Between the RAW bridge and the develop kernel, and from the kernel back to
// pixels: the decode policy (half size first, full only when needed), the
// develop of a whole picture into a caller's buffer of RGBA half floats, the
// completion of the measured develop values and the measuring passes. All run
// on the caller's thread (the kernel and the import spread over the shared
// concurrent queue); any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "raw-bridge/RawBridge.h"

namespace cameraraw {

// The bridge's picture for a wanted long edge: half size at or below 1200
// pixels or when the half-size picture reaches the edge, else full size.
// The full size of the file is probed first, so that a picture that needs the
// full decode is decoded once. *isHalf tells which one came back. The caller
// frees the result with raw_image_free. `denoised` takes the bridge's
// denoised decode.
RawRgbImage* MGDecodeRawForLongEdge(const std::string& path, std::int32_t wantedLongEdge,
                                    bool* isHalf, bool denoised = false);

// The same decode straight into the engine's picture: the bridge hands its
// rows over in bands, so no float picture of the whole is kept. *capture
// gets the capture facts when given; none on failure.
HalfImageRef MGDecodeHalfImageForLongEdge(const std::string& path, std::int32_t wantedLongEdge,
                                          bool* isHalf, bool denoised = false,
                                          RawCaptureInfo* capture = nullptr);

// Developed pixels: height rows of width * 4 halves, sRGB-encoded, alpha 1.
struct DevelopedPixels {
    rawbridge::UninitializedVector<std::uint16_t> rgba;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The develop of the picture at its own size with the values as they are.
bool MGRenderDevelopedPixels(const HalfImageRef& image, const MGAdjustValues& values,
                             bool preserveHighlights, DevelopedPixels& out);
// The values with the print bounds and the Desat-white anchor measured when
// they ask for it.
MGAdjustValues MGResolveMeasuredValues(const HalfImageRef& image, const MGAdjustValues& values,
                                       bool preserveHighlights);
// MGRenderDevelopedPixels of the resolved values.
bool MGDevelopToFloatPixels(const HalfImageRef& image, const MGAdjustValues& values,
                            bool preserveHighlights, DevelopedPixels& out);
// The same develop of a picture handed over (`image` is empty after): when
// nothing else holds the picture, its own buffer becomes the developed
// pixels, so no second picture-sized buffer is made; else as above.
bool MGDevelopToFloatPixels(HalfImageRef&& image, const MGAdjustValues& values,
                            bool preserveHighlights, DevelopedPixels& out);
// The GPU develop, run synchronously on the develop GPU queue (never call it
// there): declines (no device) so that callers take the CPU path; refuses at
// once after termination began.
bool MGDevelopToFloatPixelsGPU(const HalfImageRef& image, const MGAdjustValues& values,
                               bool preserveHighlights, DevelopedPixels& out);

// Measuring passes on a 64-pixel copy (bounds in L*/100; anchor in linear
// luminance) and the normalised 64-bin luminance histogram of the develop.
bool MGMeasurePrintSimBounds(const HalfImageRef& image, const MGAdjustValues& values,
                             bool preserveHighlights, float* L0, float* L1);
bool MGDesatWhiteMax(const HalfImageRef& image, const MGAdjustValues& values,
                     bool preserveHighlights, float* anchor);
bool MGDevelopScopePixels(const HalfImageRef& image, const MGAdjustValues& values,
                          bool preserveHighlights, std::array<float, 64>* bins);

}  // namespace cameraraw
