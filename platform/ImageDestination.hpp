// Writes into existing image files without decoding or re-encoding their
// pixels: the XMP packet of a JPEG, PNG or TIFF file is replaced in a copy
// beside the file, which is then renamed over it. A PNG's chunks are copied
// one by one with only the XMP chunk replaced; JPEG and TIFF go through the
// metadata library. Any thread; callers keep to one write per file at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"

namespace platform {

struct ImageWriteError {
    enum class Kind {
        unsupportedFormat,  // the extension is not jpg, jpeg, png, tif or tiff
        unreadableImage,    // the file cannot be opened or is not an image of a writable kind
        metadataWrite,      // the metadata library refused the packet or the rewrite
        copyFailed,         // the copy beside the file could not be made; see `fileError`
        replaceFailed,      // the finished copy could not be renamed over the file; see `fileError`
        encoderMissing,     // no encoder for the format is installed
        encodeFailed,       // the encoder refused the image or the file could not be written
    };

    Kind kind = Kind::metadataWrite;
    std::filesystem::path path;
    std::string detail;  // the library's message
    std::optional<FileError> fileError;

    std::string description() const;
};

class ImageDestination {
public:
    ImageDestination() = delete;

    // Sets `packet` (XML text, written as given) as the image's embedded XMP,
    // keeping every other byte of its image data. On failure the file is
    // unchanged and no temporary file is left behind; the file keeps its mode.
    static std::expected<void, ImageWriteError> embedXMP(const std::filesystem::path& path,
                                                         std::string_view packet);

    // Writes the pixels as an 8-bit HEIF (HEVC) file at `path`, replacing what
    // is there; `quality` is 0...1 (lossy). Pixels whose alpha is everywhere 255
    // are stored without an alpha plane. The encoder runs at the speed preset
    // `heifEncoderPreset` on heifEncoderThreads of its threads. On failure a
    // partial file may remain at `path`:
    // callers write to a temporary name (platform/ImageDestinationHEIF.cpp).
    static std::expected<void, ImageWriteError> writeHEIF(const ImageThumbnail& image,
                                                          const std::filesystem::path& path,
                                                          double quality);
    static constexpr std::string_view heifEncoderPreset = "ultrafast";
    // The deep pixels (`rgba16`) of a deep image as a 10-bit sRGB HEIF file,
    // otherwise as writeHEIF; fails with encodeFailed for an image that is not
    // deep, which callers then write at 8 bits.
    static std::expected<void, ImageWriteError> writeHEIF10(const ImageThumbnail& image,
                                                            const std::filesystem::path& path,
                                                            double quality);
    // The encoder threads of one writeHEIF of `pixels` pixels while the
    // process's other encodes hold `inFlight` threads: more for larger
    // images, all of them together within `cores`, one at least.
    static int heifEncoderThreads(std::int64_t pixels, int cores, int inFlight);

    // Writes the 8-bit RGBA pixels as a lossless PNG at `path`, atomically:
    // on failure the file that was there is untouched and nothing is left
    // beside it (platform/ImageDestinationPNG.cpp).
    static std::expected<void, ImageWriteError> writePNG(const ImageThumbnail& image,
                                                         const std::filesystem::path& path);
    // The same PNG as bytes.
    static std::expected<std::vector<std::uint8_t>, ImageWriteError> encodePNG(
        const ImageThumbnail& image);
    // Writes the 8-bit pixels (their alpha dropped) as a baseline JPEG at
    // `path`, atomically, with libjpeg quality round(100 * quality) for a
    // `quality` of 0...1. The file carries the sRGB profile of the pixels and
    // no other metadata: no Exif, XMP or IPTC (platform/ImageDestinationJPEG.cpp).
    static std::expected<void, ImageWriteError> writeJPEG(const ImageThumbnail& image,
                                                          const std::filesystem::path& path,
                                                          double quality);

private:
    // encodeFailed for a buffer that is not width x height RGBA pixels.
    static std::expected<void, ImageWriteError> checkPixels(const ImageThumbnail& image,
                                                            const std::filesystem::path& path);
    // An encoder's bytes written atomically at `path`.
    static std::expected<void, ImageWriteError> writeEncoded(std::span<const std::uint8_t> bytes,
                                                             const std::filesystem::path& path);
};

}  // namespace platform
