// An image file opened for its metadata, no pixels: the XMP of image 0 (its own
// packet, or its Exif and IPTC as XMP) and its EXIF orientation. One instance
// per thread; the static functions may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.hpp"

namespace platform {

// Starts the image library once and says whether it started. Starting sets an
// environment variable, which races with every other thread that reads the
// environment, so the program and the tests call it (or startImageLibrary)
// before they start any thread; later calls wait for a start under way, then
// only answer. Any thread.
bool prepareImageLibrary();

// A start in two steps, so that the caller goes on meanwhile: the library's
// environment variable set before any other thread exists, then the library
// started on a thread of its own (its plug-in modules and types take tens of
// milliseconds). Code that calls the library without prepareImageLibrary
// waits for the start first.
void setImageLibraryEnvironment();
void startImageLibrary();

struct ImageSourceError {
    enum class Kind {
        cannotOpen,          // missing, unreadable, or not an image format the reader knows
        unreadableMetadata,  // the reader stopped inside the file's metadata
        tooManyPixels,       // the header claims more pixels than the decode takes
    };

    Kind kind = Kind::cannotOpen;
    std::filesystem::path path;
    std::string detail;  // the metadata library's message
    // tooManyPixels: the size the header claims.
    std::int64_t claimedWidth = 0;
    std::int64_t claimedHeight = 0;

    // The log's line: the file, what failed and the library's words.
    std::string description() const;
    // One short sentence for the user on why the file shows no picture (its
    // grid cell and the viewer say it), without the path.
    std::string reason() const;
};

// Pixels of a thumbnail: 8-bit sRGB with alpha, rows packed (width * 4 bytes),
// the file's orientation applied. A deep picture (a file of more than 8 bits a
// sample, decoded at its depth) also holds the same pixels at 16 bits in
// `rgba16` (width * 4 values a row), of which `rgba` is the rounding; code that
// changes `rgba` of a deep picture clears `rgba16` or changes it alike.
struct ImageThumbnail {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint16_t> rgba16 = {};  // empty, or the pixels at 16 bits

    bool isDeep() const { return !rgba16.empty(); }
    // The 8-bit pixels recomputed from `rgba16` (rounded).
    void roundDeepPixels();
};

// The pixels of a file whose samples are floating point, in linear light with
// the sRGB primaries (extended: values above 1 and below 0 kept), alpha 1
// where the file has none; width * 4 values a row.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
};

// How deep a decode keeps the file's samples: 8 bits always, or the file's own
// depth when it has more than 8 bits (16-bit PNG and TIFF, 10- and 12-bit HEIF).
enum class SampleDepth { eight, source };

class ImageSource {
public:
    static std::expected<ImageSource, ImageSourceError> open(const std::filesystem::path& path);

    ImageSource(ImageSource&&) noexcept;
    ImageSource& operator=(ImageSource&&) noexcept;
    ~ImageSource();

    // The file's XMP packet when it has one; otherwise its Exif and IPTC
    // converted to an XMP packet; none when the file has no metadata or the
    // text is not UTF-8.
    std::optional<std::string> embeddedXMP() const;
    // The file's own XMP packet alone, never one made from its Exif and IPTC;
    // none when it has none or the text is not UTF-8.
    std::optional<std::string> xmpPacket() const;
    // Whether image 0 carries any XMP, Exif or IPTC, readable as text or not.
    bool hasMetadata() const;
    // Exif.Image.Orientation when it is 1 to 8.
    std::optional<int> orientation() const;

    // Sets up the metadata library once per process (thread-safe XMP toolkit,
    // HEIF/HEIC reading, no messages on standard error). open() calls it; other
    // users of the library call it before their first use.
    static void prepareMetadataLibrary();
    // Decodes image 0 shrunk to fit a square of `maxPixelSize` pixels (never
    // enlarged), at the cost of a shrink-on-load where the format allows it.
    // Any thread (platform/ImageSourceThumbnail.cpp).
    static std::expected<ImageThumbnail, ImageSourceError> thumbnail(
        const std::filesystem::path& path, int maxPixelSize,
        SampleDepth depth = SampleDepth::eight);
    // Only a preview embedded in the file (Exif thumbnail, a camera's JPEG
    // previews): the smallest whose long edge reaches `maxPixelSize` (else the
    // largest), shrunk to fit it and turned upright; never the image itself.
    // Fails when the file embeds none. Any thread.
    static std::expected<ImageThumbnail, ImageSourceError> embeddedThumbnail(
        const std::filesystem::path& path, int maxPixelSize);
    // Decodes image 0 whole, as stored (no orientation applied).
    static std::expected<ImageThumbnail, ImageSourceError> decode(
        const std::filesystem::path& path, SampleDepth depth = SampleDepth::eight);
    // Decodes image 0 whole, as stored, from a file of floating-point samples
    // (OpenEXR, Radiance HDR, a TIFF of floats) without losing its range;
    // fails for other files, which decode() reads.
    static std::expected<LinearImage, ImageSourceError> decodeLinear(
        const std::filesystem::path& path);

    // Width and height of image 0 from the file's header, no pixels decoded.
    struct PixelSize {
        int width = 0;
        int height = 0;
    };
    static std::expected<PixelSize, ImageSourceError> pixelSize(const std::filesystem::path& path);
    // Every property of image 0 without decoding pixels: top-level
    // "PixelWidth", "PixelHeight", "Depth", "Orientation", "ProfileName",
    // "ColorModel", and the groups "{TIFF}", "{Exif}", "{GPS}", "{ExifAux}",
    // "{IPTC}" as nested maps (rationals as reals, GPS positions in decimal
    // degrees). Tags without a name of ours keep the metadata library's tag
    // name. Any thread (platform/ImageSourceProperties.cpp).
    static std::expected<ValueMap, ImageSourceError> propertyDictionary(
        const std::filesystem::path& path);
    // A decode that holds the whole picture (decode(), an interlaced or
    // progressive file, a format read whole) refuses an image whose header
    // claims more pixels than this: a tiny file can claim gigapixels and
    // exhaust memory when decoded.
    static constexpr std::int64_t maximumPixelCount = 268'435'456;  // 16384 x 16384
    // A thumbnail whose rows stream through the shrink (a baseline JPEG,
    // a PNG that is not interlaced, a TIFF) holds a few rows at a time, never
    // the picture: it takes headers up to this many pixels, which bounds its
    // time (about 10 s here). pixelSize() refuses headers beyond it.
    static constexpr std::int64_t maximumStreamedPixelCount = 1'073'741'824;  // 32768 x 32768

    // The pixels drawn at width x height (both at least 1) with a high-quality
    // filter; the alpha channel is kept, and a deep picture stays deep. Fails
    // only for a malformed buffer.
    static std::expected<ImageThumbnail, ImageSourceError> scaled(const ImageThumbnail& image,
                                                                  int width, int height);

private:
    struct Impl;
    explicit ImageSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform

// ---------------------------------------------------------------------------
// Header properties of image 0 (platform/ImageSourceProperties.cpp): what the
// metadata library (Exif, TIFF, ICC) and the image library's header reader
// (pixel size, colour interpretation) report, without decoding pixels.
// Stateless; any thread.

#include <cstdint>
#include <vector>

namespace platform {

struct ImageSourceProperties {
    // Entries of the Exif sub-IFD; texts as stored, UTF-8 only.
    struct Exif {
        std::optional<std::string> dateTimeOriginal;  // e.g. "2021:05:03 10:00:00"
        std::optional<std::string> dateTimeDigitized;
        std::optional<std::vector<std::int64_t>> isoSpeedRatings;
        std::optional<double> fNumber;
        std::optional<double> exposureTime;  // seconds
        std::optional<double> focalLength;   // millimetres
        std::optional<std::string> lensModel;
        std::optional<std::int64_t> colorSpace;  // 1 sRGB, 65535 uncalibrated
        bool operator==(const Exif&) const = default;
    };
    // Entries of IFD0.
    struct TIFF {
        std::optional<std::string> make;
        std::optional<std::string> model;
        std::optional<std::string> dateTime;
        bool operator==(const TIFF&) const = default;
    };

    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    // "RGB", "Gray", "CMYK" or "Lab"; none for other or unknown models.
    std::optional<std::string> colorModel;
    std::optional<std::string> profileName;   // the embedded ICC profile's description
    std::optional<std::int64_t> orientation;  // Exif.Image.Orientation as stored
    std::optional<Exif> exif;                 // when the file has Exif sub-IFD entries
    std::optional<TIFF> tiff;                 // when it has IFD0 entries

    // Fails with cannotOpen when neither library knows the file as an image.
    static std::expected<ImageSourceProperties, ImageSourceError> read(
        const std::filesystem::path& path);
};

}  // namespace platform
