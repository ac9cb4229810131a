// The steps of a RAW decode around the decoder: levels, the 2x2 superpixel
// and full demosaic of a Bayer mosaic, crops, binning, orientation and the
// capture facts. Pure functions on float buffers (RGB interleaved, rows top
// to bottom) that the C entry point strings together; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Processors.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-bridge/UninitializedVector.hpp"

namespace rawbridge {

// Runs body(firstRow, endRow) over bands of rows on the hardware's threads;
// an exception of a band is rethrown on the calling thread after the join.
template <typename Body>
void parallelRows(std::int64_t rows, const Body& body) {
    unsigned threads = std::clamp(platform::usableProcessors(), 1u, 16u);
    std::int64_t band = std::max<std::int64_t>((rows + threads - 1) / threads, 32);
    std::mutex errorMutex;
    std::exception_ptr error;
    auto guarded = [&](std::int64_t first, std::int64_t end) {
        try {
            body(first, end);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::int64_t start = band; start < rows; start += band) {
            workers.emplace_back(
                [&guarded, start, band, rows] { guarded(start, std::min(start + band, rows)); });
        }
        guarded(0, std::min(band, rows));
    }
    if (error) std::rethrow_exception(error);
}

struct PixelRect {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct RgbBuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    UninitializedVector<float> pixels;  // width * height * 3
};

// A single-plane Bayer mosaic scaled to levels: (raw - black[c]) /
// (white - black[0]), unclipped. cfa[(row & 1) * 2 + (col & 1)] is the colour
// of a sample in mosaic coordinates: 0 red, 1 green, 2 blue.
struct Mosaic {
    std::int32_t width = 0;
    std::int32_t height = 0;
    UninitializedVector<float> samples;
    std::array<std::uint8_t, 4> cfa{0, 1, 1, 2};
    int colorAt(std::int64_t row, std::int64_t col) const { return cfa[(row & 1) * 2 + (col & 1)]; }
};

// One RGB pixel per 2x2 cell of `region`: red and blue as they are, green the
// mean of the greens. Empty when the region holds no whole cell.
RgbBuffer superpixel(const Mosaic& mosaic, const PixelRect& region);

// The same over any width x height sensor whose level at (row, col) is
// sample(row, col) and whose cell colours are `cfa`.
template <typename Sample>
RgbBuffer superpixelOf(std::int64_t width, std::int64_t height,
                       const std::array<std::uint8_t, 4>& cfa, const PixelRect& region,
                       const Sample& sample) {
    RgbBuffer out;
    if (region.x < 0 || region.y < 0 || region.x + region.width > width ||
        region.y + region.height > height) {
        return out;
    }
    const std::int64_t w = region.width / 2, h = region.height / 2;
    if (w <= 0 || h <= 0) return out;
    out.width = static_cast<std::int32_t>(w);
    out.height = static_cast<std::int32_t>(h);
    out.pixels.resize(static_cast<std::size_t>(w * h * 3));
    parallelRows(h, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                float sum[3] = {0, 0, 0};
                int count[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        std::int64_t row = region.y + 2 * y + dy, col = region.x + 2 * x + dx;
                        int c = cfa[(row & 1) * 2 + (col & 1)];
                        sum[c] += sample(row, col);
                        ++count[c];
                    }
                }
                float* px = &out.pixels[static_cast<std::size_t>((y * w + x) * 3)];
                for (int c = 0; c < 3; ++c)
                    px[c] = count[c] ? sum[c] / static_cast<float>(count[c]) : 0.0f;
            }
        }
    });
    return out;
}

// Runs on the rows of one band as soon as they are made: `count` RGB pixels
// from `pixels`, which it may change in place.
using BandFinish = std::function<void(float* pixels, std::size_t count)>;

// A full-resolution RGB picture of `region` by gradient-corrected bilinear
// interpolation, in parallel bands. Only the pixels of `keep` (relative to
// the region; the whole region when absent) are made, the samples still
// mirrored at the region's edges, so the result is the same as cropping the
// whole picture afterwards. `finish` runs on each band.
RgbBuffer demosaic(const Mosaic& mosaic, const PixelRect& region,
                   const std::optional<PixelRect>& keep = std::nullopt,
                   const BandFinish& finish = {});

// Takes `rows` rows of `width` RGB pixels from row `first` (which it may
// change in place); called on the demosaic's threads, each row once.
using ChunkSink = std::function<void(std::int64_t first, std::int64_t rows, float* pixels)>;

// The same demosaic handed to `sink` in chunks of at most `chunkRows` rows
// from a small buffer of each worker, without a picture of the whole; false
// (and no call) when the region or the window does not fit. The mosaic is
// used up: the pages of rows no chunk still reads are given back as the
// chunks go, so that it shrinks as the picture the sink makes grows.
bool demosaicInChunks(Mosaic&& mosaic, const PixelRect& region,
                      const std::optional<PixelRect>& keep, std::int64_t chunkRows,
                      const ChunkSink& sink);

// The default crop of a picture of the active area, relative to that area
// (halved from sensor pixels for a superpixel picture); none when it does not
// fit the picture.
std::optional<PixelRect> pictureCrop(const std::optional<PixelRect>& defaultCrop,
                                     const std::optional<PixelRect>& activeArea, std::int64_t width,
                                     std::int64_t height, bool halve);

// The buffer cut to `rect` (which must lie inside it), in its own memory.
RgbBuffer cropped(RgbBuffer in, const PixelRect& rect);

// Half width and height by averaging 2x2 cells; pictures under 2 pixels wide
// or high are copied.
RgbBuffer bin2x2(const RgbBuffer& in);

struct SourcePixel {
    std::int64_t x, y;
};
// For a pixel (x, y) of the upright picture, the pixel of the W x H picture
// before an EXIF orientation 2 to 8 that it comes from.
SourcePixel orientedSourcePixel(std::uint32_t orientation, std::int64_t x, std::int64_t y,
                                std::int64_t W, std::int64_t H);

// The picture turned upright for an EXIF orientation 2 to 8; others unchanged.
RgbBuffer oriented(RgbBuffer in, std::uint32_t orientation);

// The EXIF values the capture facts are read from (numerator, denominator).
struct Rational {
    double numerator = 0;
    double denominator = 1;
};
struct ExifFacts {
    std::optional<std::uint32_t> orientation;
    std::optional<double> isoSpeedRatings, isoSpeed, recommendedExposureIndex;
    std::optional<Rational> exposureTime, fNumber, apertureValue, focalLength;
    std::string make, model;
    // DNG DefaultCropOrigin and DefaultCropSize (x, y), relative to the
    // active area.
    std::optional<std::array<double, 2>> defaultCropOrigin, defaultCropSize;
};

// Capture facts from the EXIF values (none: no metadata) and the raw image's
// as-shot white balance.
RawCaptureInfo captureFacts(const std::optional<ExifFacts>& exif, std::array<float, 3> asShot);

// Copies at most 63 bytes of `text` into `field` without splitting a UTF-8
// character, NUL-terminated.
void copyCString64(std::string_view text, char (&field)[64]);

// The EXIF values of a file's bytes through the metadata library; none when
// it cannot read them.
std::optional<ExifFacts> readExifFacts(std::span<const std::uint8_t> bytes);

}  // namespace rawbridge
