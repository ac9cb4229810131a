// The ICC profile a user assigned to an image: developed pixels are taken to
// be in that profile and converted to sRGB through LittleCMS. Matrix profiles
// convert directly; lookup-table profiles through linear sRGB, preferring a
// distinct colorimetric table whose own black (XYZ D50) is scaled out in the
// connection space, clamped to 0..1. One prepared state per render, used on
// one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cameraraw {

struct MGAssignedProfile {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<void> profile;  // the LittleCMS profile
    bool usable = false;
    bool lutBased = false;
    bool colorimetric = false;
    std::array<float, 3> blackPoint{0, 0, 0};  // the colorimetric table's black, XYZ D50
};

// Reads and prepares the profile; a state that is not usable converts nothing.
MGAssignedProfile MGPrepareAssignedProfile(const std::string& path);
MGAssignedProfile MGPrepareAssignedProfileBytes(std::vector<std::uint8_t> bytes);
// Converts `count` RGBA half pixels in place; alpha stays opaque. False, with
// the pixels left as they were, when no conversion out of the profile can be
// made; a profile that is not usable converts nothing and answers true.
bool MGApplyAssignedProfile(const MGAssignedProfile& profile, std::uint16_t* pixels,
                            std::size_t count);
// LittleCMS's sRGB profile as ICC bytes (made once).
const std::vector<std::uint8_t>& MGSRGBProfileBytes();

}  // namespace cameraraw
