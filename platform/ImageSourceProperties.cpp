/*
 * Reads what an image file says about itself, without decoding its pixels, and offers it in two
 * shapes: a small typed record and a nested dictionary of named groups. Both entry points first
 * check that the path is a regular file, then combine three sources: a reader of JPEG markers,
 * Exiv2 for the metadata, and libvips for size, colour model and whatever Exiv2 did not supply.
 * The readers of the last two kinds share one header struct, so the merging code need not know
 * which of them answered. A failure of one source is tolerated; an error is returned only when
 * neither metadata nor a header could be read. The metadata library has to be prepared before its
 * first use, and the image library before a loader runs.
 */
#include <vips/vips.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/ColorProfiles.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/JPEGHeader.hpp"
#include "platform/Text.hpp"

namespace platform {

namespace {

// Loaders whose header read stops before the pixels, by the media type that
// the metadata library names. Others (the ImageMagick and document loaders)
// may decode the whole file to answer a header.
struct HeaderLoader {
    // Compared as a whole string with the type Exiv2 reports, so a type spelled differently finds
    // no row and the file is sniffed instead.
    std::string_view mediaType;
    // The libvips operation name. It is handed to vips_operation_new and also tells readHeader
    // whether the file is a TIFF.
    const char* loader;
};
// Order matters when the type is unknown: the first loader that accepts the file wins. The HEIF
// rows repeat one loader because three media types lead to it.
constexpr HeaderLoader headerOnlyLoaders[] = {
    {"image/jpeg", "jpegload"}, {"image/heic", "heifload"}, {"image/heif", "heifload"},
    {"image/avif", "heifload"}, {"image/png", "pngload"},   {"image/tiff", "tiffload"},
    {"image/webp", "webpload"}, {"image/gif", "gifload"},   {"image/jp2", "jp2kload"},
    {"image/jxl", "jxlload"},
};

// Lets unique_ptr hold a GObject by giving back one reference, not by destroying the object.
// Others that hold a reference keep it alive.
struct GObjectDeleter {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// The common result of the JPEG marker reader and the libvips reader. Zero sizes, an unset model
// and empty vectors all mean that the source did not say.
struct ImageHeader {
    bool tiff = false;  // TIFF-based: the first directory may be a preview
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;  // bits a sample; 0 when unknown
    // Unset when the colour interpretation or component count is not one of the mapped ones.
    std::optional<std::string> colorModel;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> exif;  // TIFF-structured, without the "Exif\0\0" prefix
};

// Folds the storage variants of a colour model into one name: 8-bit sRGB, RGB16 and linear scRGB
// all give "RGB". The sample size is reported separately, as the depth. Interpretations without a
// row, such as HSV, give none.
std::optional<std::string> colorModelName(VipsInterpretation interpretation) {
    switch (interpretation) {
        case VIPS_INTERPRETATION_sRGB:
        case VIPS_INTERPRETATION_RGB:
        case VIPS_INTERPRETATION_RGB16:
        case VIPS_INTERPRETATION_scRGB:
            return "RGB";
        case VIPS_INTERPRETATION_B_W:
        case VIPS_INTERPRETATION_GREY16:
            return "Gray";
        case VIPS_INTERPRETATION_CMYK:
            return "CMYK";
        case VIPS_INTERPRETATION_LAB:
        case VIPS_INTERPRETATION_LABQ:
        case VIPS_INTERPRETATION_LABS:
            return "Lab";
        default:
            return std::nullopt;
    }
}

// Runs the loader outside the operation cache, which would keep the file open
// and answer an old header after the file changed.
// `mediaType` is the metadata library's name for the file's format; a file of
// another or no type is sniffed by each loader.
// A JPEG's markers say all the header needs, without the image library.
std::optional<ImageHeader> jpegHeader(const std::filesystem::path& path) {
    // None is an ordinary answer here: ImageSourceProperties::read tries this on whatever file it
    // is given, before it knows the type, and goes on to Exiv2 when nothing comes back.
    auto jpeg = readJPEGHeader(path);
    if (!jpeg) return std::nullopt;
    ImageHeader header;
    header.width = jpeg->width;
    header.height = jpeg->height;
    header.depth = 8;
    // The model follows from the component count alone. Three components are commonly stored as
    // YCbCr but decode to RGB, so 3 gives "RGB"; a count of 2 leaves the model unset.
    switch (jpeg->components) {
        case 1:
            header.colorModel = "Gray";
            break;
        case 3:
            header.colorModel = "RGB";
            break;
        case 4:
            header.colorModel = "CMYK";
            break;
        default:
            break;
    }
    header.icc = std::move(jpeg->icc);
    header.exif = std::move(jpeg->exif);
    return header;
}

// Tries the JPEG markers first for a JPEG, and falls through to libvips if they give nothing. Then
// it picks a loader, by type or by sniffing, builds the load operation, and copies the fields out
// of the resulting image. Each failure on the libvips path after a loader is sought clears the
// library's error buffer and gives none, so a caller sees just a missing header.
std::optional<ImageHeader> readHeader(const std::filesystem::path& path,
                                      std::string_view mediaType) {
    if (mediaType == "image/jpeg") {
        if (auto header = jpegHeader(path)) return header;
    }
    // Has to come before the first vips call below; if the library cannot be prepared there is no
    // header.
    if (!prepareImageLibrary()) return std::nullopt;
    const std::string file = path.string();
    // Null means that no loader is chosen yet; the two loops below both rely on that.
    const char* loader = nullptr;
    for (const HeaderLoader& candidate : headerOnlyLoaders)
        if (candidate.mediaType == mediaType) loader = candidate.loader;
    for (const HeaderLoader& candidate : headerOnlyLoaders) {
        // A loader found by media type, or by an earlier round of this loop, ends the sniffing, so
        // a known type costs no extra opening of the file.
        if (loader) break;
        if (vips_foreign_is_a(candidate.loader, file.c_str())) loader = candidate.loader;
    }
    if (!loader) {
        // libvips collects messages in a shared buffer. Sniffing and failed loads may add to it,
        // and text left there would show up in the report of some later, unrelated failure.
        vips_error_clear();
        return std::nullopt;
    }
    GObjectPtr<VipsOperation> operation(vips_operation_new(loader));
    if (!operation) {
        vips_error_clear();
        return std::nullopt;
    }
    // Sequential access suits an image whose pixels are not going to be read here. The trailing
    // nullptr ends the variable argument list and must stay.
    g_object_set(operation.get(), "filename", file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                 nullptr);
    // Building the operation runs the loader's header read. A failed build can still have set some
    // outputs, and these hold references of their own, so they are dropped before the operation
    // is.
    if (vips_object_build(VIPS_OBJECT(operation.get())) != 0) {
        vips_object_unref_outputs(VIPS_OBJECT(operation.get()));
        vips_error_clear();
        return std::nullopt;
    }
    VipsImage* out = nullptr;
    // g_object_get adds a reference for the caller, which the smart pointer below takes over. This
    // must happen before the outputs are released, or the image could be gone by then.
    g_object_get(operation.get(), "out", &out, nullptr);
    GObjectPtr<VipsImage> image(out);
    vips_object_unref_outputs(VIPS_OBJECT(operation.get()));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    ImageHeader header;
    // Decided by the loader and not by the media type, so a TIFF recognised by sniffing is marked
    // as well.
    header.tiff = std::string_view(loader) == "tiffload";
    header.width = vips_image_get_width(image.get());
    header.height = vips_image_get_height(image.get());
    // The guessing call replaces an interpretation that does not fit the band count or format with
    // a plausible one, where the plain getter would return the stored value unchecked.
    header.colorModel = colorModelName(vips_image_guess_interpretation(image.get()));
    // The depth is the size of the format the loader delivers, not necessarily that of the stored
    // samples: a 1-bit image delivered as UCHAR gives 8. Double and complex formats stay at 0,
    // unknown.
    switch (vips_image_get_format(image.get())) {
        case VIPS_FORMAT_UCHAR:
        case VIPS_FORMAT_CHAR:
            header.depth = 8;
            break;
        case VIPS_FORMAT_USHORT:
        case VIPS_FORMAT_SHORT:
            header.depth = 16;
            break;
        case VIPS_FORMAT_UINT:
        case VIPS_FORMAT_INT:
        case VIPS_FORMAT_FLOAT:
            header.depth = 32;
            break;
        default:
            break;
    }
    const void* data = nullptr;
    std::size_t length = 0;
    // The field is looked up first because asking for an absent blob is an error in libvips. The
    // pointer received belongs to the image, so the bytes are copied while the image is still
    // held.
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0 &&
        vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &data, &length) == 0 && data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        header.icc.assign(bytes, bytes + length);
    }
    if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) != 0 &&
        vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &data, &length) == 0 && data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The explicit 6 is needed: built from the literal alone, the view would end at the first
        // NUL and hold just the 4 letters.
        constexpr std::string_view prefix("Exif\0\0", 6);
        // The length test guards the comparison against blocks shorter than the prefix. A
        // 1000-byte block that starts with the prefix is stored as its last 994 bytes; one without
        // it is stored whole. The Exif parser expects the TIFF header at offset 0.
        if (length >= prefix.size() &&
            std::string_view(reinterpret_cast<const char*>(bytes), prefix.size()) == prefix) {
            bytes += prefix.size();
            length -= prefix.size();
        }
        header.exif.assign(bytes, bytes + length);
    }
    vips_error_clear();
    return header;
}

using ExifIterator = Exiv2::ExifData::const_iterator;

// The entries the properties read, by their keys.
enum class Entry : std::size_t {
    // The values serve as indexes into entryKeys, the tag table and ExifEntries::found_, so they
    // must run from 0 without gaps.
    orientation,
    make,
    model,
    dateTime,
    dateTimeOriginal,
    dateTimeDigitized,
    isoSpeedRatings,
    fNumber,
    exposureTime,
    focalLength,
    lensModel,
    colorSpace,
    // Not an entry but the number of entries; it has to stay last.
    count,
};
// Must be in the order of Entry. Two swapped rows would still compile and make one property read
// another's tag.
constexpr const char* entryKeys[] = {
    "Exif.Image.Orientation",
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Image.DateTime",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.DateTimeDigitized",
    "Exif.Photo.ISOSpeedRatings",
    "Exif.Photo.FNumber",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.FocalLength",
    "Exif.Photo.LensModel",
    "Exif.Photo.ColorSpace",
};
// Catches a key added to one list and not to the other. It compares lengths only, not order.
static_assert(std::size(entryKeys) == static_cast<std::size_t>(Entry::count));

// A key names a directory and a tag number: what the metadata library's
// findKey compares, worked out once.
struct TagOfKey {
    // The directory is needed beside the tag because tag numbers repeat between directories: the
    // thumbnail's directory can have its own Orientation.
    int ifd;
    std::uint16_t tag;
};
const std::array<TagOfKey, std::size(entryKeys)>& entryTags() {
    // Built on the first call and shared afterwards; the language makes this initialisation safe
    // when several threads arrive at once. Parsing the key texts here spares doing it for every
    // file.
    static const auto tags = [] {
        std::array<TagOfKey, std::size(entryKeys)> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Exiv2::ExifKey key(entryKeys[i]);
            made[i] = {key.ifdId(), key.tag()};
        }
        return made;
    }();
    return tags;
}

// One pass over the data: the first entry of each wanted key (as findKey
// answers) and whether the "Image" and "Photo" groups hold any entry.
class ExifEntries {
public:
    // Walks the data once and tests each Image or Photo entry against the wanted tags, instead of
    // searching the data again for each key. The iterators kept point into the given data, which
    // must outlive this object and stay unchanged.
    explicit ExifEntries(const Exiv2::ExifData& exif) : end_(exif.end()) {
        const auto& tags = entryTags();
        // The two directory numbers are borrowed from known keys: the first row must remain an
        // Exif.Image key and colorSpace an Exif.Photo key, or the group flags would describe other
        // directories.
        const int image = tags[0].ifd;
        const int photo = tags[static_cast<std::size_t>(Entry::colorSpace)].ifd;
        // The end iterator stands for "not found". The loop relies on it to keep the first of
        // repeated entries: once a slot differs from end_, a second Make is ignored.
        found_.fill(end_);
        for (auto it = exif.begin(); it != exif.end(); ++it) {
            const int ifd = it->ifdId();
            if (ifd == image) {
                hasImage_ = true;
            } else if (ifd == photo) {
                hasPhoto_ = true;
            } else {
                // Entries of other directories, such as GPS, maker notes or the thumbnail, can
                // match no wanted key.
                continue;
            }
            const std::uint16_t tag = it->tag();
            for (std::size_t i = 0; i < tags.size(); ++i)
                if (found_[i] == end_ && tags[i].ifd == ifd && tags[i].tag == tag) found_[i] = it;
        }
    }
    ExifIterator end() const { return end_; }
    // Gives end() for an absent entry, so callers must compare before they dereference.
    ExifIterator find(Entry entry) const { return found_[static_cast<std::size_t>(entry)]; }
    // True for any entry of the group, wanted or not. A file whose only Image tag is Software
    // therefore still gets a TIFF record, with its fields unset.
    bool hasImage() const { return hasImage_; }
    bool hasPhoto() const { return hasPhoto_; }

private:
    ExifIterator end_;
    std::array<ExifIterator, std::size(entryKeys)> found_;
    bool hasImage_ = false;
    bool hasPhoto_ = false;
};

// Exiv2's undefined type, used for raw bytes, is deliberately not an integer here; propertyValue
// handles it on its own.
bool isInteger(Exiv2::TypeId type) {
    switch (type) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return true;
        default:
            return false;
    }
}

bool isNumber(Exiv2::TypeId type) {
    return isInteger(type) || type == Exiv2::unsignedRational || type == Exiv2::signedRational ||
           type == Exiv2::tiffFloat || type == Exiv2::tiffDouble;
}

// Accepts only entries stored as ASCII, so a number in a text tag is not turned into words. Exif
// text ends in NUL and may be padded with more, which are trimmed: "abc\0\0" becomes "abc". An
// entry of nothing but NULs gives an empty string, not none.
std::optional<std::string> text(const ExifEntries& exif, Entry key) {
    auto it = exif.find(key);
    if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
    std::string value = it->toString();
    while (!value.empty() && value.back() == '\0') value.pop_back();
    // Text in another encoding is dropped whole rather than repaired, so what is returned is valid
    // UTF-8.
    if (!Text::isValidUTF8(value)) return std::nullopt;
    return value;
}

// Takes the first element of the entry. The count is checked first because an entry can be present
// and hold no elements.
std::optional<std::int64_t> integer(const ExifEntries& exif, Entry key) {
    auto it = exif.find(key);
    if (it == exif.end() || it->count() == 0 || !isInteger(it->typeId())) return std::nullopt;
    return static_cast<std::int64_t>(it->toLong(0));
}

std::optional<double> real(const ExifEntries& exif, Entry key) {
    auto it = exif.find(key);
    if (it == exif.end() || it->count() == 0 || !isNumber(it->typeId())) return std::nullopt;
    double value = 0;
    if (it->typeId() == Exiv2::unsignedRational || it->typeId() == Exiv2::signedRational) {
        const Exiv2::Rational r = it->toRational(0);
        // Cameras write a zero denominator for an unknown value. It must be caught before the
        // division; 28/10 goes on and gives 2.8.
        if (r.second == 0) return std::nullopt;
        value = static_cast<double>(r.first) / r.second;
    } else {
        value = it->toFloat(0);
    }
    // A stored float can itself be NaN or infinite, which counts as no value.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Unlike integer(), this tells an absent entry from an empty one: a present entry with no elements
// gives an empty list.
std::optional<std::vector<std::int64_t>> integers(const ExifEntries& exif, Entry key) {
    auto it = exif.find(key);
    if (it == exif.end() || !isInteger(it->typeId())) return std::nullopt;
    std::vector<std::int64_t> values;
    for (long i = 0; i < it->count(); ++i) values.push_back(it->toLong(i));
    return values;
}

// Overwrites orientation each time, and the two groups when their directories hold anything. In
// read it may run twice, first on Exiv2's empty data and then on the block found by libvips, where
// the second run supplies the values. The braces below fill the records by position, so their
// order must match the fields.
void fillFromExif(ImageSourceProperties& properties, const Exiv2::ExifData& data) {
    const ExifEntries exif(data);
    properties.orientation = integer(exif, Entry::orientation);
    if (exif.hasImage()) {
        properties.tiff = ImageSourceProperties::TIFF{
            text(exif, Entry::make),
            text(exif, Entry::model),
            text(exif, Entry::dateTime),
        };
    }
    if (exif.hasPhoto()) {
        properties.exif = ImageSourceProperties::Exif{
            text(exif, Entry::dateTimeOriginal),    text(exif, Entry::dateTimeDigitized),
            integers(exif, Entry::isoSpeedRatings), real(exif, Entry::fNumber),
            real(exif, Entry::exposureTime),        real(exif, Entry::focalLength),
            text(exif, Entry::lensModel),           integer(exif, Entry::colorSpace),
        };
    }
}

}  // namespace

// Settles the header first for a JPEG; for other files Exiv2 goes first and its media type helps
// to choose the libvips loader. The results are then merged, with a separate rule for size,
// profile and Exif.
std::expected<ImageSourceProperties, ImageSourceError> ImageSourceProperties::read(
    const std::filesystem::path& path) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return std::unexpected(ImageSourceError{ImageSourceError::Kind::cannotOpen, path,
                                                regular.error().description()});
    }
    ImageSource::prepareMetadataLibrary();
    ImageSourceProperties properties;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> icc;
    // Together with the header it decides between success and error: either one is enough.
    bool metadataRead = false;
    bool hasExif = false;
    // Declared outside the try block so that a type learnt before an exception can still steer
    // readHeader.
    std::string mediaType;
    std::string detail = "unknown format";
    // A JPEG is read once, from its markers: the metadata library decodes the
    // Exif block found there, as its own JPEG reader does.
    std::optional<ImageHeader> header = jpegHeader(path);
    if (header) {
        metadataRead = true;
        if (!header->exif.empty()) {
            try {
                Exiv2::ExifData exif;
                // The parser reports an invalid byte order when the block does not start with a
                // TIFF header. The data is then emptied, so that the properties are filled as if
                // there were no Exif.
                if (Exiv2::ExifParser::decode(exif, header->exif.data(),
                                              static_cast<std::uint32_t>(header->exif.size())) ==
                    Exiv2::invalidByteOrder)
                    exif.clear();
                fillFromExif(properties, exif);
            } catch (const std::exception&) {
                // Damaged Exif counts as none.
            }
        }
        // Set even when the block was empty or damaged, which keeps the merging code below from
        // decoding the same bytes again.
        hasExif = true;  // the header's block is read
    } else {
        try {
            // The false turns off fetching by URL through curl; the path is opened as a local
            // file.
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.string(), false);
            if (image.get()) {
                // Taken once before the metadata is read, because readMetadata may throw and the
                // type known so far still helps to pick a loader.
                mediaType = image->mimeType();
                image->readMetadata();
                metadataRead = true;
                mediaType = image->mimeType();  // HEIF containers name their brand once read
                width = image->pixelWidth();
                height = image->pixelHeight();
                hasExif = !image->exifData().empty();
                fillFromExif(properties, image->exifData());
                if (image->iccProfileDefined()) {
                    // The buffer belongs to the image, which ends with this block, so the profile
                    // is copied.
                    const Exiv2::DataBuf* profile = image->iccProfile();
                    icc.assign(profile->pData_, profile->pData_ + profile->size_);
                }
            }
        } catch (const std::exception& e) {
            // Kept, not returned: libvips may still read the header, and then the call succeeds
            // without metadata.
            detail = e.what();
        }
    }

    // A JPEG read from its markers keeps that header; libvips is not asked.
    if (!header) header = readHeader(path, mediaType);
    if (!metadataRead && !header)
        return std::unexpected(ImageSourceError{ImageSourceError::Kind::cannotOpen, path, detail});
    if (header) {
        // The metadata library finds a TIFF's full-size directory; in other
        // containers (HEIF) it may report a tile's size.
        if (width <= 0 || height <= 0 || !header->tiff) {
            // Width and height are replaced together, never mixed from two sources. If Exiv2 says
            // 512 by 512 for a HEIF file and libvips says 4032 by 3024, the latter is used; a TIFF
            // with a positive size from Exiv2 keeps it.
            width = header->width;
            height = header->height;
        }
        properties.colorModel = header->colorModel;
        // The metadata library misses the Exif item of some HEIF layouts that
        // the image library finds.
        if (!hasExif && !header->exif.empty()) {
            try {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, header->exif.data(),
                                          static_cast<std::uint32_t>(header->exif.size()));
                fillFromExif(properties, exif);
            } catch (const std::exception&) {
                // Damaged Exif counts as none.
            }
        }
        // A profile found by Exiv2 goes first. For a JPEG read from its markers the local copy is
        // still empty, so the header's profile is used.
        if (icc.empty()) icc = std::move(header->icc);
    }
    // Runs after the header's model is in place, so it fills a gap and does not override. The
    // presence of the tag is enough; its value is not looked at.
    if (!properties.colorModel && properties.exif && properties.exif->colorSpace)
        // A camera file the image library cannot open: Exif knows only RGB spaces.
        properties.colorModel = "RGB";
    // The size is set as a pair or not at all, so a caller does not meet a width without a height.
    if (width > 0 && height > 0) {
        properties.pixelWidth = width;
        properties.pixelHeight = height;
    }
    if (!icc.empty()) properties.profileName = ColorProfiles::description(icc);
    return properties;
}

}  // namespace platform

// ---------------------------------------------------------------------------
// The property dictionary.

namespace platform {

namespace {

// The values index both propertyGroupKeys and the array of group maps in propertyDictionary, so a
// new group needs a key at the same position.
enum class PropertyGroup { tiff, exif, gps, exifAux, iptc };
constexpr const char* propertyGroupKeys[] = {"{TIFF}", "{Exif}", "{GPS}", "{ExifAux}", "{IPTC}"};

// Says how propertyValue shapes the result, and for a list also whether addProperty may extend it.
enum class PropertyConversion {
    value,    // by the entry's type: one number or text, several as a list
    list,     // always a list
    degrees,  // degrees, minutes, seconds as decimal degrees
};

// Our names of the metadata library's keys. A key may fill two groups.
struct PropertyName {
    // A view of a string literal, so it remains valid as a map key for the whole run.
    std::string_view key;
    PropertyGroup group;
    std::string_view name;
    PropertyConversion conversion = PropertyConversion::value;
};
using PG = PropertyGroup;
using PC = PropertyConversion;
// A key listed here is stored under these names only; unlisted keys fall back to the library's own
// tag name. Exif.Photo.LensModel has two rows and so appears in both {Exif} and {ExifAux}. Mark a
// tag as a list if it can repeat or if readers should get an array even for one element.
constexpr PropertyName propertyNames[] = {
    {"Exif.Image.Make", PG::tiff, "Make"},
    {"Exif.Image.Model", PG::tiff, "Model"},
    {"Exif.Image.Software", PG::tiff, "Software"},
    {"Exif.Image.DateTime", PG::tiff, "DateTime"},
    {"Exif.Image.Artist", PG::tiff, "Artist"},
    {"Exif.Image.Copyright", PG::tiff, "Copyright"},
    {"Exif.Image.Orientation", PG::tiff, "Orientation"},
    {"Exif.Image.XResolution", PG::tiff, "XResolution"},
    {"Exif.Image.YResolution", PG::tiff, "YResolution"},
    {"Exif.Image.ResolutionUnit", PG::tiff, "ResolutionUnit"},
    {"Exif.Image.ImageDescription", PG::tiff, "ImageDescription"},
    {"Exif.Image.HostComputer", PG::tiff, "HostComputer"},
    {"Exif.Photo.ExposureTime", PG::exif, "ExposureTime"},
    {"Exif.Photo.FNumber", PG::exif, "FNumber"},
    {"Exif.Photo.ExposureProgram", PG::exif, "ExposureProgram"},
    {"Exif.Photo.ISOSpeedRatings", PG::exif, "ISOSpeedRatings", PC::list},
    {"Exif.Photo.SensitivityType", PG::exif, "SensitivityType"},
    {"Exif.Photo.RecommendedExposureIndex", PG::exif, "RecommendedExposureIndex"},
    {"Exif.Photo.ExifVersion", PG::exif, "ExifVersion", PC::list},
    {"Exif.Photo.DateTimeOriginal", PG::exif, "DateTimeOriginal"},
    {"Exif.Photo.DateTimeDigitized", PG::exif, "DateTimeDigitized"},
    {"Exif.Photo.OffsetTime", PG::exif, "OffsetTime"},
    {"Exif.Photo.OffsetTimeOriginal", PG::exif, "OffsetTimeOriginal"},
    {"Exif.Photo.OffsetTimeDigitized", PG::exif, "OffsetTimeDigitized"},
    {"Exif.Photo.SubSecTime", PG::exif, "SubsecTime"},
    {"Exif.Photo.SubSecTimeOriginal", PG::exif, "SubsecTimeOriginal"},
    {"Exif.Photo.SubSecTimeDigitized", PG::exif, "SubsecTimeDigitized"},
    {"Exif.Photo.ComponentsConfiguration", PG::exif, "ComponentsConfiguration", PC::list},
    {"Exif.Photo.ShutterSpeedValue", PG::exif, "ShutterSpeedValue"},
    {"Exif.Photo.ApertureValue", PG::exif, "ApertureValue"},
    {"Exif.Photo.BrightnessValue", PG::exif, "BrightnessValue"},
    {"Exif.Photo.ExposureBiasValue", PG::exif, "ExposureBiasValue"},
    {"Exif.Photo.MaxApertureValue", PG::exif, "MaxApertureValue"},
    {"Exif.Photo.SubjectDistance", PG::exif, "SubjectDistance"},
    {"Exif.Photo.MeteringMode", PG::exif, "MeteringMode"},
    {"Exif.Photo.LightSource", PG::exif, "LightSource"},
    {"Exif.Photo.Flash", PG::exif, "Flash"},
    {"Exif.Photo.FocalLength", PG::exif, "FocalLength"},
    {"Exif.Photo.SubjectArea", PG::exif, "SubjectArea", PC::list},
    {"Exif.Photo.FlashpixVersion", PG::exif, "FlashPixVersion", PC::list},
    {"Exif.Photo.ColorSpace", PG::exif, "ColorSpace"},
    {"Exif.Photo.PixelXDimension", PG::exif, "PixelXDimension"},
    {"Exif.Photo.PixelYDimension", PG::exif, "PixelYDimension"},
    {"Exif.Photo.FocalPlaneXResolution", PG::exif, "FocalPlaneXResolution"},
    {"Exif.Photo.FocalPlaneYResolution", PG::exif, "FocalPlaneYResolution"},
    {"Exif.Photo.FocalPlaneResolutionUnit", PG::exif, "FocalPlaneResolutionUnit"},
    {"Exif.Photo.SensingMethod", PG::exif, "SensingMethod"},
    {"Exif.Photo.SceneType", PG::exif, "SceneType"},
    {"Exif.Photo.CustomRendered", PG::exif, "CustomRendered"},
    {"Exif.Photo.ExposureMode", PG::exif, "ExposureMode"},
    {"Exif.Photo.WhiteBalance", PG::exif, "WhiteBalance"},
    {"Exif.Photo.DigitalZoomRatio", PG::exif, "DigitalZoomRatio"},
    {"Exif.Photo.FocalLengthIn35mmFilm", PG::exif, "FocalLenIn35mmFilm"},
    {"Exif.Photo.SceneCaptureType", PG::exif, "SceneCaptureType"},
    {"Exif.Photo.GainControl", PG::exif, "GainControl"},
    {"Exif.Photo.Contrast", PG::exif, "Contrast"},
    {"Exif.Photo.Saturation", PG::exif, "Saturation"},
    {"Exif.Photo.Sharpness", PG::exif, "Sharpness"},
    {"Exif.Photo.SubjectDistanceRange", PG::exif, "SubjectDistRange"},
    {"Exif.Photo.CameraOwnerName", PG::exif, "CameraOwnerName"},
    {"Exif.Photo.BodySerialNumber", PG::exif, "BodySerialNumber"},
    {"Exif.Photo.LensSpecification", PG::exif, "LensSpecification", PC::list},
    {"Exif.Photo.LensMake", PG::exif, "LensMake"},
    {"Exif.Photo.LensModel", PG::exif, "LensModel"},
    {"Exif.Photo.LensSerialNumber", PG::exif, "LensSerialNumber"},
    {"Exif.Photo.LensModel", PG::exifAux, "LensModel"},
    {"Exif.Photo.LensSpecification", PG::exifAux, "LensInfo", PC::list},
    {"Exif.Photo.LensSerialNumber", PG::exifAux, "LensSerialNumber"},
    {"Exif.Photo.BodySerialNumber", PG::exifAux, "SerialNumber"},
    {"Exif.GPSInfo.GPSVersionID", PG::gps, "GPSVersion", PC::list},
    {"Exif.GPSInfo.GPSLatitudeRef", PG::gps, "LatitudeRef"},
    {"Exif.GPSInfo.GPSLatitude", PG::gps, "Latitude", PC::degrees},
    {"Exif.GPSInfo.GPSLongitudeRef", PG::gps, "LongitudeRef"},
    {"Exif.GPSInfo.GPSLongitude", PG::gps, "Longitude", PC::degrees},
    {"Exif.GPSInfo.GPSAltitudeRef", PG::gps, "AltitudeRef"},
    {"Exif.GPSInfo.GPSAltitude", PG::gps, "Altitude"},
    {"Exif.GPSInfo.GPSTimeStamp", PG::gps, "TimeStamp", PC::list},
    {"Exif.GPSInfo.GPSDateStamp", PG::gps, "DateStamp"},
    {"Exif.GPSInfo.GPSSpeedRef", PG::gps, "SpeedRef"},
    {"Exif.GPSInfo.GPSSpeed", PG::gps, "Speed"},
    {"Exif.GPSInfo.GPSImgDirectionRef", PG::gps, "ImgDirectionRef"},
    {"Exif.GPSInfo.GPSImgDirection", PG::gps, "ImgDirection"},
    {"Exif.GPSInfo.GPSDestBearingRef", PG::gps, "DestBearingRef"},
    {"Exif.GPSInfo.GPSDestBearing", PG::gps, "DestBearing"},
    {"Exif.GPSInfo.GPSHPositioningError", PG::gps, "HPositioningError"},
    {"Iptc.Application2.Keywords", PG::iptc, "Keywords", PC::list},
    {"Iptc.Application2.ObjectName", PG::iptc, "ObjectName"},
    {"Iptc.Application2.Caption", PG::iptc, "Caption/Abstract"},
    {"Iptc.Application2.Headline", PG::iptc, "Headline"},
    {"Iptc.Application2.City", PG::iptc, "City"},
    {"Iptc.Application2.SubLocation", PG::iptc, "SubLocation"},
    {"Iptc.Application2.ProvinceState", PG::iptc, "Province/State"},
    {"Iptc.Application2.CountryName", PG::iptc, "Country/PrimaryLocationName"},
    {"Iptc.Application2.CountryCode", PG::iptc, "Country/PrimaryLocationCode"},
    {"Iptc.Application2.Byline", PG::iptc, "Byline", PC::list},
    {"Iptc.Application2.BylineTitle", PG::iptc, "BylineTitle", PC::list},
    {"Iptc.Application2.Copyright", PG::iptc, "CopyrightNotice"},
    {"Iptc.Application2.Credit", PG::iptc, "Credit"},
    {"Iptc.Application2.Source", PG::iptc, "Source"},
    {"Iptc.Application2.DateCreated", PG::iptc, "DateCreated"},
    {"Iptc.Application2.TimeCreated", PG::iptc, "TimeCreated"},
    {"Iptc.Application2.Writer", PG::iptc, "Writer/Editor", PC::list},
};

// A multimap, because one key may have several rows. It stores pointers into the constant table,
// which lives as long as the program.
const std::unordered_multimap<std::string_view, const PropertyName*>& propertyNamesByKey() {
    static const auto byKey = [] {
        std::unordered_multimap<std::string_view, const PropertyName*> made;
        for (const PropertyName& name : propertyNames) made.emplace(name.key, &name);
        return made;
    }();
    return byKey;
}

// The group of a tag we have no name for, by the library's group name; none
// for the groups left out (maker notes, the thumbnail's directory).
std::optional<PropertyGroup> unnamedTagGroup(std::string_view family, std::string_view group) {
    // IPTC is recognised by family, since its group names are record names such as Application2
    // and would match none of the tests below.
    if (family == "Iptc") return PropertyGroup::iptc;
    if (group == "Image") return PropertyGroup::tiff;
    if (group == "Photo") return PropertyGroup::exif;
    if (group == "GPSInfo") return PropertyGroup::gps;
    return std::nullopt;
}

// None for a zero denominator, otherwise the quotient as a double: 1/4 gives 0.25.
std::optional<double> rationalValue(const Exiv2::Value& value, long i) {
    const Exiv2::Rational r = value.toRational(i);
    if (r.second == 0) return std::nullopt;
    const double real = static_cast<double>(r.first) / r.second;
    if (!std::isfinite(real)) return std::nullopt;
    return real;
}

// One element of a numeric entry; none when it is not a finite number.
std::optional<Value> numberAt(const Exiv2::Value& value, long i) {
    const Exiv2::TypeId type = value.typeId();
    // Integers stay integers and rationals become doubles even when they divide evenly: 72/1 gives
    // the real 72.0, so the type of a property follows the stored type, not the value.
    if (isInteger(type)) return Value(static_cast<std::int64_t>(value.toLong(i)));
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        if (auto real = rationalValue(value, i)) return Value(*real);
        return std::nullopt;
    }
    // Reached with float and double entries, as the callers test isNumber before they come here.
    const double real = value.toFloat(i);
    if (!std::isfinite(real)) return std::nullopt;
    return Value(static_cast<double>(real));
}

// Handles text first, then coordinates, then numbers and short byte blocks. None means that the
// entry is left out of the dictionary altogether.
std::optional<Value> propertyValue(const Exiv2::Value& value, PropertyConversion conversion) {
    const Exiv2::TypeId type = value.typeId();
    const long count = value.count();
    // Exif text has the ASCII type; the other three types are those of IPTC datasets.
    if (type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::date ||
        type == Exiv2::time) {
        std::string text = value.toString();
        while (!text.empty() && text.back() == '\0') text.pop_back();
        if (!Text::isValidUTF8(text)) return std::nullopt;
        // A single text is wrapped in a list of one, which gives addProperty something to extend
        // when the same IPTC dataset comes again.
        if (conversion == PropertyConversion::list)
            return Value(ValueArray{Value(std::move(text))});
        return Value(std::move(text));
    }
    if (conversion == PropertyConversion::degrees) {
        if (count < 1 || !isNumber(type)) return std::nullopt;
        double degrees = 0;
        // Divisors for degrees, minutes and seconds. The parts 48, 51 and 29.52 give 48 + 0.85 +
        // 0.0082 = 48.8582. The hemisphere is not applied; it is a separate entry, such as
        // LatitudeRef.
        constexpr double parts[] = {1.0, 60.0, 3600.0};
        // Stops at the parts that exist, so an entry with degrees and minutes only still works,
        // and elements after the third are ignored.
        for (long i = 0; i < std::min<long>(count, 3); ++i) {
            auto number = numberAt(value, i);
            if (!number) return std::nullopt;
            degrees += *number->real() / parts[i];
        }
        return Value(degrees);
    }
    // Opaque bytes (maker notes, printed images) are left out; short ones
    // (version numbers) are listed.
    const bool bytes = type == Exiv2::undefined;
    // The four bytes of an ExifVersion "0232" pass and are listed as 48, 50, 51, 50; a block of 17
    // bytes or more is dropped.
    if (!isNumber(type) && !(bytes && count <= 16)) return std::nullopt;
    if (count == 0) return std::nullopt;
    // One number stands alone unless the table asks for a list. Raw bytes are listed even when
    // there is just one, so a one-byte SceneType of 1 gives a list holding 1.
    if (count == 1 && conversion == PropertyConversion::value && !bytes) return numberAt(value, 0);
    ValueArray list;
    for (long i = 0; i < count; ++i) {
        if (bytes) {
            list.push_back(Value(static_cast<std::int64_t>(value.toLong(i))));
        } else if (auto number = numberAt(value, i)) {
            list.push_back(std::move(*number));
        } else {
            // One element without a finite value drops the whole entry. Skipping it would shift
            // the later elements, and in a list such as LensSpecification the position carries the
            // meaning.
            return std::nullopt;
        }
    }
    return Value(std::move(list));
}

// Adds one entry; a repeated entry (IPTC keywords) extends its list.
void addProperty(ValueMap& group, std::string_view name, Value value,
                 PropertyConversion conversion) {
    // The value is passed as a copy, not moved, because it is needed again below when the name is
    // already taken.
    auto [it, inserted] = group.try_emplace(std::string(name), value);
    if (inserted) return;
    ValueArray* list = std::get_if<ValueArray>(&it->second.storage);
    if (!list || conversion != PropertyConversion::list) return;  // first entry wins
    // With "sea" stored, a second Keywords entry "sun" makes the list "sea", "sun".
    if (ValueArray* more = std::get_if<ValueArray>(&value.storage))
        list->insert(list->end(), more->begin(), more->end());
}

// A template because Exif and IPTC entries are separate Exiv2 types that offer the same accessors.
template <class Datum>
void addDatum(std::array<ValueMap, std::size(propertyGroupKeys)>& groups, const Datum& datum) {
    const std::string key = datum.key();
    const auto& byKey = propertyNamesByKey();
    auto [first, last] = byKey.equal_range(key);
    if (first == last) {
        std::optional<PropertyGroup> group = unnamedTagGroup(datum.familyName(), datum.groupName());
        if (!group) return;
        std::string name = datum.tagName();
        if (name.starts_with("0x")) return;  // a tag the library has no name for
        // Brings unlisted GPS tags in line with the names in the table, which have no prefix:
        // GPSTrack becomes Track.
        if (*group == PropertyGroup::gps && name.starts_with("GPS")) name.erase(0, 3);
        // Unlisted tags use the plain conversion, so when one repeats, only its first entry is
        // kept.
        if (auto value = propertyValue(datum.value(), PropertyConversion::value))
            addProperty(groups[static_cast<std::size_t>(*group)], name, std::move(*value),
                        PropertyConversion::value);
        return;
    }
    for (auto it = first; it != last; ++it) {
        const PropertyName& named = *it->second;
        // The value is converted anew for each row, as rows may ask for different shapes and each
        // result is moved into its group.
        if (auto value = propertyValue(datum.value(), named.conversion))
            addProperty(groups[static_cast<std::size_t>(named.group)], named.name,
                        std::move(*value), named.conversion);
    }
}

}  // namespace

// Collects entries into one map per group, adds what the header knows, and joins everything at the
// end. Unlike ImageSourceProperties::read, it asks Exiv2 first for a JPEG too, because the
// dictionary also wants IPTC data.
std::expected<ValueMap, ImageSourceError> ImageSource::propertyDictionary(
    const std::filesystem::path& path) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return std::unexpected(ImageSourceError{ImageSourceError::Kind::cannotOpen, path,
                                                regular.error().description()});
    }
    prepareMetadataLibrary();
    std::array<ValueMap, std::size(propertyGroupKeys)> groups;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> icc;
    std::string mediaType;
    std::string detail = "unknown format";
    bool metadataRead = false;
    bool hasExif = false;
    std::optional<std::int64_t> orientation;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.string(), false);
        if (image.get()) {
            image->readMetadata();
            metadataRead = true;
            // Read after the metadata, when a HEIF container knows its brand. If the reading
            // throws, the type stays empty and readHeader sniffs the file.
            mediaType = image->mimeType();
            width = image->pixelWidth();
            height = image->pixelHeight();
            const Exiv2::ExifData& exif = image->exifData();
            hasExif = !exif.empty();
            for (const Exiv2::Exifdatum& datum : exif) addDatum(groups, datum);
            for (const Exiv2::Iptcdatum& datum : image->iptcData()) addDatum(groups, datum);
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf* profile = image->iccProfile();
                icc.assign(profile->pData_, profile->pData_ + profile->size_);
            }
        }
    } catch (const std::exception& e) {
        detail = e.what();
        // An exception can come halfway through the entries; clearing keeps a partly filled group
        // out of the result.
        for (ValueMap& group : groups) group.clear();
    }
    // A JPEG needs just its markers for the header; other types, and files without a known type,
    // go through the loader selection.
    std::optional<ImageHeader> header =
        mediaType == "image/jpeg" ? jpegHeader(path) : readHeader(path, mediaType);
    if (!metadataRead && !header)
        return std::unexpected(ImageSourceError{ImageSourceError::Kind::cannotOpen, path, detail});

    ValueMap properties;
    if (header) {
        // The size rule of ImageSourceProperties::read: only a TIFF keeps a positive size from
        // Exiv2.
        if (width <= 0 || height <= 0 || !header->tiff) {
            width = header->width;
            height = header->height;
        }
        // A depth of 0 means unknown, and the key is then left out instead of being stored as 0.
        if (header->depth > 0) properties["Depth"] = Value(std::int64_t{header->depth});
        if (header->colorModel) properties["ColorModel"] = Value(*header->colorModel);
        if (!hasExif && !header->exif.empty()) {
            try {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, header->exif.data(),
                                          static_cast<std::uint32_t>(header->exif.size()));
                // Goes through the same naming as Exiv2's own entries, so a consumer cannot tell
                // which library found the block.
                for (const Exiv2::Exifdatum& datum : exif) addDatum(groups, datum);
            } catch (const std::exception&) {
                // Damaged Exif counts as none.
            }
        }
        if (icc.empty()) icc = std::move(header->icc);
    }
    if (width > 0 && height > 0) {
        properties["PixelWidth"] = Value(width);
        properties["PixelHeight"] = Value(height);
    }
    // Must come before the loop at the end, which moves the group maps away. The top-level
    // Orientation repeats the one in {TIFF}, and it is left out when that value gives no integer.
    const ValueMap& tiff = groups[static_cast<std::size_t>(PropertyGroup::tiff)];
    if (auto it = tiff.find("Orientation"); it != tiff.end()) orientation = it->second.integer();
    if (orientation) properties["Orientation"] = Value(*orientation);
    if (!icc.empty()) {
        if (auto name = ColorProfiles::description(icc)) properties["ProfileName"] = Value(*name);
    }
    // The index links each map to its key. Empty groups get no key, so the presence of {GPS} means
    // that at least one GPS entry was stored.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!groups[i].empty()) properties[propertyGroupKeys[i]] = Value(std::move(groups[i]));
    return properties;
}

}  // namespace platform
