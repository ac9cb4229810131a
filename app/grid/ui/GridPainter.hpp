// Paints the grid's draw lists with QPainter and measures text with the fonts
// it paints with: DejaVu Sans for the body, DejaVu Sans Bold for the headers
// (installed by scripts/deps, so measurements match on every machine). Sizes
// are points, which are device-independent pixels here. Main thread, or any
// thread when painting into a QImage.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/grid/GridDrawList.hpp"

class QPainter;

namespace quillmarsh {

class GridPainterFonts final : public GridFontMetrics {
public:
    double advance(std::string_view utf8, GridFontRole role, double size) const override;
    GridFontExtents extents(GridFontRole role, double size) const override;
    const QFont& font(GridFontRole role, double size) const;

private:
    mutable std::map<std::pair<int, double>, QFont> fonts_;
    // Advances measured lately (every frame asks for each cell's pill text
    // again), keyed by role, size and text; emptied when it grows large.
    mutable std::map<std::tuple<int, double, std::string>, double, std::less<>> advances_;
};

class GridPreparedPictures;

// What the painter keeps between frames: each upright picture scaled to its
// cell, each small mark (names, pills, stars, badges, dots) and the tile of a
// cell waiting for its picture, drawn once at its sub-pixel phase on the
// device and copied on later frames (a mark from the second frame that asks
// for it: the first draws it straight). Keyed by what
// decides the pixels (picture, level, source, device size and phase; a mark's
// shape, colour, font and text), least recently used entries dropped past a
// byte budget. Used by one painting thread at a time.
class GridPaintCache {
public:
    explicit GridPaintCache(std::size_t pictureBytes = std::size_t{96} << 20,
                            std::size_t markBytes = std::size_t{8} << 20);

    struct Sprite {
        QImage image;     // device pixels
        int dx = 0;       // its top left from the key's whole device pixel
        int dy = 0;
        // A large block of the image in one opaque colour (a tile's inside),
        // filled rather than blended; empty when there is none.
        QRect core;
        QRgb coreColor = 0;
        // Rows [uniformTop, uniformBottom) of the image all alike (a tile's
        // straight sides), written as one band; empty when there are none.
        int uniformTop = 0;
        int uniformBottom = 0;
    };
    // The sprite under `key`, or null.
    const Sprite* find(bool picture, const std::string& key);
    const Sprite& insert(bool picture, std::string key, Sprite sprite);
    std::size_t bytes() const { return pictures_.bytes + marks_.bytes; }
    std::size_t entries() const { return pictures_.map.size() + marks_.map.size(); }
    void clear();
    // Pictures drawn ahead on other threads, taken in when this cache next paints.
    const std::shared_ptr<GridPreparedPictures>& prepared() const { return prepared_; }
    // Takes in the pictures drawn ahead; the painting thread.
    void adoptPrepared();
    // Sprites the painting thread has drawn itself (for tests).
    std::size_t drawnHere() const { return drawnHere_; }
    void noteDrawnHere() { ++drawnHere_; }
    // True the first time lately that a mark's `key` is asked for and not
    // found: the mark is then drawn straight onto the frame and noted, and
    // kept as a sprite the next time (a fast scroll's names are seen once).
    bool firstSight(const std::string& key);

private:
    struct Pool {
        std::size_t budget = 0;
        std::size_t bytes = 0;
        std::list<std::pair<std::string, Sprite>> order;  // most recent first
        std::unordered_map<std::string, std::list<std::pair<std::string, Sprite>>::iterator> map;
    };
    Pool pictures_;
    Pool marks_;
    std::shared_ptr<GridPreparedPictures> prepared_;
    std::size_t drawnHere_ = 0;
    std::unordered_set<std::string> seen_;  // marks drawn once, not kept
};

// Upright pictures drawn as sprites ahead of painting, on the thread that
// made them, at the size and phase of the cells the cache last painted at
// rest: the first frame that shows a picture copies it rather than scaling it.
// Kept until the cache takes them in, within a byte budget (oldest dropped).
class GridPreparedPictures {
public:
    explicit GridPreparedPictures(std::size_t budget) : budget_(budget) {}
    // Any thread; nothing until a frame at rest was painted.
    void prepare(const GridTextureRef& picture);
    // The painting thread: the cells' side (0 while they move), the frame's
    // scale and the device pixels a point.
    void setRestingCell(double side, double scale, double ratio);

private:
    friend class GridPaintCache;
    std::mutex lock_;
    double side_ = 0, scale_ = 1, ratio_ = 1;  // lock_
    std::list<std::pair<std::string, GridPaintCache::Sprite>> drawn_;  // lock_
    std::size_t bytes_ = 0;                                           // lock_
    std::size_t budget_;
};

// Paints `list` with the painter's current transform at points; clears first.
// With a cache, pictures and marks come from it where the painter's transform
// only scales and moves and nothing is translucent; the pixels are those of
// painting without it (text may differ by a unit of blending rounding). Then
// too, on an image the painter writes plainly, the background, the whole-pixel
// hairlines and the sprites' plain parts go straight into its pixels.
void paintGridDrawList(QPainter& painter, const GridDrawList& list, const GridPainterFonts& fonts,
                       GridPaintCache* cache = nullptr);

}  // namespace quillmarsh
