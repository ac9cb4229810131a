// The ICC profile a user assigned to an image: developed pixels are taken to
// be in that profile and converted to sRGB through LittleCMS. Matrix profiles
// convert directly; lookup-table profiles through linear sRGB, preferring a
// distinct colorimetric table whose own black (XYZ D50) is scaled out in the
// connection space, clamped to 0..1. An editor also samples a lookup-table
// profile into a matrix and one curve, the colour space it previews it in,
// and logs that; its pixels still convert exactly. One prepared state per
// render, used on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A parametric tone curve: (a·x + b)^g + e from x = d on, c·x + f below.
struct MGParametricCurve {
    double g = 1, a = 1, b = 0, c = 0, d = 0, e = 0, f = 0;
};
double MGEvalParametricCurve(const MGParametricCurve& curve, double x);

// A lookup-table profile approximated by a matrix and one curve for all three
// channels: the colour space an editor previews it in.
struct MGSampledProfile {
    // Columns: the XYZ D50 of red, green and blue, scaled so that RGB white
    // lands on the profile's white.
    std::array<std::array<double, 3>, 3> toXYZD50{};
    MGParametricCurve curve;
    // The curve's largest distance from the sampled greys (luminance 0..1).
    double curveMaxError = 0;
};
// Samples a usable lookup-table profile through its A2B0 table (A2B1 when it
// has none): primaries and white into the matrix, 256 greys, as luminance
// relative to white, made non-decreasing and held to 16 bits, into the curve.
// None for a matrix profile, one without either table, a white without
// luminance or a curve that no parametric curve fits.
std::optional<MGSampledProfile> MGSampleLookupTableProfile(const MGAssignedProfile& profile);

// A profile an editor assigns: prepared as MGPrepareAssignedProfile does, and
// usable only when it has a preview colour space: a matrix profile its own, a
// lookup-table profile its sampling, which is logged under `logTag` (the
// view's "[Name]") with the file's name and the curve's error. Its pixels are
// still converted exactly by MGApplyAssignedProfile.
MGAssignedProfile MGPrepareEditorProfile(const std::string& path, std::string_view logTag);
// Converts `count` RGBA half pixels in place; alpha stays opaque. False, with
// the pixels left as they were, when no conversion out of the profile can be
// made; a profile that is not usable converts nothing and answers true.
bool MGApplyAssignedProfile(const MGAssignedProfile& profile, std::uint16_t* pixels,
                            std::size_t count);
// LittleCMS's sRGB profile as ICC bytes (made once).
const std::vector<std::uint8_t>& MGSRGBProfileBytes();

}  // namespace cameraraw
