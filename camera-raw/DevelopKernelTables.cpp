/*
 * Samples x^y at 128 evenly spaced points in each octave, evaluates from the nearest lower point,
 * and shares finished tables through a mutex-guarded ring of eight.
 */
#include "camera-raw/DevelopKernelTables.hpp"

#include <bit>
#include <cmath>
#include <mutex>
#include <utility>

namespace cameraraw {

PowTable::PowTable(float exponent) : y(exponent), values(kPoints) {
    for (int i = 0; i < kPoints; ++i) {
        const double x = std::ldexp(1.0 + (i & ((1 << kStepBits) - 1)) / double(1 << kStepBits),
                                    kLowestExponent + (i >> kStepBits));
        values[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(x, double(exponent)));
    }
}

float PowTable::operator()(float x) const {
    const std::int32_t bits = std::bit_cast<std::int32_t>(x);
    // For x = 1 the bits give 16256 - 13184 = 3072, the entry for 2^0; u is then 0 and the result
    // exactly 1.
    const std::int32_t i = (bits >> kFractionBits) - kFirstIndex;
    if (!(x > 0.0f) || i < 0 || i >= kPoints) return x > 0.0f ? std::pow(x, y) : 0.0f;
    const float x0 = std::bit_cast<float>(bits & ~((1 << kFractionBits) - 1));
    const float u = (x - x0) / x0;
    return values[static_cast<std::size_t>(i)] * (1.0f + u * (y + u * (0.5f * y * (y - 1.0f))));
}

std::shared_ptr<const PowTable> powTable(float y) {
    static std::mutex mutex;
    static std::shared_ptr<const PowTable> kept[8];
    static unsigned next = 0;
    std::lock_guard lock(mutex);
    for (const auto& t : kept)
        if (t && t->y == y) return t;
    // Built under the lock, so simultaneous callers share one table. A table pushed out of the
    // ring lives on while a caller holds it.
    auto made = std::make_shared<const PowTable>(y);
    kept[next++ % 8] = made;
    return made;
}

}  // namespace cameraraw
