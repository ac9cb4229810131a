/*
 * Converts pixels between half floats, single floats and 8- or 16-bit integers, the half formats
 * by direct work on the bits. Two float-to-half roundings stand side by side and differ on ties,
 * signs and overflow, so one can't replace the other. The picture conversions loop over these
 * scalar functions or over a table built from them, and some also reverse the row order. The
 * dithered 8-bit paths add an offset that depends on position, taken from a threshold matrix that
 * is computed on first use and then only read.
 */
#include "camera-raw/HalfFloat.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/ParallelBands.hpp"

namespace cameraraw {

float MGHalfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    std::uint32_t bits = 0;
    if (exponent == 31) {
        // A zero mantissa stays infinity here; any other stays a NaN with its payload bits.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // The exponent biases are 15 and 127, hence the 112: 0x3C00 holds exponent 15, which
        // becomes 127 and gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // A subnormal half is a normal float, so its top set bit moves to bit 10 and is masked off
        // as the implied one. Mantissa 0x200 gives shift 1 and exponent 112, which is 2^-15;
        // mantissa 1 gives shift 10 and exponent 103, which is 2^-24.
        int shift = std::countl_zero(mantissa) - 21;  // leading zeros within 10 bits, plus one
        mantissa = (mantissa << shift) & 0x3FF;
        bits = sign | (static_cast<std::uint32_t>(113 - shift) << 23) | (mantissa << 13);
    } else {
        bits = sign;
    }
    return std::bit_cast<float>(bits);
}

const float* halfToFloatTable() {
    // Initialisation of a local static is thread-safe, and the vector is never resized, so the
    // returned pointer stays valid. All 65536 bit patterns have an entry, so a raw half indexes it
    // without a range check.
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (std::uint32_t i = 0; i < 65536; ++i)
            t[i] = MGHalfToFloat(static_cast<std::uint16_t>(i));
        return t;
    }();
    return table.data();
}

std::uint16_t MGFloatToHalfNonNegative(float x) {
    // Written as a negated test so that NaN is caught too. Past it the sign bit is clear and bits
    // >> 23 is the bare exponent.
    if (!(x > 0.0f)) return 0;
    if (x > 65504.0f) x = 65504.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t E = bits >> 23;
    const std::uint32_t mantissa = bits & 0x7FFFFF;
    if (E > 112) {
        std::uint32_t h = ((E - 112) << 10) | (mantissa >> 13);
        // Adds the first dropped bit. A carry out of a full mantissa runs into the exponent, which
        // is the correct next half; the cap at 65504 keeps it from reaching infinity.
        return static_cast<std::uint16_t>(h + ((mantissa >> 12) & 1));
    }
    // Subnormal results, with the implied one made explicit before the shift. For 2^-25, E is 102:
    // the shift by 24 leaves 0 and the rounding bit adds 1, so the smallest half comes back.
    // Anything smaller gives 0.
    if (E >= 102) {
        const std::uint32_t m = mantissa | 0x800000;
        return static_cast<std::uint16_t>((m >> (126 - E)) + ((m >> (125 - E)) & 1));
    }
    return 0;
}

std::uint16_t floatToHalf(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const std::uint32_t abs = bits & 0x7FFFFFFF;
    if (abs >= 0x7F800000)
        return static_cast<std::uint16_t>(sign | 0x7C00 | (abs > 0x7F800000 ? 0x200 : 0));
    if (abs >= 0x477FF000) return static_cast<std::uint16_t>(sign | 0x7C00);  // rounds past 65504
    if (abs < 0x38800000) {  // half subnormal or zero
        // Below 2^-25 even the smallest half is too far away, and the signed zero is kept. Exactly
        // 2^-25 goes on, ties with h = 0 and stays zero, where MGFloatToHalfNonNegative returns 1.
        if (abs < 0x33000000) return sign;
        const std::uint32_t e = abs >> 23;
        const std::uint32_t m = (abs & 0x7FFFFF) | 0x800000;
        const std::uint32_t shift = 126 - e;
        std::uint32_t h = m >> shift;
        const std::uint32_t rest = m & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (h & 1))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    std::uint32_t h = ((abs >> 13) - (112u << 10));
    const std::uint32_t rest = abs & 0x1FFF;
    // Ties go to the even code: 1 + 2^-11 has rest 0x1000 and h 0x3C00, so it stays 1.0, while
    // MGFloatToHalfNonNegative gives 0x3C01.
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
    return static_cast<std::uint16_t>(sign | h);
}

void MGHalfPixelsToFloat(const std::uint16_t* half, int width, int height, float* out) {
    if (!half || !out || width <= 0 || height <= 0) return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i < height; ++i) {
        const std::uint16_t* from = half + static_cast<std::size_t>(i) * row;
        float* to = out + static_cast<std::size_t>(height - 1 - i) * row;
        for (std::size_t k = 0; k < row; ++k) to[k] = MGHalfToFloat(from[k]);
    }
}

void MGFloatPixelsToHalf(const float* in, int width, int height, std::uint16_t* half) {
    if (!half || !in || width <= 0 || height <= 0) return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i < height; ++i) {
        const float* from = in + static_cast<std::size_t>(height - 1 - i) * row;
        std::uint16_t* to = half + static_cast<std::size_t>(i) * row;
        for (std::size_t k = 0; k < row; ++k) to[k] = k % 4 == 3 ? 0x3C00 : floatToHalf(from[k]);
    }
}

namespace {

std::uint8_t ditheredByte(float v, int x, int y, int channel) {
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    // The offset lies in 0..1, so the fraction of v * 255 decides how often the upper code is
    // taken: 127.25 becomes 128 only where the offset is at least 0.75. Exact codes such as 0 and
    // 255 don't change.
    float b = std::floor(v * 255.0f + MGDitherOffset(x, y, channel));
    return static_cast<std::uint8_t>(std::clamp(b, 0.0f, 255.0f));
}

std::array<float, 4096> buildThresholds() {
    constexpr int size = 64, count = size * size, radius = 6;
    double kernel[13][13];
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            kernel[dy + radius][dx + radius] = std::exp(-(dx * dx + dy * dy) / 4.5);
    std::vector<char> set(count, 0);
    std::vector<double> energy(count, 0.0);
    std::vector<int> rank(count, 0);
    // Adds or removes one pixel's Gaussian in the energy map. The coordinates wrap at the edges,
    // so the finished matrix tiles without seams. set and energy must change together, which is
    // why setPixel and clearPixel are the only ways in.
    auto touch = [&](int p, double sign) {
        const int py = p >> 6, px = p & 63;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                energy[((py + dy + size) % size) * size + (px + dx + size) % size] +=
                    sign * kernel[dy + radius][dx + radius];
    };
    auto setPixel = [&](int p) {
        set[p] = 1;
        touch(p, 1.0);
    };
    auto clearPixel = [&](int p) {
        set[p] = 0;
        touch(p, -1.0);
    };
    // Ties go to the lowest index: strict comparisons in index order.
    auto tightestCluster = [&] {
        int best = -1;
        for (int p = 0; p < count; ++p)
            if (set[p] && (best < 0 || energy[p] > energy[best])) best = p;
        return best;
    };
    auto largestVoid = [&] {
        int best = -1;
        for (int p = 0; p < count; ++p)
            if (!set[p] && (best < 0 || energy[p] < energy[best])) best = p;
        return best;
    };
    // A fixed seed gives the same matrix in every run. Bits 8 to 19 pick a position in 0..4095;
    // positions already set are drawn again, so exactly 409 distinct pixels start out set.
    std::uint32_t s = 0x9E3779B9u;
    int initial = 0;
    while (initial < 409) {
        s = s * 1664525u + 1013904223u;
        int p = static_cast<int>((s >> 8) & 0xFFF);
        if (set[p]) continue;
        setPixel(p);
        ++initial;
    }
    // Evens out the starting pattern by moving the most crowded pixel into the emptiest gap. It
    // has settled when the gap found is the place just cleared; the pixel is then put back, so the
    // count stays 409. The pass limit bounds the loop if that never happens.
    for (int pass = 0; pass < 32768; ++pass) {
        int c = tightestCluster();
        clearPixel(c);
        int v = largestVoid();
        if (v < 0 || v == c) {
            setPixel(c);
            break;
        }
        setPixel(v);
    }
    // Both rankings start from this pattern. Removing the tightest pixels hands out ranks 408 down
    // to 0, then the restored copy is filled void by void with ranks 409 to 4095, so each rank
    // occurs once.
    const auto savedSet = set;
    const auto savedEnergy = energy;
    for (int r = initial - 1; r >= 0; --r) {
        int c = tightestCluster();
        clearPixel(c);
        rank[c] = r;
    }
    set = savedSet;
    energy = savedEnergy;
    for (int r = initial; r < count; ++r) {
        int v = largestVoid();
        setPixel(v);
        rank[v] = r;
    }
    std::array<float, 4096> thresholds{};
    for (int i = 0; i < count; ++i) thresholds[i] = static_cast<float>((rank[i] + 0.5) / 4096.0);
    return thresholds;
}

}  // namespace

const std::array<float, 4096>& MGBlueNoiseThresholds() {
    static const std::array<float, 4096> thresholds = buildThresholds();
    return thresholds;
}

float MGDitherOffset(int x, int y, int channel) {
    const auto& t = MGBlueNoiseThresholds();
    // The masks repeat the matrix every 64 pixels: x = 65, y = 2 reads index 129. Each channel is
    // shifted by a further 0.618034 and wrapped into 0..1, so a threshold of 0.5 becomes about
    // 0.118 in channel 1 and the channels don't round in step.
    float v = t[static_cast<std::size_t>(((y & 63) << 6) | (x & 63))] +
              0.618034f * static_cast<float>(channel);
    return v - std::floor(v);
}

void MGHalfPixelsToRGBA8(const std::uint16_t* half, std::size_t count, std::uint8_t* out,
                         int width) {
    if (!half || !out || count == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            float v = MGHalfToFloat(half[i * 4 + c]);
            if (width >= 1) {
                out[i * 4 + c] =
                    ditheredByte(v, static_cast<int>(i % static_cast<std::size_t>(width)),
                                 static_cast<int>(i / static_cast<std::size_t>(width)), c);
            } else {
                // NaN has to go first, because std::clamp would pass it through and lround has no
                // defined result for it.
                float clamped = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
                out[i * 4 + c] = static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
            }
        }
        out[i * 4 + 3] = 255;
    }
}

void MGHalfPixelsToRGBA16(const std::uint16_t* half, std::size_t count, std::uint16_t* out) {
    if (!half || !out || count == 0) return;
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> table(65536);
        for (std::size_t h = 0; h < table.size(); ++h) {
            const float v = MGHalfToFloat(static_cast<std::uint16_t>(h));
            table[h] = static_cast<std::uint16_t>(
                std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f));
        }
        return table;
    }();
    constexpr std::size_t bandPixels = 65536;
    // The band count rounds up, so 65537 pixels make two bands, the last with one pixel. Bands
    // touch separate pixels, and each value is read before its own slot is written, which is what
    // allows `out` to be `half`.
    platform::parallelBands(
        static_cast<int>((count + bandPixels - 1) / bandPixels), 0, [&](int band) {
            const std::size_t first = static_cast<std::size_t>(band) * bandPixels;
            const std::size_t end = std::min(count, first + bandPixels);
            for (std::size_t i = first; i < end; ++i) {
                for (int c = 0; c < 3; ++c) out[i * 4 + c] = codes[half[i * 4 + c]];
                out[i * 4 + 3] = 65535;
            }
        });
}

void MGFloatPixelsToRGBA8Flipped(const float* in, int width, int height, std::uint8_t* out) {
    if (!in || !out || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        const float* row = in + static_cast<std::size_t>(height - 1 - y) * width * 4;
        std::uint8_t* to = out + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            // y counts output rows from the top, so the dither lines up with that of
            // MGHalfPixelsToRGBA8 for the same picture.
            for (int c = 0; c < 3; ++c) to[x * 4 + c] = ditheredByte(row[x * 4 + c], x, y, c);
            to[x * 4 + 3] = 255;
        }
    }
}

}  // namespace cameraraw
