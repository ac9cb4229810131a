// The header facts of one image file (pixel size, colour model and profile,
// EXIF orientation, file dates and size, camera and exposure) and the shared
// reader that keeps every record it read in a memo by URL (a changed file
// keeps its record until the memo is emptied). Any thread may call the reader; sizes are pixels as
// stored, fileSize is bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/xmp/XMPOrientation.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/Value.hpp"

namespace platform {
struct ImageSourceProperties;
}

namespace quillmarsh {

// A plain value; width and height are at least 1 in every record a reader
// makes, and are not rotated for the orientation.
struct ImageEXIFMetadata {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> colorSpace;    // "RGB", "Gray", "CMYK", "Lab"
    std::optional<std::string> colorProfile;  // the embedded profile's name, else "sRGB"
    int orientation = 1;                      // EXIF value as stored, not validated
    std::optional<platform::Date> dateCreated;
    std::optional<platform::Date> dateModified;
    std::optional<platform::Date> captureDate;  // EXIF local time
    std::string fileType;                       // the extension in upper case
    std::int64_t fileSize = 0;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<int> iso;
    std::optional<double> aperture;  // f-number
    std::optional<std::string> shutterSpeed;
    std::optional<double> focalLength;  // millimetres, as stored

    // The facets of the filter panel. The sidecar's orientation, when given,
    // replaces the file's own; odd quarter turns swap width and height.
    // "Landscape", "Portrait", "Square" or "Unknown".
    std::string orientationClass(const std::optional<XMPOrientation>& xmpOrientation) const;
    std::string orientationName(const std::optional<XMPOrientation>& sidecarOrientation) const {
        return orientationClass(sidecarOrientation);
    }
    std::string aspectRatioName(const std::optional<XMPOrientation>& xmpOrientation) const;
    // "RGB", "CMYK", "Grayscale", "Lab" or "No Color Mode".
    std::string colorModeName() const;

    bool operator==(const ImageEXIFMetadata&) const = default;
};

// "1:1", "16:9" … for landscape shapes near a known ratio, else the reduced
// fraction ("2:3"), else "%.2f:1"; "Invalid" when a side is below 1.
std::string aspectRatioName(std::int64_t width, std::int64_t height);

// "yyyy:MM:dd HH:mm:ss" in the process's time zone; none for any other shape.
std::optional<platform::Date> parseEXIFDate(std::string_view text);

// The capture date of a header property dictionary (ImageSource::
// propertyDictionary): "{Exif}" DateTimeOriginal, else "{TIFF}" DateTime, as
// "yyyy:MM:dd HH:mm:ss" in the zone of "{Exif}" OffsetTimeOriginal, else local
// time.
std::optional<platform::Date> captureDate(const platform::ValueMap& properties);
// Seconds east of UTC of "+02:00" or "-05:30"; none for other shapes.
std::optional<int> timeZoneOffset(std::string_view text);

// "2s" from 1 second up, "1/250" below.
std::string shutterSpeedText(double exposureSeconds);

// The displayed (width, height) of a file's header properties: swapped when
// the file's EXIF orientation, or the sidecar orientation of `url` when it has
// one, turns by an odd number of quarter turns. Missing sides are 0.
std::pair<std::int64_t, std::int64_t> orientedPixelSize(
    const platform::ImageSourceProperties& properties, const std::optional<platform::URL>& url);

class ImageMetadataReader {
public:
    // A store into a memo this full empties it first.
    static constexpr std::size_t cacheLimit = 20000;

    // SharedInstance<ImageMetadataReader>: created on first use, never
    // destroyed; one that a test replaces stays valid for reads in flight.
    static ImageMetadataReader& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    explicit ImageMetadataReader(std::size_t cacheLimit = ImageMetadataReader::cacheLimit)
        : limit_(cacheLimit) {}
    // Runs the stores and releases still queued.
    virtual ~ImageMetadataReader();
    ImageMetadataReader(const ImageMetadataReader&) = delete;
    ImageMetadataReader& operator=(const ImageMetadataReader&) = delete;

    // Reads the file's headers now on the calling thread; no memo. None when
    // the file is not an image the platform reads or has no positive size.
    virtual std::optional<ImageEXIFMetadata> readMetadata(const platform::URL& url);
    // The memo's record; else reads the file on the calling thread and keeps
    // a record it made (none is not kept). A caller that finds the file being
    // read by another thread waits for that read and answers its result.
    virtual std::optional<ImageEXIFMetadata> cachedMetadata(const platform::URL& url);
    // The memo's record; never touches the file.
    std::optional<ImageEXIFMetadata> cachedMetadataIfPresent(const platform::URL& url) const;
    std::optional<ImageEXIFMetadata> memoizedMetadata(const platform::URL& url) const {
        return cachedMetadataIfPresent(url);
    }

    std::size_t cachedCount() const;
    // Callers now waiting for another thread's read (test support).
    std::size_t waitingCallerCount() const;

private:
    // One read in progress; callers that find it wait on it.
    struct Read {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<ImageEXIFMetadata> result;
    };

    // On cacheQueue_.
    void store(const platform::URL& url, const ImageEXIFMetadata& result);

    const std::size_t limit_;
    // The memo, touched only on cacheQueue_: lookups synchronously, stores
    // queued after the read.
    platform::DispatchQueue cacheQueue_{"metadata.cache.queue"};
    std::unordered_map<platform::URL, ImageEXIFMetadata> metadataCache_;

    // The reads in progress, touched only on processingQueue_: claims
    // synchronously, releases queued after the read.
    platform::DispatchQueue processingQueue_{"metadata.processing.queue"};
    std::unordered_map<platform::URL, std::shared_ptr<Read>> processingURLs_;
    std::atomic<std::size_t> waitingCallers_{0};
};

}  // namespace quillmarsh
