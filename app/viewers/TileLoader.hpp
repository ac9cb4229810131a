// Turns an image file into the tiled viewer's tiles: each pyramid level is
// decoded once from the whole picture as stored (without the file's
// orientation), redrawn at the level's size, and kept in a level cache of 500 MiB that evicts whole
// documents; 256-pixel tiles are cut from it. Every tile request is answered,
// with a gradient placeholder when the tile cannot be made. Decoding runs on
// the loader's serial queue; clearCache and the level reads from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/viewers/ViewerTileRecords.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class TileLoader : public std::enable_shared_from_this<TileLoader> {
public:
    static constexpr std::int64_t defaultBudget = 524'288'000;  // 500 MiB

    using TileResult = std::expected<BitmapImage, std::string>;
    using TileCompletion = std::function<void(TileResult)>;
    // Pixels of a level of `width` x `height`, as stored; none when the file
    // gives none. Replaceable in tests.
    using LevelDecoder =
        std::function<std::optional<BitmapImage>(const platform::URL&, int width, int height)>;

    static std::shared_ptr<TileLoader> create(std::int64_t maxCacheMemory = defaultBudget,
                                              LevelDecoder decoder = {});

    // A document for the file: its stored size, its orientation and its
    // pyramid; none when the header gives no size.
    static std::optional<ImageDocument> openDocument(const platform::URL& url);

    // The decoded level; synchronous, on the decode queue.
    std::optional<BitmapImage> scaledImage(const ImageDocument& document, std::int64_t level);
    void loadTile(const ImageDocument& document, const TileKey& key, TileCompletion completion);
    void pregeneratePyramid(const ImageDocument& document);
    void clearCache(std::optional<platform::UUID> documentID = std::nullopt);

    static BitmapImage makePlaceholderTexture(int width, int height);

    std::int64_t cacheMemoryUsage() const;
    const platform::DispatchQueue& decodeQueue() const { return decodeQueue_; }
    // Decodes made from the file so far.
    int decodeCount() const;
    // Lines printed at the start and end of a pre-generation.
    std::function<void(const std::string&)> print;

private:
    TileLoader(std::int64_t maxCacheMemory, LevelDecoder decoder);
    static std::optional<BitmapImage> decodeLevel(const platform::URL& url, int width, int height);

    platform::DispatchQueue decodeQueue_;
    LevelDecoder decoder_;
    mutable std::mutex cacheLock_;
    std::map<platform::UUID, std::map<std::int64_t, BitmapImage>> scaledLevelCache_;
    std::int64_t cacheMemoryUsage_ = 0;
    const std::int64_t maxCacheMemory_;
    int decodeCount_ = 0;
};

}  // namespace quillmarsh
