/*
 * Writes a short text header, then four bytes per pixel: three channel values scaled by one shared
 * exponent, and that exponent.
 */
#include "platform/testing/RadianceFixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace platform::testing {

bool writeRadianceFile(const std::filesystem::path& path,
                       const std::vector<std::array<float, 3>>& pixels, int width, int height) {
    if (width < 1 || height < 1 || pixels.size() != std::size_t(width) * std::size_t(height))
        return false;
    std::ofstream out(path, std::ios::binary);
    out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << height << " +X " << width << "\n";
    for (const auto& pixel : pixels) {
        const float largest = std::max({pixel[0], pixel[1], pixel[2]});
        std::array<std::uint8_t, 4> rgbe{0, 0, 0, 0};
        // Black or nearly black pixels stay four zero bytes, which also avoids dividing by zero.
        if (largest > 1e-32f) {
            int exponent = 0;
            // The largest channel sets the scale. For {2, 1, 0.5}, frexp gives 0.5 and exponent 2,
            // so the scale is 64 and the bytes are 128, 64, 32 and 130.
            const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
            for (int c = 0; c < 3; ++c)
                rgbe[c] = static_cast<std::uint8_t>(std::max(0.0f, pixel[c]) * scale);
            rgbe[3] = static_cast<std::uint8_t>(exponent + 128);
        }
        out.write(reinterpret_cast<const char*>(rgbe.data()), 4);
    }
    return static_cast<bool>(out);
}

}  // namespace platform::testing
