// The tiled viewer's records: the document with its pyramid, one level, a
// tile's key, a visible tile with its place and urgency, a decoded tile held
// by the tile cache, and the view transform. Values (CachedTile excepted),
// copied between the tile manager's queue, the decode queue and the view.
// Sizes are pixels of a level; the tile grid is 256 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/viewers/ViewerGeometry.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

inline constexpr std::int64_t tileSize = 256;

// The facts carried with a document; the viewer's drawing reads none of them.
// The fields shared with ImageEXIFMetadata have its names, types and units.
struct ImageMetadata {
    struct Resolution {
        double x = 0;  // dots per inch
        double y = 0;
    };
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fileSize = 0;
    std::optional<std::string> colorSpace;
    std::optional<Resolution> dpi;
    std::uint32_t orientation = 1;  // EXIF 1 to 8
    std::optional<platform::Date> dateCreated;
    std::optional<platform::Date> dateModified;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<std::int64_t> iso;
    std::optional<double> aperture;
    std::optional<std::string> shutterSpeed;
    std::optional<double> focalLength;
    // The file's Exif, TIFF and GPS property groups.
    std::optional<platform::ValueMap> exif;
    std::optional<platform::ValueMap> tiff;
    std::optional<platform::ValueMap> gps;
    std::optional<XMPMetadata> xmpMetadata;
};

struct PyramidLevel {
    std::int64_t index = 0;  // 0 is full size; level k is halved k times
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool isSynthetic = false;
};

// Equal by `id` alone.
struct ImageDocument {
    platform::UUID id;
    platform::URL url;
    std::optional<ImageMetadata> metadata;
    std::vector<PyramidLevel> pyramidLevels;

    bool operator==(const ImageDocument& other) const { return id == other.id; }
    // The first level, in array order, with that index.
    const PyramidLevel* level(std::int64_t index) const;
    // Levels halved from the displayed size of `width` x `height` until the
    // long side fits one tile, each size truncated.
    static std::vector<PyramidLevel> pyramid(std::int64_t width, std::int64_t height);
};

struct TileKey {
    platform::UUID imageID;
    std::int64_t level = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const TileKey&) const = default;
};

struct TileInfo {
    TileKey key;
    ViewRect rect;
    float priority = 0;  // level pixels from the visible centre; smaller first
};

// A decoded tile; its charge is fixed when it is made.
struct CachedTile {
    explicit CachedTile(BitmapImage texture, double now);
    BitmapImage texture;
    double lastAccessTime = 0;  // seconds since 1970
    std::int64_t memorySize = 0;
};

struct ImageTransform {
    float scale = 1;          // view points per full-resolution pixel
    double translationX = 0;  // the image's centre from the view's centre, in
    double translationY = 0;  // view points, x right and y down
    float rotation = 0;       // radians, clockwise on screen
};

// Level 0 at scale 1 or more, else ceil(-log2 s) capped at levelCount - 1.
std::int64_t selectLevel(float scale, std::size_t levelCount);

// The tiles of the chosen level that cover the viewport (with one tile of
// margin right and bottom), nearest the visible centre first.
std::vector<TileInfo> visibleTiles(const ImageDocument& document, double viewportWidth,
                                   double viewportHeight, const ImageTransform& transform);

// The tile's rectangle in its level, clipped at the right and bottom edges.
ViewRect tileRect(std::int64_t x, std::int64_t y, std::int64_t levelWidth,
                  std::int64_t levelHeight);

}  // namespace quillmarsh

template <>
struct std::hash<quillmarsh::TileKey> {
    std::size_t operator()(const quillmarsh::TileKey& key) const noexcept {
        std::size_t seed = std::hash<platform::UUID>{}(key.imageID);
        for (std::int64_t value : {key.level, key.x, key.y})
            seed ^= std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) +
                    (seed >> 2);
        return seed;
    }
};
