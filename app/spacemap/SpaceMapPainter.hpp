// Paints a laid-out treemap scene as a display list: frames with caption
// bands, tiles with family colours, gradients, thumbnail boxes and labels,
// the selection and current-folder marks, the hover outline and tooltip, the
// empty text. Pure: text is measured through the injected metrics, so tests
// assert on the list and the Qt layer only replays it. Points; ARGB colours.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/spacemap/SpaceMapLayout.hpp"

namespace quillmarsh {

enum class SpaceMapFont { name, size, caption, tip };  // 11, 9, 11 bold, 11 regular

class SpaceMapFontMetrics {
public:
    virtual ~SpaceMapFontMetrics() = default;
    virtual float width(SpaceMapFont font, std::string_view text) const = 0;
    virtual float ascent(SpaceMapFont font) const = 0;  // negative: above the baseline
    virtual float descent(SpaceMapFont font) const = 0;
};

// The longest prefix that fits in `maxWidth` with "…" appended; never splits
// a UTF-8 character.
std::string ellipsize(const SpaceMapFontMetrics& metrics, SpaceMapFont font, std::string_view text,
                      float maxWidth);
std::string ellipsize(const std::function<float(std::string_view)>& width, std::string_view text,
                      float maxWidth);

struct SpaceMapDraw {
    struct FillRect {
        SpaceMapRect rect;
        std::uint32_t color;
    };
    struct FillRoundRect {
        SpaceMapRect rect;
        float radius;
        std::uint32_t color;
    };
    struct GradientRoundRect {  // from the top-left to the bottom-right corner
        SpaceMapRect rect;
        float radius;
        std::uint32_t from, to;
    };
    struct StrokeRoundRect {
        SpaceMapRect rect;
        float radius;
        float width;
        std::uint32_t color;
    };
    struct ClipRoundRect {
        SpaceMapRect rect;
        float radius;
    };
    struct Restore {};
    struct Text {
        SpaceMapFont font;
        std::string text;
        std::uint32_t color;
        float x, baseline;
    };
    struct Thumbnail {
        const SpaceMapSceneEntry* entry;
        SpaceMapRect box;
        float radius;
    };
    using Op = std::variant<FillRect, FillRoundRect, GradientRoundRect, StrokeRoundRect,
                            ClipRoundRect, Restore, Text, Thumbnail>;
};
using SpaceMapDrawList = std::vector<SpaceMapDraw::Op>;

struct SpaceMapPaintState {
    SpaceMapRect bounds;
    std::string selectedPath;
    std::vector<std::string> extraSelected;
    std::string currentPath;
    const SpaceMapSceneEntry* hovered = nullptr;
    std::string hoverText;
    float hoverX = 0, hoverY = 0;
    std::string emptyText;
    std::uint32_t accentColor = 0xFFC66633;
    bool fillBackground = true;
    // Whether a thumbnail is at hand for the entry (the box is drawn then).
    std::function<bool(const SpaceMapSceneEntry&)> hasThumbnail;
};

// A tile of a RAW, raster or photo file whose thumbnail side reaches 24 points.
bool spaceMapTileTakesThumbnail(const SpaceMapTile& tile);

inline constexpr std::uint32_t kSpaceMapBackground = 0xFF1A1A1A;
std::uint32_t spaceMapFamilyColor(const SpaceMapSceneEntry& entry);

// Selection level 0-3 and its tint strength.
int spaceMapSelectionLevel(const SpaceMapSceneEntry& entry, const std::string& selectedPath,
                           const std::set<std::string>& selectedSet,
                           const std::string& currentPath);

// The scene's paint, the cached part (everything but hover, tooltip and the
// current-folder marker) and the overlay drawn over it.
SpaceMapDrawList paintSpaceMapScene(const SpaceMapLayout& layout, const SpaceMapPaintState& state,
                                    const SpaceMapFontMetrics& metrics);
SpaceMapDrawList paintSpaceMapOverlay(const SpaceMapLayout& layout, const SpaceMapPaintState& state,
                                      const SpaceMapFontMetrics& metrics);

}  // namespace quillmarsh
