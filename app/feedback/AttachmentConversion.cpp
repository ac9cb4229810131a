/*
 * Turns pictures into attachments that fit a byte limit and packs a single file into a ZIP archive
 * in memory. Decoded pictures pass through one normalising step, so the resizing and encoding code
 * can rely on 8-bit sRGB with alpha held in memory. The size-limited encoder tries PNG first and
 * then JPEG at falling scales, stopping at the first result that fits. The archive writer computes
 * the checksum and compressed bytes itself, then has minizip lay out the container through
 * callbacks that write to a string.
 */
#include "app/feedback/AttachmentConversion.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "app/feedback/FeedbackTexts.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::VipsImagePtr;

// 8-bit sRGB with an alpha band, pixels held in memory.
std::optional<AttachmentImage> normalised(VipsImagePtr in) {
    // A null input is accepted and gives none, so callers may pass on a failed load.
    if (!in) return std::nullopt;
    VipsImage* out = nullptr;
    if (vips_colourspace(in.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return std::nullopt;
    VipsImagePtr srgb(out);
    // Each step takes a new image and releases the handle on the previous one; libvips keeps its
    // own references to the inputs it still needs. An opaque picture gets a constant alpha of 255,
    // so later code need not handle a missing band.
    if (!vips_image_hasalpha(srgb.get())) {
        if (vips_bandjoin_const1(srgb.get(), &out, 255.0, nullptr) != 0) return std::nullopt;
        srgb.reset(out);
    }
    if (vips_cast_uchar(srgb.get(), &out, nullptr) != 0) return std::nullopt;
    VipsImagePtr bytes(out);
    // libvips works lazily, so this copy is what runs the steps above, and a decoding failure can
    // surface here. Afterwards the image no longer depends on its source.
    VipsImagePtr memory(vips_image_copy_memory(bytes.get()));
    if (!memory) return std::nullopt;
    return AttachmentImage(std::move(memory));
}

// Takes over a buffer allocated by a libvips saver: the bytes are copied into a string and the
// buffer is freed with g_free. On failure the libvips error text is cleared, so it does not build
// up for a later call.
std::optional<std::string> taken(void* buffer, size_t length, int status) {
    if (status != 0 || !buffer) {
        vips_error_clear();
        return std::nullopt;
    }
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

// A local file's bytes live in a string; minizip reads and writes through these.
struct MemoryFile {
    std::string bytes;
    // The next read or write position; memorySeek keeps it within the string.
    std::size_t at = 0;
};

// The file name is ignored. The opaque pointer given to minizip is the MemoryFile, and returning
// it makes it the stream that the other callbacks receive.
voidpf memoryOpen(voidpf opaque, const char*, int) { return opaque; }
// The archive is always created new, never appended to, so there is nothing to read back.
uLong memoryRead(voidpf, voidpf, void*, uLong) { return 0; }
uLong memoryWrite(voidpf, voidpf stream, const void* data, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    // Grows the string only when the write passes its end. After a seek back, a write replaces
    // bytes in place and keeps what follows, which minizip needs to fill in an entry's header once
    // its sizes are known.
    if (file->at + size > file->bytes.size()) file->bytes.resize(file->at + size);
    std::memcpy(file->bytes.data() + file->at, data, size);
    file->at += size;
    return size;
}
long memoryTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<MemoryFile*>(stream)->at); }
long memorySeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::size_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? file->at
                       : origin == ZLIB_FILEFUNC_SEEK_END ? file->bytes.size()
                                                          : 0;
    // A seek to the exact end is allowed, one past it fails and leaves the position alone. With
    // 100 bytes and the position at 40, a relative offset of 60 succeeds and 61 returns -1.
    if (base + offset > file->bytes.size()) return -1;
    file->at = base + offset;
    return 0;
}
int memoryClose(voidpf, voidpf) { return 0; }
int memoryError(voidpf, voidpf) { return 0; }

}  // namespace

std::optional<AttachmentImage> AttachmentImage::fromBytes(std::string_view bytes) {
    VipsImagePtr image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    // The buffer is the caller's: the pixels are copied before returning.
    return normalised(std::move(image));
}

std::optional<AttachmentImage> AttachmentImage::fromFile(const std::filesystem::path& path) {
    auto image = platform::openVipsImageUncached(path.c_str());
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    return normalised(std::move(image));
}

AttachmentImage AttachmentImage::noise(int width, int height, unsigned seed) {
    VipsImage* out = nullptr;
    vips_gaussnoise(&out, width, height, "mean", 128.0, "sigma", 60.0, "seed", static_cast<int>(seed),
                    nullptr);
    VipsImagePtr grey(out);
    // The same noise band three times gives grey noise. The copy below only changes the
    // interpretation to sRGB, so normalised takes the bands as colour.
    VipsImage* bands[3] = {grey.get(), grey.get(), grey.get()};
    vips_bandjoin(bands, &out, 3, nullptr);
    VipsImagePtr rgb(out);
    vips_copy(rgb.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    return *normalised(VipsImagePtr(out));
}

int AttachmentImage::width() const { return vips_image_get_width(image_.get()); }
int AttachmentImage::height() const { return vips_image_get_height(image_.get()); }

std::optional<AttachmentImage> rasterizeImage(const AttachmentImage& image, double scale) {
    const double w = std::round(image.width() * scale), h = std::round(image.height() * scale);
    // Checked while still doubles, because converting NaN or a value too large for int is
    // undefined.
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e9 || h > 1e9) return std::nullopt;
    const int width = std::max(1, static_cast<int>(w)), height = std::max(1, static_cast<int>(h));
    // Nothing to resample: the result shares the pixels. The added reference is needed because
    // each AttachmentImage releases its own.
    if (width == image.width() && height == image.height())
        return AttachmentImage(VipsImagePtr(static_cast<VipsImage*>(g_object_ref(image.get()))));
    VipsImage* out = nullptr;
    // The vertical scale is passed separately, as rounding each side can make the two ratios
    // differ slightly.
    if (vips_resize(image.get(), &out, double(width) / image.width(), "vscale",
                    double(height) / image.height(), nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsImagePtr resized(out);
    VipsImagePtr memory(vips_image_copy_memory(resized.get()));
    if (!memory) return std::nullopt;
    return AttachmentImage(std::move(memory));
}

std::optional<std::string> encodePNG(const AttachmentImage& image) {
    void* buffer = nullptr;
    size_t length = 0;
    const int status = vips_pngsave_buffer(image.get(), &buffer, &length, nullptr);
    return taken(buffer, length, status);
}

std::optional<std::string> encodeJPEG(const AttachmentImage& image, int quality) {
    // Transparent pixels become white rather than black.
    VipsImage* flat = nullptr;
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    const int flattened = vips_flatten(image.get(), &flat, "background", white, nullptr);
    // Released before the status is looked at, so that both outcomes free it.
    vips_area_unref(VIPS_AREA(white));
    if (flattened != 0) return taken(nullptr, 0, flattened);
    VipsImagePtr opaque(flat);
    void* buffer = nullptr;
    size_t length = 0;
    const int status = vips_jpegsave_buffer(opaque.get(), &buffer, &length, "Q", quality, nullptr);
    return taken(buffer, length, status);
}

std::optional<EncodedAttachmentImage> encodeImageForAttachment(const AttachmentImage& image,
                                                               std::size_t limit) {
    // A PNG that fits is returned without a note; a failed or oversized one leads to the JPEG
    // ladder.
    if (auto png = encodePNG(image); png && png->size() <= limit)
        return EncodedAttachmentImage{std::move(*png), "image/png", std::nullopt};
    // Scales run from large to small, so the first fit is the largest scale tried that fits. A
    // step that cannot be resized or encoded is skipped and does not end the search.
    for (const double scale : attachmentScaleLadder) {
        auto scaled = scale == 1.0 ? std::optional(AttachmentImage(VipsImagePtr(
                                         static_cast<VipsImage*>(g_object_ref(image.get())))))
                                   : rasterizeImage(image, scale);
        if (!scaled) continue;
        auto jpeg = encodeJPEG(*scaled, attachmentJPEGQuality);
        if (!jpeg || jpeg->size() > limit) continue;
        const std::string limitText =
            platform::ByteCountText::file(static_cast<std::int64_t>(limit));
        std::string note = scale == 1.0
                               ? FeedbackTexts::format("recompressed to JPEG to fit %@", limitText)
                               : FeedbackTexts::format("scaled to %lld%% JPEG to fit %@",
                                                       std::lround(scale * 100), limitText);
        // The note gives the scale as a whole percentage, so a fit at 0.35 is reported as 35.
        return EncodedAttachmentImage{std::move(*jpeg), "image/jpeg", std::move(note)};
    }
    return std::nullopt;
}

std::optional<std::string> fileExtensionForMIMEType(std::optional<std::string_view> mime) {
    // A missing type becomes empty text and matches no row. The comparison is exact after
    // lowercasing, so "image/png; q=1" gives none.
    const std::string type = platform::Text::lowercased(mime.value_or(""));
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"image/png", "png"},
        {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"image/svg+xml", "svg"},
        {"image/tiff", "tiff"},
        {"image/heic", "heic"},
        {"image/heif", "heic"},
        {"image/bmp", "bmp"},
        {"application/pdf", "pdf"},
        {"application/postscript", "eps"},
        {"application/illustrator", "ai"},
        {"application/vnd.adobe.illustrator", "ai"},
    };
    for (const auto& [key, extension] : table)
        if (type == key) return std::string(extension);
    return std::nullopt;
}

std::uint32_t crc32Of(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        // zlib takes a 32-bit length, so long input is fed in pieces of at most 1 GiB, each
        // continuing the running checksum. 2.5 GiB takes three calls; empty input gives 0.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::optional<std::string> deflateRaw(std::string_view bytes) {
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream without header or trailer, the form
    // a ZIP entry holds.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Sized by zlib's own upper bound so that a single deflate call can finish the stream; the
    // string is cut to the bytes written afterwards. A status other than Z_STREAM_END gives none.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END || written == 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second) {
    year = std::max(year, 1980);
    if (year > 2107) return (127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u);
    // The year takes 7 bits, the month 4 and the day 5; seconds are halved to fit 5 bits, so odd
    // ones round down. For 2024-03-05 10:20:31 the date is 44·512 + 3·32 + 5 = 22629 and the time
    // 10·2048 + 20·32 + 15 = 21135.
    const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) * 512 + month * 32 + day);
    const std::uint32_t time = static_cast<std::uint32_t>(hour * 2048 + minute * 32 + second / 2);
    return date << 16 | time;
}

std::uint32_t dosDateTimeNow() {
    const std::time_t now = static_cast<std::time_t>(platform::Date::now().unixTime());
    std::tm local{};
    // If the local time cannot be worked out, the earliest date the format can hold is used.
    if (!localtime_r(&now, &local)) return dosDateTime(1980, 1, 1, 0, 0, 0);
    return dosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

std::optional<std::string> zipSingleFile(std::string_view name, std::string_view data,
                                         std::uint32_t dosTime) {
    // The entry name's length is a 16-bit field, and minizip takes the name as a C string, which a
    // NUL would cut short.
    if (data.size() > 0xFFFFFFEFu || name.empty() || name.size() > 65535 ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::uint32_t crc = crc32Of(data);
    const auto deflated = deflateRaw(data);
    // Deflate must be strictly smaller to be used. Empty data is stored, because even an empty
    // deflate stream takes some bytes.
    const bool useDeflate = deflated && !deflated->empty() && deflated->size() < data.size();
    const std::string_view entry = useDeflate ? std::string_view(*deflated) : data;

    MemoryFile file;
    zlib_filefunc_def io{memoryOpen, memoryRead, memoryWrite, memoryTell,
                         memorySeek, memoryClose, memoryError, &file};
    zipFile zip = zipOpen2(nullptr, APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) return std::nullopt;
    zip_fileinfo info{};
    // minizip uses a nonzero dosDate as it stands, instead of the separate calendar fields left at
    // zero here.
    info.dosDate = dosTime;
    info.external_fa = 0x81A40000u;  // a regular file, 0644
    // A string_view need not end in a NUL, so the name is copied to get a proper C string.
    const std::string ownedName(name);
    // Raw: the entry's bytes are written as they are, with our CRC and size.
    bool ok = zipOpenNewFileInZip4(zip, ownedName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   useDeflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS,
                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20,
                                   0x0800) == ZIP_OK;
    // Each step runs only if the ones before it succeeded; an empty entry has no bytes to write.
    ok = ok && (entry.empty() ||
                zipWriteInFileInZip(zip, entry.data(), static_cast<unsigned>(entry.size())) == ZIP_OK);
    ok = ok && zipCloseFileInZipRaw(zip, static_cast<uLong>(data.size()), crc) == ZIP_OK;
    // zipClose comes first in the expression so that it runs even after an earlier failure, since
    // it frees the handle. It also writes the central directory, so the bytes are complete only
    // after this call.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) return std::nullopt;
    return std::move(file.bytes);
}

}  // namespace quillmarsh
