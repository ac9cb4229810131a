// The treemap's scene model and layout: the entry tree copied from the
// owner's nodes, the squarified split with outward snapping and folder
// nesting into frames and tiles, the scene signature, path containment, the
// focus search and the hit tests. Pure values; the view's thread only.
// Coordinates are points, origin top left, y downwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

struct SpaceMapRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    // Left and top edges inside, right and bottom outside.
    bool contains(float x, float y) const {
        return left <= x && x < right && top <= y && y < bottom;
    }
    bool operator==(const SpaceMapRect&) const = default;
};

// One item of the map, owning its contents in layout order.
struct SpaceMapSceneEntry {
    std::string name;
    std::string path;
    std::uint64_t bytes = 0;
    bool isDir = false;
    std::int32_t family = 5;  // 0 raw … 5 other, 6 folder
    bool pending = false;
    std::string sizeText;
    std::vector<SpaceMapSceneEntry> children;
};

struct SpaceMapFrame {
    SpaceMapRect rect;
    SpaceMapRect captionRect;
    const SpaceMapSceneEntry* entry = nullptr;
    std::int32_t depth = 0;
};

struct SpaceMapTile {
    SpaceMapRect rect;
    const SpaceMapSceneEntry* entry = nullptr;
};

struct SpaceMapLayoutOptions {
    std::int32_t maxFrameDepth = 1;
    float minFrameWidth = 0;
    float minFrameHeight = 0;
    std::string focusPath;

    static SpaceMapLayoutOptions normal() { return {}; }
    static SpaceMapLayoutOptions overview(std::string focus) {
        return {4, 40, 30, std::move(focus)};
    }
};

inline constexpr float kSpaceMapCaptionHeight = 19;

// The split of `rect` among `weights` in order; items the split does not
// reach keep (0, 0, 0, 0).
std::vector<SpaceMapRect> squarifiedSplit(std::span<const double> weights, SpaceMapRect rect);

// True when `inner` lies strictly inside the folder `outer`.
bool isInsidePath(std::string_view inner, std::string_view outer);

// A laid-out scene: frames in pre-order, tiles in layout order; both point
// into `root`, which must outlive them and stay in place.
struct SpaceMapLayout {
    std::vector<SpaceMapFrame> frames;
    std::vector<SpaceMapTile> tiles;

    // Lays the root's children out in a view of width × height points.
    void relayout(const SpaceMapSceneEntry& root, float width, float height,
                  const SpaceMapLayoutOptions& options);

    // Hit tests scan from the back: later items lie inside earlier ones.
    const SpaceMapTile* tileAt(double x, double y) const;
    const SpaceMapFrame* frameAt(double x, double y) const;
    const SpaceMapFrame* frameCaptionAt(double x, double y) const;
    std::optional<SpaceMapRect> findFocusRect(std::string_view path) const;

private:
    void layoutFolder(const SpaceMapSceneEntry& folder, SpaceMapRect rect, std::int32_t depth,
                      const SpaceMapLayoutOptions& options);
};

// Identifies a scene by its top-level paths and folder flags; sizes, names
// and deeper levels do not take part.
std::uint64_t spaceMapSceneSignature(std::span<const SpaceMapSceneEntry> topLevel);

}  // namespace quillmarsh
