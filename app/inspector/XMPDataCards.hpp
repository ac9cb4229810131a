// What the XMP Data tab shows of an image's XMP model: develop rows with their
// bar fractions, look chips, the rating stars, the raw text's line count and
// the footer's versions. Computed afresh for every draw. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/XMPMetadata.hpp"

namespace quillmarsh {

struct XMPDevelopRow {
    std::string label;
    std::string value;
    std::optional<double> bar;  // signed fraction, clamped to -1 … 1

    bool highlighted() const { return !value.empty() && value.front() == '+'; }
    bool operator==(const XMPDevelopRow&) const = default;
};

struct XMPLookChip {
    std::string name;
    std::string value;
    bool active = true;

    bool operator==(const XMPLookChip&) const = default;
};

std::vector<XMPDevelopRow> xmpDevelopRows(const CameraRawSettings& settings);
std::vector<XMPLookChip> xmpLookChips(const CameraRawSettings& settings);
// "★★★☆☆" for 3; above 5: five filled stars and the number; none below 1.
std::optional<std::string> xmpRatingStars(std::optional<std::int64_t> rating);
// Line feeds + 1.
std::size_t xmpRawLineCount(const std::string& text);
// "Version 15.4 · Process 11.0" with "—" for a missing version; none when
// both are missing.
std::optional<std::string> xmpFooterText(const CameraRawSettings& settings);
// The bar's orange part inside a bar `width` wide: its leading offset and
// width.
struct XMPBarSpan {
    double offset = 0;
    double width = 0;
    bool operator==(const XMPBarSpan&) const = default;
};
XMPBarSpan xmpBarSpan(double fraction, double width);

}  // namespace quillmarsh
