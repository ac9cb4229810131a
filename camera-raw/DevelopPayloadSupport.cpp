/*
 * Turns stored camera raw settings into the numbers a develop works with, and turns flat lists of
 * curves and wheels back into stored text. Readers take a settings value and fall back to
 * defaults, or to none, when a field is absent or malformed; text writers return none when a list
 * changes nothing, so neutral edits leave no text behind. Section bypass works on a copy of the
 * settings by clearing fields, which lets the ordinary readers supply the defaults afterwards. The
 * HSL functions share one flat layout and must step through it identically. Nothing here keeps
 * state between calls.
 */
#include "camera-raw/DevelopPayloadSupport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

#include "camera-raw/MGLensCatalog.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

using quillmarsh::CameraRawMember;
using quillmarsh::CameraRawSettings;
using quillmarsh::RawCropRect;

namespace {

// Pairs a section bit with a pointer to one settings field. The table below has a fixed size, so a
// new row needs a larger count. Where a value has both an older and a 2012 field, both need a row:
// developValues falls back to the older one, so clearing just the 2012 field would bring the older
// value to life.
struct BypassedField {
    DevelopSection section;
    CameraRawMember member;
};

// The fields each section owns; a bypassed section's fields become absent so
// that every reader takes its default. The HSL curves, the lens fields, the
// crop, straighten and the vignette style belong to no section.
constexpr std::array<BypassedField, 50> bypassedFields{{
    {DevelopSection::basic, &CameraRawSettings::exposure},
    {DevelopSection::basic, &CameraRawSettings::exposure2012},
    {DevelopSection::basic, &CameraRawSettings::contrast},
    {DevelopSection::basic, &CameraRawSettings::contrast2012},
    {DevelopSection::basic, &CameraRawSettings::highlights},
    {DevelopSection::basic, &CameraRawSettings::highlights2012},
    {DevelopSection::basic, &CameraRawSettings::shadows},
    {DevelopSection::basic, &CameraRawSettings::shadows2012},
    {DevelopSection::basic, &CameraRawSettings::whites},
    {DevelopSection::basic, &CameraRawSettings::whites2012},
    {DevelopSection::basic, &CameraRawSettings::blacks},
    {DevelopSection::basic, &CameraRawSettings::blacks2012},
    {DevelopSection::basic, &CameraRawSettings::temperature},
    {DevelopSection::basic, &CameraRawSettings::tint},
    {DevelopSection::basic, &CameraRawSettings::saturation},
    {DevelopSection::basic, &CameraRawSettings::vibrance},
    {DevelopSection::basic, &CameraRawSettings::saturationSmart},
    {DevelopSection::basic, &CameraRawSettings::saturationLab},
    {DevelopSection::basic, &CameraRawSettings::density},
    {DevelopSection::basic, &CameraRawSettings::densitySmart},
    {DevelopSection::basic, &CameraRawSettings::contrast2},
    {DevelopSection::basic, &CameraRawSettings::contrast3},
    {DevelopSection::basic, &CameraRawSettings::contrast4},
    {DevelopSection::toneCurve, &CameraRawSettings::preserveHighlights},
    {DevelopSection::toneCurve, &CameraRawSettings::preserveColors},
    {DevelopSection::toneCurve, &CameraRawSettings::mgCurve},
    {DevelopSection::detail, &CameraRawSettings::sharpness},
    {DevelopSection::detail, &CameraRawSettings::sharpenRadius},
    {DevelopSection::detail, &CameraRawSettings::sharpenDetail},
    {DevelopSection::detail, &CameraRawSettings::sharpenEdgeMasking},
    {DevelopSection::detail, &CameraRawSettings::denoise},
    {DevelopSection::film, &CameraRawSettings::grainAmount},
    {DevelopSection::film, &CameraRawSettings::printSimulation},
    {DevelopSection::film, &CameraRawSettings::cmykSimulation},
    {DevelopSection::look, &CameraRawSettings::lutPath},
    {DevelopSection::look, &CameraRawSettings::lutName},
    {DevelopSection::look, &CameraRawSettings::lutDomain},
    {DevelopSection::look, &CameraRawSettings::lutEnabled},
    {DevelopSection::look, &CameraRawSettings::ofxPlugin},
    {DevelopSection::look, &CameraRawSettings::ofxParams},
    {DevelopSection::look, &CameraRawSettings::ofxEnabled},
    {DevelopSection::output, &CameraRawSettings::cameraProfile},
    {DevelopSection::output, &CameraRawSettings::mgLook},
    {DevelopSection::effects, &CameraRawSettings::postCropVignetteAmount},
    {DevelopSection::effects, &CameraRawSettings::postCropVignetteMidpoint},
    {DevelopSection::effects, &CameraRawSettings::postCropVignetteFeather},
    {DevelopSection::effects, &CameraRawSettings::postCropVignetteRoundness},
    {DevelopSection::effects, &CameraRawSettings::postCropVignetteHighlightContrast},
    {DevelopSection::colorGrading, &CameraRawSettings::wheelsEnabled},
    {DevelopSection::colorGrading, &CameraRawSettings::mgColorWheels},
}};

template <class T>
double valueOr(const std::optional<T>& field, double fallback) {
    return field ? static_cast<double>(*field) : fallback;
}

// NaN counts as 0.
template <class T>
T clampedToUnit(T value) {
    // std::clamp would hand NaN back unchanged, because comparisons with NaN are false.
    if (std::isnan(value)) return 0;
    return std::clamp(value, T(0), T(1));
}

// Splits at `separator`, dropping empty pieces.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    // The pieces are views into `text`, so the caller's string must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The bound includes text.size() so that the last piece is handled too; start then becomes
    // size + 1 and the loop ends. "a;;b" gives "a" from 0 to 1, skips the empty piece at 2 and
    // gives "b" from 3 to 4.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The items of a separated list that are numbers, in order.
std::vector<double> numbersIn(std::string_view text, char separator) {
    // Items that do not parse are left out without an error, so callers judge a list by how many
    // numbers came back.
    std::vector<double> numbers;
    for (std::string_view piece : nonEmptyPieces(text, separator))
        if (auto number = platform::parseDouble(piece)) numbers.push_back(*number);
    return numbers;
}

// The point count of the HSL curve whose count stands at `position`: rounded,
// NaN or negative as 0, at most the whole pairs that follow.
std::size_t hslPointCount(std::span<const double> curves, std::size_t position) {
    // Needs position < curves.size(); the subtraction below would otherwise wrap around.
    const double stored = std::round(curves[position]);
    const std::size_t pairsLeft = (curves.size() - position - 1) / 2;
    // Written as a negated test so that NaN ends here along with zero and negative counts.
    if (!(stored > 0)) return 0;
    // Compares as doubles before converting, so a huge or infinite count is not cast to an
    // integer. In a list of 6 entries with a count of 4 at position 0, (6 - 0 - 1) / 2 = 2 whole
    // pairs follow and the result is 2.
    return stored >= double(pairsLeft) ? pairsLeft : std::size_t(stored);
}

}  // namespace

DevelopValues developValues(const CameraRawSettings& s) {
    DevelopValues v{};
    // A present 2012 field wins even when it holds 0; the older field counts just when the newer
    // one is absent. Contrast and shadows follow the same rule.
    v[0] = s.exposure2012 ? *s.exposure2012 : valueOr(s.exposure, 0);
    v[1] = valueOr(s.temperature, 0);
    v[2] = valueOr(s.tint, 0);
    v[3] = s.contrast2012 ? *s.contrast2012 : valueOr(s.contrast, 0);
    v[4] = s.shadows2012 ? *s.shadows2012 : valueOr(s.shadows, 0);
    v[5] = valueOr(s.saturation, 0);
    v[6] = valueOr(s.saturationSmart, 0);
    v[7] = valueOr(s.saturationLab, 0);
    v[8] = valueOr(s.vibrance, 0);
    v[9] = valueOr(s.density, 0);
    v[10] = valueOr(s.densitySmart, 0);
    v[11] = valueOr(s.grainAmount, 0);
    v[12] = valueOr(s.sharpness, 0);
    // Slots that fall back to defaultDevelopValues follow the slider table. Those with a literal 0
    // do not, so a changed table default for one of them has to be repeated here.
    v[13] = valueOr(s.sharpenRadius, defaultDevelopValues[13]);
    v[14] = valueOr(s.sharpenDetail, defaultDevelopValues[14]);
    v[15] = valueOr(s.sharpenEdgeMasking, 0);
    v[16] = valueOr(s.lensProfileDistortionScale, defaultDevelopValues[16]);
    v[17] = valueOr(s.lensProfileVignettingScale, defaultDevelopValues[17]);
    v[18] = valueOr(s.lensProfileChromaticAberrationScale, defaultDevelopValues[18]);
    v[19] = valueOr(s.postCropVignetteAmount, 0);
    v[20] = valueOr(s.postCropVignetteMidpoint, defaultDevelopValues[20]);
    v[21] = valueOr(s.postCropVignetteRoundness, 0);
    v[22] = valueOr(s.postCropVignetteFeather, defaultDevelopValues[22]);
    v[23] = valueOr(s.postCropVignetteHighlightContrast, 0);
    v[24] = 0;
    return v;
}

RawCropRect cropRect(const CameraRawSettings& s) {
    if (!s.hasCrop || !s.cropLeft || !s.cropTop || !s.cropRight || !s.cropBottom) return {};
    // Narrowed before the test, so the test sees the very floats that are returned. A right edge
    // of 1.00000001 becomes 1.0f and passes.
    const RawCropRect crop{narrowedToFloat(*s.cropLeft), narrowedToFloat(*s.cropTop),
                           narrowedToFloat(*s.cropRight), narrowedToFloat(*s.cropBottom)};
    return isValidCrop(crop) ? crop : RawCropRect{};
}

// Two bounds per axis are enough: with left >= 0, right <= 1 and right - left above 0.001, the
// remaining limits follow. Swapped edges such as left 0.5 and right 0.4 give a negative width and
// fail.
bool isValidCrop(const RawCropRect& c) {
    // Written so that a NaN edge fails the test.
    return c.left >= 0.0f && c.top >= 0.0f && c.right <= 1.0f && c.bottom <= 1.0f &&
           c.right - c.left > 0.001f && c.bottom - c.top > 0.001f;
}

// The tests are one-sided, so edges beyond the frame count as full too. Left 0.0004 with right
// 0.9996 passes, left 0.001 does not. A NaN edge fails.
bool isFullFrameCrop(const RawCropRect& c) {
    return c.left <= 0.0005f && c.top <= 0.0005f && c.right >= 0.9995f && c.bottom >= 0.9995f;
}

CameraRawSettings effectiveCameraRawSettings(const CameraRawSettings& settings) {
    if (!settings.sectionsBypassed || *settings.sectionsBypassed < 0) return settings;
    // Bits above the eighth are ignored: a stored 256 gives mask 0, and the copy returned then
    // keeps its sectionsBypassed value.
    const auto mask = static_cast<unsigned>(*settings.sectionsBypassed & 0xFF);
    if (mask == 0) return settings;
    CameraRawSettings effective = settings;
    for (const BypassedField& field : bypassedFields) {
        if ((mask & static_cast<unsigned>(field.section)) == 0) continue;
        // The fields differ in type, so the table holds a variant of member pointers and the
        // visitor is instantiated for each type.
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(effective.*member)>;
                // A plain bool has no absent state and no reset(), so the branch must be discarded
                // at compile time; such a field keeps its value.
                if constexpr (!std::is_same_v<Field, bool>) (effective.*member).reset();
            },
            field.member);
    }
    // With the mask gone, passing the result through this function again changes nothing.
    effective.sectionsBypassed.reset();
    return effective;
}

LensProfileTriple lensProfileTriple(const std::optional<CameraRawSettings>& settings,
                                    const std::optional<platform::URL>& imageURL) {
    LensProfileTriple triple;
    if (settings) {
        if (settings->lensProfileName && !settings->lensProfileName->empty())
            triple.name = settings->lensProfileName;
        // The comparison ignores case. An absent setup leaves the choice automatic.
        if (settings->lensProfileSetup)
            triple.automatic = platform::Text::lowercased(*settings->lensProfileSetup) != "custom";
        // A stored switch, on or off, settles the matter before the catalogue is asked. The name
        // and the automatic flag read above still go out with it, so an enabled triple can have no
        // name.
        if (settings->lensProfileEnable) {
            triple.enable = *settings->lensProfileEnable;
            return triple;
        }
    }
    if (!imageURL || !imageURL->isFileURL()) return triple;
    auto catalogued = MGLensCatalog::defaultProfileNameForFileAtPath(imageURL->path());
    // With no catalogue entry correction stays off, though a stored name is still returned.
    if (!catalogued) return triple;
    triple.enable = true;
    // A stored name survives only with the "custom" setup. With an automatic setup the catalogue's
    // name replaces it, and a custom setup without a name takes the catalogue's as well.
    if (triple.automatic || !triple.name) triple.name = std::move(catalogued);
    return triple;
}

std::optional<std::vector<float>> toneCurveValues(const CameraRawSettings& settings) {
    if (!settings.mgCurve || settings.mgCurve->empty()) return std::nullopt;
    const std::string_view text = *settings.mgCurve;
    std::vector<float> curve;
    // The semicolon alone tells the two formats apart, so a lone "x,y" pair is read as the
    // five-value form and rejected for its count.
    if (text.find(';') != std::string_view::npos) {
        for (std::string_view piece : nonEmptyPieces(text, ';')) {
            const std::vector<double> pair = numbersIn(piece, ',');
            // One bad pair rejects the whole curve, unlike the HSL reader, which drops the bad
            // point and goes on.
            if (pair.size() != 2) return std::nullopt;
            for (double coordinate : pair)
                curve.push_back(clampedToUnit(narrowedToFloat(coordinate)));
        }
        // Four entries are two points; "0,0;" yields one point and is refused.
        if (curve.size() < 4) return std::nullopt;
        return curve;
    }
    const std::vector<double> ys = numbersIn(text, ',');
    if (ys.size() != 5) return std::nullopt;
    // The index gives x in steps of 0.25: "0,0.2,0.5,0.8,1" becomes 0, 0, 0.25, 0.2, 0.5, 0.5,
    // 0.75, 0.8, 1, 1.
    for (std::size_t i = 0; i < ys.size(); ++i) {
        curve.push_back(0.25f * static_cast<float>(i));
        curve.push_back(clampedToUnit(narrowedToFloat(ys[i])));
    }
    return curve;
}

std::optional<std::vector<double>> colorWheelValues(const CameraRawSettings& settings) {
    if (!settings.mgColorWheels || settings.mgColorWheels->empty()) return std::nullopt;
    std::vector<double> wheels = numbersIn(*settings.mgColorWheels, ',');
    if (wheels.size() < 16) return std::nullopt;
    // Completes by index, so 17 numbers gain entries 17 and 18, both 0.22. With 19 or more the
    // loop does not run and the resize below does the cutting.
    for (std::size_t i = wheels.size(); i < neutralColorWheelValues.size(); ++i)
        wheels.push_back(neutralColorWheelValues[i]);
    wheels.resize(neutralColorWheelValues.size());
    return wheels;
}

// Walks the flat layout: a count, then that many x,y pairs, curve after curve. Just y is tested,
// since a point at 0.5 changes nothing wherever its x lies. In {1, 0.3, 0.6, 0, 0, 0, 0, 0} the
// first y is 0.6, which is 0.1 off, so the list is not neutral.
bool hslCurvesAreNeutral(std::span<const double> curves) {
    std::size_t position = 0;
    for (int curve = 0; curve < 6 && position < curves.size(); ++curve) {
        const std::size_t count = hslPointCount(curves, position);
        for (std::size_t i = 0; i < count; ++i)
            if (std::abs(curves[position + 2 + 2 * i] - 0.5) > 5e-4) return false;
        // Steps over the count and its pairs. hslPointCount limits the count to the pairs present,
        // so position cannot pass the end of the list.
        position += 1 + 2 * count;
    }
    return true;
}

std::optional<std::vector<double>> hslCurveValues(const CameraRawSettings& settings) {
    if (!settings.mgHSLCurves || settings.mgHSLCurves->empty()) return std::nullopt;
    // One slot per curve index, so the pieces may come in any order and a curve missing from the
    // text ends up with a count of 0.
    std::array<std::vector<double>, 6> points;
    for (std::string_view piece : nonEmptyPieces(*settings.mgHSLCurves, ';')) {
        // One split at the first ":" after any leading ones.
        piece.remove_prefix(std::min(piece.find_first_not_of(':'), piece.size()));
        const std::size_t colon = piece.find(':');
        // A piece with no colon, or with nothing after it, is skipped; the other curves are still
        // read.
        if (colon == std::string_view::npos || colon + 1 == piece.size()) continue;
        const auto index = platform::parseInteger(piece.substr(0, colon));
        if (!index || *index < 0 || *index > 5) continue;
        std::vector<double> curve;
        for (std::string_view point : nonEmptyPieces(piece.substr(colon + 1), '|')) {
            const std::vector<double> pair = numbersIn(point, ',');
            if (pair.size() != 2) continue;
            curve.push_back(clampedToUnit(pair[0]));
            curve.push_back(clampedToUnit(pair[1]));
        }
        // When an index occurs twice, the later piece replaces the earlier one, even if none of
        // its points could be read.
        points[static_cast<std::size_t>(*index)] = std::move(curve);
    }
    std::vector<double> flat;
    for (const auto& curve : points) {
        // Each curve writes its count even when empty, because readers find a curve by stepping
        // over those before it. "1:0.5,0.7" becomes {0, 1, 0.5, 0.7, 0, 0, 0, 0}.
        flat.push_back(static_cast<double>(curve.size() / 2));
        flat.insert(flat.end(), curve.begin(), curve.end());
    }
    if (hslCurvesAreNeutral(flat)) return std::nullopt;
    return flat;
}

std::optional<std::string> builtInLookName(std::optional<std::string_view> identifier) {
    if (!identifier || identifier->empty()) return std::nullopt;
    // The match is exact, case included: "bw" gives "Black & White", "BW" gives none.
    // storedValueForProfileName searches the same table the other way round, so both columns must
    // stay free of duplicates.
    auto look = std::ranges::find(builtInLooks, *identifier, &BuiltInLook::identifier);
    if (look == builtInLooks.end()) return std::nullopt;
    return std::string(look->displayName);
}

std::optional<std::string> storedValueForProfileName(std::optional<std::string_view> name) {
    if (!name || name->empty()) return std::nullopt;
    auto look = std::ranges::find(builtInLooks, *name, &BuiltInLook::displayName);
    if (look == builtInLooks.end()) return std::nullopt;
    return std::string(look->identifier);
}

bool isDefaultColorProfileName(const std::optional<std::string>& name) {
    return !name || name->empty() || *name == "sRGB (default)" || *name == "sRGB (predefinito)" ||
           *name == "Embedded";
}

std::int64_t roundedToInteger(double value) {
    constexpr double limit = 9007199254740992.0;  // 2^53
    if (std::isnan(value)) return 0;
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined; it also takes care of infinities. 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int64_t>(std::round(std::clamp(value, -limit, limit)));
}

float narrowedToFloat(double value) {
    constexpr double limit = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // Without the clamp, a double beyond the float range would make the cast undefined; 1e300
    // becomes the largest float.
    return static_cast<float>(std::clamp(value, -limit, limit));
}

// fmt uses the locale only when the format asks for it with "L". Four decimals mean that a value
// read back can differ by up to about 0.00005.
std::string fixedFourDecimals(double value) {
    return fmt::format("{:.4f}", value);
}

bool toneCurveIsIdentity(std::span<const float> curve) {
    // A list that cannot be a curve counts as identity, so toneCurveText stores nothing for it.
    if (curve.size() < 4 || curve.size() % 2 != 0) return true;
    for (std::size_t i = 0; i + 1 < curve.size(); i += 2)
        if (!(std::fabs(curve[i + 1] - curve[i]) <= 0.002f)) return false;
    return true;
}

bool colorWheelsAreNeutral(std::span<const double> wheels) {
    if (wheels.size() < 16) return true;
    // Entries 0-11 rest at 0 and the saturations 12-15 at 1. The tonal ranges from 16 on are not
    // looked at, so a list that differs from rest in them alone is neutral and colorWheelsText
    // writes none.
    for (std::size_t i = 0; i < 12; ++i)
        if (!(std::fabs(wheels[i]) <= 1e-4)) return false;
    for (std::size_t i = 12; i < 16; ++i)
        if (!(std::fabs(wheels[i] - 1) <= 1e-4)) return false;
    return true;
}

std::optional<std::string> toneCurveText(std::span<const float> curve) {
    if (toneCurveIsIdentity(curve)) return std::nullopt;
    std::string text;
    // A curve that gets this far has at least two points, so the text contains a semicolon and
    // toneCurveValues reads it back as pairs.
    for (std::size_t i = 0; i + 1 < curve.size(); i += 2) {
        if (!text.empty()) text += ';';
        text += fixedFourDecimals(curve[i]) + ',' + fixedFourDecimals(curve[i + 1]);
    }
    return text;
}

std::optional<std::string> colorWheelsText(std::span<const double> wheels) {
    if (colorWheelsAreNeutral(wheels)) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < neutralColorWheelValues.size(); ++i) {
        if (i > 0) text += ',';
        // Writes all 19 entries whatever the input length: entries missing after the 16th come
        // from the resting values, and those past the 19th are left out.
        text += fixedFourDecimals(i < wheels.size() ? wheels[i] : neutralColorWheelValues[i]);
    }
    return text;
}

std::optional<std::string> hslCurvesText(std::span<const double> curves) {
    if (hslCurvesAreNeutral(curves)) return std::nullopt;
    std::string text;
    std::size_t position = 0;
    for (int curve = 0; curve < 6 && position < curves.size(); ++curve) {
        const std::size_t count = hslPointCount(curves, position);
        // Curves without points are left out; the index before the colon keeps the others in
        // place. {0, 1, 0.5, 0.7, 0, 0, 0, 0} gives "1:0.5000,0.7000", which hslCurveValues turns
        // back into the same list.
        if (count > 0) {
            if (!text.empty()) text += ';';
            text += std::to_string(curve) + ':';
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) text += '|';
                text += fixedFourDecimals(curves[position + 1 + 2 * i]) + ',' +
                        fixedFourDecimals(curves[position + 2 + 2 * i]);
            }
        }
        position += 1 + 2 * count;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace cameraraw
