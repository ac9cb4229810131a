// The conversions that the palette's attachment intake relies on: an image
// made to fit the attachment limit (PNG, else JPEG at quality 80 on a falling
// scale), the extension of a media type, and a ZIP archive of one file (the
// container written by minizip, the entry deflated by zlib when that is
// smaller). Pure functions without state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/VipsSupport.hpp"

namespace quillmarsh {

inline constexpr double attachmentScaleLadder[] = {1.0, 0.75, 0.5, 0.35, 0.25, 0.15};
inline constexpr int attachmentJPEGQuality = 80;

// A decoded picture: 8-bit sRGB with alpha.
class AttachmentImage {
public:
    static std::optional<AttachmentImage> fromBytes(std::string_view bytes);
    static std::optional<AttachmentImage> fromFile(const std::filesystem::path& path);
    // `width` × `height` pixels of one colour (tests, benchmarks).
    static AttachmentImage noise(int width, int height, unsigned seed);

    int width() const;
    int height() const;
    VipsImage* get() const { return image_.get(); }

    explicit AttachmentImage(platform::VipsImagePtr image) : image_(std::move(image)) {}

private:
    platform::VipsImagePtr image_;
};

struct EncodedAttachmentImage {
    std::string data;
    std::string mime;  // "image/png" or "image/jpeg"
    std::optional<std::string> note;
};

// The image at `scale` (each side rounded, at least 1 pixel); none when it
// cannot be made.
std::optional<AttachmentImage> rasterizeImage(const AttachmentImage& image, double scale);
std::optional<std::string> encodePNG(const AttachmentImage& image);
std::optional<std::string> encodeJPEG(const AttachmentImage& image, int quality);

// PNG when it fits `limit`, else the first JPEG of the ladder that fits,
// with its note; none when nothing fits. At most seven encodings.
std::optional<EncodedAttachmentImage> encodeImageForAttachment(
    const AttachmentImage& image, std::size_t limit = 5'242'880);

// "png", "jpg", … for a media type (any case); none for others.
std::optional<std::string> fileExtensionForMIMEType(std::optional<std::string_view> mime);

std::uint32_t crc32Of(std::string_view bytes);
// A raw deflate stream (no zlib header); none when it cannot be made.
std::optional<std::string> deflateRaw(std::string_view bytes);
// The MS-DOS date (upper 16 bits) and time (lower) of a local time; a year
// before 1980 counts as 1980, one after 2107 as 2107-12-31 23:59:58.
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second);
std::uint32_t dosDateTimeNow();

// A ZIP archive with the one entry `name` holding `data` (deflated when that
// is smaller, else stored; 0644). None for an empty name, one of 65,536 bytes
// or more or with a NUL, or data above 4,294,967,279 bytes.
std::optional<std::string> zipSingleFile(std::string_view name, std::string_view data,
                                         std::uint32_t dosTime = dosDateTimeNow());

}  // namespace quillmarsh
