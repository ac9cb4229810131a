/*
 * Exports photos into a work folder, one after the other on a serial queue. exportAll queues one
 * block per call; that block runs exportItem for each photo, which takes pixels from the cache or
 * a render, writes them through PhotoFolder and returns the file URLs. The cancel flag is shared
 * between the callers' threads and the queue under stateLock_, and is read between photos. cleanup
 * goes through the same queue, so the folder is removed only after the exports queued before it.
 * The blocks hold the exporter through shared_from_this, so it must be owned by a shared_ptr, as
 * create() arranges.
 */
#include "app/publishing/PublishExporter.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/Paths.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace {

namespace fs = platform::FileSystem;
using platform::ImageThumbnail;
using platform::URL;

ImageThumbnail exportPixelsOf(const BitmapImage& image) {
    ImageThumbnail thumbnail;
    thumbnail.width = image.width;
    thumbnail.height = image.height;
    if (image.pixels) thumbnail.rgba = *image.pixels;
    return thumbnail;
}

// A missing image and an empty one both become none, so callers need a single test before they
// fall back to rendering or scaling.
std::optional<ImageThumbnail> exportPixelsOf(const std::optional<BitmapImage>& image) {
    if (!image || image->isEmpty()) return std::nullopt;
    return exportPixelsOf(*image);
}

int longEdgeOf(const ImageThumbnail& image) { return std::max(image.width, image.height); }

// The cached level when its long edge is above `above`.
std::optional<ImageThumbnail> levelAbove(const PublishExporter::Sources& sources, const URL& url,
                                         CacheLevel level, int above) {
    // An unset cachedLevel counts as a cache miss.
    auto image = exportPixelsOf(sources.cachedLevel ? sources.cachedLevel(url, level)
                                                    : std::optional<BitmapImage>());
    // The bound is exclusive: callers pass 255, 1023 or 2047 so that 256, 1024 or 2048 is the
    // smallest long edge accepted. A smaller cached level is treated as absent.
    if (image && longEdgeOf(*image) > above) return image;
    return std::nullopt;
}

std::int64_t fileSizeAt(const std::filesystem::path& path) {
    auto info = fs::stat(path);
    return info ? static_cast<std::int64_t>(info->size) : 0;
}

// `source` is the photo, not the rendition being written, since the user's message names the
// photo.
PublishError exportFailure(PublishExportError::Kind kind, const URL& source,
                           std::string reason = {}) {
    return PublishError::underlying(PublishExportError{kind, source, std::move(reason)});
}

// Writes the renditions into one photo's folder.
class PhotoFolder {
public:
    // The folder must already exist; this class creates only files. The source is kept for error
    // reports.
    PhotoFolder(std::filesystem::path folder, URL source)
        : folder_(std::move(folder)), source_(std::move(source)) {}

    const std::filesystem::path& path() const { return folder_; }

    // Takes the full path as it is, without joining it to the folder, because the main file lies
    // in a subfolder.
    std::expected<URL, PublishError> write(const ImageThumbnail& image,
                                           const std::filesystem::path& path, double quality) {
        if (auto written = platform::ImageDestination::writeJPEG(image, path, quality); !written)
            return std::unexpected(exportFailure(PublishExportError::Kind::cannotEncode, source_,
                                                 written.error().description()));
        return URL::fileURL(path.string());
    }
    std::expected<URL, PublishError> write(const ImageThumbnail& image, const char* name,
                                           double quality) {
        return write(image, folder_ / name, quality);
    }
    // A rendition that may be missing: none stays none.
    std::expected<std::optional<URL>, PublishError> writeIf(
        const std::optional<ImageThumbnail>& image, const char* name, double quality) {
        // Three outcomes: no image gives an empty success, a written image gives its URL, and a
        // failed write gives an error that ends the photo's export.
        if (!image) return std::nullopt;
        auto url = write(*image, name, quality);
        if (!url) return std::unexpected(url.error());
        return *url;
    }

private:
    std::filesystem::path folder_;
    URL source_;
};

std::string caseName(PublishSizeOption size) { return std::string(rawValue(size)); }

}  // namespace

PublishExporter::Sources PublishExporter::Sources::live() {
    Sources sources;
    sources.cachedLevel = [](const URL& url, CacheLevel level) {
        return MultiResolutionCache::shared().cachedImage(url, level);
    };
    sources.render = [](const URL& url, int longEdge) {
        return MultiResolutionCache::shared().renderDevelopedForExport(url, longEdge);
    };
    sources.orientedSize = [](const URL& url) -> std::pair<std::int64_t, std::int64_t> {
        // A file whose properties can't be read yields 0 by 0, not an error, so an original is
        // still exported, with that size.
        auto properties = platform::ImageSourceProperties::read(url.path());
        if (!properties) return {0, 0};
        return orientedPixelSize(*properties, url);
    };
    return sources;
}

std::filesystem::path PublishExporter::workParent() {
    return platform::Paths::caches() / "Publishing";
}

// mkdir creates only the last level, but with its final mode from the start; createDirectories
// steps in when the levels above are missing too. The chmod then covers a parent that already
// existed or was made that second way.
std::expected<std::filesystem::path, std::string> PublishExporter::makeWorkFolder(
    const std::filesystem::path& parent, std::string_view prefix) {
    // The parent is the user's alone, so no one else can place or read files
    // in the work folders below it.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) (void)fs::createDirectories(parent);
    ::chmod(parent.c_str(), 0700);
    std::filesystem::path folder = parent / (std::string(prefix) + platform::UUID::random().string());
    if (auto made = fs::createDirectories(folder); !made) return std::unexpected(made.error().description());
    return folder;
}

// If the work folder can't be made, the exporter still gets a path of the same form. exportItem
// creates its directories along the whole path, so it tries again and reports a lasting failure
// per photo. The constructor is private, which rules out std::make_shared.
std::shared_ptr<PublishExporter> PublishExporter::create(Sources sources,
                                                         std::filesystem::path parent) {
    auto workDir = makeWorkFolder(parent, "publish-");
    return std::shared_ptr<PublishExporter>(new PublishExporter(
        std::move(sources), workDir ? *workDir : parent / ("publish-" + platform::UUID::random().string())));
}

PublishExporter::PublishExporter(Sources sources, std::filesystem::path workDir)
    : sources_(std::move(sources)),
      workDir_(std::move(workDir)),
      queue_("mossgardener.publish.exporter", platform::QoS::userInitiated) {}

bool PublishExporter::isCancelled() const {
    std::lock_guard lock(stateLock_);
    return cancelled_;
}

// Only sets the flag, and nothing resets it: a later exportAll on this exporter returns every
// photo as cancelled.
void PublishExporter::cancel() {
    std::lock_guard lock(stateLock_);
    cancelled_ = true;
}

void PublishExporter::cleanup() {
    {
        // Test and set happen under one lock, so of two simultaneous calls only one queues the
        // removal. The scope releases the lock before the queue is used.
        std::lock_guard lock(stateLock_);
        const bool already = cleanedUp_;
        cleanedUp_ = true;
        cancelled_ = true;
        if (already) return;
    }
    // The captured pointer keeps the exporter alive until the folder is gone. URLs from earlier
    // results point into this folder, so call cleanup only when those files are no longer needed.
    queue_.async([self = shared_from_this()] {
        if (auto removed = fs::removeTree(self->workDir_); !removed)
            BufferedLogger::log("PUBLISH EXPORT: cleanup of " + self->workDir_.filename().string() +
                                " — " + removed.error().description());
    });
}

void PublishExporter::exportAll(std::vector<URL> urls, PublishSizeOption size,
                                PhotoProgress photoProgress, Completion completion) {
    // Holding `self` lets the batch finish even when the caller drops its own pointer.
    queue_.async([self = shared_from_this(), urls = std::move(urls), size,
                  progress = std::move(photoProgress), completion = std::move(completion)] {
        std::vector<Result> results;
        results.reserve(urls.size());
        // The callback is copied into the main-queue block, which may run after this block and its
        // captures are gone.
        auto report = [&progress](std::size_t index, ItemProgress item) {
            if (progress)
                platform::DispatchQueue::main().async(
                    [progress, index, item = std::move(item)] { progress(index, item); });
        };
        for (std::size_t index = 0; index < urls.size(); ++index) {
            // Skipped photos still add a result, so results[i] belongs to urls[i], but they send
            // no progress. With five photos and a cancel during the second, the first two keep
            // their real outcome and the last three are cancelled.
            if (self->isCancelled()) {
                results.emplace_back(std::unexpected(PublishError::cancelled()));
                continue;
            }
            report(index, ItemProgress{});
            Result result = self->exportItem(urls[index], size);
            if (!result)
                BufferedLogger::log("⚠️ PUBLISH EXPORT: " + urls[index].lastPathComponent() +
                                    " failed — " + result.error().description());
            // Copied here first, because the next line moves the result into the progress report.
            results.push_back(result);
            report(index, ItemProgress{true, std::move(result)});
        }
        // Queued after every progress report, so the completion comes last. An empty list of URLs
        // still completes, with no results.
        platform::DispatchQueue::main().async(
            [completion, results = std::move(results)]() mutable {
                if (completion) completion(std::move(results));
            });
    });
}

// Stops at the first failure. Files already written stay in the photo's folder until cleanup.
PublishExporter::Result PublishExporter::exportItem(const URL& url, PublishSizeOption size) {
    // A folder per photo keeps two photos with the same file name, or one URL listed twice, from
    // overwriting each other.
    const std::filesystem::path photoDir = workDir_ / platform::UUID::random().string();
    // The main file has a folder of its own, so no source name can equal a rendition's.
    const std::filesystem::path mainDir = photoDir / "main";
    if (auto made = fs::createDirectories(mainDir); !made)
        return std::unexpected(PublishError::underlying(PublishError::Other{made.error().description()}));
    const platform::Date start = platform::Clock::shared().now();
    Output output;
    output.captureDate = captureDate(imageProperties(url));
    PhotoFolder folder(photoDir, url);
    const std::string name = url.lastPathComponent();

    if (size == PublishSizeOption::original) {
        const std::filesystem::path copied = mainDir / name;
        if (auto copy = fs::copyItem(url.path(), copied); !copy)
            return std::unexpected(exportFailure(PublishExportError::Kind::cannotCopy, url,
                                                 copy.error().description()));
        // The thumbnail is required, so an original that is neither cached nor renderable fails
        // here although its copy succeeded.
        auto thumb = exportPixelsOf(sources_.cachedLevel ? sources_.cachedLevel(url, CacheLevel::small)
                                                         : std::optional<BitmapImage>());
        if (!thumb && sources_.render) thumb = exportPixelsOf(sources_.render(url, 512));
        if (!thumb) return std::unexpected(exportFailure(PublishExportError::Kind::cannotDecode, url));
        auto thumbURL = folder.write(*thumb, "thumb.jpg", 0.7);
        if (!thumbURL) return std::unexpected(thumbURL.error());
        output.thumbURL = *thumbURL;
        auto small = levelAbove(sources_, url, CacheLevel::tiny, 255);
        // Scaled from the thumbnail, not from a new render: 512x341 gives 256x171. A thumbnail of
        // 256 or less gives none, and the rendition is left out.
        if (!small) small = downscaled(*thumb, 256);
        auto thumb256 = folder.writeIf(small, "thumb256.jpg", 0.7);
        if (!thumb256) return std::unexpected(thumb256.error());
        // For originals this size and the next come from the cache alone; a miss leaves them out,
        // without rendering.
        auto image1024 = folder.writeIf(levelAbove(sources_, url, CacheLevel::medium, 1023),
                                        "image1024.jpg", 0.85);
        if (!image1024) return std::unexpected(image1024.error());
        auto image2048 = folder.writeIf(levelAbove(sources_, url, CacheLevel::large, 2047),
                                        "image2048.jpg", 0.85);
        if (!image2048) return std::unexpected(image2048.error());
        output.fileURL = URL::fileURL(copied.string());
        output.thumb256URL = *thumb256;
        output.image1024URL = *image1024;
        output.image2048URL = *image2048;
        output.filename = name;
        // The copy is never decoded at full size here, so its dimensions have to be asked for
        // separately.
        const auto [width, height] =
            sources_.orientedSize ? sources_.orientedSize(url) : std::pair<std::int64_t, std::int64_t>{};
        output.width = static_cast<int>(width);
        output.height = static_cast<int>(height);
        output.byteSize = fileSizeAt(copied);
    } else {
        const bool web = size == PublishSizeOption::web;
        const int limit = web ? 2048 : fullResLimit;
        std::optional<ImageThumbnail> main;
        // Only the web size may use a cached level as its main file, and it takes that level at
        // whatever size it has. Other sizes go straight to the render.
        if (web && sources_.cachedLevel) {
            main = exportPixelsOf(sources_.cachedLevel(url, CacheLevel::large));
            if (main)
                BufferedLogger::log("📤 PUBLISH EXPORT: " + name + " dalla piramide " +
                                    std::to_string(limit) + "px");
        }
        if (!main && sources_.render) main = exportPixelsOf(sources_.render(url, limit));
        if (!main) return std::unexpected(exportFailure(PublishExportError::Kind::cannotDecode, url));
        // The main file is encoded anew as JPEG, so the extension changes with it: "a.tif" becomes
        // "a.jpg".
        const std::string mainName = url.deletingPathExtension().lastPathComponent() + ".jpg";
        auto mainURL = folder.write(*main, mainDir / mainName, web ? 0.85 : 0.95);
        if (!mainURL) return std::unexpected(mainURL.error());
        // None when the main image is already 512 or less; it is then written as the thumbnail
        // itself, since that file is required.
        auto thumbImage = downscaled(*main, 512);
        auto thumbURL = folder.write(thumbImage ? *thumbImage : *main, "thumb.jpg", 0.7);
        if (!thumbURL) return std::unexpected(thumbURL.error());
        auto small = levelAbove(sources_, url, CacheLevel::tiny, 255);
        if (!small) small = downscaled(*main, 256);
        auto thumb256 = folder.writeIf(small, "thumb256.jpg", 0.7);
        if (!thumb256) return std::unexpected(thumb256.error());
        // Unlike for originals, a cache miss is filled by scaling the main image: 3000x2000 gives
        // 1024x683. No new render is needed.
        auto medium = levelAbove(sources_, url, CacheLevel::medium, 1023);
        if (!medium) medium = downscaled(*main, 1024);
        auto image1024 = folder.writeIf(medium, "image1024.jpg", web ? 0.85 : 0.95);
        if (!image1024) return std::unexpected(image1024.error());
        // Stays none for the web size, whose main file is itself requested at 2048.
        std::optional<URL> image2048;
        if (!web) {
            auto large = levelAbove(sources_, url, CacheLevel::large, 2047);
            if (!large) large = downscaled(*main, 2048);
            auto written = folder.writeIf(large, "image2048.jpg", 0.95);
            if (!written) return std::unexpected(written.error());
            image2048 = *written;
        }
        output.fileURL = *mainURL;
        output.thumbURL = *thumbURL;
        output.thumb256URL = *thumb256;
        output.image1024URL = *image1024;
        output.image2048URL = image2048;
        output.filename = mainName;
        output.width = main->width;
        output.height = main->height;
        output.byteSize = fileSizeAt(mainDir / mainName);
    }

    // The list starts with 512 because the thumbnail has been written by every path that gets
    // here.
    std::string sizes = "512";
    if (output.thumb256URL) sizes += ", 256";
    if (output.image1024URL) sizes += ", 1024";
    if (output.image2048URL) sizes += ", 2048";
    BufferedLogger::log(fmt::format("📤 PUBLISH EXPORT: {} → {} {}x{}, {} KB + piramide [{}] in {:.2f}s",
                                    name, caseName(size), output.width, output.height,
                                    output.byteSize / 1024, sizes,
                                    platform::Clock::shared().now().secondsSince(start)));
    return output;
}

platform::ValueMap PublishExporter::imageProperties(const URL& url) {
    auto properties = platform::ImageSource::propertyDictionary(url.path());
    return properties ? std::move(*properties) : platform::ValueMap{};
}

std::optional<ImageThumbnail> PublishExporter::downscaled(const ImageThumbnail& image, int maxPixel) {
    const int longEdge = longEdgeOf(image);
    // Refuses to enlarge, and keeps a zero long edge out of the division below.
    if (longEdge < 1 || maxPixel >= longEdge || maxPixel < 1) return std::nullopt;
    const double scale = static_cast<double>(maxPixel) / longEdge;
    // For 10000x3 and a limit of 256 the height rounds to 0, and the lower bound raises it to 1.
    const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    auto scaled = platform::ImageSource::scaled(image, width, height);
    // A failed scaling looks the same to callers as an image that is already small enough.
    if (!scaled) return std::nullopt;
    return std::move(*scaled);
}

}  // namespace quillmarsh
