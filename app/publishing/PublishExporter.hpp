// Turns the photos of one publishing run into what the gallery uploads: per
// photo a main file and up to four JPEG renditions of fixed long edges (512,
// 256, 1024, 2048), with the photo's file name, published pixel size, capture
// date and byte size. Cached levels are taken where they exist; what they lack
// is rendered once and scaled down in memory. Work runs one photo after the
// other on the exporter's own serial queue, in a private folder of its own
// under the cache folder; progress and results arrive on the main queue.
// Made with create(); cancel() and cleanup() from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishSizeOption.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

class PublishExporter : public std::enable_shared_from_this<PublishExporter> {
public:
    struct Output {
        platform::URL fileURL;   // the main file: a JPEG, or the copied original
        platform::URL thumbURL;  // "thumb.jpg", long edge at most 512
        std::optional<platform::URL> thumb256URL;
        std::optional<platform::URL> image1024URL;
        std::optional<platform::URL> image2048URL;
        std::string filename;  // the main file's name
        int width = 0;         // as published
        int height = 0;
        std::optional<platform::Date> captureDate;
        std::int64_t byteSize = 0;  // the main file's; 0 when unreadable
    };
    using Result = std::expected<Output, PublishError>;
    struct ItemProgress {
        bool finished = false;          // false: the photo's export begins
        std::optional<Result> result;   // finished: how it ended
    };
    using PhotoProgress = std::function<void(std::size_t index, const ItemProgress&)>;
    using Completion = std::function<void(std::vector<Result>)>;

    // Where the pictures come from; live() is the image cache and the develop
    // engine, tests give their own.
    struct Sources {
        // A valid cached level, or none; never renders.
        std::function<std::optional<BitmapImage>(const platform::URL&, CacheLevel)> cachedLevel;
        // The photo developed with its sidecar's settings, long edge at most
        // the limit; none when it cannot be decoded.
        std::function<std::optional<BitmapImage>(const platform::URL&, int longEdge)> render;
        // The displayed pixel size of the file (orientation, sidecar included).
        std::function<std::pair<std::int64_t, std::int64_t>(const platform::URL&)> orientedSize;
        static Sources live();
    };

    static constexpr int fullResLimit = 100000;

    // The work folder is `parent`/"publish-" + a new UUID; `parent` is made
    // private to the user (0700) when it does not exist.
    static std::shared_ptr<PublishExporter> create(Sources sources = Sources::live(),
                                                   std::filesystem::path parent = workParent());
    // The cache folder's "Publishing".
    static std::filesystem::path workParent();
    // A new folder `parent`/`prefix` + a UUID; `parent` is made the user's
    // alone (0700) first. The file system's reason when it cannot be made.
    static std::expected<std::filesystem::path, std::string> makeWorkFolder(
        const std::filesystem::path& parent, std::string_view prefix);

    const std::filesystem::path& workDir() const { return workDir_; }

    // One result per URL, in order. Several calls run one after the other.
    void exportAll(std::vector<platform::URL> urls, PublishSizeOption size,
                   PhotoProgress photoProgress, Completion completion);
    // Photos not yet begun are skipped as cancelled; the current one finishes.
    void cancel();
    // Cancels, then removes the work folder after the exports already queued;
    // only the first call does anything.
    void cleanup();

    // The header properties of a file's first image; empty when unreadable.
    static platform::ValueMap imageProperties(const platform::URL& url);
    // Scaled so its long edge is `maxPixel` (halves away from zero, sides at
    // least 1); none when the image is not larger.
    static std::optional<platform::ImageThumbnail> downscaled(const platform::ImageThumbnail& image,
                                                              int maxPixel);

private:
    PublishExporter(Sources sources, std::filesystem::path workDir);
    bool isCancelled() const;
    Result exportItem(const platform::URL& url, PublishSizeOption size);

    Sources sources_;
    std::filesystem::path workDir_;
    platform::DispatchQueue queue_;
    mutable std::mutex stateLock_;
    bool cancelled_ = false;
    bool cleanedUp_ = false;
};

}  // namespace quillmarsh
