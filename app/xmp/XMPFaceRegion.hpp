// One named person's face as a top-left rectangle in fractions of the image, and
// its merge into a sidecar's text in the MWG and Microsoft Photo region schemas
// (add-only). Pure values and functions, any thread; sizes given in pixels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/xmp/XMPSidecarMerge.hpp"

namespace quillmarsh {

struct XMPFaceRegion {
    std::string name;  // as shown to the user
    double x = 0;      // left edge, 0 is the left border
    double y = 0;      // top edge, 0 is the top border
    double width = 0;
    double height = 0;

    // The overlap of the two rectangles, 0 to 1.
    double intersectionOverUnion(const XMPFaceRegion& other) const;
    // Same person (names equal ignoring case) and an overlap of at least 0.5.
    bool isSameFace(const XMPFaceRegion& other) const;

    friend bool operator==(const XMPFaceRegion&, const XMPFaceRegion&) = default;
};

namespace XMPSidecarMerge {

// What a text holds of one region schema.
struct RegionShape {
    std::optional<ElementSpan> container;  // mwg-rs:Regions or MP:RegionInfo
    std::optional<ElementSpan> bag;
    std::optional<std::pair<std::int64_t, std::int64_t>> appliedTo;  // MWG only, pixels
    std::vector<XMPFaceRegion> regions;  // the readable ones, in text order
};

// Both add the regions not yet in the text for the same person and place; the
// list holds the names of the regions added, in order.
std::optional<ListMerge> mergeMWGRegions(std::span<const XMPFaceRegion> regions, std::int64_t width,
                                         std::int64_t height, std::string_view text);
std::optional<ListMerge> mergeMicrosoftRegions(std::span<const XMPFaceRegion> regions,
                                               std::string_view text);

// Names trimmed, rectangles clamped into the image, empty, non-finite and
// duplicate faces dropped.
std::vector<XMPFaceRegion> normalizedRegions(std::span<const XMPFaceRegion> regions);

// The attributes of the start tag [start, end), values decoded; what it read
// before anything unreadable.
std::map<std::string, std::string> tagAttributes(Position start, Position end,
                                                 std::string_view text);
std::map<std::string, std::string> tagAttributes(Position start, Position end,
                                                 const ScannedText& text);

std::optional<RegionShape> mwgRegionShape(std::string_view text);
std::optional<RegionShape> mwgRegionShape(const ScannedText& text);
std::optional<RegionShape> microsoftRegionShape(std::string_view text);
std::optional<RegionShape> microsoftRegionShape(const ScannedText& text);

// The written forms; `indentation` starts every line of the text, a line feed
// included where the caller wants one.
std::string mwgRegionItem(const XMPFaceRegion& region, std::string_view indentation);
std::string microsoftRegionItem(const XMPFaceRegion& region, std::string_view indentation);
std::string mwgRegionsElement(std::span<const XMPFaceRegion> regions, std::int64_t width,
                              std::int64_t height, std::string_view indentation);
std::string microsoftRegionInfoElement(std::span<const XMPFaceRegion> regions,
                                       std::string_view indentation);

}  // namespace XMPSidecarMerge

}  // namespace quillmarsh
