/*
 * Turns a picture into 8-bit sRGB and saves it in a chosen format, with selected metadata of the
 * original if asked. One entry point scales a file and the other takes finished RGBA pixels; both
 * end in finishAndSave, which converts, strips, saves and then adds metadata. HEIC and AVIF get
 * their Exif during the write, while the other formats that hold metadata are reopened with Exiv2
 * afterwards. Failures come back as text, and an error from that last step leaves the saved
 * picture at the destination.
 */
#include "platform/ConvertedImageFile.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <span>
#include <vector>

#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageSource.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

namespace {

// The lookup gives 0 when this build of libvips lacks the operation, which depends on the
// libraries it was built with.
bool hasOperation(const char* name) {
    return vips_type_find("VipsOperation", name) != 0;
}

// The facts of the original kept in a converted file.
struct KeptMetadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
};

// The first image directory's descriptive tags; its layout, colour and sensor
// tags (strips, sub-IFDs, size, compression, a RAW's calibration) describe
// pixels that are not the ones written.
constexpr std::string_view descriptiveImageTags[] = {
    "DocumentName", "ImageDescription", "Make",     "Model",        "XResolution",
    "YResolution",  "ResolutionUnit",   "Software", "DateTime",     "Artist",
    "HostComputer", "Copyright"};

// The Exif, GPS and IPTC facts of `source` as a `width` × `height` picture
// with its turn in the pixels: orientation 1, the Exif pixel size the new one,
// the colour space sRGB. No maker note (its offsets point into the original),
// thumbnail, preview or XMP. Orientation 1 alone when the original has none.
KeptMetadata metadataToKeep(const std::filesystem::path& source, int width, int height) {
    // Filled in stages: copy the wanted tags, find a lens name, correct the facts that changed
    // with the pixels, then set the orientation whatever happened before.
    KeptMetadata kept;
    try {
        ImageSource::prepareMetadataLibrary();
        auto image = Exiv2::ImageFactory::open(source.string(), false);
        if (image.get() && image->good()) {
            image->readMetadata();
            bool hasExif = false;
            for (const Exiv2::Exifdatum& datum : image->exifData()) {
                const std::string group = datum.groupName();
                const std::string tag = datum.tagName();
                // Other groups, such as thumbnails and sub-images, fall through and are dropped.
                // InteroperabilityTag is only a pointer to a directory that is not copied, so it
                // goes too.
                const bool keep =
                    group == "GPSInfo" ||
                    (group == "Photo" && tag != "MakerNote" && tag != "InteroperabilityTag") ||
                    (group == "Image" && std::ranges::find(descriptiveImageTags, tag) !=
                                             std::end(descriptiveImageTags));
                if (!keep) continue;
                // GPS or Image tags alone do not count: a picture with just Make and a position
                // gets no pixel size or colour space tags below.
                hasExif = hasExif || group == "Photo";
                kept.exif.add(datum);
            }
            // A lens only the maker note names moves to the Exif lens model.
            const Exiv2::ExifData& all = image->exifData();
            if (kept.exif.findKey(Exiv2::ExifKey("Exif.Photo.LensModel")) == kept.exif.end()) {
                std::vector<Exiv2::ExifData::const_iterator> candidates;
                // Tags named LensModel in any group come first, then Exiv2's own lens lookup,
                // which may return the end iterator; the loop below checks for that before
                // dereferencing.
                for (auto it = all.begin(); it != all.end(); ++it)
                    if (it->tagName() == "LensModel") candidates.push_back(it);
                candidates.push_back(Exiv2::lensName(all));
                for (const auto& found : candidates) {
                    if (found == all.end() || found->groupName() == "Photo") continue;
                    // Printing with the full tag set lets Exiv2 translate a numeric lens ID into a
                    // name, which can depend on neighbouring tags.
                    const std::string text = found->print(&all);
                    // Unnamed: "n/a", "Unknown", "(12345)".
                    if (text.empty() || text == "n/a" || text.starts_with("Unknown") ||
                        text.starts_with("("))
                        continue;
                    kept.exif["Exif.Photo.LensModel"] = text;
                    hasExif = true;
                    break;
                }
            }
            if (hasExif) {
                // Replaces the original's numbers: a 6000 × 4000 picture scaled to 1500 × 1000
                // must say 1500 and 1000.
                kept.exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
                kept.exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
                // Corrected only where the original had the tag; none is added otherwise.
                if (kept.exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) != kept.exif.end())
                    kept.exif["Exif.Photo.ColorSpace"] = static_cast<uint16_t>(1);
            }
            kept.iptc = image->iptcData();
        }
    } catch (const std::exception&) {
        // Drops a half-filled set, so an exception midway leaves no mix of copied and uncorrected
        // tags.
        kept = {};
    }
    // Set after the catch so that it holds on every path. The original's value is never copied,
    // since the pixels are already turned and a viewer would turn them again.
    kept.exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    return kept;
}

// The Exif block as HEIF carries it: TIFF bytes without the JPEG header.
std::optional<std::vector<std::uint8_t>> encodedExif(const Exiv2::ExifData& exif) {
    try {
        Exiv2::Blob out;
        Exiv2::ExifParser::encode(out, Exiv2::littleEndian, exif);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    } catch (const std::exception&) {
        // An encoding failure costs only the Exif block: the HEIF file is still saved. In embed,
        // by contrast, an exception becomes an error for the caller.
        return std::nullopt;
    }
}

// Writes `kept` into the file just saved, in the places its format holds them.
std::expected<void, std::string> embed(const std::filesystem::path& destination,
                                       const KeptMetadata& kept) {
    try {
        auto image = Exiv2::ImageFactory::open(destination.string(), false);
        // A file Exiv2 cannot handle counts as success without metadata, as does a format where
        // neither kind is writable.
        if (!image.get() || !image->good()) return {};
        const bool exif = image->checkMode(Exiv2::mdExif) == Exiv2::amReadWrite;
        const bool iptc = image->checkMode(Exiv2::mdIptc) == Exiv2::amReadWrite;
        if (!exif && !iptc) return {};
        // Loads what the saver already put into the file, so that the rewrite carries over the
        // kinds not replaced below.
        image->readMetadata();
        if (exif) image->setExifData(kept.exif);
        if (iptc) image->setIptcData(kept.iptc);
        image->writeMetadata();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

int qualityPercent(const ConvertOptions& options) {
    // Without a quality this gives 85. The clamp maps 0 to 1 and 1.7 to 100, keeping the savers'
    // range.
    return std::clamp(static_cast<int>(std::lround(options.quality.value_or(0.85) * 100)), 1, 100);
}

// Expects the 8-bit image that finishAndSave prepares. The quality reaches only JPEG, JPEG 2000,
// HEIC and AVIF, and `exif` only the last two. The vips savers take variadic options, so each list
// must end with nullptr.
std::expected<void, std::string> save(VipsImage* image, const std::filesystem::path& destination,
                                      ConvertedFormat format, const ConvertOptions& options,
                                      std::optional<std::span<const std::uint8_t>> exif) {
    const char* path = destination.c_str();
    const int q = qualityPercent(options);
    int status = -1;
    switch (format) {
        case ConvertedFormat::jpeg:
            status = vips_jpegsave(image, path, "Q", q, nullptr);
            break;
        case ConvertedFormat::png:
            status = vips_pngsave(image, path, nullptr);
            break;
        case ConvertedFormat::tiff:
            status = vips_tiffsave(image, path, nullptr);
            break;
        case ConvertedFormat::jpeg2000:
            status = vips_jp2ksave(image, path, "Q", q, nullptr);
            break;
        case ConvertedFormat::gif:
            status = vips_gifsave(image, path, nullptr);
            break;
        case ConvertedFormat::bmp:
        case ConvertedFormat::tga:
        case ConvertedFormat::psd: {
            const char* name = format == ConvertedFormat::bmp   ? "bmp"
                               : format == ConvertedFormat::tga ? "tga"
                                                                : "psd";
            // The encoder is chosen by this name, so the destination's extension need not match.
            status = vips_magicksave(image, path, "format", name, nullptr);
            break;
        }
        case ConvertedFormat::heic:
        case ConvertedFormat::avif: {
            size_t length = 0;
            // Renders the whole picture into one packed buffer of width × height × bands bytes,
            // 4,500,000 for 1500 × 1000 in RGB. This function owns it and frees it once the writer
            // has returned, whether or not the write succeeded.
            void* pixels = vips_image_write_to_memory(image, &length);
            if (!pixels) return std::unexpected(takeVipsError());
            auto written = writeHEIFFile(
                destination, format == ConvertedFormat::heic ? HEIFCodec::hevc : HEIFCodec::av1,
                std::span(static_cast<const std::uint8_t*>(pixels), length),
                vips_image_get_width(image), vips_image_get_height(image),
                vips_image_get_bands(image), q, exif);
            g_free(pixels);
            return written;
        }
    }
    if (status != 0) return std::unexpected(takeVipsError());
    return {};
}

}  // namespace

bool canWriteConverted(ConvertedFormat format) {
    // Must come first: libvips registers its operations at start-up, so a lookup before that would
    // find nothing.
    if (!prepareImageLibrary()) return false;
    switch (format) {
        case ConvertedFormat::jpeg:
            return hasOperation("jpegsave");
        case ConvertedFormat::png:
            return hasOperation("pngsave");
        case ConvertedFormat::tiff:
            return hasOperation("tiffsave");
        case ConvertedFormat::heic:
            return canWriteHEIF(HEIFCodec::hevc);
        case ConvertedFormat::avif:
            return canWriteHEIF(HEIFCodec::av1);
        case ConvertedFormat::jpeg2000:
            return hasOperation("jp2ksave");
        case ConvertedFormat::gif:
            return hasOperation("gifsave");
        case ConvertedFormat::bmp:
        case ConvertedFormat::tga:
        case ConvertedFormat::psd:
            return hasOperation("magicksave");
    }
    // Reached only for a value outside the enumeration.
    return false;
}

std::optional<int> imageLongEdge(const std::filesystem::path& path) {
    if (!prepareImageLibrary()) return std::nullopt;
    VipsImagePtr image = openVipsImageUncached(path.c_str());
    if (!image) {
        // The libvips error buffer accumulates; text left here would turn up in the message of a
        // later, unrelated failure.
        vips_error_clear();
        return std::nullopt;
    }
    int width = vips_image_get_width(image.get());
    int height = vips_image_get_height(image.get());
    if (width < 1 || height < 1) return std::nullopt;
    // The longer side is the same before and after a quarter turn, so the orientation tag need not
    // be read.
    return std::max(width, height);
}

namespace {

// The rendered picture as 8-bit sRGB saved into `destination`, the metadata
// of `metadataSource` kept when asked.
std::expected<ConvertedSize, std::string> finishAndSave(
    VipsImagePtr image, const std::filesystem::path& metadataSource,
    const std::filesystem::path& destination, ConvertedFormat format,
    const ConvertOptions& options) {
    // Each vips call hands back a new image with its own reference in `raw`. Resetting the owner
    // takes that and releases the previous step, which the new image keeps alive for as long as it
    // needs it.
    VipsImage* raw = nullptr;
    if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return std::unexpected(takeVipsError());
    image.reset(raw);
    if (vips_cast_uchar(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
    image.reset(raw);
    // Images can be shared through the libvips operation cache, so fields may be removed only from
    // a private copy.
    if (vips_copy(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
    image.reset(raw);
    const int outWidth = vips_image_get_width(image.get());
    const int outHeight = vips_image_get_height(image.get());
    // Savers write these fields into the file by themselves. Left in, the original's blocks would
    // bypass the selection in metadataToKeep and survive even with keepMetadata off.
    for (const char* field : {"exif-data", "iptc-data", "xmp-data", "orientation"})
        vips_image_remove(image.get(), field);
    std::optional<KeptMetadata> kept;
    if (options.keepMetadata) kept = metadataToKeep(metadataSource, outWidth, outHeight);
    const bool heif = format == ConvertedFormat::heic || format == ConvertedFormat::avif;
    std::optional<std::vector<std::uint8_t>> heifExif;
    // Only Exif goes into HEIF files; the IPTC part of `kept` is not passed on for them.
    if (kept && heif) heifExif = encodedExif(kept->exif);
    if (auto saved = save(image.get(), destination, format, options,
                          heifExif ? std::optional(std::span<const std::uint8_t>(*heifExif))
                                   : std::nullopt);
        !saved)
        return std::unexpected(saved.error());
    // GIF, BMP and Targa hold no Exif or IPTC.
    const bool holdsMetadata = format == ConvertedFormat::jpeg || format == ConvertedFormat::png ||
                               format == ConvertedFormat::tiff ||
                               format == ConvertedFormat::jpeg2000 ||
                               format == ConvertedFormat::psd;
    if (kept && holdsMetadata) {
        if (auto embedded = embed(destination, *kept); !embedded)
            return std::unexpected(embedded.error());
    }
    return ConvertedSize{outWidth, outHeight};
}

}  // namespace

std::expected<ConvertedSize, std::string> writeConvertedImage(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    ConvertedFormat format, const ConvertOptions& options) {
    if (!prepareImageLibrary())
        return std::unexpected(std::string("the image library did not start"));
    VipsImagePtr header = openVipsImageUncached(source.c_str());
    if (!header) return std::unexpected(takeVipsError());
    // A long edge of zero or less counts as 1 pixel.
    const int edge = std::max(1, options.longEdge);
    VipsImage* raw = nullptr;
    // Fits the picture into an edge × edge square and never enlarges: with 1500, 6000 × 4000
    // becomes 1500 × 1000 while 800 × 600 keeps its size. By default this also applies the file's
    // own orientation to the pixels.
    if (vips_thumbnail(source.c_str(), &raw, edge, "height", edge, "size", VIPS_SIZE_DOWN,
                       nullptr) != 0)
        return std::unexpected(takeVipsError());
    VipsImagePtr image(raw);
    // An extra turn on top of the one already applied. Values 2 to 8 are written as a tag on a
    // private copy and then turned into pixels; 1 and anything out of range change nothing. Value
    // 6 makes 1500 × 1000 into 1000 × 1500, which finishAndSave measures afterwards.
    if (options.extraOrientation > 1 && options.extraOrientation <= 8) {
        VipsImagePtr copy;
        if (vips_copy(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
        copy.reset(raw);
        vips_image_set_int(copy.get(), "orientation", options.extraOrientation);
        if (vips_autorot(copy.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
        image.reset(raw);
    }
    return finishAndSave(std::move(image), source, destination, format, options);
}

std::expected<ConvertedSize, std::string> writeConvertedPixels(
    const RenderedPixels& pixels, const std::filesystem::path& metadataSource,
    const std::filesystem::path& destination, ConvertedFormat format,
    const ConvertOptions& options) {
    if (!prepareImageLibrary())
        return std::unexpected(std::string("the image library did not start"));
    // The buffer must hold exactly four bytes per pixel, 6,000,000 for 1500 × 1000. The cast comes
    // before the multiplication so that large pictures do not overflow int.
    if (pixels.width < 1 || pixels.height < 1 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return std::unexpected(std::string("the rendered picture is empty"));
    // libvips does not copy this memory, so pixels.rgba must outlive every image built on it. That
    // holds because saving finishes before this function returns.
    VipsImage* raw = vips_image_new_from_memory(pixels.rgba.data(), pixels.rgba.size(),
                                                pixels.width, pixels.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) return std::unexpected(takeVipsError());
    VipsImagePtr rgba(raw);
    // Keeps bands 0 to 2 and drops alpha without blending, so transparent pixels appear in their
    // stored colour.
    if (vips_extract_band(rgba.get(), &raw, 0, "n", 3, nullptr) != 0)
        return std::unexpected(takeVipsError());
    VipsImagePtr image(raw);
    // Raw memory says nothing about colour; this marks the bands as sRGB for the conversion in
    // finishAndSave.
    image.get()->Type = VIPS_INTERPRETATION_sRGB;
    return finishAndSave(std::move(image), metadataSource, destination, format, options);
}

}  // namespace platform
