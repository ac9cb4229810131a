// An image file opened for its metadata: the XMP of image 0 (the file's own
// packet, or its Exif and IPTC serialised as XMP) and its EXIF orientation.
// Opening reads the metadata only, no pixels. One instance per thread; the
// static functions may be called from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct ImageSourceError {
    enum class Kind {
        cannotOpen,        // missing, unreadable, or not an image format the reader knows
        unreadableMetadata,  // the reader stopped inside the file's metadata
    };

    Kind kind = Kind::cannotOpen;
    std::filesystem::path path;
    std::string detail;  // the metadata library's message

    std::string description() const;
};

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
    // Exif.Image.Orientation when it is 1 to 8.
    std::optional<int> orientation() const;

    // Sets up the metadata library once per process (thread-safe XMP toolkit,
    // HEIF/HEIC reading, no messages on standard error). open() calls it; other
    // users of the library call it before their first use.
    static void prepareMetadataLibrary();

private:
    struct Impl;
    explicit ImageSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
