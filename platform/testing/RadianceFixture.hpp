// Test support: a Radiance HDR file of given linear-light pixels, written by
// hand (flat RGBE, no run-length coding), so a test holds values above 1.
#pragma once

#include <array>
#include <filesystem>
#include <vector>

namespace platform::testing {

// `pixels` row by row, width x height of them; false when not written.
bool writeRadianceFile(const std::filesystem::path& path,
                       const std::vector<std::array<float, 3>>& pixels, int width, int height);

}  // namespace platform::testing
