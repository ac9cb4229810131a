// Finding the embedded JPEG preview of a RAW file: a walk of its TIFF
// structure for candidate streams, else a scan of the bytes for JPEG
// signatures. Pure functions over a byte span; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rawbridge {

struct JpegStreamCheck {
    bool valid = false;
    std::uint64_t length = 0;  // through the end marker
};

// Whether an intact non-lossless JPEG stream starts at `start` and ends within
// `window` bytes (and within the data).
JpegStreamCheck isValidJpegStream(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                  std::uint64_t window);

struct PreviewRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const PreviewRange&) const = default;
};

// The preview's place in the file: the longest valid TIFF candidate (with its
// declared length), else the longest valid stream of the byte scan.
std::optional<PreviewRange> findEmbeddedPreview(std::span<const std::uint8_t> bytes);

}  // namespace rawbridge
