// The grid's picture requests over the image cache. A folder's cell gets its
// preview; a document without a picture of its own and a file a shared folder
// announced but has not delivered get their stand-in pictures at once. Each
// image's request runs on the shared thumbnail-requests queue: the cache's
// level at the request's size is asked for on the visible lane, a RAW file's
// embedded preview showing until it arrives, and a missing level is answered
// with the file-type picture of documents nothing renders, else with no
// picture (and, for a file the cache knows it cannot decode, why). Asked on
// the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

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

    void requestPicture(const MGGridItem& item, int pixelSize,
                        const ThumbnailStore::Sink& sink) override;

    // The concurrent queue every grid's image requests run on,
    // "mossgardener.grid.thumbnail-requests" (utility).
    static platform::DispatchQueue requestQueue();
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
    // The load step of an image's request, on the request queue.
    static void askCache(const platform::URL& url, int pixelSize, const ThumbnailStore::Sink& sink,
                         const std::shared_ptr<Pictures>& pictures);

    std::shared_ptr<Pictures> pictures_;
    Services services_;
    platform::DispatchQueue queue_ = requestQueue();
    std::unordered_map<std::string, int> lastRequested_;     // by path
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued work checks it
};

}  // namespace quillmarsh
