#include "app/viewers/ViewerTileRecords.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

const PyramidLevel* ImageDocument::level(std::int64_t index) const {
    auto it = std::ranges::find_if(pyramidLevels,
                                   [&](const PyramidLevel& l) { return l.index == index; });
    return it == pyramidLevels.end() ? nullptr : &*it;
}

std::vector<PyramidLevel> ImageDocument::pyramid(std::int64_t width, std::int64_t height) {
    std::vector<PyramidLevel> levels;
    if (width <= 0 || height <= 0) return levels;
    levels.push_back({0, width, height, false});
    for (std::int64_t index = 1; std::max(levels.back().width, levels.back().height) > tileSize;
         ++index) {
        // The loader scales by width alone, so the height follows that factor.
        const double factor = std::ldexp(1.0, -static_cast<int>(index));
        const auto w = static_cast<std::int64_t>(static_cast<double>(width) * factor);
        const auto h = static_cast<std::int64_t>(
            static_cast<double>(height) * (static_cast<double>(w) / static_cast<double>(width)));
        if (w < 1 || h < 1) break;
        levels.push_back({index, w, h, false});
    }
    return levels;
}

CachedTile::CachedTile(BitmapImage texture_, double now)
    : texture(std::move(texture_)),
      lastAccessTime(now),
      memorySize(static_cast<std::int64_t>(texture.width) * texture.height * 4) {}

std::int64_t selectLevel(float scale, std::size_t levelCount) {
    if (scale >= 1.0f) return 0;
    const float level = std::ceil(-std::log2(scale));
    const auto last = static_cast<std::int64_t>(levelCount > 0 ? levelCount - 1 : 0);
    if (!std::isfinite(level)) return last;
    return std::min(static_cast<std::int64_t>(level), last);
}

ViewRect tileRect(std::int64_t x, std::int64_t y, std::int64_t levelWidth,
                  std::int64_t levelHeight) {
    return {static_cast<double>(x * tileSize), static_cast<double>(y * tileSize),
            static_cast<double>(std::min(levelWidth - x * tileSize, tileSize)),
            static_cast<double>(std::min(levelHeight - y * tileSize, tileSize))};
}

std::vector<TileInfo> visibleTiles(const ImageDocument& document, double vw, double vh,
                                   const ImageTransform& transform) {
    std::vector<TileInfo> tiles;
    const double s = transform.scale;
    if (!(s > 0) || !std::isfinite(s)) return tiles;
    const std::int64_t chosen = selectLevel(transform.scale, document.pyramidLevels.size());
    const PyramidLevel* level = document.level(chosen);
    if (!level || level->width <= 0 || level->height <= 0) return tiles;
    const double w = static_cast<double>(level->width);
    const double h = static_cast<double>(level->height);
    // The scale is of full-resolution pixels; a coarser level's pixel is
    // larger on screen by the level's own factor.
    const PyramidLevel& full = document.pyramidLevels.front();
    const double sx = s * static_cast<double>(full.width) / w;
    const double sy = s * static_cast<double>(full.height) / h;
    const double visibleW = vw / sx;
    const double visibleH = vh / sy;
    const double minX = w / 2 - transform.translationX / sx - visibleW / 2;
    const double minY = h / 2 - transform.translationY / sy - visibleH / 2;
    const double maxX = minX + visibleW;
    const double maxY = minY + visibleH;
    const auto range = [](double low, double high, std::int64_t extent) {
        const double first = std::max(0.0, std::floor(low / tileSize));
        const double last =
            std::min(static_cast<double>((extent - 1) / tileSize), std::ceil(high / tileSize));
        return std::pair{first, last};
    };
    const auto [firstColumn, lastColumn] = range(minX, maxX, level->width);
    const auto [firstRow, lastRow] = range(minY, maxY, level->height);
    if (!(firstColumn <= lastColumn) || !(firstRow <= lastRow)) return tiles;
    const double centreX = minX + visibleW / 2;
    const double centreY = minY + visibleH / 2;
    for (auto y = static_cast<std::int64_t>(firstRow); y <= static_cast<std::int64_t>(lastRow);
         ++y) {
        for (auto x = static_cast<std::int64_t>(firstColumn);
             x <= static_cast<std::int64_t>(lastColumn); ++x) {
            const ViewRect rect = tileRect(x, y, level->width, level->height);
            const double dx = rect.x + rect.width / 2 - centreX;
            const double dy = rect.y + rect.height / 2 - centreY;
            tiles.push_back({{document.id, chosen, x, y},
                             rect,
                             static_cast<float>(std::sqrt(dx * dx + dy * dy))});
        }
    }
    std::ranges::stable_sort(tiles, {}, &TileInfo::priority);
    return tiles;
}

}  // namespace quillmarsh
