/*
 * Turns an entry tree into treemap rectangles. The split scales weights to areas and fills the
 * free space strip by strip along its shorter side; the folder layout calls it for one folder's
 * children, snaps the cells to whole points, and recurses into children that get a frame while the
 * rest become tiles. Each relayout clears both result vectors first, so pointers returned by
 * earlier hit tests no longer hold. The hit tests and the focus search depend on the order in
 * which the vectors were filled.
 */
#include "app/spacemap/SpaceMapLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmarsh {

// Negative weights count as zero. If the weights sum to zero or a side is at most 0.5, the result
// still has one default rectangle per weight, so callers can index it like the input.
std::vector<SpaceMapRect> squarifiedSplit(std::span<const double> weights, SpaceMapRect rect) {
    const std::size_t n = weights.size();
    std::vector<SpaceMapRect> out(n);
    double total = 0;
    for (double w : weights) total += std::max(w, 0.0);
    const double width = rect.width(), height = rect.height();
    if (total <= 0 || width <= 0.5 || height <= 0.5) return out;
    std::vector<double> area(n);
    const double scale = width * height / total;
    for (std::size_t i = 0; i < n; ++i) area[i] = scale * std::max(weights[i], 0.0);

    SpaceMapRect free = rect;
    std::size_t k = 0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    while (k < n) {
        const float fw = free.width(), fh = free.height();
        const float side = fh < fw ? fh : fw;
        if (side <= 0.5f) break;
        const double side2 = static_cast<double>(side) * side;
        double sum = area[k], largest = area[k], smallest = area[k];
        double worst = area[k] <= 0 ? inf : std::max(side2 / area[k], area[k] / side2);
        std::size_t end = k + 1;
        for (; end < n; ++end) {
            const double s = sum + area[end];
            const double big = std::max(largest, area[end]);
            const double small = std::min(smallest, area[end]);
            // A strip of total area s is s / side thick, so an item of area a is a * side / s
            // long. Its two aspect ratios are side² * a / s² and the inverse; the largest and
            // smallest items give the extremes for the whole strip.
            const double w = (s <= 0 || small <= 0)
                                 ? inf
                                 : std::max(side2 * big / (s * s), (s * s) / (side2 * small));
            // In a 6 × 4 space with areas 6, 6, 4, the side is 4: one item gives 2.67, two give
            // 1.5, three give 4, so the strip closes with two items. An equal ratio still lets the
            // item in.
            if (w > worst) break;
            sum = s;
            largest = big;
            smallest = small;
            worst = w;
        }
        // Wide space gets a column at the left, otherwise a row goes on top. In the example the
        // column is 12 / 4 = 3 thick, each item is 6 / 3 = 2 high, and 3 × 4 stays free.
        if (fw > fh) {
            const float thick = static_cast<float>(sum / fh);
            float y = free.top;
            for (std::size_t i = k; i < end; ++i) {
                const float h = thick <= 0 ? 0.0f : static_cast<float>(area[i] / thick);
                out[i] = {free.left, y, free.left + thick, y + h};
                y += h;
            }
            free.left += thick;
            // Float rounding can make the strip slightly thicker than the space left; the clamp
            // keeps the width from going negative, and the side test then ends the loop.
            free.right = free.left + std::max(fw - thick, 0.0f);
            free.bottom = free.top + fh;
        } else {
            const float thick = static_cast<float>(sum / fw);
            float x = free.left;
            for (std::size_t i = k; i < end; ++i) {
                const float w = thick <= 0 ? 0.0f : static_cast<float>(area[i] / thick);
                out[i] = {x, free.top, x + w, free.top + thick};
                x += w;
            }
            free.top += thick;
            free.bottom = free.top + std::max(fh - thick, 0.0f);
            free.right = free.left + fw;
        }
        k = end;
    }
    return out;
}

bool isInsidePath(std::string_view inner, std::string_view outer) {
    if (outer.empty() || inner.size() <= outer.size() || !inner.starts_with(outer)) return false;
    // The character after the prefix must be a slash: "/a/bc" starts with "/a/b" but is not inside
    // it. An outer path that ends in a slash, such as "/", has that boundary already.
    return outer.back() == '/' || inner[outer.size()] == '/';
}

void SpaceMapLayout::relayout(const SpaceMapSceneEntry& root, float width, float height,
                              const SpaceMapLayoutOptions& options) {
    frames.clear();
    tiles.clear();
    // Keeps a margin of one point on each side: a width of 100 gives 1 to 99.
    const SpaceMapRect rect{1, 1, 1 + std::max(width - 2, 0.0f), 1 + std::max(height - 2, 0.0f)};
    layoutFolder(root, rect, 0, options);
}

void SpaceMapLayout::layoutFolder(const SpaceMapSceneEntry& folder, SpaceMapRect rect,
                                  std::int32_t depth, const SpaceMapLayoutOptions& options) {
    if (folder.children.empty() || rect.width() <= 1 || rect.height() <= 1) return;
    std::vector<double> weights;
    weights.reserve(folder.children.size());
    // Empty items weigh 1 so that they still get an area, and a folder whose items are all empty
    // is split evenly.
    for (const auto& child : folder.children)
        weights.push_back(static_cast<double>(std::max<std::uint64_t>(child.bytes, 1)));
    const auto split = squarifiedSplit(weights, rect);
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
        const auto& child = folder.children[i];
        const auto& r = split[i];
        const bool onFocusPath =
            !options.focusPath.empty() && child.isDir &&
            (options.focusPath == child.path || isInsidePath(options.focusPath, child.path));
        // Snapping outward turns 10.3 to 20.6 into 10 to 21. Neighbours may therefore overlap by
        // up to a point, which the hit tests settle in favour of the later item.
        float l = std::floor(r.left), t = std::floor(r.top);
        float rr = std::ceil(r.right), b = std::ceil(r.bottom);
        const float w = rr - l, h = b - t;
        // Cells this thin are dropped, except on the focus path, where a box of at least one point
        // is kept so that the focus search can find the item or its folder.
        if (w <= 1 || h <= 1) {
            if (!onFocusPath) continue;
            l = r.left;
            t = r.top;
            rr = r.left + std::max(w, 1.0f);
            b = r.top + std::max(h, 1.0f);
        }
        const SpaceMapRect box{l, t, rr, b};
        if (!(child.isDir && depth < options.maxFrameDepth &&
              box.width() >= options.minFrameWidth && box.height() >= options.minFrameHeight)) {
            // Also taken by folders that are too deep or too small for a frame; their contents are
            // not laid out.
            tiles.push_back({box, &child});
            continue;
        }
        const float caption = std::min(box.height(), kSpaceMapCaptionHeight);
        // The frame is added before its children, which gives the pre-order that the hit tests
        // rely on.
        frames.push_back({box, {l, t, rr, t + caption}, &child, depth});
        // Leaves one point free at the left, right and bottom: a 100 × 60 box has a 98 × 40
        // interior below its caption of 19.
        const SpaceMapRect inner{l + 1, t + caption, l + 1 + std::max(box.width() - 2, 0.0f),
                                 t + caption + std::max(box.height() - caption - 1, 0.0f)};
        if (inner.width() > 2 && inner.height() > 2) layoutFolder(child, inner, depth + 1, options);
    }
}

const SpaceMapTile* SpaceMapLayout::tileAt(double x, double y) const {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it)
        if (it->rect.contains(fx, fy)) return &*it;
    return nullptr;
}

const SpaceMapFrame* SpaceMapLayout::frameAt(double x, double y) const {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    // A nested frame comes after its parent, so the first hit from the back is the deepest frame.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->rect.contains(fx, fy)) return &*it;
    return nullptr;
}

const SpaceMapFrame* SpaceMapLayout::frameCaptionAt(double x, double y) const {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->captionRect.contains(fx, fy)) return &*it;
    return nullptr;
}

std::optional<SpaceMapRect> SpaceMapLayout::findFocusRect(std::string_view path) const {
    if (path.empty()) return std::nullopt;
    // Exact matches are tried in both lists before any containing folder. Among containing frames
    // the first in pre-order, the outermost, is taken.
    for (const auto& f : frames)
        if (f.entry->path == path) return f.rect;
    for (const auto& t : tiles)
        if (t.entry->path == path) return t.rect;
    for (const auto& f : frames)
        if (isInsidePath(path, f.entry->path)) return f.rect;
    for (const auto& t : tiles)
        if (isInsidePath(path, t.entry->path)) return t.rect;
    return std::nullopt;
}

std::uint64_t spaceMapSceneSignature(std::span<const SpaceMapSceneEntry> topLevel) {
    // FNV-1a over the path's bytes; compared within one run only.
    auto hash = [](std::string_view text) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        return h;
    };
    // Multiplying the running value at each step makes the order of entries count; unsigned
    // overflow simply wraps. An empty scene gives 1.
    std::uint64_t h = 1000003ull * topLevel.size() + 1;
    for (const auto& entry : topLevel)
        h = ((h * 1000003ull) ^ hash(entry.path)) * 31 + (entry.isDir ? 1 : 0);
    return h;
}

}  // namespace quillmarsh
