// libFuzzer target: an assigned ICC profile from any bytes, its sampling into
// a matrix and one curve, and the conversion of a few pixels. None may crash;
// after a lookup-table conversion every pixel is within 0..1 and opaque.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/HalfFloat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto state =
        cameraraw::MGPrepareAssignedProfileBytes(std::vector<std::uint8_t>(data, data + size));
    (void)cameraraw::MGSampleLookupTableProfile(state);
    // Black, white, mid grey, red and a value above 1.
    std::array<std::uint16_t, 20> pixels{0,      0,      0,      0x3C00, 0x3C00, 0x3C00, 0x3C00,
                                         0x3C00, 0x3800, 0x3800, 0x3800, 0x3C00, 0x3C00, 0,
                                         0,      0x3C00, 0x4000, 0x4000, 0x4000, 0x3C00};
    if (cameraraw::MGApplyAssignedProfile(state, pixels.data(), 5) && state.usable &&
        state.lutBased)
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const float v = cameraraw::MGHalfToFloat(pixels[i]);
            if (i % 4 == 3 ? v != 1.0f : !(v >= 0.0f && v <= 1.0f)) std::abort();
        }
    return 0;
}
