/*
 * Turns an image file by quarter turns and writes the result in the format it was read in. A JPEG
 * is first turned without decoding; when that fails, and for other formats, the image is decoded,
 * turned in memory and encoded again on writing. The first step leaves its result in a shared,
 * constant state, and the write step picks the way out from what that state holds. Failures carry
 * a kind, so a caller can tell a bad source from a format without an encoder.
 */
#include "platform/RasterImageFile.hpp"

#include <turbojpeg.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/ImageSource.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

namespace {

std::unexpected<RasterFileError> failure(RasterFileError::Kind kind, std::string detail) {
    return std::unexpected(RasterFileError{kind, std::move(detail)});
}

bool isJPEG(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The sum of the standard luminance table's 64 entries.
constexpr double standardLuminanceSum = 3688;

// The loaders whose format the image library also writes, with the name
// ending that picks that format's encoder.
struct FormatEncoder {
    // The loader's name without its variant ending, as encoderSuffix() cuts it before comparing.
    std::string_view loader;
    const char* suffix;
};
constexpr FormatEncoder formatEncoders[] = {
    {"jpegload", ".jpg"}, {"pngload", ".png"},  {"tiffload", ".tif"}, {"webpload", ".webp"},
    {"gifload", ".gif"},  {"jp2kload", ".jp2"}, {"jxlload", ".jxl"},  {"fitsload", ".fits"},
    {"radload", ".hdr"},  {"vipsload", ".v"},   {"ppmload", ".ppm"},
};

// The portable map kind a file's magic names, with its ASCII form kept:
// one loader reads them all and the ending picks what is written.
std::string netpbmEncoder(std::span<const std::uint8_t> bytes) {
    // Reads the content's own magic: "P2" gives ".pgm[ascii]", where the brackets hold options for
    // the saver. Anything unrecognised is written as ".ppm".
    if (bytes.size() < 2 || bytes[0] != 'P') return ".ppm";
    switch (bytes[1]) {
        case '1':
            return ".pbm[ascii]";
        case '2':
            return ".pgm[ascii]";
        case '3':
            return ".ppm[ascii]";
        case '4':
            return ".pbm";
        case '5':
            return ".pgm";
        case 'f':
        case 'F':
            return ".pfm";
        default:
            return ".ppm";
    }
}

// A binary bitmap ("P4"), 1 for a dark pixel, each row padded to whole bytes
// from its end: the image library's own saver puts a row's last bits at the
// wrong end of its byte when the width is not a multiple of 8.
std::expected<std::string, RasterFileError> packedBitmap(VipsImage* image) {
    using Kind = RasterFileError::Kind;
    VipsImage* raw = nullptr;
    if (vips_extract_band(image, &raw, 0, nullptr) != 0)
        return failure(Kind::cannotWrite, takeVipsError());
    // Each result gets its owner before `raw` is reused for the next call, so every early return
    // releases what was made so far.
    const VipsImagePtr band(raw);
    if (vips_cast_uchar(band.get(), &raw, nullptr) != 0)
        return failure(Kind::cannotWrite, takeVipsError());
    const VipsImagePtr grey(raw);
    std::size_t length = 0;
    const std::unique_ptr<void, decltype(&g_free)> pixels(
        vips_image_write_to_memory(grey.get(), &length), &g_free);
    if (!pixels) return failure(Kind::cannotWrite, takeVipsError());
    const auto width = static_cast<std::size_t>(vips_image_get_width(grey.get()));
    const auto height = static_cast<std::size_t>(vips_image_get_height(grey.get()));
    const auto* values = static_cast<const std::uint8_t*>(pixels.get());
    std::string out = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    // Rounds up to whole bytes: a width of 10 takes 2 bytes a row.
    const std::size_t rowBytes = (width + 7) / 8;
    out.reserve(out.size() + rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x0 = 0; x0 < width; x0 += 8) {
            // Starts at 0, so padding bits stay clear. With width 10, the second byte holds pixels
            // 8 and 9 in its two top bits; both dark gives 0xC0.
            std::uint8_t byte = 0;
            for (std::size_t x = x0; x < std::min(x0 + 8, width); ++x)
                if (values[y * width + x] < 128)
                    byte |= static_cast<std::uint8_t>(0x80 >> (x - x0));
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// The encoded file, for formats the image library writes only to a named
// file: saved into a private folder of its own, read back, and removed with
// that folder whatever happens.
std::expected<Data, RasterFileError> savedThroughFile(VipsImage* image,
                                                      const std::string& encoder) {
    using Kind = RasterFileError::Kind;
    std::error_code error;
    const auto temporaryFolder = std::filesystem::temp_directory_path(error);
    if (error) return failure(Kind::cannotWrite, error.message());
    // mkdtemp overwrites the six X characters in place, so this must be a writable string, and it
    // holds the real folder name afterwards.
    std::string scratch = (temporaryFolder / "qm-turn-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return failure(Kind::cannotWrite, std::strerror(errno));
    // Declared after `scratch`, whose name it refers to, so it is destroyed first and the folder
    // is removed on each return below, including the failures.
    struct RemovedAfter {
        const std::string& folder;
        ~RemovedAfter() { (void)FileSystem::removeTree(folder); }
    } removedAfter{scratch};
    // Splits the file name ending from the saver options: ".abc[Q=90]" gives the file "turned.abc"
    // and the options "[Q=90]". The options must stay out of `file`, which is the name read back.
    const auto cut = encoder.find('[');
    const std::string file = scratch + "/turned" + encoder.substr(0, cut);
    const std::string options = cut == std::string::npos ? "" : encoder.substr(cut);
    if (vips_image_write_to_file(image, (file + options).c_str(), nullptr) != 0)
        return failure(Kind::cannotWrite, takeVipsError());
    auto bytes = FileSystem::readFile(file);
    if (!bytes) return failure(Kind::cannotWrite, bytes.error().description());
    return std::move(*bytes);
}

// `bytes` written atomically into `destination`.
template <class Bytes>
std::expected<void, RasterFileError> replaced(const std::filesystem::path& destination,
                                              const Bytes& bytes) {
    if (auto written = FileSystem::writeAtomically(destination, bytes); !written)
        return failure(RasterFileError::Kind::cannotWrite, written.error().description());
    return {};
}

// Asks for the field's type first, so an absent field gives an empty string without leaving an
// error in the image library's buffer. The text belongs to the image and is copied out.
std::string stringField(VipsImage* image, const char* name) {
    const char* value = nullptr;
    if (vips_image_get_typeof(image, name) == 0 || vips_image_get_string(image, name, &value) != 0)
        return {};
    return value ? value : "";
}

// The encoder of the format the file's content was read in, whatever its
// name says: empty when the image library reads the format but cannot write
// it (SVG, PDF, OpenEXR).
std::string encoderSuffix(VipsImage* image) {
    std::string loader = stringField(image, VIPS_META_LOADER);
    // The same format has several loaders by kind of input; "jpegload_buffer" becomes "jpegload".
    if (const auto cut = loader.find('_'); cut != std::string::npos) loader.resize(cut);
    // One loader reads both HEIC and AVIF, so the compression field decides between them.
    if (loader == "heifload")
        return stringField(image, "heif-compression") == "av1" ? ".avif" : ".heic";
    if (loader == "magickload") {
        std::string format = stringField(image, "magick-format");
        if (format.empty()) return {};
        // The cast to unsigned char is needed because tolower is undefined for negative values. A
        // format "BMP" ends up as ".bmp".
        for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "." + format;
    }
    for (const FormatEncoder& encoder : formatEncoders)
        if (encoder.loader == loader) return encoder.suffix;
    return {};
}

}  // namespace

std::string RasterFileError::description() const {
    switch (kind) {
        case Kind::unreadable:
            return "the image cannot be read: " + detail;
        case Kind::cannotTurn:
            return "the pixels cannot be turned: " + detail;
        case Kind::unsupportedFormat:
            return "unsupported format: " + detail;
        case Kind::noEncoder:
            return "the format cannot be written: " + detail;
        case Kind::cannotWrite:
            return "the image cannot be written: " + detail;
    }
    return detail;
}

namespace RasterImageFile {

// Walks the segments after the two-byte start marker and inverts the scaling that libjpeg applies
// to its standard table. None when the segments are malformed or no such table turns up; the
// caller then chooses its own default.
std::optional<int> estimatedJPEGQuality(std::span<const std::uint8_t> jpeg) {
    // Finds DQT table 0 (8-bit) before the first frame.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t marker = jpeg[i + 1];
        // Big-endian, and it counts its own two bytes but not the marker. So less than 2 is
        // malformed, and the segment ends at i + 2 + length.
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size()) return std::nullopt;
        if (marker == 0xDB) {
            std::size_t p = i + 4;
            const std::size_t end = i + 2 + length;
            // One segment may hold several tables, each a byte of precision and id followed by 64
            // values of one or two bytes.
            while (p < end) {
                const int precision = jpeg[p] >> 4;
                const int id = jpeg[p] & 0x0F;
                const std::size_t size = precision ? 128 : 64;
                if (p + 1 + size > end) return std::nullopt;
                if (id == 0 && precision == 0) {
                    double sum = 0;
                    for (int k = 0; k < 64; ++k) sum += jpeg[p + 1 + k];
                    const double scale =
                        sum * 100 / standardLuminanceSum;  // the encoder's percentage
                    // The two branches meet libjpeg's formula on either side of quality 50. A sum
                    // of 1844 is scale 50 and quality 75; a sum of 7376 is scale 200 and quality
                    // 25.
                    const double quality = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
                    return std::clamp(static_cast<int>(std::lround(quality)), 1, 100);
                }
                p += 1 + size;
            }
        }
        // Ends the search at the scan or a frame header. 0xC4 and 0xCC lie in the frame range but
        // mark Huffman tables and arithmetic conditioning, so they are passed over.
        if (marker == 0xDA ||
            (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC))
            break;
        i += 2 + length;
    }
    return std::nullopt;
}

std::expected<Data, std::string> losslessJPEGTurn(std::span<const std::uint8_t> jpeg,
                                                  int quarterTurns) {
    // Brings any count into 0 to 3, since % keeps the sign in C++: -1 becomes 3, and 5 becomes 1.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return Data(jpeg.begin(), jpeg.end());
    tjhandle handle = tjInitTransform();
    if (!handle) return std::unexpected(std::string("the JPEG library did not start"));
    tjtransform transform{};
    transform.op = turns == 1 ? TJXOP_ROT90 : turns == 2 ? TJXOP_ROT180 : TJXOP_ROT270;
    // Makes the transform fail rather than leave partial blocks unturned at an edge. An edge of
    // 100 pixels with 16-pixel blocks has 4 left over; turned() then falls back on decoding.
    transform.options = TJXOPT_PERFECT;
    // Left null so that the library allocates the output itself, which is why it goes back through
    // tjFree.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjTransform(handle, jpeg.data(), jpeg.size(), 1, &out, &outSize, &transform, 0);
    // The message is copied before the handle it belongs to is destroyed.
    std::string error = status == 0 ? std::string() : tjGetErrorStr2(handle);
    tjDestroy(handle);
    if (status != 0) {
        tjFree(out);
        return std::unexpected(error);
    }
    Data turned(out, out + outSize);
    tjFree(out);
    return turned;
}

// turned() fills either `jpeg` or `image`, not both; write() tests `jpeg` first and uses the other
// fields only without it.
struct TurnedImage::State {
    std::optional<Data> jpeg;  // turned without decoding
    VipsImagePtr image;        // decoded and turned
    std::string encoder;       // the source format's encoder suffix; empty: none
    std::string format;        // the source's loader, for messages
    // Set only for a JPEG that had to be decoded, so other formats keep their saver's default
    // quality.
    std::optional<int> quality;
};

TurnedImage::TurnedImage(std::shared_ptr<const State> state) : state_(std::move(state)) {}

std::expected<TurnedImage, RasterFileError> turned(const std::filesystem::path& source,
                                                   int quarterTurns) {
    using Kind = RasterFileError::Kind;
    const int turns = ((quarterTurns % 4) + 4) % 4;
    auto bytes = FileSystem::readFile(source);
    if (!bytes) return failure(Kind::unreadable, bytes.error().description());
    auto state = std::make_shared<TurnedImage::State>();
    if (isJPEG(*bytes)) {
        // A JPEG with no net turn also ends here, with its bytes unchanged.
        if (auto jpeg = losslessJPEGTurn(*bytes, turns)) {
            state->jpeg = std::move(*jpeg);
            return TurnedImage(std::move(state));
        }
        // Taken from the source bytes, because the decoded pixels no longer carry the tables. The
        // estimate keeps the new encoding near the old quality.
        state->quality = estimatedJPEGQuality(*bytes).value_or(90);
    }
    if (!prepareImageLibrary()) return failure(Kind::unreadable, "the image library did not start");
    VipsImagePtr image = openVipsImageUncached(source.c_str());
    if (!image) return failure(Kind::unreadable, takeVipsError());
    if (vips_image_get_n_pages(image.get()) > 1)
        return failure(Kind::unsupportedFormat, "the file holds several images");
    // An empty encoder is no failure yet: it is reported by write(), after decoding and turning
    // have succeeded.
    state->encoder = encoderSuffix(image.get());
    // The loader alone cannot tell the portable map kinds apart, so the bytes decide.
    if (state->encoder == ".ppm") state->encoder = netpbmEncoder(*bytes);
    state->format = stringField(image.get(), VIPS_META_LOADER);
    // Decoded here, so that a file that does not decode is told apart from
    // one that cannot be written.
    VipsImagePtr decoded(vips_image_copy_memory(image.get()));
    if (!decoded) return failure(Kind::unreadable, takeVipsError());
    VipsImage* raw = nullptr;
    // Indexed by the normalised count, clockwise like the JPEG transforms, so both paths turn the
    // same way.
    static constexpr VipsAngle angles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180,
                                           VIPS_ANGLE_D270};
    if (vips_rot(decoded.get(), &raw, angles[turns], nullptr) != 0)
        return failure(Kind::cannotTurn, takeVipsError());
    state->image.reset(raw);
    return TurnedImage(std::move(state));
}

// Leaves the state untouched, so one turned image can be written to several destinations.
std::expected<void, RasterFileError> TurnedImage::write(
    const std::filesystem::path& destination) const {
    using Kind = RasterFileError::Kind;
    if (state_->jpeg) return replaced(destination, *state_->jpeg);
    std::string encoder = state_->encoder;
    // The quality travels as a saver option in the name, as in ".jpg[Q=87]".
    if (!encoder.empty() && state_->quality)
        encoder += "[Q=" + std::to_string(*state_->quality) + "]";
    // Matches the binary form only; ".pbm[ascii]" has no packed bits and goes on to the image
    // library's saver.
    if (encoder == ".pbm") {
        auto bitmap = packedBitmap(state_->image.get());
        if (!bitmap) return std::unexpected(bitmap.error());
        return replaced(destination, *bitmap);
    }
    // Writing to memory is preferred, and the scratch folder is used only when the format has a
    // file saver but no buffer saver.
    if (!encoder.empty() && !vips_foreign_find_save_buffer(encoder.c_str()) &&
        vips_foreign_find_save(encoder.c_str())) {
        // The failed lookup leaves a message in the library's error buffer, which would otherwise
        // show up in the next takeVipsError().
        vips_error_clear();
        auto saved = savedThroughFile(state_->image.get(), encoder);
        if (!saved) return std::unexpected(saved.error());
        return replaced(destination, *saved);
    }
    if (encoder.empty() || !vips_foreign_find_save_buffer(encoder.c_str())) {
        vips_error_clear();
        return failure(Kind::noEncoder, "no encoder for " + state_->format);
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_image_write_to_buffer(state_->image.get(), encoder.c_str(), &buffer, &length,
                                   nullptr) != 0)
        return failure(Kind::cannotWrite, takeVipsError());
    // Owns the library's buffer until the function returns, so the view passed below stays valid
    // throughout the write.
    const std::unique_ptr<void, decltype(&g_free)> owned(buffer, &g_free);
    return replaced(destination, std::string_view(static_cast<const char*>(buffer), length));
}

}  // namespace RasterImageFile

}  // namespace platform
