/*
 * Cuts tiles from whole decoded pyramid levels. openDocument reads the stored size and builds the
 * pyramid; loadTile and pregeneratePyramid then queue work on one serial queue, where both get
 * their levels through scaledImage. That method answers from the level cache, or calls the decoder
 * and stores the result, dropping whole documents to make room. The cache, its byte total and the
 * decode count share cacheLock_, which is not held during a decode, so clearCache and the counters
 * need not wait for one.
 */
#include "app/viewers/TileLoader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ImageSource.hpp"

namespace quillmarsh {

namespace {

std::int64_t bytesOf(const BitmapImage& image) {
    // Widened to 64 bits before multiplying: 30000 x 30000 x 4 is 3.6 billion, more than a 32-bit
    // int holds.
    return static_cast<std::int64_t>(image.width) * image.height * 4;
}

}  // namespace

std::shared_ptr<TileLoader> TileLoader::create(std::int64_t maxCacheMemory, LevelDecoder decoder) {
    // The constructor is private, so make_shared cannot reach it; shared ownership is what makes
    // weak_from_this work for the queued jobs.
    return std::shared_ptr<TileLoader>(new TileLoader(maxCacheMemory, std::move(decoder)));
}

TileLoader::TileLoader(std::int64_t maxCacheMemory, LevelDecoder decoder)
    : decodeQueue_("com.mossgardener.tiledecoder", platform::QoS::userInitiated),
      decoder_(decoder ? std::move(decoder) : LevelDecoder(&TileLoader::decodeLevel)),
      maxCacheMemory_(maxCacheMemory) {
    print = [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
}

std::optional<ImageDocument> TileLoader::openDocument(const platform::URL& url) {
    // The levels are the stored pixels' sizes: tiles are cut without the
    // file's orientation.
    const auto size = platform::ImageSource::pixelSize(url.path());
    if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
    int orientation = 1;
    if (auto source = platform::ImageSource::open(url.path()))
        orientation = source->orientation().value_or(1);
    ImageDocument document;
    // A fresh id at each call, so opening one file twice gives two documents with separate cached
    // levels.
    document.id = platform::UUID::random();
    document.url = url;
    ImageMetadata metadata;
    metadata.width = size->width;
    metadata.height = size->height;
    metadata.orientation = static_cast<std::uint32_t>(orientation);
    document.metadata = std::move(metadata);
    document.pyramidLevels = ImageDocument::pyramid(size->width, size->height);
    return document;
}

std::optional<BitmapImage> TileLoader::decodeLevel(const platform::URL& url, int width, int) {
    // The whole picture as stored (the file's orientation not applied),
    // redrawn at the level's width times the source's size.
    auto decoded = platform::ImageSource::decode(url.path());
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    // The height argument is ignored: both sides take the width's factor, so a 6000 x 4000 picture
    // at width 3000 becomes 3000 x 2000.
    const double factor = static_cast<double>(width) / decoded->width;
    const int targetWidth = static_cast<int>(factor * decoded->width);
    const int targetHeight = static_cast<int>(factor * decoded->height);
    if (targetWidth < 1 || targetHeight < 1) return std::nullopt;
    if (decoded->width != targetWidth || decoded->height != targetHeight) {
        auto scaled = platform::ImageSource::scaled(*decoded, targetWidth, targetHeight);
        if (!scaled) return std::nullopt;
        decoded = std::move(scaled);
    }
    return bitmapFrom(std::move(*decoded));
}

std::optional<BitmapImage> TileLoader::scaledImage(const ImageDocument& document,
                                                   std::int64_t index) {
    {
        std::lock_guard guard(cacheLock_);
        if (auto it = scaledLevelCache_.find(document.id); it != scaledLevelCache_.end()) {
            if (auto level = it->second.find(index); level != it->second.end())
                return level->second;
        }
    }
    const PyramidLevel* level = document.level(index);
    if (!level || level->width <= 0 || level->height <= 0) return std::nullopt;
    // Checked before the decoder runs, so a level with too many pixels costs no decode and is not
    // counted as one.
    if (level->width * level->height > platform::ImageSource::maximumPixelCount)
        return std::nullopt;
    auto image =
        decoder_(document.url, static_cast<int>(level->width), static_cast<int>(level->height));
    std::lock_guard guard(cacheLock_);
    // Failed decodes count too. They are not cached, so the next request for that level tries the
    // file again.
    ++decodeCount_;
    if (!image || image->isEmpty()) return std::nullopt;
    const std::int64_t cost = bytesOf(*image);
    // A level above the whole budget empties the cache and is still kept.
    while (cacheMemoryUsage_ + cost > maxCacheMemory_ && !scaledLevelCache_.empty()) {
        // The victim is the lowest id, not the least recently used, and can be the document being
        // loaded; its other levels then go, and the insertion below starts a new map for it.
        auto victim = scaledLevelCache_.begin();
        for (const auto& [_, cached] : victim->second) cacheMemoryUsage_ -= bytesOf(cached);
        scaledLevelCache_.erase(victim);
    }
    scaledLevelCache_[document.id][index] = *image;
    cacheMemoryUsage_ += cost;
    return image;
}

void TileLoader::loadTile(const ImageDocument& document, const TileKey& key,
                          TileCompletion completion) {
    // A waiting job does not keep the loader alive; if the loader is gone when the job starts, the
    // completion is not called. Otherwise it is called once, on the decode queue.
    std::weak_ptr<TileLoader> weak = weak_from_this();
    decodeQueue_.async([weak, document, key, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        const auto placeholder = [&] { completion(makePlaceholderTexture(256, 256)); };
        if (!document.level(key.level)) return placeholder();
        const auto level = self->scaledImage(document, key.level);
        if (!level) return placeholder();
        const std::int64_t x0 = key.x * tileSize;
        const std::int64_t y0 = key.y * tileSize;
        // Tiles at the right and bottom edges are cut short: in a level of 1000 x 700, column 3
        // starts at 768 and is 232 wide, row 2 starts at 512 and is 188 high, and column 4 starts
        // past the edge and gets the placeholder.
        const std::int64_t w = std::min<std::int64_t>(level->width - x0, tileSize);
        const std::int64_t h = std::min<std::int64_t>(level->height - y0, tileSize);
        if (key.x < 0 || key.y < 0 || w <= 0 || h <= 0) return placeholder();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 4));
        const auto& source = *level->pixels;
        for (std::int64_t row = 0; row < h; ++row) {
            std::memcpy(bytes.data() + row * w * 4,
                        source.data() + ((y0 + row) * level->width + x0) * 4,
                        static_cast<std::size_t>(w * 4));
        }
        BitmapImage tile;
        tile.width = static_cast<int>(w);
        tile.height = static_cast<int>(h);
        tile.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        completion(std::move(tile));
    });
}

void TileLoader::pregeneratePyramid(const ImageDocument& document) {
    std::weak_ptr<TileLoader> weak = weak_from_this();
    // The whole pyramid is one job on the serial queue, so tile requests made after it wait until
    // it ends.
    decodeQueue_.async([weak, document] {
        auto self = weak.lock();
        if (!self) return;
        const std::string name = document.url.lastPathComponent();
        if (self->print) self->print("📊 Starting pyramid pre-generation for: " + name);
        auto levels = document.pyramidLevels;
        std::ranges::stable_sort(levels, {}, &PyramidLevel::index);
        // Called only to fill the cache, so the result is dropped. A level that fails does not
        // stop the next, and under a small budget later levels can push out earlier ones.
        for (const auto& level : levels) self->scaledImage(document, level.index);
        if (self->print) self->print("📊 Completed pyramid pre-generation for: " + name);
    });
}

void TileLoader::clearCache(std::optional<platform::UUID> documentID) {
    std::lock_guard guard(cacheLock_);
    if (!documentID) {
        scaledLevelCache_.clear();
        cacheMemoryUsage_ = 0;
        return;
    }
    if (auto it = scaledLevelCache_.find(*documentID); it != scaledLevelCache_.end()) {
        // The bytes come off the total before the erase, while the levels' sizes can still be
        // read.
        for (const auto& [_, cached] : it->second) cacheMemoryUsage_ -= bytesOf(cached);
        scaledLevelCache_.erase(it);
    }
}

BitmapImage TileLoader::makePlaceholderTexture(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // Red grows to the right and green downwards. Dividing by the full width keeps the end
            // below 255: at 256 wide, x = 128 gives 127 and x = 255 gives 254.
            p[0] = static_cast<std::uint8_t>(static_cast<float>(x) / static_cast<float>(width) *
                                             255.0f);
            p[1] = static_cast<std::uint8_t>(static_cast<float>(y) / static_cast<float>(height) *
                                             255.0f);
            p[2] = 128;
            p[3] = 255;
        }
    }
    BitmapImage image;
    image.width = width;
    image.height = height;
    image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return image;
}

std::int64_t TileLoader::cacheMemoryUsage() const {
    std::lock_guard guard(cacheLock_);
    return cacheMemoryUsage_;
}

int TileLoader::decodeCount() const {
    std::lock_guard guard(cacheLock_);
    return decodeCount_;
}

}  // namespace quillmarsh
