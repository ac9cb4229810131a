// Rewrites raster image files: a copy of a file turned by quarter turns in
// its own format with its metadata kept (JPEG turned losslessly on whole MCUs,
// else re-encoded at the quality it was saved with), and the file-level facts
// that needs. Stateless; any thread. Turns count clockwise.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/FileSystem.hpp"

namespace platform {

struct RasterFileError {
    enum class Kind {
        unreadable,         // not an image this system decodes
        cannotTurn,         // the pixels could not be turned
        unsupportedFormat,  // a file of several images, or of no known format
        noEncoder,          // the format can be read but not written
        cannotWrite,        // writing failed
    };
    Kind kind = Kind::unreadable;
    std::string detail;

    std::string description() const;
};

namespace RasterImageFile {

// A file's picture read whole and turned, ready to be written in the file's
// own format: a JPEG's turned bytes, or the decoded pixels turned with the
// metadata and the quality to encode them at.
class TurnedImage {
public:
    struct State;
    explicit TurnedImage(std::shared_ptr<const State> state);

    // Writes the turned file into `destination` in the format the source's
    // content is in, whatever either name ends with, atomically: an existing
    // file keeps its mode and a link is written through (FileSystem::
    // writeAtomically). `noEncoder` when that format cannot be written,
    // `cannotWrite` when writing failed (nothing is left behind then).
    std::expected<void, RasterFileError> write(const std::filesystem::path& destination) const;

private:
    std::shared_ptr<const State> state_;
};

// `source` read and turned by `quarterTurns` (taken modulo 4): `unreadable`
// when it does not decode, `unsupportedFormat` for a file of several images,
// `cannotTurn`. The pixels turn; the orientation tag and the other metadata
// stay as they were.
std::expected<TurnedImage, RasterFileError> turned(const std::filesystem::path& source,
                                                   int quarterTurns);

// The JPEG turned without decoding, when its size is whole MCUs; markers kept.
std::expected<Data, std::string> losslessJPEGTurn(std::span<const std::uint8_t> jpeg,
                                                  int quarterTurns);
// The quality (1-100) the JPEG's luminance table was made with, by the common
// encoder's scaling of the standard table; none without such a table.
std::optional<int> estimatedJPEGQuality(std::span<const std::uint8_t> jpeg);

}  // namespace RasterImageFile

}  // namespace platform
