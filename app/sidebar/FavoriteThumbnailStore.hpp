// The previews of the favourite folders that the sidebar shows: the newest
// images of each folder composed on a 256 x 256 canvas, with the folder's
// photo count and bytes. Builds run on the store's serial queue, holding the
// store weakly; `previews` changes on the main queue; the files under
// "FavoritePreviews" are written on one serial persistence queue. One shared
// instance (replaceable in tests); any thread may call the operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted on the persistence queue after a favourite's preview was written.
struct FolderPreviewDidPersist {
    static constexpr std::string_view name = "BTFolderPreviewDidPersist";
    std::string path;  // the favourite's folder
};

// What the sidebar shows of one favourite.
struct FavoritePreview {
    std::optional<BitmapImage> image;  // 256 x 256 when present
    std::int64_t photoCount = 0;
    std::int64_t totalBytes = 0;

    bool operator==(const FavoritePreview& other) const {
        const auto pixels = [](const std::optional<BitmapImage>& image) {
            return image ? image->pixels.get() : nullptr;
        };
        return pixels(image) == pixels(other.image) && photoCount == other.photoCount &&
               totalBytes == other.totalBytes;
    }
};

// The newest images of a favourite and its counts (scanFavorite()).
struct FavoriteScan {
    std::vector<std::pair<platform::URL, platform::Date>> sources;  // newest first
    std::int64_t photoCount = 0;
    std::int64_t totalBytes = 0;
    bool countsComplete = true;  // false: only the top level was counted
    bool countsFromLookup = false;
};

class FavoriteThumbnailStore : public FavoritePreviews,
                               public std::enable_shared_from_this<FavoriteThumbnailStore> {
public:
    struct SizeTotals {
        std::int64_t photoCount = 0;
        std::int64_t totalBytes = 0;
        bool operator==(const SizeTotals&) const = default;
    };
    // Folder URL -> its stored totals, or none. Installed once at launch.
    using FolderSizeLookup = std::function<std::optional<SizeTotals>(const platform::URL& folder)>;

    static constexpr double freshnessInterval = 8.0;  // seconds
    static constexpr int sourcesPerFolder = 4;
    static constexpr int canvasSize = 256;  // pixels
    static constexpr int tileSize = 125;
    static constexpr int tileOffset = 131;  // tile + 6 px gutter

    // Gives a source image at most 256 px on its long side, or none; `done`
    // may run on any thread, once.
    using TileLoader = std::function<void(const platform::URL& source,
                                          std::function<void(std::optional<BitmapImage>)> done)>;
    struct Collaborators {
        TileLoader loadTile;           // default: the image cache
        std::filesystem::path folder;  // default: Application Support/"FavoritePreviews"
        platform::NotificationCenter* center = nullptr;  // default: the process's center
        // Asks for the grid levels of up to `count` images of the folder, as
        // given by the caller; default: the thumbnail scheduler.
        std::function<void(const platform::URL& folder, int count)> prewarmFolder;
    };
    static constexpr int prewarmCount = 24;

    static void setFolderSizeLookup(FolderSizeLookup lookup);
    static bool hasFolderSizeLookup();
    static FolderSizeLookup folderSizeLookup();

    FavoriteThumbnailStore();
    explicit FavoriteThumbnailStore(Collaborators collaborators);
    ~FavoriteThumbnailStore() override = default;
    FavoriteThumbnailStore(const FavoriteThumbnailStore&) = delete;
    FavoriteThumbnailStore& operator=(const FavoriteThumbnailStore&) = delete;

    static FavoriteThumbnailStore& shared();
    static std::shared_ptr<FavoriteThumbnailStore> sharedPointer();

    // Canonical path -> preview. Main queue only.
    platform::Published<std::map<std::string, FavoritePreview>> previews;

    // `force` builds even when the favourite was scanned less than 8 s ago.
    void requestPreview(const platform::URL& favorite, bool force) override;
    // Drops the folder's entry and its published preview; a build still under
    // way for it is dropped when it finishes. Its files stay on disk.
    void forgetPreview(const platform::URL& favorite) override;

    // Reads the stored previews on a global user-initiated queue and
    // publishes, on the main queue, those not yet published.
    virtual void loadStoredPreviews(const std::vector<platform::URL>& favorites);
    // requestPreview() for each folder, in order.
    virtual void requestPreviews(const std::vector<platform::URL>& folders, bool force);
    // On the store's queue, takes the counts of the listed favourites that
    // have an entry from folderSizeLookup(); without a lookup, or where it
    // answers nothing, the counts stay as they are.
    virtual void refreshSizes(const std::vector<platform::URL>& favorites);

    // The totals the size lookup last gave for the favourite, if any.
    std::optional<SizeTotals> sizeTotals(const platform::URL& favorite) const;
    // The standardised paths of the favourites with an entry.
    std::set<std::string> indexedPaths() const;
    // The published preview of the folder. Main thread.
    std::optional<FavoritePreview> preview(const platform::URL& favorite) const;
    const platform::DispatchQueue& queue() const { return queue_; }
    const platform::DispatchQueue& persistenceQueue() const { return persistQueue_; }

    // The path the tables and files use: standardised, no trailing slash.
    static std::string canonicalPath(const platform::URL& url);
    // FNV-1a 64 of the path's bytes from the seed 0x14650fb0739d0383, as 16 hex digits.
    static std::string previewBaseName(std::string_view canonicalPath);
    // The base of the folder's preview files (no extension) in `folder`.
    static std::filesystem::path previewFileURL(const std::filesystem::path& folder,
                                                std::string_view canonicalPath);
    // (count, bytes) of the folder's record file; bytes -1 when it has none.
    static std::optional<std::pair<std::int64_t, std::int64_t>> persistedCounts(
        const std::filesystem::path& folder, std::string_view canonicalPath);
    static std::filesystem::path defaultFolder();
    // The stored preview of the folder (bytes 0 when the record has none).
    static std::optional<FavoritePreview> storedPreview(const std::filesystem::path& folder,
                                                        std::string_view canonicalPath);

    // The newest `limit` images of the target (a folder, or one image file) and its counts.
    static FavoriteScan scanFavorite(const platform::URL& target, int limit,
                                     const FolderSizeLookup& lookup);
    // 1-4 tiles on the 256 x 256 canvas, each image filling its tile, centred and cut.
    static std::optional<BitmapImage> composePreview(const std::vector<BitmapImage>& images);
    // The tiles (x, y, width, height; origin top left) of a composite of n images.
    struct Tile {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Tile&) const = default;
    };
    static std::vector<Tile> previewLayout(std::size_t n);

private:
    struct Entry {
        std::vector<platform::URL> sources;
        std::vector<platform::Date> sourceDates;
        std::optional<platform::Date> folderDate;
        platform::Date lastScan;
        bool hasImage = false;
        std::int64_t photoCount = 0;
        std::int64_t totalBytes = 0;
        std::optional<BitmapImage> image;
    };
    struct Build;

    void build(const std::string& path, const platform::URL& given, bool force);
    void finish(const std::shared_ptr<Build>& build);
    void publish(const std::string& path, std::optional<BitmapImage> image, std::int64_t count,
                 std::int64_t bytes, bool countsOnly);
    void persist(const std::string& path, const std::optional<BitmapImage>& image,
                 std::int64_t count, std::int64_t bytes, bool countsOnly) const;
    void observeCacheInvalidations();

    Collaborators collaborators_;
    platform::DispatchQueue queue_;
    platform::DispatchQueue persistQueue_;
    // queue_ only:
    std::map<std::string, Entry> entries_;
    std::set<std::string> inFlight_;
    std::map<std::string, std::uint64_t> epochs_;  // raised by forgetPreview()
    // Read from other threads:
    mutable std::mutex lock_;
    std::set<std::string> index_;              // lock_
    std::map<std::string, SizeTotals> sizes_;  // lock_
    platform::Subscription invalidationObserver_;
};

}  // namespace quillmarsh
