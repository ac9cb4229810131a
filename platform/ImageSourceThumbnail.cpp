#include <fmt/format.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/HEIFPrimaryImage.hpp"
#include "platform/ImageSource.hpp"
#include "platform/JPEGFirstPass.hpp"
#include "platform/Processors.hpp"
#include "platform/Text.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

namespace {

using ImagePtr = VipsImagePtr;

std::string takeLibraryError() {
    return takeVipsError();
}

using Failure = std::unexpected<ImageSourceError>;

Failure failure(const std::filesystem::path& path, std::string detail,
                ImageSourceError::Kind kind = ImageSourceError::Kind::cannotOpen) {
    return Failure(ImageSourceError{kind, path, std::move(detail)});
}

bool isCameraRaw(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return FileFacts::isCameraRawExtension(extension);
}

// A file's embedded JPEG preview and the file's own EXIF orientation: the
// largest, or with `reaching` the smallest whose long edge reaches it (the
// largest when none does); none when it carries no preview.
struct EmbeddedPreview {
    std::string bytes;
    int orientation = 1;
};

std::optional<EmbeddedPreview> embeddedPreview(
    const std::filesystem::path& path, std::optional<std::uint32_t> reaching = std::nullopt) {
    ImageSource::prepareMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(path.string());
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        std::optional<Exiv2::PreviewProperties> best;
        std::optional<Exiv2::PreviewProperties> smallestReaching;
        for (const auto& properties : manager.getPreviewProperties()) {
            if (properties.mimeType_ != "image/jpeg") continue;
            const std::uint64_t area = std::uint64_t(properties.width_) * properties.height_;
            if (!best || area > std::uint64_t(best->width_) * best->height_) best = properties;
            if (reaching && std::max(properties.width_, properties.height_) >= *reaching &&
                (!smallestReaching ||
                 area < std::uint64_t(smallestReaching->width_) * smallestReaching->height_))
                smallestReaching = properties;
        }
        if (smallestReaching) best = smallestReaching;
        if (!best) return std::nullopt;
        Exiv2::PreviewImage preview = manager.getPreviewImage(*best);
        EmbeddedPreview result;
        result.bytes.assign(reinterpret_cast<const char*>(preview.pData()), preview.size());
        auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != image->exifData().end() && it->count() > 0) {
            const long value = it->toLong();
            if (value >= 1 && value <= 8) result.orientation = static_cast<int>(value);
        }
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The image as displayed under an EXIF orientation (1 to 8).
std::expected<ImagePtr, ImageSourceError> oriented(ImagePtr image, int orientation,
                                                   const std::filesystem::path& path) {
    VipsImage* raw = nullptr;
    auto rotate = [&](VipsAngle angle) {
        if (vips_rot(image.get(), &raw, angle, nullptr) != 0) return false;
        image.reset(raw);
        return true;
    };
    auto flip = [&](VipsDirection direction) {
        if (vips_flip(image.get(), &raw, direction, nullptr) != 0) return false;
        image.reset(raw);
        return true;
    };
    bool done = true;
    switch (orientation) {
        case 2:
            done = flip(VIPS_DIRECTION_HORIZONTAL);
            break;
        case 3:
            done = rotate(VIPS_ANGLE_D180);
            break;
        case 4:
            done = flip(VIPS_DIRECTION_VERTICAL);
            break;
        case 5:
            done = rotate(VIPS_ANGLE_D90) && flip(VIPS_DIRECTION_HORIZONTAL);
            break;
        case 6:
            done = rotate(VIPS_ANGLE_D90);
            break;
        case 7:
            done = rotate(VIPS_ANGLE_D90) && flip(VIPS_DIRECTION_VERTICAL);
            break;
        case 8:
            done = rotate(VIPS_ANGLE_D270);
            break;
        default:
            break;
    }
    if (!done) return failure(path, takeLibraryError());
    return image;
}

Failure tooManyPixels(const std::filesystem::path& path, std::int64_t width, std::int64_t height,
                      std::int64_t limit, std::string_view decodedAs) {
    ImageSourceError error{
        ImageSourceError::Kind::tooManyPixels, path,
        fmt::format("{} x {} pixels exceed the limit of {} {}", width, height, limit, decodedAs)};
    error.claimedWidth = width;
    error.claimedHeight = height;
    return Failure(std::move(error));
}

constexpr std::string_view decodedWhole = "for a picture decoded whole";

// The header's size, refused above `limit` pixels (`decodedAs` says which
// limit in the message).
std::expected<ImageSource::PixelSize, ImageSourceError> limitedSize(
    VipsImage* header, const std::filesystem::path& path,
    std::int64_t limit = ImageSource::maximumPixelCount,
    std::string_view decodedAs = decodedWhole) {
    const int width = vips_image_get_width(header);
    const int height = vips_image_get_height(header);
    if (width < 1 || height < 1) return failure(path, "the image has no pixels");
    if (std::int64_t(width) * std::int64_t(height) > limit)
        return tooManyPixels(path, width, height, limit, decodedAs);
    return ImageSource::PixelSize{width, height};
}

// Samples deeper than 8 bits in a colour model that turns into 16-bit sRGB.
bool hasDeepSamples(VipsImage* image) {
    const VipsBandFormat format = vips_image_get_format(image);
    if (format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_CHAR) return false;
    const VipsInterpretation interpretation = vips_image_get_interpretation(image);
    return interpretation == VIPS_INTERPRETATION_RGB16 ||
           interpretation == VIPS_INTERPRETATION_GREY16 ||
           interpretation == VIPS_INTERPRETATION_scRGB;
}

struct HeaderFacts {
    ImageSource::PixelSize size;
    bool interlaced = false;  // decoded whole: progressive JPEG, interlaced PNG
    bool jpeg = false;
    bool deep = false;  // samples deeper than 8 bits
    // The loader hands its rows out one after another, so a shrink holds a
    // few of them, never the picture: a baseline JPEG, a PNG that is not
    // interlaced, a TIFF. Other loaders decode the whole picture first.
    bool streams = false;
};

// Header only: the loaders read pixels lazily, so opening costs no decode.
// Refuses more pixels than even a streamed decode takes.
std::expected<HeaderFacts, ImageSourceError> headerFacts(const std::filesystem::path& path) {
    if (!prepareImageLibrary()) return failure(path, "the image library did not start");
    ImagePtr header(
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) return failure(path, takeLibraryError());
    auto size = limitedSize(header.get(), path, ImageSource::maximumStreamedPixelCount,
                            "for a picture read row by row");
    if (!size) return std::unexpected(size.error());
    int interlaced = 0;
    if (vips_image_get_typeof(header.get(), "interlaced") != 0)
        vips_image_get_int(header.get(), "interlaced", &interlaced);
    const char* named = nullptr;
    const std::string_view loader =
        vips_image_get_typeof(header.get(), VIPS_META_LOADER) != 0 &&
                vips_image_get_string(header.get(), VIPS_META_LOADER, &named) == 0 && named
            ? std::string_view(named)
            : std::string_view();
    const bool jpeg = loader == "jpegload";
    const bool streams = interlaced == 0 && (jpeg || loader == "pngload" || loader == "tiffload");
    return HeaderFacts{*size, interlaced != 0, jpeg, hasDeepSamples(header.get()), streams};
}

std::expected<ImageSource::PixelSize, ImageSourceError> checkedPixelSize(
    const std::filesystem::path& path) {
    auto facts = headerFacts(path);
    if (!facts) return std::unexpected(facts.error());
    return facts->size;
}

std::int64_t pixelCount(const ImageSource::PixelSize& size) {
    return std::int64_t(size.width) * std::int64_t(size.height);
}

// Decodes of large sources that hold buffers the size of the whole source (a
// full decode, an interlaced file) take a share of one budget of pixels, so
// that many of them at once cannot take the process's memory: a decode waits
// while the others hold too much of it; one larger than the budget runs alone.
// Smaller pictures (every cache level among them) never wait.
class WholeDecodeBudget {
public:
    static constexpr std::int64_t budgetPixels = 48'000'000;
    static constexpr std::int64_t countedFrom = 8'000'000;

    static bool counts(const ImageSource::PixelSize& size) {
        return pixelCount(size) >= countedFrom;
    }

    class Share {
    public:
        Share(WholeDecodeBudget& budget, std::int64_t pixels) : budget_(budget), pixels_(pixels) {
            std::unique_lock lock(budget_.mutex_);
            budget_.freed_.wait(lock, [&] {
                return budget_.inUse_ == 0 || budget_.inUse_ + pixels_ <= budgetPixels;
            });
            budget_.inUse_ += pixels_;
        }
        ~Share() {
            {
                std::lock_guard lock(budget_.mutex_);
                budget_.inUse_ -= pixels_;
            }
            budget_.freed_.notify_all();
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        WholeDecodeBudget& budget_;
        std::int64_t pixels_;
    };

    static WholeDecodeBudget& shared() {
        static WholeDecodeBudget budget;
        return budget;
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::int64_t inUse_ = 0;
};

// Rows of the source each thread of a streamed shrink holds at once (about
// 300 measured for a shrink to 2048 pixels), and the pixels of such bands
// that a picture too large to decode whole may hold over all its threads.
constexpr std::int64_t rowsInFlight = 320;
constexpr std::int64_t streamedBandBudget = 24'000'000;

// Pictures computed side by side share the processors: each runs on its
// share of them as it starts, at least one thread. A cache filling a screen of
// cells computes several at once, and threads beyond the processors only
// compete with the frames; one picture alone still runs on all of them.
class SinkShare {
public:
    SinkShare() : running_(++inFlight()) {}
    ~SinkShare() { --inFlight(); }
    SinkShare(const SinkShare&) = delete;
    SinkShare& operator=(const SinkShare&) = delete;

    int threads() const {
        static const int processors = static_cast<int>(usableProcessors());
        return std::max(1, processors / running_);
    }

private:
    static std::atomic<int>& inFlight() {
        static std::atomic<int> count{0};
        return count;
    }
    int running_;
};

// The image in sRGB with alpha, rows packed: 8-bit samples (`Sample` of one
// byte), 16-bit ones, or linear-light floats, computed on at most
// `maxThreads` threads when it is positive. Sets the width and height.
template <typename Sample, typename Size>
std::expected<std::vector<Sample>, ImageSourceError> packedRGBA(ImagePtr image,
                                                                const std::filesystem::path& path,
                                                                Size& size, int maxThreads) {
    constexpr bool linear = std::is_same_v<Sample, float>;
    constexpr bool deep = sizeof(Sample) == 2;
    const VipsInterpretation interpretation = linear ? VIPS_INTERPRETATION_scRGB
                                              : deep ? VIPS_INTERPRETATION_RGB16
                                                     : VIPS_INTERPRETATION_sRGB;
    const VipsBandFormat format = linear ? VIPS_FORMAT_FLOAT
                                  : deep ? VIPS_FORMAT_USHORT
                                         : VIPS_FORMAT_UCHAR;
    VipsImage* raw = nullptr;
    if (vips_image_get_interpretation(image.get()) != interpretation) {
        if (vips_colourspace(image.get(), &raw, interpretation, nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
    }
    if (vips_image_get_format(image.get()) != format) {
        if (vips_cast(image.get(), &raw, format, nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
    }
    if (vips_image_get_bands(image.get()) == 3) {
        if (vips_bandjoin_const1(image.get(), &raw,
                                 linear ? 1.0
                                 : deep ? 65535.0
                                        : 255.0,
                                 nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
    }
    if (vips_image_get_bands(image.get()) != 4) return failure(path, "unexpected number of bands");

    size.width = vips_image_get_width(image.get());
    size.height = vips_image_get_height(image.get());
    std::vector<Sample> out(std::size_t(size.width) * std::size_t(size.height) * 4);
    std::size_t length = 0;
    const SinkShare share;
    vips_image_set_int(image.get(), VIPS_META_CONCURRENCY,
                       maxThreads > 0 ? std::min(maxThreads, share.threads()) : share.threads());
    void* pixels = vips_image_write_to_memory(image.get(), &length);
    if (!pixels) return failure(path, takeLibraryError());
    if (length != out.size() * sizeof(Sample)) {
        g_free(pixels);
        return failure(path, "unexpected pixel buffer size");
    }
    std::memcpy(out.data(), pixels, length);
    g_free(pixels);
    return out;
}

// 8-bit sRGB with alpha, rows packed; at 16 bits as well (`rgba` their
// rounding) when asked for and the image is deeper than 8 bits.
std::expected<ImageThumbnail, ImageSourceError> toRGBA(ImagePtr image,
                                                       const std::filesystem::path& path,
                                                       SampleDepth depth = SampleDepth::eight,
                                                       int maxThreads = 0) {
    ImageThumbnail result;
    if (depth == SampleDepth::source && hasDeepSamples(image.get())) {
        auto samples = packedRGBA<std::uint16_t>(std::move(image), path, result, maxThreads);
        if (!samples) return std::unexpected(samples.error());
        result.rgba16 = std::move(*samples);
        result.roundDeepPixels();
        return result;
    }
    auto bytes = packedRGBA<std::uint8_t>(std::move(image), path, result, maxThreads);
    if (!bytes) return std::unexpected(bytes.error());
    result.rgba = std::move(*bytes);
    return result;
}

// The pixels turned into sRGB through the image's embedded profile, when it
// has one, at `depth` bits; an unusable profile is taken as sRGB.
void convertEmbeddedProfileToSRGB(ImagePtr& image, int depth = 8) {
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) == 0) return;
    VipsImage* raw = nullptr;
    if (vips_icc_transform(image.get(), &raw, "srgb", "embedded", TRUE, "depth", depth, nullptr) ==
        0)
        image.reset(raw);
    else
        takeLibraryError();
}

// Image 0 turned upright, in 16-bit sRGB (through its embedded profile when
// it has one) and shrunk to fit a square of `maxPixelSize`: the library's
// thumbnail always ends at 8 bits.
std::expected<ImageThumbnail, ImageSourceError> deepThumbnail(const std::filesystem::path& path,
                                                              int maxPixelSize, int maxThreads) {
    ImagePtr image(
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) return failure(path, takeLibraryError());
    VipsImage* raw = nullptr;
    if (vips_autorot(image.get(), &raw, nullptr) != 0) return failure(path, takeLibraryError());
    image.reset(raw);
    convertEmbeddedProfileToSRGB(image, 16);
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_RGB16) {
        if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_RGB16, nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
    }
    const int longEdge =
        std::max(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
    if (longEdge > maxPixelSize) {
        const bool alpha = vips_image_hasalpha(image.get());
        if (alpha) {
            if (vips_premultiply(image.get(), &raw, "max_alpha", 65535.0, nullptr) != 0)
                return failure(path, takeLibraryError());
            image.reset(raw);
        }
        if (vips_resize(image.get(), &raw, double(maxPixelSize) / double(longEdge), "kernel",
                        VIPS_KERNEL_LANCZOS3, nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
        if (alpha) {
            if (vips_unpremultiply(image.get(), &raw, "max_alpha", 65535.0, nullptr) != 0)
                return failure(path, takeLibraryError());
            image.reset(raw);
        }
    }
    return toRGBA(std::move(image), path, SampleDepth::source, maxThreads);
}

// The thumbnail from a progressive JPEG's first complete pass, shrunk,
// turned and colour-managed as a thumbnail of the file would be; none when
// the pass cannot be read.
std::optional<ImageThumbnail> firstPassThumbnail(const std::filesystem::path& path,
                                                 int maxPixelSize) {
    auto pass = readJPEGFirstPass(path);
    if (!pass) return std::nullopt;
    ImagePtr header(
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
        takeLibraryError();
        return std::nullopt;
    }
    ImagePtr image(vips_image_new_from_memory(pass->pixels.data(), pass->pixels.size(), pass->width,
                                              pass->height, pass->bands, VIPS_FORMAT_UCHAR));
    if (!image) {
        takeLibraryError();
        return std::nullopt;
    }
    image->Type = pass->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    for (const char* field : {VIPS_META_ICC_NAME, VIPS_META_ORIENTATION}) {
        if (vips_image_get_typeof(header.get(), field) == 0) continue;
        GValue value = G_VALUE_INIT;
        if (vips_image_get(header.get(), field, &value) != 0) continue;
        vips_image_set(image.get(), field, &value);
        g_value_unset(&value);
    }
    VipsImage* raw = nullptr;
    if (vips_thumbnail_image(image.get(), &raw, maxPixelSize, "height", maxPixelSize, "size",
                             VIPS_SIZE_DOWN, nullptr) != 0) {
        takeLibraryError();
        return std::nullopt;
    }
    ImagePtr small(raw);
    convertEmbeddedProfileToSRGB(small);
    auto shrunk = toRGBA(std::move(small), path);
    if (!shrunk) return std::nullopt;
    return std::move(*shrunk);
}

// The preview decoded shrunk to fit `maxPixelSize`, turned upright.
std::expected<ImageThumbnail, ImageSourceError> previewThumbnail(
    EmbeddedPreview& preview, int maxPixelSize, const std::filesystem::path& path) {
    ImagePtr header(
        vips_image_new_from_buffer(preview.bytes.data(), preview.bytes.size(), "", nullptr));
    if (!header) return failure(path, takeLibraryError());
    if (auto size = limitedSize(header.get(), path); !size) return std::unexpected(size.error());
    VipsImage* raw = nullptr;
    if (vips_thumbnail_buffer(preview.bytes.data(), preview.bytes.size(), &raw, maxPixelSize,
                              "height", maxPixelSize, "size", VIPS_SIZE_DOWN, "no_rotate", TRUE,
                              nullptr) != 0)
        return failure(path, takeLibraryError());
    auto turned = oriented(ImagePtr(raw), preview.orientation, path);
    if (!turned) return std::unexpected(turned.error());
    convertEmbeddedProfileToSRGB(*turned);
    return toRGBA(std::move(*turned), path);
}

// An 8-bit HEIF (the cache's levels among them) straight from its codec
// into RGBA: the pixels the image library gives, which asks the same codec
// for them (transformations applied as the codec does), without its
// pipeline. None for any other file, which takes the library's way.
std::optional<std::expected<ImageThumbnail, ImageSourceError>> codecRGBA(
    const std::filesystem::path& path) {
    const auto file = openPrimaryHEIF(path);
    if (!file || !file->decodable) return std::nullopt;
    const auto& handle = file->handle;
    if (heif_image_handle_get_luma_bits_per_pixel(handle.get()) != 8 ||
        heif_image_handle_get_chroma_bits_per_pixel(handle.get()) != 8 ||
        heif_image_handle_is_premultiplied_alpha(handle.get()))
        return std::nullopt;
    const ImageSource::PixelSize size{heif_image_handle_get_width(handle.get()),
                                      heif_image_handle_get_height(handle.get())};
    if (size.width < 1 || size.height < 1) return std::nullopt;
    if (pixelCount(size) > ImageSource::maximumPixelCount)
        return tooManyPixels(path, size.width, size.height, ImageSource::maximumPixelCount,
                             decodedWhole);
    std::optional<WholeDecodeBudget::Share> share;
    if (WholeDecodeBudget::counts(size))
        share.emplace(WholeDecodeBudget::shared(), pixelCount(size));
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;  // the library reports the failure in its words
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage,
                                                                           &heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width != size.width || height != size.height || stride < width * 4)
        return std::nullopt;
    ImageThumbnail result;
    result.width = width;
    result.height = height;
    const std::size_t row = std::size_t(width) * 4;
    result.rgba.resize(row * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(result.rgba.data() + row * std::size_t(y), plane + std::size_t(stride) * y,
                    row);
    return result;
}

}  // namespace

std::expected<ImageThumbnail, ImageSourceError> ImageSource::embeddedThumbnail(
    const std::filesystem::path& path, int maxPixelSize) {
    if (maxPixelSize < 1) return failure(path, "thumbnail size below one pixel");
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return failure(path, regular.error().description());
    }
    if (!prepareImageLibrary()) return failure(path, "the image library did not start");
    auto preview = embeddedPreview(path, static_cast<std::uint32_t>(maxPixelSize));
    if (!preview) return failure(path, "no embedded preview");
    return previewThumbnail(*preview, maxPixelSize, path);
}

std::expected<ImageSource::PixelSize, ImageSourceError> ImageSource::pixelSize(
    const std::filesystem::path& path) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular)
        return failure(path, regular.error().description());
    return checkedPixelSize(path);
}

void ImageThumbnail::roundDeepPixels() {
    rgba.resize(rgba16.size());
    for (std::size_t i = 0; i < rgba16.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>((std::uint32_t(rgba16[i]) * 255 + 32767) / 65535);
}

std::expected<ImageThumbnail, ImageSourceError> ImageSource::thumbnail(
    const std::filesystem::path& path, int maxPixelSize, SampleDepth depth) {
    if (maxPixelSize < 1) return failure(path, "thumbnail size below one pixel");
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return failure(path, regular.error().description());
    }
    if (!prepareImageLibrary()) return failure(path, "the image library did not start");
    if (isCameraRaw(path)) {
        // Without a develop engine a RAW file is shown by its camera's preview.
        auto preview = embeddedPreview(path);
        if (!preview) return failure(path, "no embedded preview");
        return previewThumbnail(*preview, maxPixelSize, path);
    }
    auto facts = headerFacts(path);
    if (!facts) return std::unexpected(facts.error());
    // A progressive JPEG is decoded whole; when an eighth of it still covers
    // the size, its first complete pass is enough (its blocks' means alone, a
    // small buffer that takes no share of the budget).
    if (facts->interlaced && facts->jpeg &&
        (std::max(facts->size.width, facts->size.height) + 7) / 8 >= maxPixelSize)
        if (auto shrunk = firstPassThumbnail(path, maxPixelSize)) return std::move(*shrunk);
    // A picture larger than a whole decode takes is made only from rows
    // streamed through the shrink.
    const bool fitsWhole = pixelCount(facts->size) <= ImageSource::maximumPixelCount;
    if (!fitsWhole && !facts->streams)
        return tooManyPixels(
            path, facts->size.width, facts->size.height, ImageSource::maximumPixelCount,
            facts->interlaced ? "for an interlaced picture, decoded whole" : decodedWhole);
    // The library decodes a JPEG shrunk less than four times at its full
    // size, and streams the rows through its resize on about one thread.
    // Decoded whole first, the same resize runs on every thread and gives the
    // same pixels.
    const bool wholeJPEG = facts->jpeg && fitsWhole &&
                           std::max(facts->size.width, facts->size.height) < 4 * maxPixelSize;
    std::optional<WholeDecodeBudget::Share> share;
    if ((facts->interlaced || wholeJPEG) && WholeDecodeBudget::counts(facts->size))
        share.emplace(WholeDecodeBudget::shared(), pixelCount(facts->size));
    // Each thread of the shrink holds a band of the source's rows at their
    // full width: a picture too large to decode whole runs on a few threads
    // (the rows come out of one decoder anyway) and takes a share of the
    // budget for their bands, so that such pictures stream one or two at a time.
    int maxThreads = 0;
    if (!fitsWhole) {
        maxThreads = std::max<int>(
            1, int(streamedBandBudget / (std::int64_t(facts->size.width) * rowsInFlight)));
        share.emplace(WholeDecodeBudget::shared(),
                      std::int64_t(maxThreads) * facts->size.width * rowsInFlight);
    }

    if (depth == SampleDepth::source && facts->deep)
        return deepThumbnail(path, maxPixelSize, maxThreads);

    // Fitted to a square of the size, turned upright, never enlarged; other
    // files shrink on load.
    VipsImage* raw = nullptr;
    if (wholeJPEG) {
        ImagePtr streamed(
            vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        // The rows come out of the decoder one after another: one thread reads them.
        if (streamed) vips_image_set_int(streamed.get(), VIPS_META_CONCURRENCY, 1);
        ImagePtr whole(streamed ? vips_image_copy_memory(streamed.get()) : nullptr);
        if (!whole) return failure(path, takeLibraryError());
        // Marked as streamed, the copy would be read through the same one-thread cache.
        vips_image_remove(whole.get(), VIPS_META_SEQUENTIAL);
        if (vips_thumbnail_image(whole.get(), &raw, maxPixelSize, "height", maxPixelSize, "size",
                                 VIPS_SIZE_DOWN, nullptr) != 0)
            return failure(path, takeLibraryError());
    } else if (vips_thumbnail(path.c_str(), &raw, maxPixelSize, "height", maxPixelSize, "size",
                              VIPS_SIZE_DOWN, nullptr) != 0) {
        return failure(path, takeLibraryError());
    }
    ImagePtr small(raw);
    convertEmbeddedProfileToSRGB(small);
    return toRGBA(std::move(small), path, depth, maxThreads);
}

std::expected<ImageThumbnail, ImageSourceError> ImageSource::decode(
    const std::filesystem::path& path, SampleDepth depth) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return failure(path, regular.error().description());
    }
    if (depth == SampleDepth::eight)
        if (auto straight = codecRGBA(path)) return std::move(*straight);
    if (!prepareImageLibrary()) return failure(path, "the image library did not start");
    // The file is opened once: its header gives the size the budget counts,
    // and the pixels are read from the same image.
    ImagePtr image(
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) return failure(path, takeLibraryError());
    auto size = limitedSize(image.get(), path);
    if (!size) return std::unexpected(size.error());
    std::optional<WholeDecodeBudget::Share> share;
    if (WholeDecodeBudget::counts(*size))
        share.emplace(WholeDecodeBudget::shared(), pixelCount(*size));
    convertEmbeddedProfileToSRGB(
        image, depth == SampleDepth::source && hasDeepSamples(image.get()) ? 16 : 8);
    return toRGBA(std::move(image), path, depth);
}

std::expected<LinearImage, ImageSourceError> ImageSource::decodeLinear(
    const std::filesystem::path& path) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return failure(path, regular.error().description());
    }
    if (!prepareImageLibrary()) return failure(path, "the image library did not start");
    ImagePtr image(
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image) return failure(path, takeLibraryError());
    VipsImage* raw = nullptr;
    if (vips_image_get_coding(image.get()) == VIPS_CODING_RAD) {
        if (vips_rad2float(image.get(), &raw, nullptr) != 0)
            return failure(path, takeLibraryError());
        image.reset(raw);
    }
    const VipsBandFormat format = vips_image_get_format(image.get());
    if (format != VIPS_FORMAT_FLOAT && format != VIPS_FORMAT_DOUBLE)
        return failure(path, "the samples are not floating point");
    auto size = limitedSize(image.get(), path);
    if (!size) return std::unexpected(size.error());
    std::optional<WholeDecodeBudget::Share> share;
    if (WholeDecodeBudget::counts(*size))
        share.emplace(WholeDecodeBudget::shared(), pixelCount(*size));
    LinearImage result;
    auto samples = packedRGBA<float>(std::move(image), path, result, 0);
    if (!samples) return std::unexpected(samples.error());
    result.rgba = std::move(*samples);
    return result;
}

namespace {

// Whether every pixel of interleaved RGBA samples has the full alpha.
template <class Sample>
bool isOpaque(const std::vector<Sample>& rgba, Sample full) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != full) return false;
    return true;
}

}  // namespace

std::expected<ImageThumbnail, ImageSourceError> ImageSource::scaled(const ImageThumbnail& image,
                                                                    int width, int height) {
    const std::filesystem::path none;
    const std::size_t values =
        std::size_t(std::max(image.width, 0)) * std::size_t(std::max(image.height, 0)) * 4;
    if (image.width < 1 || image.height < 1 || width < 1 || height < 1 ||
        image.rgba.size() != values || (image.isDeep() && image.rgba16.size() != values))
        return failure(none, "malformed pixel buffer or target size");
    if (!prepareImageLibrary()) return failure(none, "the image library did not start");
    if (width == image.width && height == image.height) return image;
    const bool deep = image.isDeep();
    ImagePtr source(deep ? vips_image_new_from_memory(image.rgba16.data(), values * 2, image.width,
                                                      image.height, 4, VIPS_FORMAT_USHORT)
                         : vips_image_new_from_memory(image.rgba.data(), values, image.width,
                                                      image.height, 4, VIPS_FORMAT_UCHAR));
    if (!source) return failure(none, takeLibraryError());
    source->Type = deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
    const double maxAlpha = deep ? 65535.0 : 255.0;
    // Premultiplied while filtering, so transparent pixels lend no colour; an
    // opaque picture has nothing to premultiply and is filtered as it is.
    const bool opaque = deep ? isOpaque(image.rgba16, std::uint16_t{65535})
                             : isOpaque(image.rgba, std::uint8_t{255});
    VipsImage* raw = nullptr;
    ImagePtr input;
    if (opaque) {
        input.reset(source.release());
    } else {
        if (vips_premultiply(source.get(), &raw, "max_alpha", maxAlpha, nullptr) != 0)
            return failure(none, takeLibraryError());
        input.reset(raw);
    }
    // A large reduction first averages whole blocks, leaving at least twice
    // the target for the Lanczos filter, whose taps grow with the reduction.
    const int blockX = std::max(1, image.width / width / 2);
    const int blockY = std::max(1, image.height / height / 2);
    if (blockX > 1 || blockY > 1) {
        if (vips_shrink(input.get(), &raw, double(blockX), double(blockY), nullptr) != 0)
            return failure(none, takeLibraryError());
        input.reset(raw);
    }
    const double hscale = double(width) / double(vips_image_get_width(input.get()));
    const double vscale = double(height) / double(vips_image_get_height(input.get()));
    if (vips_resize(input.get(), &raw, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0)
        return failure(none, takeLibraryError());
    ImagePtr straight(raw);
    if (!opaque) {
        if (vips_unpremultiply(straight.get(), &raw, "max_alpha", maxAlpha, nullptr) != 0)
            return failure(none, takeLibraryError());
        straight.reset(raw);
    }
    // Rounding in the filter can land one pixel off the exact target.
    if (vips_image_get_width(straight.get()) != width ||
        vips_image_get_height(straight.get()) != height) {
        if (vips_gravity(straight.get(), &raw, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                         "extend", VIPS_EXTEND_COPY, nullptr) != 0)
            return failure(none, takeLibraryError());
        straight.reset(raw);
    }
    return toRGBA(std::move(straight), none, deep ? SampleDepth::source : SampleDepth::eight);
}

}  // namespace platform
