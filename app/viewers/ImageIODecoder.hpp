// The platform image decoder's process-wide initialised mark, guarded by the
// decoder's lock: set at launch and cleared at termination, each change told
// once on standard output; and its RAW path, which decodes camera RAW files
// through the RAW bridge and the develop engine. Type-level only; any thread.
#pragma once

#include <filesystem>
#include <optional>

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
