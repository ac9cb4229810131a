/*
 * Turns an image's property dictionary into display text, either as curated sections or as a full
 * key list. The small lookup helpers fold a missing key and a value of the wrong type into the
 * same empty answer, so exifSections() adds a row only for what it could read and drops a section
 * left without rows. Labels go through the translation table, while the values are mostly
 * formatted here in a fixed form. propertyValueDescription() is the general fallback that both the
 * ISO row and the complete list use. The functions keep no state between calls.
 */
#include "app/inspector/EXIFSections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::Value;
using platform::ValueMap;

constexpr std::string_view exifNoValue = "\u2014";

// Returns a reference, either into the caller's dictionary or to one static empty map, so a
// missing group reads as a group without entries and callers need no null check. The dictionary
// must outlive the reference, and passing a temporary would leave it dangling.
const ValueMap& exifGroup(const ValueMap& properties, const char* key) {
    static const ValueMap empty;
    auto it = properties.find(key);
    if (it == properties.end()) return empty;
    if (const ValueMap* group = it->second.get<ValueMap>()) return *group;
    return empty;
}

// The pointer leads into the map itself and stays usable only as long as that map does. Null means
// the key is absent.
const Value* exifEntry(const ValueMap& group, const char* key) {
    auto it = group.find(key);
    return it == group.end() ? nullptr : &it->second;
}

// A value stored under the key as anything other than text counts as absent; it is not converted.
std::optional<std::string> exifString(const ValueMap& group, const char* key) {
    const Value* value = exifEntry(group, key);
    if (!value) return std::nullopt;
    if (const std::string* text = value->get<std::string>()) return *text;
    return std::nullopt;
}

// An absent key and a value for which real() gives nothing both come back as nullopt, so callers
// test once.
std::optional<double> exifNumber(const ValueMap& group, const char* key) {
    const Value* value = exifEntry(group, key);
    return value ? value->real() : std::nullopt;
}

std::optional<std::int64_t> exifInteger(const ValueMap& group, const char* key) {
    const Value* value = exifEntry(group, key);
    return value ? value->integer() : std::nullopt;
}

std::string exifText(const char* key, const char* english) {
    return platform::L10n::text(key, english);
}

// The 35 mm equivalent is added only when it differs from the whole part of the focal length: 23
// with 35 gives "23 mm (35 mm eq.)", 50 with 50 gives just "50 mm". The printed figure is rounded
// while the comparison truncates, so 50.7 with 50 gives "51 mm" without a suffix.
std::string focalLengthText(double focal, std::optional<std::int64_t> equivalent) {
    if (!std::isfinite(focal)) return std::string(exifNoValue);
    std::string text = fmt::format("{:.0f} mm", focal);
    // Compared as reals: truncating an out-of-range focal length to an
    // integer would be undefined.
    if (equivalent && static_cast<double>(*equivalent) != std::trunc(focal))
        text += fmt::format(" ({} mm eq.)", *equivalent);
    return text;
}

}  // namespace

std::string exifShutterText(double seconds) {
    if (std::isnan(seconds)) return std::string(exifNoValue);
    if (seconds >= 0.5) return fmt::format("{:.1f}s", seconds);
    const double reciprocal = std::round(1.0 / seconds);
    constexpr double limit = 9.2e18;  // inside the 64-bit integers
    // A time of 0 makes the reciprocal infinite, and a tiny one makes it larger than 64 bits can
    // hold. Both must leave here, because converting such a double to an integer is undefined.
    if (!std::isfinite(reciprocal) || std::fabs(reciprocal) > limit)
        return std::string(exifNoValue);
    return fmt::format("1/{}s", static_cast<std::int64_t>(reciprocal));
}

// Orientation 1 has no case and would come out as "1"; exifSections() leaves that row out before
// calling. Unknown values fall through to their number, so nothing is hidden.
std::string exifOrientationLabel(std::int64_t orientation) {
    switch (orientation) {
        case 2:
            return exifText("exif.orientation.2", "Mirrored");
        case 3:
            return exifText("exif.orientation.3", "180\u00B0");
        case 4:
            return exifText("exif.orientation.4", "180\u00B0 mirrored");
        case 5:
            return exifText("exif.orientation.5", "90\u00B0 CCW mirrored");
        case 6:
            return exifText("exif.orientation.6", "90\u00B0 CW");
        case 7:
            return exifText("exif.orientation.7", "90\u00B0 CW mirrored");
        case 8:
            return exifText("exif.orientation.8", "90\u00B0 CCW");
        default:
            return std::to_string(orientation);
    }
}

// Picks the text by the type held in the variant, at compile time for each alternative. Lists and
// maps call back into this function for their elements, so nesting of any depth ends up in one
// line: a list of 100 and 200 gives "(100, 200)", an empty list "()" and an empty map an empty
// text.
std::string propertyValueDescription(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return fmt::format("{}", v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, platform::Data>) {
                // Binary data shows its length only, which keeps a large blob from filling the
                // row.
                return fmt::format("{} bytes", v.size());
            } else if constexpr (std::is_same_v<T, platform::Date>) {
                return v.iso8601();
            } else if constexpr (std::is_same_v<T, platform::URL>) {
                return v.absoluteString();
            } else if constexpr (std::is_same_v<T, platform::ValueArray>) {
                std::string text = "(";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) text += ", ";
                    text += propertyValueDescription(v[i]);
                }
                return text + ")";
            } else {
                // The last branch takes whatever is left and walks it as key and value pairs. A
                // new alternative in the variant that is not a map needs its own branch above.
                std::string text;
                for (const auto& [key, nested] : v) {
                    if (!text.empty()) text += "; ";
                    text += key + " = " + propertyValueDescription(nested);
                }
                return text;
            }
        },
        value.storage);
}

std::vector<EXIFSection> exifSections(const ValueMap& properties) {
    const ValueMap& tiff = exifGroup(properties, "{TIFF}");
    const ValueMap& exif = exifGroup(properties, "{Exif}");
    const ValueMap& gps = exifGroup(properties, "{GPS}");
    const ValueMap& aux = exifGroup(properties, "{ExifAux}");
    std::vector<EXIFSection> sections;
    // Takes the section by value and moves it into the list, or drops it when it has no rows. The
    // order of the add() calls below is therefore the order on screen.
    auto add = [&sections](EXIFSection section) {
        if (!section.rows.empty()) sections.push_back(std::move(section));
    };

    EXIFSection camera{exifText("exif.section.camera", "Camera"), "camera", {}};
    // Maker and model are joined with a space, and trimming removes the one left over when either
    // is missing. With both missing the result is empty and no row is added.
    const std::string body = platform::Text::trimWhitespace(
        exifString(tiff, "Make").value_or("") + " " + exifString(tiff, "Model").value_or(""), true);
    if (!body.empty()) camera.rows.emplace_back(exifText("exif.row.camera", "Camera"), body);
    // The Exif group wins, and the auxiliary group is asked only when the first has no text value.
    // An empty text in the Exif group still counts as found.
    auto lens = exifString(exif, "LensModel");
    if (!lens) lens = exifString(aux, "LensModel");
    if (lens) camera.rows.emplace_back(exifText("exif.row.lens", "Lens"), *lens);
    if (auto serial = exifString(aux, "LensSerialNumber"))
        camera.rows.emplace_back(exifText("exif.row.lensSerial", "Lens s/n"), *serial);
    add(std::move(camera));

    EXIFSection exposure{exifText("exif.section.exposure", "Exposure"), "dial.high", {}};
    if (auto time = exifNumber(exif, "ExposureTime"))
        exposure.rows.emplace_back(exifText("exif.row.shutter", "Shutter"), exifShutterText(*time));
    if (auto aperture = exifNumber(exif, "FNumber"))
        exposure.rows.emplace_back(exifText("exif.row.aperture", "Aperture"),
                                   fmt::format("\u0192/{:.1f}", *aperture));
    // The ISO value is expected as a list and only its first element is shown. A bare number or an
    // empty list gives no row.
    if (const Value* iso = exifEntry(exif, "ISOSpeedRatings")) {
        const auto* list = iso->get<platform::ValueArray>();
        if (list && !list->empty())
            exposure.rows.emplace_back(exifText("exif.row.iso", "ISO"),
                                       propertyValueDescription(list->front()));
    }
    if (auto focal = exifNumber(exif, "FocalLength"))
        exposure.rows.emplace_back(
            exifText("exif.row.focal", "Focal length"),
            focalLengthText(*focal, exifInteger(exif, "FocalLenIn35mmFilm")));
    // No compensation means no row. Otherwise the sign is always printed: 0.7 gives "+0.7 EV" and
    // -1 gives "-1.0 EV".
    if (auto bias = exifNumber(exif, "ExposureBiasValue"); bias && *bias != 0)
        exposure.rows.emplace_back(exifText("exif.row.bias", "Exp. comp."),
                                   fmt::format("{:+.1f} EV", *bias));
    add(std::move(exposure));

    EXIFSection image{exifText("exif.section.image", "Image"), "photo", {}};
    if (auto depth = exifInteger(properties, "Depth"))
        image.rows.emplace_back(exifText("exif.row.depth", "Depth"), fmt::format("{}-bit", *depth));
    if (auto profile = exifString(properties, "ProfileName"))
        image.rows.emplace_back(exifText("exif.row.profile", "Profile"), *profile);
    // Orientation 1 is the upright default, so a row appears only when the image is stored turned
    // or mirrored, or the value is unknown.
    if (auto orientation = exifInteger(properties, "Orientation"); orientation && *orientation != 1)
        image.rows.emplace_back(exifText("exif.row.orientation", "Orientation"),
                                exifOrientationLabel(*orientation));
    add(std::move(image));

    EXIFSection date{exifText("exif.section.date", "Date"), "calendar", {}};
    if (auto captured = exifString(exif, "DateTimeOriginal"))
        date.rows.emplace_back(exifText("exif.row.captured", "Captured"), *captured);
    add(std::move(date));

    EXIFSection location{exifText("exif.section.gps", "GPS"), "location", {}};
    auto latitude = exifNumber(gps, "Latitude");
    auto longitude = exifNumber(gps, "Longitude");
    // A position needs both coordinates; one alone gives no row. A missing reference letter is
    // shown as N or E, so 45.5 and 9.25 without letters give "45.50000° N, 9.25000° E".
    if (latitude && longitude)
        location.rows.emplace_back(
            exifText("exif.row.position", "Position"),
            fmt::format("{:.5f}\u00B0 {}, {:.5f}\u00B0 {}", *latitude,
                        exifString(gps, "LatitudeRef").value_or("N"), *longitude,
                        exifString(gps, "LongitudeRef").value_or("E")));
    add(std::move(location));
    return sections;
}

std::optional<std::string> exifPixelSizeText(const ValueMap& properties) {
    auto width = exifInteger(properties, "PixelWidth");
    auto height = exifInteger(properties, "PixelHeight");
    if (!width || !height) return std::nullopt;
    // Both sides become doubles before the multiplication, since the product of two large 64-bit
    // integers could overflow. 6000 by 4000 gives 24,000,000 / 1e6 = 24.0.
    const double megapixels = static_cast<double>(*width) * static_cast<double>(*height) / 1e6;
    return fmt::format("{} \u00D7 {} \u00B7 {:.1f} MP", *width, *height, megapixels);
}

// Unfolds one level only: a map inside a group becomes a single row whose text comes from
// propertyValueDescription(), and an empty group adds no rows. Sorting comes last, over the joined
// keys, so plain keys such as "Depth" stand before the groups, because "{" follows the letters in
// code point order.
std::vector<EXIFRow> exifCompleteList(const ValueMap& properties) {
    std::vector<EXIFRow> rows;
    for (const auto& [key, value] : properties) {
        if (const ValueMap* nested = value.get<ValueMap>()) {
            for (const auto& [nestedKey, nestedValue] : *nested)
                rows.push_back(
                    {key + " \u00B7 " + nestedKey, propertyValueDescription(nestedValue)});
        } else {
            rows.push_back({key, propertyValueDescription(value)});
        }
    }
    // UTF-8 bytes compare in code point order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EXIFRow& a, const EXIFRow& b) { return a.key < b.key; });
    return rows;
}

}  // namespace quillmarsh
