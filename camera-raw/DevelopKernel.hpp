// The develop kernel: the scene-linear develop, the display-referred looks
// and the transfer functions, one function per stage, and the driver that
// develops a whole source raster into RGBA half floats over row bands on the
// shared concurrent queue. Stateless; any thread. Every stage is templated on
// its maths (ReferenceMath: the standard library's), the place where a
// vectorised maths plugs in; the output does not depend on the number of
// threads.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

struct Px {
    float r = 0, g = 0, b = 0;
};

struct ReferenceMath {
    static float pow(float x, float y) { return std::pow(x, y); }
    static float exp2(float x) { return std::exp2(x); }
    static float log2(float x) { return std::log2(x); }
    static float cbrt(float x) { return std::cbrt(x); }
};

inline constexpr Px kLum{0.2126f, 0.7152f, 0.0722f};

// Transfer functions shared by both halves of the develop.
template <class M>
float srgbEncodeOpen(float c);
template <class M>
float srgbDecodeOpen(float e);
float edrShoulder(float c, float headroom);
template <class M>
float srgbEncode(float c, float headroom);
float preserveCurve(float L, float G, float (*pow)(float, float));

// What one develop reads besides the plan: the source raster, its luma plane
// for the sharpening taps (lum(max(src, 0) * wb)), whole or the rows from
// lumaTop on, and the highlight mask (red channel, covering the source
// rectangle).
struct DevelopSource {
    const HalfImage* image = nullptr;
    rawbridge::UninitializedVector<float> luma;
    int lumaTop = 0;
    const float* lumaRow(int y) const {
        return luma.data() + static_cast<std::size_t>(y - lumaTop) * image->width;
    }
    const HalfImage* mask = nullptr;
    std::vector<float> maskValues;
    // The sharpening taps around a pixel: the same whole-pixel offset and
    // bilinear weights for every pixel (inner ring, then outer ring).
    struct Tap {
        int dx = 0, dy = 0;
        float weights[4] = {1, 0, 0, 0};  // (0,0) (1,0) (0,1) (1,1)
    };
    std::array<Tap, 16> taps{};
};

// The luma plane is made in row bands on at most `threads` workers (0: one
// per core); without `wholeLuma` none is made (DevelopStrips makes its rows).
DevelopSource makeDevelopSource(const HalfImage& image, const Plan& plan, const HalfImage* mask,
                                unsigned threads = 0, bool wholeLuma = true);

// One output pixel at (x, y), the source drawn one pixel per output pixel.
template <class M>
Px developPixel(const Plan& plan, const DevelopSource& source, int x, int y);

// The sharpening measure of a pixel: the correction to add and the gamma
// luma of its centre.
struct Sharp {
    float correction = 0, centre = 0;
};
Sharp sharpenAt(const Plan& plan, const DevelopSource& source, int x, int y);

// The highlight mask under every pixel of row y (bilinear, clamped at the
// edges): source.image->width values.
void highlightMaskRow(const DevelopSource& source, int y, float* out);

// The display-referred looks of an encoded pixel at source position
// (px, py): everything after the transfer function, up to the grain.
Px developLooks(Px enc, const Plan& plan, const DevelopSource& source, float px, float py,
                float printLayer, Sharp sharp);

// Which maths the driver uses: the vector units where the plan's stages have
// a vectorised form (the rest of a pixel then takes the reference), or the
// scalar reference throughout. Both agree within one half-float step.
enum class KernelPath { vector, reference };

// The vectorised rows: false, writing nothing, when the plan needs a stage
// the vector path lacks.
bool developRowsVector(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                       std::uint16_t* out);

// Develops rows [firstRow, endRow) into `out`, which starts with row
// firstRow (RGBA half, the raster's width).
template <class M>
void developRows(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                 std::uint16_t* out);

// Rows [firstRow, endRow) into `band` (row firstRow at its start), in
// bands of 8 rows on the shared concurrent queue (small, so that a worker
// held up on a busy machine delays the whole little).
void developBand(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                 std::span<std::uint16_t> band, unsigned threads = 0,
                 KernelPath path = KernelPath::vector);

// The whole raster into `out` (width * height * 4 halves), in bands of 8
// rows on at most `threads` workers of the shared concurrent queue (0: one
// per core).
void developRegion(const Plan& plan, const DevelopSource& source, std::span<std::uint16_t> out,
                   unsigned threads = 0, KernelPath path = KernelPath::vector);

// A picture developed from the top down in consecutive calls, keeping only
// the luma rows that the sharpening of the rows in work reads (a few MB
// rather than a float per pixel). Every luma row is made before any call may
// have written over its picture row, so the output may be the picture's own
// pixels. The same values as developBand with a whole luma plane.
class DevelopStrips {
public:
    DevelopStrips(const Plan& plan, const HalfImage& image, const HalfImage* mask,
                  unsigned threads = 0, KernelPath path = KernelPath::vector);
    // Rows [firstRow, endRow) into `band` (row firstRow at its start);
    // firstRow is the previous call's endRow, 0 at first.
    void develop(int firstRow, int endRow, std::span<std::uint16_t> band);
    const DevelopSource& source() const { return source_; }

private:
    void takeLumaRows(int first, int end);

    const Plan& plan_;
    DevelopSource source_;
    unsigned threads_;
    KernelPath path_;
    int next_ = 0, reachUp_ = 0, reachDown_ = 0, chunkRows_ = 0;
};

// Grain noise of a cell in [-0.5, 0.5): fract(sin(dot(cell, (12.9898,
// 78.233))) * 43758.5453) - 0.5 in single precision.
float grainNoise(std::int32_t cellX, std::int32_t cellY);

}  // namespace cameraraw
