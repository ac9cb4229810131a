// Turns the pixels of one image file a quarter turn and puts the result in
// place of the original, in the same format with the same metadata (JPEG
// losslessly where its size allows). The grid hears of the turn before the
// write ("ImageRotationRequested") and of its undoing when the write fails;
// the original is never left half-written. Runs on the calling thread (the
// viewers call it off the main thread); one rotation per file at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/URL.hpp"

namespace quillmarsh {

class ImageRotationService {
public:
    enum class RotationError {
        cannotReadImage,
        cannotCreateImage,
        cannotWriteImage,
        unsupportedFormat,
        cannotReplaceOriginal
    };

    struct Services {
        std::function<void(const platform::URL&)> stopMonitoring;
        std::function<void(const platform::URL&)> startMonitoring;
        std::function<void(const platform::URL&)> invalidateCache;
    };

    static constexpr std::string_view stagingPrefix = ".__temp_rotation__";

    explicit ImageRotationService(Services services = {});
    static ImageRotationService& shared();
    static std::shared_ptr<ImageRotationService> makeSharedInstance();

    std::expected<void, RotationError> rotate(const platform::URL& imageURL, bool counterclockwise);

    // Beside the original when its folder is writable, else in the program's
    // cache folder (possibly another file system).
    static std::optional<std::filesystem::path> stagingURL(const platform::URL& imageURL);
    // Puts the staged file in place of the original whole, or leaves the
    // original as it was; answers the reason it could not.
    static std::optional<std::string> replaceOriginal(const std::filesystem::path& staged,
                                                      const std::filesystem::path& original);
    // The pixel turn that makes the photo as displayed turn by `quarterTurns`:
    // a mirrored orientation (2, 4, 5, 7) turns the pixels the other way.
    static int pixelQuarterTurns(int quarterTurns, std::optional<int> exifOrientation);

private:
    Services services_;
};

}  // namespace quillmarsh
