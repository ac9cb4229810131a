// The program's one general way to a downscaled, upright picture of an image
// file through the platform decoder (shrink-on-load, orientation applied, the
// full-size picture never held); its process-wide initialised mark, guarded
// by the decoder's lock and told once on standard output; and its RAW path,
// which decodes camera RAW files through the RAW bridge and the develop
// engine. Type-level only; any thread. Sizes are pixels of the longer edge.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/ImageSource.hpp"

namespace quillmarsh {

class ImageIODecoder {
public:
    ImageIODecoder() = delete;

    // Sets the mark; prints the initialised line when it was not set.
    // Returns whether it printed.
    static bool markInitialized();
    // Clears the mark; prints the shutdown line when it was set. Returns
    // whether it printed.
    static bool shutdown();
    static bool isInitialized();

    // The picture fitted into `maxPixelSize`; none (and a line on standard
    // output naming the file) when it cannot be read or decoded.
    static std::optional<platform::ImageThumbnail> decodeThumbnail(
        const std::filesystem::path& path, int maxPixelSize);
    // Whether the decoder finds an image in the file.
    static bool canDecode(const std::filesystem::path& path);
    // One decode at the largest size; each smaller size drawn from the one before.
    static std::map<int, platform::ImageThumbnail> decodeThumbnails(
        const std::filesystem::path& path, std::vector<int> sizes);
    // Redrawn with its longer edge at `maxPixelSize` (enlarging too), each side
    // truncated; none for a size or picture that gives no whole pixel.
    static std::optional<platform::ImageThumbnail> downscale(const platform::ImageThumbnail& image,
                                                             int maxPixelSize);

    // A camera RAW file by its extension.
    static bool isRawFile(const std::filesystem::path& path);
    // The RAW path: the file developed at rest (no develop settings) into an
    // 8-bit sRGB picture, upright, its long side at most maxPixelSize (a
    // half-size decode whenever that covers it). None for files that are not
    // camera RAW, a size below 1 or a file that does not decode.
    static std::optional<platform::ImageThumbnail> decodeRawThumbnail(
        const std::filesystem::path& path, int maxPixelSize);
};

}  // namespace quillmarsh
