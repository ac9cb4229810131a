// Bulk conversions to half floats on whole vectors, compiled for every
// instruction set the SIMD library knows and chosen at run time; the same
// bits as the scalar conversions of HalfFloat.cpp.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "camera-raw/HalfFloatVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "camera-raw/HalfFloat.hpp"

HWY_BEFORE_NAMESPACE();
namespace cameraraw {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<D>;
using DU16 = hn::Rebind<std::uint16_t, D>;

// MGFloatToHalfNonNegative of every lane: at or below 0 and NaN 0, above
// 65504 65504, rounded half up, subnormal halves included.
HWY_INLINE hn::Vec<DU16> halfNonNegative(hn::Vec<D> x) {
    const D d;
    const DI di;
    const auto positive = x > hn::Zero(d);
    // The sign bit cleared, so no lane's arithmetic below can overflow (the
    // lanes that were not positive are zeroed at the end).
    const auto bits =
        hn::And(hn::BitCast(di, hn::Min(x, hn::Set(d, 65504.0f))), hn::Set(di, 0x7FFFFFFF));
    // Normal halves: the exponent rebased, the mantissa's top ten bits and
    // the next one rounding.
    const auto normal = hn::ShiftRight<13>(bits - hn::Set(di, 0x38000000)) +
                        hn::And(hn::ShiftRight<12>(bits), hn::Set(di, 1));
    // Subnormal halves: the full mantissa shifted by the exponent; exponents
    // below 102 shift everything out. The shift is held in 1…31 for the
    // normal lanes too, whose subnormal form is computed and then dropped.
    const auto mantissa = hn::Or(hn::And(bits, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x800000));
    const auto shift = hn::Max(
        hn::Min(hn::Set(di, 126) - hn::ShiftRight<23>(bits), hn::Set(di, 31)), hn::Set(di, 1));
    const auto subnormal = hn::Shr(mantissa, shift) +
                           hn::And(hn::Shr(mantissa, shift - hn::Set(di, 1)), hn::Set(di, 1));
    auto h = hn::IfThenElse(bits > hn::Set(di, 0x387FFFFF), normal, subnormal);
    h = hn::IfThenElseZero(hn::RebindMask(di, positive), h);
    return hn::DemoteTo(DU16(), h);
}

}  // namespace

void RgbToHalfRgba(const float* in, std::size_t count, std::uint16_t* out) {
    const D d;
    const DU16 du;
    const std::size_t N = hn::Lanes(d);
    const auto opaque = hn::Set(du, std::uint16_t{0x3C00});
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        hn::Vec<D> r, g, b;
        hn::LoadInterleaved3(d, in + i * 3, r, g, b);
        hn::StoreInterleaved4(halfNonNegative(r), halfNonNegative(g), halfNonNegative(b), opaque,
                              du, out + i * 4);
    }
    for (; i < count; ++i) {
        out[i * 4] = MGFloatToHalfNonNegative(in[i * 3]);
        out[i * 4 + 1] = MGFloatToHalfNonNegative(in[i * 3 + 1]);
        out[i * 4 + 2] = MGFloatToHalfNonNegative(in[i * 3 + 2]);
        out[i * 4 + 3] = 0x3C00;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace cameraraw
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace cameraraw {

HWY_EXPORT(RgbToHalfRgba);

void MGRgbToHalfRgba(const float* in, std::size_t count, std::uint16_t* out) {
    HWY_DYNAMIC_DISPATCH(RgbToHalfRgba)(in, count, out);
}

}  // namespace cameraraw
#endif
