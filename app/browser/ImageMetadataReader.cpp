/*
 * Reads an image's dimensions, camera facts, dates and file facts into one ImageEXIFMetadata,
 * caches it per URL and derives display texts from such values. cachedMetadata looks in the cache
 * first; on a miss it either claims the URL in processingURLs_ and reads the file on the calling
 * thread, or waits for the thread that holds the claim. The cache is touched only on cacheQueue_
 * and the claims only on processingQueue_, while each Read hands over its result under its own
 * mutex.
 */
#include "app/browser/ImageMetadataReader.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "app/xmp/XMPOrientationService.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

struct NamedRatio {
    double ratio;
    const char* name;
};

// Searched from the top, and neighbouring ranges can overlap, so reordering the entries changes
// which name a ratio gets.
constexpr std::array<NamedRatio, 12> namedRatios{{
    {1.0, "1:1"},
    {1.25, "5:4"},
    {1.33, "4:3"},
    {1.5, "3:2"},
    {1.6, "16:10"},
    {1.67, "5:3"},
    {1.78, "16:9"},
    {2.0, "2:1"},
    {2.33, "21:9"},
    {2.35, "2.35:1"},
    {2.39, "2.39:1"},
    {3.0, "3:1"},
}};

std::pair<std::int64_t, std::int64_t> displayedSize(std::int64_t width, std::int64_t height,
                                                    const XMPOrientation& orientation) {
    if (orientation.swapsDimensions()) return {height, width};
    return {width, height};
}

// A sidecar orientation replaces the EXIF one entirely; the two are not combined.
XMPOrientation effectiveOrientation(const std::optional<XMPOrientation>& sidecar, int exif) {
    return sidecar ? *sidecar : XMPOrientation::fromEXIF(exif);
}

// Checks the range before narrowing: 5000000000 gives no value instead of a wrapped one.
std::optional<int> asInt(std::optional<std::int64_t> value) {
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

std::string ImageEXIFMetadata::orientationClass(
    const std::optional<XMPOrientation>& xmpOrientation) const {
    // Classified as displayed: 4000 x 3000 with an orientation that swaps dimensions becomes 3000
    // x 4000, a portrait.
    const auto [w, h] =
        displayedSize(width, height, effectiveOrientation(xmpOrientation, orientation));
    if (w <= 0 || h <= 0) return "Unknown";
    if (w > h) return "Landscape";
    if (w < h) return "Portrait";
    return "Square";
}

std::string ImageEXIFMetadata::aspectRatioName(
    const std::optional<XMPOrientation>& xmpOrientation) const {
    const auto [w, h] =
        displayedSize(width, height, effectiveOrientation(xmpOrientation, orientation));
    return quillmarsh::aspectRatioName(w, h);
}

std::string ImageEXIFMetadata::colorModeName() const {
    if (!colorSpace) return "No Color Mode";
    const std::string& model = *colorSpace;
    // Matches part of the model's name, case-sensitively, in this order; a missing or unmatched
    // model ends as "No Color Mode".
    if (model.find("RGB") != std::string::npos) return "RGB";
    if (model.find("CMYK") != std::string::npos) return "CMYK";
    if (model.find("Gray") != std::string::npos || model.find("Grey") != std::string::npos)
        return "Grayscale";
    if (model.find("Lab") != std::string::npos) return "Lab";
    return "No Color Mode";
}

std::string aspectRatioName(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return "Invalid";
    const double r = static_cast<double>(width) / static_cast<double>(height);
    // The first entry less than 0.05 away wins: 1920 x 1080 is about 1.778, too far from 1.67 but
    // within reach of 1.78, so it is "16:9".
    for (const NamedRatio& entry : namedRatios)
        if (std::abs(r - entry.ratio) < 0.05) return entry.name;
    // Both sides are at least 1 here, so the divisor is never zero.
    const std::int64_t divisor = std::gcd(width, height);
    const std::int64_t w = width / divisor;
    const std::int64_t h = height / divisor;
    // Small reduced terms are shown as they are: 1000 x 700 becomes "10:7". Larger ones become a
    // decimal: 1001 x 700 reduces to 143:100 and shows as "1.43:1".
    if (w <= 99 && h <= 99) return fmt::format("{}:{}", w, h);
    return fmt::format("{:.2f}:1", r);
}

std::optional<platform::Date> parseEXIFDate(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return platform::Date::parse("yyyy:MM:dd HH:mm:ss", text, platform::TimeZone::local);
}

// Takes the text of DateTimeOriginal, or the TIFF DateTime when that is absent. A usable
// OffsetTimeOriginal fixes the instant; without one the text is read as local time.
std::optional<platform::Date> captureDate(const platform::ValueMap& properties) {
    auto group = [&](const char* key) -> const platform::ValueMap* {
        const auto it = properties.find(key);
        return it == properties.end() ? nullptr : it->second.get<platform::ValueMap>();
    };
    auto textIn = [](const platform::ValueMap* map, const char* key) -> const std::string* {
        if (!map) return nullptr;
        const auto it = map->find(key);
        return it == map->end() ? nullptr : it->second.get<std::string>();
    };
    const platform::ValueMap* exif = group("{Exif}");
    const std::string* text = textIn(exif, "DateTimeOriginal");
    if (!text) text = textIn(group("{TIFF}"), "DateTime");
    if (!text) return std::nullopt;
    constexpr std::string_view pattern = "yyyy:MM:dd HH:mm:ss";
    if (const std::string* offsetText = textIn(exif, "OffsetTimeOriginal"))
        if (const auto offset = timeZoneOffset(*offsetText)) {
            auto date = platform::Date::parse(pattern, *text, platform::TimeZone::utc);
            if (!date) return std::nullopt;
            // The text was parsed as if it were UTC, so the zone's lead is taken off: 12:00 at
            // +02:00 is 12:00 minus 7200 seconds, 10:00 UTC.
            return date->addingSeconds(-*offset);
        }
    return parseEXIFDate(*text);
}

// Turns text such as "+05:30" into seconds east of GMT: 5 * 3600 + 30 * 60 = 19800. Text that does
// not split into two whole numbers gives no value.
std::optional<int> timeZoneOffset(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        // Without a further colon the piece runs to the end of the text, and begin then passes the
        // size and ends the loop.
        const std::size_t end = std::min(text.find(':', begin), text.size());
        if (end > begin) pieces.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    long long values[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::string_view piece = pieces[i];
        // from_chars accepts a minus sign but not a plus.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(piece.data(), piece.data() + piece.size(), values[i]);
        // The whole piece has to be a number, so trailing characters such as in "30x" are refused.
        if (error != std::errc() || end != piece.data() + piece.size() || piece.empty())
            return std::nullopt;
    }
    // A zone lies at most 18 hours from GMT; larger pieces are refused
    // before they can overflow.
    constexpr long long maxOffset = 18 * 3600;
    if (std::llabs(values[0]) > maxOffset || std::llabs(values[1]) > maxOffset) return std::nullopt;
    long long seconds = std::llabs(values[0]) * 3600 + values[1] * 60;
    // The sign comes from the text because "-00" parses to plain 0: "-00:30" gives 1800, then
    // -1800. For the same reason the hours were added by magnitude.
    if (text.starts_with('-')) seconds = -seconds;
    if (std::llabs(seconds) > maxOffset) return std::nullopt;
    return static_cast<int>(seconds);
}

// Needs an exposure above zero, which readMetadata checks before calling. 0.004 gives "1/250" and
// 2.0 gives "2s".
std::string shutterSpeedText(double exposureSeconds) {
    if (exposureSeconds >= 1.0) return fmt::format("{:.0f}s", exposureSeconds);
    return fmt::format("1/{:.0f}", 1.0 / exposureSeconds);
}

std::pair<std::int64_t, std::int64_t> orientedPixelSize(
    const platform::ImageSourceProperties& properties, const std::optional<URL>& url) {
    // A missing or out-of-range orientation counts as 1; a sidecar orientation, looked up only
    // when there is a URL, overrides it.
    XMPOrientation orientation =
        XMPOrientation::fromEXIF(asInt(properties.orientation).value_or(1));
    if (url) {
        if (auto sidecar = XMPOrientationService::shared().sidecarOrientation(*url))
            orientation = *sidecar;
    }
    // A missing dimension is returned as 0, so callers have to expect a zero size.
    return displayedSize(properties.pixelWidth.value_or(0), properties.pixelHeight.value_or(0),
                         orientation);
}

ImageMetadataReader& ImageMetadataReader::shared() {
    return platform::SharedInstance<ImageMetadataReader>::get();
}

// Reads the file afresh without touching the cache. Gives no value for a URL that is not a file,
// unreadable image properties or a dimension below 1; other missing facts do not fail the read.
std::optional<ImageEXIFMetadata> ImageMetadataReader::readMetadata(const URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    auto properties = platform::ImageSourceProperties::read(path);
    if (!properties) return std::nullopt;

    ImageEXIFMetadata metadata;
    metadata.width = properties->pixelWidth.value_or(0);
    metadata.height = properties->pixelHeight.value_or(0);
    if (metadata.width < 1 || metadata.height < 1) return std::nullopt;

    metadata.colorSpace = properties->colorModel;
    metadata.colorProfile = properties->profileName ? properties->profileName : "sRGB";
    metadata.orientation = asInt(properties->orientation).value_or(1);
    metadata.fileType = platform::Text::uppercased(url.pathExtension());
    // A failed stat does not discard the image facts; size and file dates just stay unset by this
    // step.
    if (auto info = platform::FileSystem::stat(path)) {
        metadata.fileSize = static_cast<std::int64_t>(info->size);
        metadata.dateCreated = info->creationDate;
        metadata.dateModified = info->modificationDate;
    }

    if (const auto& exif = properties->exif) {
        if (exif->isoSpeedRatings && !exif->isoSpeedRatings->empty())
            metadata.iso = asInt(exif->isoSpeedRatings->front());
        metadata.aperture = exif->fNumber;
        // A zero or negative exposure is a damaged entry, not a speed.
        if (exif->exposureTime && *exif->exposureTime > 0)
            metadata.shutterSpeed = shutterSpeedText(*exif->exposureTime);
        metadata.focalLength = exif->focalLength;
        metadata.lens = exif->lensModel;
        // The capture date falls back from original to digitized to the TIFF date, and a text that
        // does not parse falls through just like a missing one.
        if (exif->dateTimeOriginal) metadata.captureDate = parseEXIFDate(*exif->dateTimeOriginal);
        if (!metadata.captureDate && exif->dateTimeDigitized)
            metadata.captureDate = parseEXIFDate(*exif->dateTimeDigitized);
    }
    if (const auto& tiff = properties->tiff) {
        metadata.cameraMake = tiff->make;
        metadata.cameraModel = tiff->model;
        if (!metadata.captureDate && tiff->dateTime)
            metadata.captureDate = parseEXIFDate(*tiff->dateTime);
    }
    return metadata;
}

ImageMetadataReader::~ImageMetadataReader() {
    // Blocks queued by cachedMetadata capture this, so each queue is drained before the members
    // they use are destroyed.
    cacheQueue_.sync([] {});
    processingQueue_.sync([] {});
}

std::optional<ImageEXIFMetadata> ImageMetadataReader::cachedMetadataIfPresent(
    const URL& url) const {
    return cacheQueue_.syncResult([&]() -> std::optional<ImageEXIFMetadata> {
        auto it = metadataCache_.find(url);
        if (it == metadataCache_.end()) return std::nullopt;
        // Returns a copy, which stays valid when the cache is emptied later.
        return it->second;
    });
}

// Blocks the caller for the length of a file read, its own or another thread's. Failures are not
// cached, so a later call tries the file again.
std::optional<ImageEXIFMetadata> ImageMetadataReader::cachedMetadata(const URL& url) {
    if (auto hit = cachedMetadataIfPresent(url)) return hit;

    auto read = std::make_shared<Read>();
    std::shared_ptr<Read> other;
    processingQueue_.sync([&] {
        // Lookup and claim are one step on the queue, so of several threads missing the same URL
        // only one inserts its Read; the others get the existing one.
        auto [it, claimed] = processingURLs_.try_emplace(url, read);
        if (!claimed) other = it->second;
    });
    if (other) {
        // Another thread reads this file now: its answer is ours, so that a
        // count or a filter pass never takes the file for one without metadata.
        ++waitingCallers_;
        std::unique_lock lock(other->mutex);
        // The predicate also covers a read that finished before this wait began.
        other->finished.wait(lock, [&] { return other->done; });
        --waitingCallers_;
        return other->result;
    }

    auto result = readMetadata(url);
    // Queued before the claim is dropped below, so a lookup that starts after the drop comes
    // behind this store instead of reading the file again.
    if (result) cacheQueue_.async([this, url, result] { store(url, *result); });
    {
        std::lock_guard lock(read->mutex);
        read->result = result;
        // Set under the mutex together with the result, so a waiter cannot miss the notification
        // or see a half-written answer.
        read->done = true;
    }
    read->finished.notify_all();
    // Waiters hold the Read through their own shared_ptr, so removing the claim does not take it
    // from them.
    processingQueue_.async([this, url] { processingURLs_.erase(url); });
    return result;
}

// Runs on cacheQueue_, which stands in for a lock on the map.
void ImageMetadataReader::store(const URL& url, const ImageEXIFMetadata& result) {
    // Emptied at once rather than trimmed, so every store stays O(1).
    if (metadataCache_.size() >= limit_) metadataCache_.clear();
    metadataCache_.insert_or_assign(url, result);
}

std::size_t ImageMetadataReader::cachedCount() const {
    // Waits behind stores already queued, so these are counted.
    return cacheQueue_.syncResult([&] { return metadataCache_.size(); });
}

std::size_t ImageMetadataReader::waitingCallerCount() const {
    return waitingCallers_.load();
}

}  // namespace quillmarsh
