// Test support: HEIF files of a given signal, and what a reader finds in one.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace platform::testing {

struct HEIFSignal {
    // The primary image's nclx values (-1 without a profile) and luma depth.
    int primaries = -1, transfer = -1, fullRange = -1, lumaBits = -1;
    int width = 0, height = 0;
    // The decoded RGB samples of the centre pixel at the file's depth.
    std::array<int, 3> centre{-1, -1, -1};
    bool operator==(const HEIFSignal&) const = default;
};

// All -1 and 0 for a file that does not open or decode.
HEIFSignal heifSignalOf(const std::filesystem::path& path);

// A flat width x height 10-bit HEVC picture of the RGB codes `rgb` (0 to
// 1023) tagged full range with the nclx `transfer` and `primaries`; false
// when not written.
bool writeFlat10BitHEIF(const std::filesystem::path& path, int width, int height,
                        std::array<int, 3> rgb, int transfer, int primaries);

// A flat 8-bit sRGB HEIF whose primary image carries an auxiliary image of
// `auxiliaryType` (an HDR gain map, say): the library writes an alpha plane's
// auxiliary image, whose type is then rewritten in the file's boxes.
bool writeHEIFWithAuxiliary(const std::filesystem::path& path, int width, int height,
                            const std::string& auxiliaryType);

}  // namespace platform::testing
