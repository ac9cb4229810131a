/*
 * Condenses stored develop settings into a flat state and derives from it the short fingerprint
 * that tells cached levels apart. fromSettings drops values without effect and ends in
 * normalized(), so that equivalent settings yield equal states. canonicalJSON writes the state as
 * sorted, compact text, which cacheFingerprint hashes together with the engine tags. toJSON and
 * fromJSON are the separate pair for storing and reading a state. These conversions and
 * normalized() all walk the one field list in forEachField.
 */
#include "app/cache/XMPTransformState.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "app/xmp/CameraProfileAliases.hpp"
#include "platform/JSONString.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/RawColorProfiles.hpp"
#include "platform/Numbers.hpp"
#include "platform/SHA256.hpp"

namespace quillmarsh {

namespace {

// The tags hashed after the JSON. Changing either renames every cached level.
constexpr std::string_view engineTag = "bt-develop-4";
constexpr std::string_view denoiseEngineTag = "platform-neutral-2";

// Every field in declaration order, with its JSON key.
template <class State, class Visit>
void forEachField(State& s, Visit&& visit) {
    // A field missing from this list escapes normalizing, both JSON forms and the fingerprint, so
    // two states differing in it alone would share a fingerprint. The keys are part of the hashed
    // text: renaming one changes the fingerprint of the states that hold it. The order of the
    // lines does not matter there, as canonicalJSON sorts.
    visit("rotation", s.rotation);
    visit("exposure", s.exposure);
    visit("contrast", s.contrast);
    visit("highlights", s.highlights);
    visit("shadows", s.shadows);
    visit("whites", s.whites);
    visit("blacks", s.blacks);
    visit("saturation", s.saturation);
    visit("vibrance", s.vibrance);
    visit("density", s.density);
    visit("densitySmart", s.densitySmart);
    visit("saturationSmart", s.saturationSmart);
    visit("saturationLab", s.saturationLab);
    visit("contrast2", s.contrast2);
    visit("contrast3", s.contrast3);
    visit("contrast4", s.contrast4);
    visit("preserveColors", s.preserveColors);
    visit("printSimulation", s.printSimulation);
    visit("lutPath", s.lutPath);
    visit("lutName", s.lutName);
    visit("cmykSimulation", s.cmykSimulation);
    visit("mgCurve", s.mgCurve);
    visit("mgStraighten", s.mgStraighten);
    visit("mgColorWheels", s.mgColorWheels);
    visit("mgHSLCurves", s.mgHSLCurves);
    visit("grain", s.grain);
    visit("sharpness", s.sharpness);
    visit("sharpenRadius", s.sharpenRadius);
    visit("sharpenDetail", s.sharpenDetail);
    visit("sharpenEdgeMasking", s.sharpenEdgeMasking);
    visit("lutDomain", s.lutDomain);
    visit("lutEnabled", s.lutEnabled);
    visit("ofxPlugin", s.ofxPlugin);
    visit("ofxParams", s.ofxParams);
    visit("ofxEnabled", s.ofxEnabled);
    visit("denoise", s.denoise);
    visit("look", s.look);
    visit("profile", s.profile);
    visit("vignette", s.vignette);
    visit("temperature", s.temperature);
    visit("tint", s.tint);
    visit("cropTop", s.cropTop);
    visit("cropLeft", s.cropLeft);
    visit("cropBottom", s.cropBottom);
    visit("cropRight", s.cropRight);
    visit("hasCrop", s.hasCrop);
    visit("preserveHighlights", s.preserveHighlights);
    visit("orientation", s.orientation);
    visit("lensProfile", s.lensProfile);
    visit("lensScales", s.lensScales);
}

// The value type behind a field, whether it is optional or plain, so that one visitor handles
// both.
template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};
template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

// Shortest round-trip text of the value in its own width; -0 as 0.
template <std::floating_point T>
std::string numberText(T value) {
    // The comparison also catches -0. Width matters below: a float 0.1 gives 0.1, but widened to
    // double first it would give 0.10000000149011612 and another hash.
    if (value == 0) return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

using platform::jsonString;

// Yields no text for a non-finite number, which JSON cannot express. The bool branch must stay
// ahead of the last one, which would format it as an integer.
template <class T>
std::optional<std::string> valueText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return jsonString(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return std::nullopt;
        return numberText(value);
    } else {
        return platform::formatInteger(value);
    }
}

// A NaN differs from 0 and therefore counts as set; normalized() is what removes it.
template <class T>
bool isNonZero(const std::optional<T>& value) {
    return value && *value != 0;
}

bool isNonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// A recorded slider, 0 included; non-finite stored values count as absent.
std::optional<double> slider(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}
// Integers are always finite, so a presence test is enough; a recorded 0 stays a recorded 0.
std::optional<double> slider(std::optional<std::int64_t> value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// Turns an empty text into an absent one, so that both give the same fingerprint.
std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
    return isNonEmpty(value) ? value : std::nullopt;
}

}  // namespace

// Non-finite optionals become absent and non-finite plain numbers 0, after which canonicalJSON
// cannot fail. Text, integer and bool fields pass unchanged.
XMPTransformState XMPTransformState::normalized() const {
    XMPTransformState state = *this;
    forEachField(state, [](std::string_view, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        using Value = typename Unwrapped<Field>::type;
        if constexpr (std::is_floating_point_v<Value>) {
            if constexpr (isOptional<Field>) {
                if (field && !std::isfinite(*field)) field.reset();
                // Not idle: -0.0 compares equal to 0 and is replaced by +0.0 here.
                if (field && *field == 0) *field = 0;
            } else {
                if (!std::isfinite(field) || field == 0) field = 0;
            }
        }
    });
    return state;
}

// True for anything that changes the picture, geometry included; sliders recorded as 0 do not
// count, and orientation 1 means upright.
bool XMPTransformState::hasDevelopSettings() const {
    if (rotation != 0) return true;
    if (orientation && *orientation != 1) return true;
    const bool slidersSet = isNonZero(exposure) || isNonZero(contrast) || isNonZero(highlights) ||
                            isNonZero(shadows) || isNonZero(whites) || isNonZero(blacks) ||
                            isNonZero(saturation) || isNonZero(vibrance) || isNonZero(density) ||
                            isNonZero(densitySmart) || isNonZero(saturationSmart) ||
                            isNonZero(saturationLab) || isNonZero(contrast2) ||
                            isNonZero(contrast3) || isNonZero(contrast4) || isNonZero(grain) ||
                            isNonZero(sharpness) || isNonZero(temperature) || isNonZero(tint);
    if (slidersSet) return true;
    // The same threshold as in fromSettings: a straighten of 0.004 counts as none.
    if (mgStraighten && std::abs(*mgStraighten) >= 0.01) return true;
    if (hasCrop || printSimulation == true || cmykSimulation == true || denoise == true)
        return true;
    return isNonEmpty(lutPath) || isNonEmpty(lutName) || isNonEmpty(mgCurve) ||
           isNonEmpty(mgColorWheels) || isNonEmpty(mgHSLCurves) || isNonEmpty(ofxPlugin) ||
           isNonEmpty(look) || isNonEmpty(profile) || isNonEmpty(vignette) ||
           isNonEmpty(lensProfile);
}

// Narrower than hasDevelopSettings: rotation, orientation, straighten, crop and profile do not
// count here. Whatever is true here is true there too, so a new slider belongs in both lists.
bool XMPTransformState::requiresDevelop() const {
    const bool slidersSet =
        isNonZero(exposure) || isNonZero(contrast) || isNonZero(highlights) || isNonZero(shadows) ||
        isNonZero(whites) || isNonZero(blacks) || isNonZero(saturation) || isNonZero(vibrance) ||
        isNonZero(density) || isNonZero(densitySmart) || isNonZero(saturationSmart) ||
        isNonZero(saturationLab) || isNonZero(contrast2) || isNonZero(contrast3) ||
        isNonZero(contrast4) || isNonZero(temperature) || isNonZero(tint) || isNonZero(grain) ||
        isNonZero(sharpness);
    if (slidersSet) return true;
    if (printSimulation == true || cmykSimulation == true || denoise == true) return true;
    return isNonEmpty(lutPath) || isNonEmpty(lutName) || isNonEmpty(mgCurve) ||
           isNonEmpty(mgColorWheels) || isNonEmpty(mgHSLCurves) || isNonEmpty(ofxPlugin) ||
           isNonEmpty(look) || isNonEmpty(lensProfile) || isNonEmpty(vignette);
}

// Absent fields are left out rather than written as null. Rotation 0, no crop and exposure 0.5 as
// the sole optional give {"exposure":0.5,"hasCrop":false,"rotation":0}.
std::optional<std::string> XMPTransformState::canonicalJSON() const {
    std::vector<std::pair<std::string_view, std::string>> members;
    bool encodable = true;
    forEachField(*this, [&](std::string_view key, const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (isOptional<Field>) {
            if (!field) return;
            auto text = valueText(*field);
            if (!text)
                encodable = false;
            else
                members.emplace_back(key, std::move(*text));
        } else {
            auto text = valueText(field);
            if (!text)
                encodable = false;
            else
                members.emplace_back(key, std::move(*text));
        }
    });
    // One non-finite field voids the whole text; dropping just that field would give the state the
    // fingerprint of another one.
    if (!encodable) return std::nullopt;
    // Sorting makes the hashed bytes independent of the field order. Keys are written without
    // escaping below, so they must stay plain identifiers.
    std::ranges::sort(members, {}, &std::pair<std::string_view, std::string>::first);
    std::string json = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) json += ',';
        json += '"';
        json += members[i].first;
        json += "\":";
        json += members[i].second;
    }
    return json + "}";
}

// Floats are stored widened to double, and fromJSON narrows them back to the same float. A
// non-finite value becomes null once dumped: an optional then reads back as absent, while a null
// rotation makes the state unreadable.
nlohmann::json XMPTransformState::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    forEachField(*this, [&](std::string_view key, const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        using Value = typename Unwrapped<Field>::type;
        auto store = [&](const Value& value) {
            if constexpr (std::is_floating_point_v<Value>)
                json[std::string(key)] = value == 0 ? 0.0 : static_cast<double>(value);
            else
                json[std::string(key)] = value;
        };
        if constexpr (isOptional<Field>) {
            if (field) store(*field);
        } else {
            store(field);
        }
    });
    return json;
}

// All or nothing: one field of the wrong type rejects the state, so a damaged entry is not taken
// for a state with fewer settings. Unknown keys are ignored.
std::optional<XMPTransformState> XMPTransformState::fromJSON(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("rotation") || !json.contains("hasCrop"))
        return std::nullopt;
    XMPTransformState state;
    bool readable = true;
    forEachField(state, [&](std::string_view key, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        using Value = typename Unwrapped<Field>::type;
        auto it = json.find(std::string(key));
        // Null and missing mean the same: absent for an optional field, unreadable for a plain
        // one.
        if (it == json.end() || it->is_null()) {
            if constexpr (!isOptional<Field>) readable = false;
            return;
        }
        std::optional<Value> value;
        if constexpr (std::is_same_v<Value, bool>) {
            if (it->is_boolean()) value = it->template get<bool>();
        } else if constexpr (std::is_same_v<Value, std::string>) {
            if (it->is_string()) value = it->template get<std::string>();
        } else if constexpr (std::is_floating_point_v<Value>) {
            if (it->is_number()) value = static_cast<Value>(it->template get<double>());
        } else {
            // Accepts whole numbers written as floats: 5.0 reads as 5, while 5.5 rejects the
            // state. The bound lies below 2^53, up to which a double holds integers exactly, and
            // keeps the cast defined.
            if (it->is_number_integer()) {
                value = it->template get<std::int64_t>();
            } else if (it->is_number_float()) {
                const double d = it->template get<double>();
                if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
                    value = static_cast<std::int64_t>(d);
            }
        }
        // The return ends this field's visit alone; the flag carries the failure to the check
        // after the walk.
        if (!value) {
            readable = false;
            return;
        }
        field = *value;
    });
    if (!readable) return std::nullopt;
    return state;
}

// The first 8 hex digits of the hash, so 32 bits. States that cannot be encoded all share the
// fixed text of eight zeros.
std::string XMPTransformState::cacheFingerprint() const {
    auto json = canonicalJSON();
    if (!json) return "00000000";
    std::string bytes = std::move(*json);
    bytes += engineTag;
    // Appended for denoised states alone, so a new denoise tag leaves the other fingerprints as
    // they are.
    if (denoise == true) bytes += denoiseEngineTag;
    return platform::SHA256::hexDigest(std::string_view(bytes)).substr(0, 8);
}

// No tag when the name is empty or has no ICC path, so an unresolvable profile does not change the
// fingerprint. Resolving the alias gives the names of one profile the same tag. The suffix enters
// the hash with it.
std::optional<std::string> profileTag(const CameraRawSettings& settings) {
    if (!isNonEmpty(settings.cameraProfile)) return std::nullopt;
    if (!cameraraw::RawColorProfiles::iccPath(*settings.cameraProfile)) return std::nullopt;
    return std::string(resolvingCameraProfileAlias(*settings.cameraProfile)) + "|t2";
}

// An amount of 0 or none means no tag, whatever the other values say. Missing values are written
// as their defaults, so leaving one out or recording the default gives the same text: amount -20
// alone becomes a-20|50|0|50|0.
std::optional<std::string> vignetteTag(const CameraRawSettings& settings) {
    if (!isNonZero(settings.postCropVignetteAmount)) return std::nullopt;
    auto part = [](std::optional<std::int64_t> value, std::int64_t absent) {
        return platform::formatInteger(value.value_or(absent));
    };
    return "a" + part(settings.postCropVignetteAmount, 0) + "|" +
           part(settings.postCropVignetteMidpoint, 50) + "|" +
           part(settings.postCropVignetteRoundness, 0) + "|" +
           part(settings.postCropVignetteFeather, 50) + "|" +
           part(settings.postCropVignetteHighlightContrast, 0);
}

XMPTransformState XMPTransformState::fromSettings(const std::optional<CameraRawSettings>& stored,
                                                  std::optional<std::int64_t> orientation,
                                                  const std::optional<platform::URL>& sourceURL) {
    XMPTransformState state;
    state.orientation = orientation;
    if (stored) {
        const CameraRawSettings s = cameraraw::effectiveCameraRawSettings(*stored);
        // The 2012 value wins whenever it is present, even at 0; the older field is a fallback for
        // its absence. A double too large for float narrows to infinity and is left out.
        if (auto exposure = slider(s.exposure2012 ? s.exposure2012 : s.exposure)) {
            const float narrowed = static_cast<float>(*exposure);
            if (std::isfinite(narrowed)) state.exposure = narrowed;
        }
        state.contrast = slider(s.contrast2012 ? s.contrast2012 : s.contrast);
        // Shadows at 0 stay absent: a recorded 0 would lift the darks of a
        // level drawn through the engine's shadow stage.
        state.shadows = isNonZero(s.shadows2012) ? slider(s.shadows2012) : std::nullopt;
        state.saturation = slider(s.saturation);
        state.vibrance = slider(s.vibrance);
        state.density = slider(s.density);
        state.densitySmart = slider(s.densitySmart);
        state.saturationSmart = slider(s.saturationSmart);
        state.saturationLab = slider(s.saturationLab);
        state.temperature = s.temperature;
        state.tint = s.tint;

        // Raised means above 0: with exposure -0.5 and contrast 0, a switched-off
        // preserveHighlights leaves no trace in the state and the cached level stays usable.
        const bool toneRaised = state.exposure.value_or(0) > 0 || state.contrast.value_or(0) > 0;
        if (s.preserveHighlights == false && toneRaised) state.preserveHighlights = false;
        // Unlike the tone test, movement in either direction counts here.
        const bool colourMoved =
            isNonZero(state.saturation) || isNonZero(state.vibrance) || isNonZero(state.density) ||
            isNonZero(state.densitySmart) || isNonZero(state.saturationSmart) ||
            isNonZero(state.saturationLab) || isNonZero(state.temperature) || isNonZero(state.tint);
        if (s.preserveColors == false && (toneRaised || colourMoved)) state.preserveColors = false;
        // These three switches are recorded when true; false and absent both stay absent and hash
        // alike.
        if (s.printSimulation == true) state.printSimulation = true;
        if (s.cmykSimulation == true) state.cmykSimulation = true;
        if (s.denoise == true) state.denoise = true;

        state.lutPath = nonEmpty(s.lutPath);
        state.lutName = nonEmpty(s.lutName);
        if (isNonZero(s.lutDomain)) state.lutDomain = s.lutDomain;
        // The off switch is kept just beside a LUT, since without one it has nothing to turn off.
        if (s.lutEnabled == false && (state.lutPath || state.lutName)) state.lutEnabled = false;

        state.mgCurve = nonEmpty(s.mgCurve);
        if (s.mgStraighten && std::isfinite(*s.mgStraighten) && std::abs(*s.mgStraighten) >= 0.01)
            state.mgStraighten = s.mgStraighten;
        // A missing switch counts as on. Switched off, the wheels or curves are dropped
        // altogether, so the state equals one without them.
        if (s.wheelsEnabled != false) state.mgColorWheels = nonEmpty(s.mgColorWheels);
        if (s.hslEnabled != false) state.mgHSLCurves = nonEmpty(s.mgHSLCurves);
        if (isNonZero(s.grainAmount)) state.grain = static_cast<double>(*s.grainAmount);
        // The three companions are recorded with the sharpness or not at all. Defaults are written
        // out, so a missing radius and a recorded 1.0 give the same fingerprint.
        if (s.sharpness && *s.sharpness >= 1) {
            state.sharpness = s.sharpness;
            state.sharpenRadius =
                s.sharpenRadius && std::isfinite(*s.sharpenRadius) ? *s.sharpenRadius : 1.0;
            state.sharpenDetail = s.sharpenDetail.value_or(25);
            state.sharpenEdgeMasking = s.sharpenEdgeMasking.value_or(0);
        }
        // Parameters and the off switch have no meaning without a plugin and are left out with it.
        if (isNonEmpty(s.ofxPlugin)) {
            state.ofxPlugin = s.ofxPlugin;
            state.ofxParams = nonEmpty(s.ofxParams);
            if (s.ofxEnabled == false) state.ofxEnabled = false;
        }
        static constexpr std::array<std::string_view, 4> looks = {
            "bw", "kodak-portra-400", "kodak-kodachrome-64", "kodak-tri-x-400"};
        // Other look names are dropped and so do not reach the fingerprint; a new look has to be
        // added to this list first.
        if (s.mgLook && std::ranges::find(looks, *s.mgLook) != looks.end()) state.look = s.mgLook;
        state.profile = profileTag(s);
        state.vignette = vignetteTag(s);

        const RawCropRect crop = cameraraw::cropRect(s);
        // Edges within 0.0005 of the frame count as uncropped, which is 2 pixels on a width of
        // 4000. One edge beyond that records all four, as applyXMPTransform needs them together.
        if (s.hasCrop && (crop.left > 0.0005f || crop.top > 0.0005f || crop.right < 0.9995f ||
                          crop.bottom < 0.9995f)) {
            state.cropLeft = crop.left;
            state.cropTop = crop.top;
            state.cropRight = crop.right;
            state.cropBottom = crop.bottom;
            state.hasCrop = true;
        }
    }
    // Stands outside the block above because a lens correction may be enabled when no settings are
    // stored; the empty settings below then supply the scales.
    const cameraraw::LensProfileTriple lens = cameraraw::lensProfileTriple(stored, sourceURL);
    if (lens.enable) {
        state.lensProfile = lens.name.value_or("auto");
        // A missing scale is written as 100: a distortion scale of 80 alone gives 80/100/100.
        auto scale = [](const std::optional<std::int64_t>& value) {
            return platform::formatInteger(value.value_or(100));
        };
        const CameraRawSettings none;
        const CameraRawSettings& s = stored ? *stored : none;
        state.lensScales = scale(s.lensProfileDistortionScale) + "/" +
                           scale(s.lensProfileVignettingScale) + "/" +
                           scale(s.lensProfileChromaticAberrationScale);
    }
    // slider() lets -0 through, so this last pass is still needed for equal settings to compare
    // equal.
    return state.normalized();
}

}  // namespace quillmarsh
