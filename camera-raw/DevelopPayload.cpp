/*
 * Moves a develop payload between its JSON form, its in-memory form and the CameraRawSettings
 * record, and decides whether two payloads amount to the same edit. JSON comes in through
 * fromJSON, which reads key by key with Reader and then replaces non-finite numbers in validated.
 * toCameraRawSettings writes a field mostly when it departs from its resting value, and
 * fromSettings turns the absent ones back into defaults, so the two must agree on what absence
 * means. sidecarNormalized chains them, and differs compares the canonical JSON of both results,
 * so that detail the record does not keep is not counted as a change.
 */
#include "camera-raw/DevelopPayload.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "platform/Text.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

using nlohmann::json;
using quillmarsh::CameraRawSettings;
using quillmarsh::RawCropRect;

namespace {

// Slider magnitudes below this count as resting. The neutrality test, roundedValue and
// toCameraRawSettings share it, so 0.00005 is neutral in the first and leaves no field in the
// others.
constexpr double neutralTolerance = 1e-4;

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Folds an empty string into absence, so that both are stored and read back alike.
std::optional<std::string> nonEmptyOrNone(const std::optional<std::string>& text) {
    return nonEmpty(text) ? text : std::nullopt;
}

// The double that prints as the float's shortest decimal form, so that 0.1f
// is written 0.1 and reads back as the same float.
double shortestDouble(float value) {
    // Non-finite values pass through unchanged, which lets allFinite find them later in
    // canonicalJSON.
    if (!std::isfinite(value)) return value;
    std::array<char, 32> text{};
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return value;
    // A plain cast of 0.1f would give about 0.10000000149; parsing the printed text "0.1" as a
    // double gives 0.1 instead.
    double widened = value;
    std::from_chars(text.data(), end, widened);
    return widened;
}

json floatList(const std::vector<float>& values) {
    json list = json::array();
    for (float value : values) list.push_back(shortestDouble(value));
    return list;
}

// Walks arrays and objects recursively. Only floating-point numbers can fail; integers, strings,
// booleans and null pass.
bool allFinite(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        return std::all_of(value.begin(), value.end(), [](const json& v) { return allFinite(v); });
    return true;
}

// Whole numbers are written without a fraction ("1", not "1.0").
void integralNumbersAsIntegers(json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Below 1e15 a double holds whole numbers exactly and the cast fits 64 bits. 2.0 becomes 2
        // and 0.5 stays as it is; -0.0 becomes 0, so the sign of zero cannot make two texts
        // differ. Infinity fails the size test.
        if (std::trunc(number) == number && std::fabs(number) < 1e15)
            value = static_cast<std::int64_t>(number);
    } else if (value.is_structured()) {
        for (json& item : value) integralNumbersAsIntegers(item);
    }
}

// Reads the keys of a payload object, remembering the first type error.
class Reader {
public:
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit Reader(const json& object) : object_(object) {}

    const std::string& error() const { return error_; }

    // Treats a missing key and an explicit null alike. The readers below then leave their target
    // untouched, which is how the payload's defaults survive a partial object. The pointer refers
    // into the object being read.
    const json* find(const char* key) {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    void flag(const char* key, bool& into) {
        if (const json* value = find(key)) {
            if (value->is_boolean())
                into = value->get<bool>();
            else
                fail(key);
        }
    }
    // Checks for the key first, so that an absent flag stays unset rather than becoming false. A
    // value of the wrong type still stores false here, but the recorded error makes fromJSON
    // discard the payload.
    void optionalFlag(const char* key, std::optional<bool>& into) {
        bool read = false;
        if (find(key)) {
            flag(key, read);
            into = read;
        }
    }
    void text(const char* key, std::optional<std::string>& into) {
        if (const json* value = find(key)) {
            if (value->is_string())
                into = value->get<std::string>();
            else
                fail(key);
        }
    }
    template <class T>
    void numbers(const char* key, std::vector<T>& into) {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_array()) return fail(key);
        // Collected in a local list and moved over at the end, so one bad item, null included,
        // leaves the target as it was.
        std::vector<T> read;
        for (const json& item : *value) {
            if (!item.is_number()) return fail(key);
            if constexpr (std::is_same_v<T, float>)
                read.push_back(narrowedToFloat(item.get<double>()));
            else
                read.push_back(item.get<double>());
        }
        into = std::move(read);
    }
    void number(const char* key, float& into) {
        if (const json* value = find(key)) {
            if (value->is_number())
                into = narrowedToFloat(value->get<double>());
            else
                fail(key);
        }
    }
    // Integers, or numbers with an integral value within 32 bits.
    void integer(const char* key, std::optional<std::int64_t>& into) {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_number()) return fail(key);
        const double read = value->get<double>();
        constexpr double limit = std::numeric_limits<std::int32_t>::max();
        // The comparison is negated so that NaN is refused too. 3.0 is accepted as 3 and 3.5 is an
        // error; the range is symmetric, so -2147483648 is refused while -2147483647 passes.
        if (!(std::fabs(read) <= limit) || std::trunc(read) != read) return fail(key);
        into = static_cast<std::int64_t>(read);
    }
    void crop(const char* key, RawCropRect& into) {
        const json* value = find(key);
        if (!value) return;
        auto read = RawCropRect::fromJSON(*value);
        if (!read) return fail(key);
        // A rectangle that parses but is not a valid crop is replaced by the default one and does
        // not fail the whole payload.
        into = isValidCrop(*read) ? *read : RawCropRect{};
    }

private:
    void fail(const char* key) {
        // Keeps the first message only. Reading goes on after a failure, so the caller must check
        // error() once it has finished.
        if (error_.empty()) error_ = std::string("\"") + key + "\" holds a value of the wrong type";
    }

    const json& object_;
    std::string error_;
};

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

// Returns a copy in which each NaN or infinity in the lists and the straighten value is replaced
// by the resting value of its slot. Finite numbers are kept without clamping.
DevelopPayload DevelopPayload::validated() const {
    DevelopPayload p = *this;
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        // Slots past the end of the slider table have no default of their own and rest at 0.
        const double rest = i < kMGAdjustSliders.size() ? kMGAdjustSliders[i].defaultValue : 0;
        p.values[i] = finiteOr(p.values[i], rest);
    }
    for (float& coordinate : p.toneCurve) coordinate = static_cast<float>(finiteOr(coordinate, 0));
    p.straighten = static_cast<float>(finiteOr(p.straighten, 0));
    for (std::size_t i = 0; i < p.colorWheels.size(); ++i) {
        const double rest = i < neutralColorWheelValues.size() ? neutralColorWheelValues[i] : 0;
        p.colorWheels[i] = finiteOr(p.colorWheels[i], rest);
    }
    for (double& entry : p.hslCurves) entry = finiteOr(entry, 0);
    // Negative values are raised to 0, while an absent value stays absent.
    if (p.sectionsBypassed) p.sectionsBypassed = std::max<std::int64_t>(*p.sectionsBypassed, 0);
    return p;
}

namespace {

// A record with every field absent.
CameraRawSettings absentSettings() {
    CameraRawSettings settings;
    for (const quillmarsh::CameraRawField& field : quillmarsh::cameraRawFields) {
        std::visit(
            [&](auto pointer) {
                using Field = std::remove_reference_t<decltype(settings.*pointer)>;
                settings.*pointer = Field{};
            },
            field.member);
    }
    return settings;
}

}  // namespace

// Gives a full-length list: missing entries take their defaults and surplus ones are dropped. A
// list of three overrides the first three slots, and an empty list yields the defaults.
DevelopValues normalizedDevelopValues(const std::vector<double>& values) {
    DevelopValues normalized = defaultDevelopValues;
    std::copy_n(values.begin(), std::min(values.size(), normalized.size()), normalized.begin());
    return normalized;
}

// Takes slots 12 to 15 from the source and the rest from the target; the end iterator at 16 is
// exclusive. These are the slots toCameraRawSettings writes as sharpness, radius, detail and edge
// masking. Both lists are padded first, so short input is fine.
DevelopValues mergedSharpeningValues(const std::vector<double>& target,
                                     const std::vector<double>& source) {
    DevelopValues merged = normalizedDevelopValues(target);
    const DevelopValues from = normalizedDevelopValues(source);
    std::copy(from.begin() + 12, from.begin() + 16, merged.begin() + 12);
    return merged;
}

// Looks only at the entries present, so a short or empty list is neutral as long as the profile is
// a default one.
bool developValuesAreNeutral(const std::vector<double>& values,
                             const std::optional<std::string>& profileName) {
    if (!isDefaultColorProfileName(profileName)) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Slots 13 to 15 and 20 to 23 only shape the effects whose amounts are in slots 12 and 19.
        // They are stored only when that amount is set, so alone they change nothing.
        if ((i >= 13 && i <= 15) || (i >= 20 && i <= 23)) continue;
        // The lens correction scales in slots 16 to 18 rest at their defaults; the others compared
        // here rest at 0.
        const double rest = i >= 16 && i <= 18 ? defaultDevelopValues[i] : 0.0;
        if (std::fabs(values[i] - rest) >= neutralTolerance) return false;
    }
    return true;
}

// Yields nothing for a slot beyond the list or one at rest, and the negated comparison sends NaN
// the same way. The tolerance is tested before rounding, so 0.3 still yields a stored 0, not an
// absent field.
std::optional<std::int64_t> DevelopPayload::roundedValue(std::size_t index) const {
    if (index >= values.size() || !(std::fabs(values[index]) >= neutralTolerance))
        return std::nullopt;
    return roundedToInteger(values[index]);
}

DevelopValues DevelopPayload::normalizedValues() const {
    return normalizedDevelopValues(values);
}

// Becomes hasSettings in the stored record. The preserve flags, the enabled switches, lutDomain
// and sectionsBypassed do not count here, though toCameraRawSettings can still write them.
bool DevelopPayload::changesSomething() const {
    const bool hasLUT = nonEmpty(lutPath) || nonEmpty(lutName);
    return !developValuesAreNeutral(values, profileName) || printSimulation || denoise ||
           cmykSimulation || lensProfileEnable == true || std::fabs(straighten) >= 0.01f ||
           !toneCurveIsIdentity(toneCurve) || hasLUT || nonEmpty(ofxPlugin) ||
           !colorWheelsAreNeutral(colorWheels) || !hslCurvesAreNeutral(hslCurves) ||
           !isFullFrameCrop(crop);
}

CameraRawSettings DevelopPayload::toCameraRawSettings() const {
    CameraRawSettings out = absentSettings();
    out.brightness = 50.0;
    out.clarity = out.clarity2012 = out.dehaze = out.texture = 0.0;
    // Padded copy, so the companion slots of an effect can be read even when the list stops early.
    // Tests for whether something was set use the raw list instead.
    const DevelopValues n = normalizedValues();
    // Same test as roundedValue, but the value keeps its fraction.
    auto real = [&](std::size_t i) -> std::optional<double> {
        if (i >= values.size() || !(std::fabs(values[i]) >= neutralTolerance)) return std::nullopt;
        return values[i];
    };

    out.exposure2012 = real(0);
    out.contrast2012 = real(3);
    out.shadows2012 = real(4);
    out.temperature = roundedValue(1);
    out.tint = roundedValue(2);
    out.saturation = roundedValue(5);
    out.saturationSmart = roundedValue(6);
    out.saturationLab = roundedValue(7);
    out.vibrance = roundedValue(8);
    out.density = roundedValue(9);
    out.densitySmart = roundedValue(10);
    out.grainAmount = roundedValue(11);
    // Without an amount in slot 12 none of the four sharpening fields is written, so a changed
    // radius alone is not stored.
    if (values.size() > 12 && std::fabs(values[12]) >= neutralTolerance) {
        out.sharpness = roundedToInteger(n[12]);
        // Keeps one decimal: 1.26 is scaled to 12.6, rounded to 13 and stored as 1.3.
        out.sharpenRadius = static_cast<double>(roundedToInteger(n[13] * 10)) / 10;
        out.sharpenDetail = roundedToInteger(n[14]);
        out.sharpenEdgeMasking = roundedToInteger(n[15]);
    }
    if (lensProfileEnable == true) {
        out.lensProfileEnable = true;
        out.lensProfileName = nonEmptyOrNone(lensProfileName);
        out.lensProfileSetup = lensProfileAuto ? "LensDefaults" : "Custom";
        out.lensProfileDistortionScale = roundedToInteger(n[16]);
        out.lensProfileVignettingScale = roundedToInteger(n[17]);
        out.lensProfileChromaticAberrationScale = roundedToInteger(n[18]);
    } else if (lensProfileEnable == false) {
        out.lensProfileEnable = false;
    }
    if (values.size() > 19 && std::fabs(values[19]) >= neutralTolerance) {
        out.postCropVignetteAmount = roundedToInteger(n[19]);
        out.postCropVignetteMidpoint = roundedToInteger(n[20]);
        out.postCropVignetteRoundness = roundedToInteger(n[21]);
        out.postCropVignetteFeather = roundedToInteger(n[22]);
        out.postCropVignetteHighlightContrast = roundedToInteger(n[23]);
    }

    // A name with a stored look value goes to mgLook, another non-default name goes to
    // cameraProfile, and a default name writes neither. fromSettings reads the two fields back in
    // the same order.
    if (auto look = storedValueForProfileName(profileName))
        out.mgLook = std::move(look);
    else if (!isDefaultColorProfileName(profileName))
        out.cameraProfile = profileName;

    // Only departures from the default are written: false for flags that default to true, true for
    // those that default to false. The value_or calls in fromSettings must use the same defaults,
    // or an untouched payload would change on a round trip.
    if (!preserveHighlights) out.preserveHighlights = false;
    if (!preserveColors) out.preserveColors = false;
    if (printSimulation) out.printSimulation = true;
    if (cmykSimulation) out.cmykSimulation = true;
    if (denoise) out.denoise = true;

    if (nonEmpty(lutPath)) {
        out.lutPath = lutPath;
        // Without a name, the file name minus its extension is used, so a path ending in
        // "Film.cube" gives "Film". A payload with only a path therefore gains a name on a round
        // trip.
        out.lutName =
            nonEmpty(lutName)
                ? *lutName
                : platform::URL::fileURL(*lutPath).deletingPathExtension().lastPathComponent();
    } else if (nonEmpty(lutName)) {
        out.lutName = lutName;
    }
    // The off switch is stored only beside a table it applies to; otherwise it reads back as
    // enabled. The plug-in, wheel and HSL switches follow the same rule.
    if ((out.lutPath || out.lutName) && !lutEnabled) out.lutEnabled = false;
    if (lutDomain != 0) out.lutDomain = lutDomain;

    if (nonEmpty(ofxPlugin)) {
        out.ofxPlugin = ofxPlugin;
        out.ofxParams = nonEmptyOrNone(ofxParams);
        if (!ofxEnabled) out.ofxEnabled = false;
    }

    // Uses the same threshold as changesSomething, so a smaller angle is neither counted nor
    // stored and reads back as 0.
    if (std::fabs(straighten) >= 0.01f) out.mgStraighten = static_cast<double>(straighten);

    // An invalid or full-frame crop leaves all the crop fields absent.
    if (isValidCrop(crop) && !isFullFrameCrop(crop)) {
        out.hasCrop = true;
        out.cropLeft = crop.left;
        out.cropTop = crop.top;
        out.cropRight = crop.right;
        out.cropBottom = crop.bottom;
    }

    out.mgColorWheels = colorWheelsText(colorWheels);
    if (out.mgColorWheels && !wheelsEnabled) out.wheelsEnabled = false;
    out.mgHSLCurves = hslCurvesText(hslCurves);
    if (out.mgHSLCurves && !hslEnabled) out.hslEnabled = false;
    out.mgCurve = toneCurveText(toneCurve);
    // Zero and unset are both left out of the record, and both come back as 0.
    if (sectionsBypassed.value_or(0) > 0) out.sectionsBypassed = sectionsBypassed;

    out.hasSettings = changesSomething();
    return out;
}

// A missing record gives a default payload. Otherwise each absent field falls back to its resting
// value.
DevelopPayload DevelopPayload::fromSettings(const std::optional<CameraRawSettings>& stored) {
    DevelopPayload p;
    if (!stored) return p;
    const CameraRawSettings& s = *stored;
    const DevelopValues v = developValues(s);
    p.values.assign(v.begin(), v.end());
    p.profileName = builtInLookName(s.mgLook);
    if (!p.profileName) p.profileName = nonEmptyOrNone(s.cameraProfile);
    p.preserveHighlights = s.preserveHighlights.value_or(true);
    p.preserveColors = s.preserveColors.value_or(true);
    p.printSimulation = s.printSimulation.value_or(false);
    p.cmykSimulation = s.cmykSimulation.value_or(false);
    p.denoise = s.denoise.value_or(false);
    p.lutPath = nonEmptyOrNone(s.lutPath);
    p.lutName = nonEmptyOrNone(s.lutName);
    p.lutDomain = s.lutDomain.value_or(0);
    p.lutEnabled = s.lutEnabled.value_or(true);
    p.ofxPlugin = nonEmptyOrNone(s.ofxPlugin);
    p.ofxParams = nonEmptyOrNone(s.ofxParams);
    p.ofxEnabled = s.ofxEnabled.value_or(true);
    // The payload's initial curve stays in place when the record yields none.
    if (auto curve = toneCurveValues(s)) p.toneCurve = std::move(*curve);
    p.straighten = narrowedToFloat(s.mgStraighten.value_or(0.0));
    p.crop = cropRect(s);
    p.colorWheels = colorWheelValues(s).value_or(std::vector<double>{});
    p.hslCurves = hslCurveValues(s).value_or(std::vector<double>{});
    p.wheelsEnabled = s.wheelsEnabled.value_or(true);
    p.hslEnabled = s.hslEnabled.value_or(true);
    p.sectionsBypassed = std::max<std::int64_t>(s.sectionsBypassed.value_or(0), 0);
    p.lensProfileEnable = s.lensProfileEnable;
    p.lensProfileName = nonEmptyOrNone(s.lensProfileName);
    // Anything but "custom", in whatever letter case, means automatic, and so does a missing
    // setup. The setup is written only while the lens profile is enabled, so a manual choice under
    // a disabled profile reads back as automatic.
    p.lensProfileAuto =
        !s.lensProfileSetup || platform::Text::lowercased(*s.lensProfileSetup) != "custom";
    return p;
}

// Gives the payload as it would look after being stored and loaded: 12.4 in slot 5 is written as
// 12, and switches without their data are lost.
DevelopPayload DevelopPayload::sidecarNormalized() const {
    return fromSettings(toCameraRawSettings());
}

// Unset optional fields are omitted rather than written as null, though fromJSON accepts either.
// Float fields go through shortestDouble so their text stays short.
json DevelopPayload::toJSON() const {
    json o = json::object();
    auto optional = [&](const char* key, const auto& value) {
        if (value) o[key] = *value;
    };
    o["values"] = values;
    optional("profileName", profileName);
    o["preserveHighlights"] = preserveHighlights;
    o["preserveColors"] = preserveColors;
    o["printSimulation"] = printSimulation;
    o["cmykSimulation"] = cmykSimulation;
    optional("lutPath", lutPath);
    optional("lutName", lutName);
    o["toneCurve"] = floatList(toneCurve);
    o["straighten"] = shortestDouble(straighten);
    o["crop"] = json{{"left", shortestDouble(crop.left)},
                     {"top", shortestDouble(crop.top)},
                     {"right", shortestDouble(crop.right)},
                     {"bottom", shortestDouble(crop.bottom)}};
    o["lutDomain"] = lutDomain;
    o["lutEnabled"] = lutEnabled;
    optional("ofxPlugin", ofxPlugin);
    optional("ofxParams", ofxParams);
    o["ofxEnabled"] = ofxEnabled;
    o["colorWheels"] = colorWheels;
    o["hslCurves"] = hslCurves;
    o["wheelsEnabled"] = wheelsEnabled;
    o["hslEnabled"] = hslEnabled;
    o["denoise"] = denoise;
    optional("sectionsBypassed", sectionsBypassed);
    optional("lensProfileEnable", lensProfileEnable);
    optional("lensProfileName", lensProfileName);
    o["lensProfileAuto"] = lensProfileAuto;
    return o;
}

std::expected<DevelopPayload, std::string> DevelopPayload::fromJSON(const json& object) {
    if (!object.is_object()) return std::unexpected("a develop payload is not a JSON object");
    // "values" is the only required key. It is checked here because Reader takes a missing key as
    // a default, not an error.
    const auto found = object.find("values");
    if (found == object.end() || !found->is_array())
        return std::unexpected("a develop payload has no \"values\" list");
    DevelopPayload p;
    Reader r(object);
    std::vector<double> values;
    r.numbers("values", values);
    const DevelopValues normalized = normalizedDevelopValues(values);
    p.values.assign(normalized.begin(), normalized.end());
    r.text("profileName", p.profileName);
    r.flag("preserveHighlights", p.preserveHighlights);
    r.flag("preserveColors", p.preserveColors);
    r.flag("printSimulation", p.printSimulation);
    r.flag("cmykSimulation", p.cmykSimulation);
    r.text("lutPath", p.lutPath);
    r.text("lutName", p.lutName);
    r.numbers("toneCurve", p.toneCurve);
    r.number("straighten", p.straighten);
    r.crop("crop", p.crop);
    // Reader::integer fills an optional, while the payload's field is a plain number, so a missing
    // or null key becomes 0.
    std::optional<std::int64_t> domain;
    r.integer("lutDomain", domain);
    p.lutDomain = domain.value_or(0);
    r.flag("lutEnabled", p.lutEnabled);
    r.text("ofxPlugin", p.ofxPlugin);
    r.text("ofxParams", p.ofxParams);
    r.flag("ofxEnabled", p.ofxEnabled);
    r.numbers("colorWheels", p.colorWheels);
    r.numbers("hslCurves", p.hslCurves);
    r.flag("wheelsEnabled", p.wheelsEnabled);
    r.flag("hslEnabled", p.hslEnabled);
    r.flag("denoise", p.denoise);
    r.integer("sectionsBypassed", p.sectionsBypassed);
    r.optionalFlag("lensProfileEnable", p.lensProfileEnable);
    r.text("lensProfileName", p.lensProfileName);
    r.flag("lensProfileAuto", p.lensProfileAuto);
    // One check after all the reads is enough, because nothing read so far has left this function.
    if (!r.error().empty()) return std::unexpected(r.error());
    return p.validated();
}

// Gives equal payloads equal text: object keys come out sorted, and whole numbers have a single
// spelling.
std::optional<std::string> DevelopPayload::canonicalJSON(const DevelopPayload& payload) {
    json encoded = payload.toJSON();
    // Must come before dump, which would write NaN and infinity as null and hide them.
    if (!allFinite(encoded)) return std::nullopt;
    integralNumbersAsIntegers(encoded);
    std::string text = encoded.dump();
    // "/" appears only inside strings, which write it escaped.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // JSON decodes "\/" and "/" to the same character, so the strings keep their meaning.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool DevelopPayload::differs(const DevelopPayload& a, const DevelopPayload& b) {
    DevelopPayload left = a;
    DevelopPayload right = b;
    // A side that does not state sectionsBypassed takes the other's value, so unset against 3 is
    // no difference while 2 against 3 is. It has to happen before normalizing, which turns unset
    // into 0.
    if (!left.sectionsBypassed) left.sectionsBypassed = right.sectionsBypassed;
    if (!right.sectionsBypassed) right.sectionsBypassed = left.sectionsBypassed;
    const auto leftJSON = canonicalJSON(left.sidecarNormalized());
    const auto rightJSON = canonicalJSON(right.sidecarNormalized());
    // A payload that cannot be encoded counts as different, even from an identical one.
    if (!leftJSON || !rightJSON) return true;
    return *leftJSON != *rightJSON;
}

}  // namespace cameraraw
