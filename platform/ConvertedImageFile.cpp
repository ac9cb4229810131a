#include "platform/ConvertedImageFile.hpp"

#include <vips/vips.h>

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

constexpr std::string_view exifHeader{"Exif\0\0", 6};

bool hasOperation(const char* name) {
    return vips_type_find("VipsOperation", name) != 0;
}

// The source's Exif block with the new pixel size and orientation 1.
std::optional<std::vector<std::uint8_t>> patchedExif(VipsImage* source, int width, int height) {
    if (!vips_image_get_typeof(source, "exif-data")) return std::nullopt;
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(source, "exif-data", &data, &length) != 0) return std::nullopt;
    std::string_view block(static_cast<const char*>(data), length);
    if (block.starts_with(exifHeader)) block.remove_prefix(exifHeader.size());
    try {
        ImageSource::prepareMetadataLibrary();
        Exiv2::ExifData exif;
        const auto order = Exiv2::ExifParser::decode(
            exif, reinterpret_cast<const Exiv2::byte*>(block.data()), block.size());
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end() ||
            exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end()) {
            exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
            exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
        }
        exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
        Exiv2::Blob out;
        Exiv2::ExifParser::encode(out, order, exif);
        std::vector<std::uint8_t> patched(exifHeader.begin(), exifHeader.end());
        patched.insert(patched.end(), out.begin(), out.end());
        return patched;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int qualityPercent(const ConvertOptions& options) {
    return std::clamp(static_cast<int>(std::lround(options.quality.value_or(0.85) * 100)), 1, 100);
}

std::expected<void, std::string> save(VipsImage* image, const std::filesystem::path& destination,
                                      ConvertedFormat format, const ConvertOptions& options) {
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
            status = vips_magicksave(image, path, "format", name, nullptr);
            break;
        }
        case ConvertedFormat::heic:
        case ConvertedFormat::avif: {
            size_t length = 0;
            void* pixels = vips_image_write_to_memory(image, &length);
            if (!pixels) return std::unexpected(takeVipsError());
            std::optional<std::span<const std::uint8_t>> exif;
            const void* data = nullptr;
            size_t exifLength = 0;
            if (vips_image_get_typeof(image, "exif-data") &&
                vips_image_get_blob(image, "exif-data", &data, &exifLength) == 0 &&
                exifLength > exifHeader.size())
                exif = std::span(static_cast<const std::uint8_t*>(data) + exifHeader.size(),
                                 exifLength - exifHeader.size());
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
    return false;
}

std::optional<int> imageLongEdge(const std::filesystem::path& path) {
    if (!prepareImageLibrary()) return std::nullopt;
    VipsImagePtr image = openVipsImageUncached(path.c_str());
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    int width = vips_image_get_width(image.get());
    int height = vips_image_get_height(image.get());
    if (width < 1 || height < 1) return std::nullopt;
    return std::max(width, height);
}

int boundedLongEdge(double width, double height, const ConvertOptions& options) {
    int edge = std::max(1, options.longEdge);
    if (width < 1 || height < 1) return edge;
    const double pixelsAtEdge = width * height * std::pow(edge / std::max(width, height), 2);
    if (pixelsAtEdge > static_cast<double>(options.maximumPixels))
        edge = static_cast<int>(edge * std::sqrt(options.maximumPixels / pixelsAtEdge));
    return std::max(1, edge);
}

namespace {

// The rendered picture as 8-bit sRGB, the metadata of `header` kept when
// asked, saved into `destination`.
std::expected<ConvertedSize, std::string> finishAndSave(VipsImagePtr image, VipsImage* header,
                                                        const std::filesystem::path& destination,
                                                        ConvertedFormat format,
                                                        const ConvertOptions& options) {
    VipsImage* raw = nullptr;
    if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return std::unexpected(takeVipsError());
    image.reset(raw);
    if (vips_cast_uchar(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
    image.reset(raw);
    if (vips_copy(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
    image.reset(raw);
    const int outWidth = vips_image_get_width(image.get());
    const int outHeight = vips_image_get_height(image.get());
    for (const char* field : {"exif-data", "iptc-data", "xmp-data", "orientation"})
        vips_image_remove(image.get(), field);
    if (options.keepMetadata && header) {
        if (auto exif = patchedExif(header, outWidth, outHeight)) {
            vips_image_set_blob_copy(image.get(), "exif-data", exif->data(), exif->size());
        }
        const void* data = nullptr;
        size_t length = 0;
        if (vips_image_get_typeof(header, "iptc-data") &&
            vips_image_get_blob(header, "iptc-data", &data, &length) == 0)
            vips_image_set_blob_copy(image.get(), "iptc-data", data, length);
    }
    if (options.keepMetadata) vips_image_set_int(image.get(), "orientation", 1);
    if (auto saved = save(image.get(), destination, format, options); !saved)
        return std::unexpected(saved.error());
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
    // The size is bounded by the pixel budget as well as the long edge, so
    // that "full size" of a huge file never needs gigabytes.
    const int edge = boundedLongEdge(vips_image_get_width(header.get()),
                                     vips_image_get_height(header.get()), options);
    VipsImage* raw = nullptr;
    if (vips_thumbnail(source.c_str(), &raw, edge, "height", edge, "size", VIPS_SIZE_DOWN,
                       nullptr) != 0)
        return std::unexpected(takeVipsError());
    VipsImagePtr image(raw);
    if (options.extraOrientation > 1 && options.extraOrientation <= 8) {
        VipsImagePtr copy;
        if (vips_copy(image.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
        copy.reset(raw);
        vips_image_set_int(copy.get(), "orientation", options.extraOrientation);
        if (vips_autorot(copy.get(), &raw, nullptr) != 0) return std::unexpected(takeVipsError());
        image.reset(raw);
    }
    return finishAndSave(std::move(image), header.get(), destination, format, options);
}

std::expected<ConvertedSize, std::string> writeConvertedPixels(
    const RenderedPixels& pixels, const std::filesystem::path& metadataSource,
    const std::filesystem::path& destination, ConvertedFormat format,
    const ConvertOptions& options) {
    if (!prepareImageLibrary())
        return std::unexpected(std::string("the image library did not start"));
    if (pixels.width < 1 || pixels.height < 1 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return std::unexpected(std::string("the rendered picture is empty"));
    VipsImage* raw = vips_image_new_from_memory(pixels.rgba.data(), pixels.rgba.size(),
                                                pixels.width, pixels.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) return std::unexpected(takeVipsError());
    VipsImagePtr rgba(raw);
    if (vips_extract_band(rgba.get(), &raw, 0, "n", 3, nullptr) != 0)
        return std::unexpected(takeVipsError());
    VipsImagePtr image(raw);
    image.get()->Type = VIPS_INTERPRETATION_sRGB;
    VipsImagePtr header;
    if (options.keepMetadata) {
        header = openVipsImageUncached(metadataSource.c_str());
        if (!header) vips_error_clear();  // a RAW the image library cannot open keeps nothing
    }
    return finishAndSave(std::move(image), header.get(), destination, format, options);
}

}  // namespace platform
