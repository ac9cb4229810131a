/*
 * Converts parsed raw settings into display rows, chips, stars and bar geometry. Absent settings
 * produce no entry, and the order of the pushes is the order on screen. Wording goes through L10n,
 * while numbers are formatted here with fmt. The functions keep no state, and the bar fractions
 * made for the rows are in the form that xmpBarSpan takes.
 */
#include "app/inspector/XMPDataCards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

std::string xmpCardText(const char* key, const char* english) {
    return platform::L10n::text(key, english);
}

// NaN has to be caught first because clamp would return it unchanged; infinities end at -1 or 1.
double xmpClampedFraction(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -1.0, 1.0);
}

bool xmpNotEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Keeps empty parts, so "a;;b" gives three, and returns at least one part even for empty text,
// which lets callers use back() directly. The parts are views into the text, which must outlive
// them.
std::vector<std::string_view> xmpSplit(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // A length of npos takes the rest of the text, which is how the last part is added.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<XMPDevelopRow> xmpDevelopRows(const CameraRawSettings& s) {
    std::vector<XMPDevelopRow> rows;
    // Leaves out missing and zero values, and divides by the scale for the bar only. An exposure
    // of 2.5 with scale 5 prints "+2.50 EV" with a bar of 0.5; a value beyond the scale keeps its
    // true number while the bar stops at the end.
    auto real = [&rows](const char* key, const char* label, std::optional<double> value,
                        const char* format, double scale) {
        if (!value || *value == 0) return;
        // The format arrives as a parameter, so fmt cannot check it at compile time and needs
        // runtime(). A format that does not suit a double throws when the row is built.
        rows.push_back({xmpCardText(key, label), fmt::format(fmt::runtime(format), *value),
                        xmpClampedFraction(*value / scale)});
    };
    auto integer = [&rows](const char* key, const char* label, std::optional<std::int64_t> value,
                           double scale) {
        if (!value || *value == 0) return;
        rows.push_back({xmpCardText(key, label), fmt::format("{:+d}", *value),
                        xmpClampedFraction(double(*value) / scale)});
    };
    // The 2012 value wins whenever it is present, even at zero. With exposure2012 at 0 and
    // exposure at 1 there is no row, as the older value is not consulted.
    real("xmpData.exposure", "Exposure", s.exposure2012 ? s.exposure2012 : s.exposure, "{:+.2f} EV",
         5);
    real("xmpData.contrast", "Contrast", s.contrast2012 ? s.contrast2012 : s.contrast, "{:+.0f}",
         100);
    real("xmpData.shadows", "Shadows", s.shadows2012, "{:+.0f}", 100);
    // An absolute value with no neutral middle here, so it gets no sign and no bar, and zero is
    // not filtered out.
    if (s.temperature)
        rows.push_back({xmpCardText("xmpData.temperature", "Temperature"),
                        fmt::format("{} K", *s.temperature), std::nullopt});
    integer("xmpData.tint", "Tint", s.tint, 150);
    integer("xmpData.saturation", "Saturation", s.saturation, 100);
    integer("xmpData.vibrance", "Vibrance", s.vibrance, 100);
    integer("xmpData.smartSaturation", "Smart sat.", s.saturationSmart, 100);
    integer("xmpData.labSaturation", "Lab sat.", s.saturationLab, 100);
    // Angles smaller than 0.01 in either direction are treated as not straightened.
    if (s.mgStraighten && std::fabs(*s.mgStraighten) >= 0.01)
        rows.push_back({xmpCardText("xmpData.straighten", "Straighten"),
                        fmt::format("{:+.2f}\u00B0", *s.mgStraighten), std::nullopt});
    if (s.hasCrop && s.cropTop && s.cropLeft && s.cropBottom && s.cropRight) {
        // The edges are fractions of the frame: top 0.1, bottom 0.9, left 0 and right 0.5 give 0.8
        // * 0.5 * 100 = 40. Each side is held at zero separately, or two reversed sides would
        // multiply to a positive area.
        const double area = std::max(*s.cropBottom - *s.cropTop, 0.0) *
                            std::max(*s.cropRight - *s.cropLeft, 0.0) * 100;
        rows.push_back({xmpCardText("xmpData.crop", "Crop"),
                        platform::L10n::format(xmpCardText("xmpData.cropValue", "%@%% of frame"),
                                               fmt::format("{:.0f}", area)),
                        std::nullopt});
    }
    return rows;
}

std::vector<XMPLookChip> xmpLookChips(const CameraRawSettings& s) {
    std::vector<XMPLookChip> chips;
    if (xmpNotEmpty(s.mgCurve)) {
        std::size_t points = 0;
        for (auto part : xmpSplit(*s.mgCurve, ';'))
            if (!part.empty()) ++points;
        // Handles two spellings of the point list by taking the larger count. "0,0;0.5,0.6;1,1"
        // has three parts between semicolons and four between commas, so 3 wins over 2; "0,0,1,1"
        // has one part but four numbers, which gives 2.
        points = std::max(points, xmpSplit(*s.mgCurve, ',').size() / 2);
        chips.push_back({"CURVE",
                         platform::L10n::counted(static_cast<std::int64_t>(points),
                                                 "xmpData.curvePoints", "%lld points", "1 point"),
                         true});
    }
    if (xmpNotEmpty(s.lutName) || xmpNotEmpty(s.lutPath)) {
        std::string value;
        if (xmpNotEmpty(s.lutName)) {
            value = *s.lutName;
        } else {
            // Can be dereferenced here because the outer condition held and the name is empty or
            // missing, so the path must be present.
            const std::string& path = *s.lutPath;
            value = path.substr(
                path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
            // Removes ".cube" wherever it occurs, in this exact case only: "/luts/Warm.cube"
            // becomes "Warm". Near the end compare sees fewer than five characters and simply does
            // not match.
            std::string kept;
            for (std::size_t at = 0; at < value.size();) {
                if (value.compare(at, 5, ".cube") == 0) {
                    at += 5;
                } else {
                    kept += value[at++];
                }
            }
            value = std::move(kept);
        }
        // A missing enabled flag counts as on, here and for the other chips that have one.
        chips.push_back({"LUT", value, s.lutEnabled.value_or(true)});
    }
    // Shows the last dotted part of the identifier, so "com.example.Glow" becomes "Glow"; without
    // a dot the whole text is used.
    if (xmpNotEmpty(s.ofxPlugin))
        chips.push_back(
            {"OFX", std::string(xmpSplit(*s.ofxPlugin, '.').back()), s.ofxEnabled.value_or(true)});
    const std::string on = xmpCardText("xmpData.on", "on");
    if (xmpNotEmpty(s.mgColorWheels))
        chips.push_back({"WHEELS", on, s.wheelsEnabled.value_or(true)});
    if (xmpNotEmpty(s.mgHSLCurves)) chips.push_back({"HSL", on, s.hslEnabled.value_or(true)});
    return chips;
}

std::optional<std::string> xmpRatingStars(std::optional<std::int64_t> rating) {
    if (!rating || *rating < 1) return std::nullopt;
    std::string stars;
    const std::int64_t filled = std::min<std::int64_t>(*rating, 5);
    for (std::int64_t i = 0; i < 5; ++i) stars += i < filled ? "\u2605" : "\u2606";
    if (*rating > 5) stars += " " + std::to_string(*rating);
    return stars;
}

// Empty text counts as one line, and a final line feed adds one: "a\nb\n" gives 3.
std::size_t xmpRawLineCount(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::optional<std::string> xmpFooterText(const CameraRawSettings& s) {
    if (!s.version && !s.processVersion) return std::nullopt;
    return platform::L10n::format(
        platform::L10n::text("xmpData.footer", "Adobe: Version %@ \u00B7 Process %@"),
        s.version.value_or("\u2014"), s.processVersion.value_or("\u2014"));
}

// The bar grows from the middle. At width 100, a fraction of 0.5 gives offset 50 and width 25, and
// -0.5 gives offset 25 and width 25, so the width is never negative for a positive bar width.
XMPBarSpan xmpBarSpan(double fraction, double width) {
    const double half = width / 2;
    const double f = xmpClampedFraction(fraction);
    return f >= 0 ? XMPBarSpan{half, f * half} : XMPBarSpan{half + f * half, -f * half};
}

}  // namespace quillmarsh
