// The grid's picture requests over the image cache. A folder's cell gets its
// preview; a document without a picture of its own and a file a shared folder
// announced but has not delivered get their stand-in pictures at once. An
// image's request runs on the request queue: a cell that has left the wanted
// band (the cells near the view, as of the last frame) before its turn is
// answered `notAsked` and asks again when drawn; otherwise the cache's level
// at the request's size is asked for, a RAW file's embedded preview showing
// until it arrives, and a missing level is answered with the file-type
// picture of documents nothing renders, else a definite failure. Asked on
// the main thread; the band has its own lock, read from the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/grid/GridPictureSource.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class GridLookups;

class GridThumbnailRequests final : public GridPictureSource {
public:
    // Pictures drawn with the platform's imaging. Any thread.
    class Pictures {
    public:
        virtual ~Pictures() = default;
        // A RAW file's embedded preview fitted into `maxPixels`; none without one.
        virtual std::optional<BitmapImage> embeddedPreview(const platform::URL& url,
                                                           int maxPixels) = 0;
        // A not yet delivered shared file's placeholder of `side` pixels.
        virtual std::optional<BitmapImage> remotePlaceholder(int side) = 0;
        // The file-type picture of a document nothing renders.
        virtual std::optional<BitmapImage> fileTypePlaceholder(const platform::URL& url,
                                                               int size) = 0;
    };

    struct Services {
        // A folder cell's request (its preview answers through the store).
        std::function<void(const platform::URL& folder, int pixelSize)> folderPreview;
        // True for a sibling application's document without a picture of its own.
        std::function<bool(const MGGridItem&)> showsFileTypeOnly;
        // The grid's lookups as they are now (remote placeholders, lazy sidecars).
        std::function<GridLookups&()> lookups;
    };

    GridThumbnailRequests(std::shared_ptr<Pictures> pictures, Services services);
    ~GridThumbnailRequests() override;
    GridThumbnailRequests(const GridThumbnailRequests&) = delete;
    GridThumbnailRequests& operator=(const GridThumbnailRequests&) = delete;

    void requestPicture(const MGGridItem& item, std::int64_t index, std::uint64_t listing,
                        int pixelSize, const ThumbnailStore::Sink& sink) override;
    void cellsWanted(std::int64_t first, std::int64_t last, std::uint64_t listing) override;

    // Where the image requests run; a test holds one to see them wait.
    void setRequestQueue(platform::DispatchQueue queue) { queue_ = std::move(queue); }
    // The pixel size last asked for the image at `url`.
    std::optional<int> lastRequested(const platform::URL& url) const;

    // The cache level asked for a cell's picture of `pixelSize` pixels: the
    // smallest level at least that large, else the largest.
    static CacheLevel cacheLevel(int pixelSize);

    // A picture for the store; `isCurrentState` when it shows the file as it is now.
    static ThumbnailStore::Delivery pictureDelivery(const platform::URL& url, int pixelSize,
                                                    BitmapImage image, bool isFinal,
                                                    bool isCurrentState);

private:
    struct WantedCells {
        std::mutex lock;
        std::int64_t first = 0;  // lock
        std::int64_t last = -1;  // lock
        std::uint64_t listing = 0;  // lock
        bool wants(std::int64_t index, std::uint64_t of);
    };
    struct Request {
        platform::URL url;
        std::int64_t index = 0;
        std::uint64_t listing = 0;
        int pixelSize = 0;
        ThumbnailStore::Sink sink;
    };
    void requestLevel(const platform::URL& url, std::int64_t index, std::uint64_t listing,
                      int pixelSize, const ThumbnailStore::Sink& sink);
    // Hands the requests asked since the last call to the request queue.
    void sendRequests();
    static void askCache(const Request& request, const std::shared_ptr<WantedCells>& wanted,
                         const std::shared_ptr<Pictures>& pictures);

    std::shared_ptr<Pictures> pictures_;
    Services services_;
    std::shared_ptr<WantedCells> wanted_ = std::make_shared<WantedCells>();
    platform::DispatchQueue queue_ = platform::DispatchQueue::global(platform::QoS::utility);
    std::unordered_map<std::string, int> lastRequested_;  // by path
    std::vector<Request> batch_;                          // asked, not yet handed to the queue
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued work checks it
};

}  // namespace quillmarsh
