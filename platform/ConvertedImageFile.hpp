// Writes a photo as a new file in another raster format: decoded shrunk to a
// long edge (the file's orientation and a further turn applied), or a picture
// already rendered, in 8-bit sRGB, with the Exif, IPTC and GPS facts kept when asked (their pixel size
// set to the new one and their orientation to 1) and never the XMP. Reports
// which formats this system writes. Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

enum class ConvertedFormat { jpeg, png, tiff, heic, avif, jpeg2000, gif, bmp, tga, psd };

bool canWriteConverted(ConvertedFormat format);

struct ConvertOptions {
    int longEdge = 0;               // pixels, at least 1; never enlarged
    std::optional<double> quality;  // 0 to 1, lossy formats only
    bool keepMetadata = false;
    int extraOrientation = 1;  // EXIF orientation applied after the file's own
};

struct ConvertedSize {
    int width = 0;
    int height = 0;
};

// The pixel size of image 0 read from the header, longer side; none when unknown.
std::optional<int> imageLongEdge(const std::filesystem::path& path);

// Writes into `destination` (a file the caller made for it; replaced).
std::expected<ConvertedSize, std::string> writeConvertedImage(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    ConvertedFormat format, const ConvertOptions& options);

// A rendered picture: 8-bit sRGB RGBA rows, tightly packed (alpha dropped).
struct RenderedPixels {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};
// Writes `pixels` as they are (size, turn and orientation ignored); the
// metadata kept is that of `metadataSource`.
std::expected<ConvertedSize, std::string> writeConvertedPixels(
    const RenderedPixels& pixels, const std::filesystem::path& metadataSource,
    const std::filesystem::path& destination, ConvertedFormat format,
    const ConvertOptions& options);

}  // namespace platform
