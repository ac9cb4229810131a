// What the EXIF tab shows of an image's property dictionary
// (platform::ImageSource::propertyDictionary): the header's pixel-size text,
// the curated sections Camera, Exposure, Image, Date and GPS, and the complete
// list one level deep. Computed afresh for every draw. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.hpp"

namespace quillmarsh {

struct EXIFSection {
    std::string title;
    std::string icon;  // the program's symbol name
    std::vector<std::pair<std::string, std::string>> rows;

    bool operator==(const EXIFSection&) const = default;
};

struct EXIFRow {
    std::string key;
    std::string value;

    bool operator==(const EXIFRow&) const = default;
};

// Sections with at least one row, in their fixed order.
std::vector<EXIFSection> exifSections(const platform::ValueMap& properties);
// "6000 × 4000 · 24.0 MP"; none without an integer width and height.
std::optional<std::string> exifPixelSizeText(const platform::ValueMap& properties);
// Every property, nested maps unfolded as "{Group} · Key", sorted by key in
// code point order (stable).
std::vector<EXIFRow> exifCompleteList(const platform::ValueMap& properties);

// Our text of a property value: integers in decimal, reals in their shortest
// round-trip form, texts as stored, lists "(a, b)", maps "k = v; k2 = v2".
std::string propertyValueDescription(const platform::Value& value);
// "Mirrored", "180°" … for EXIF orientations 2 to 8, else the number.
std::string exifOrientationLabel(std::int64_t orientation);
// "0.5s", "1/250s"; "—" where 1/t has no integer (t of 0, not finite).
std::string exifShutterText(double seconds);

}  // namespace quillmarsh
