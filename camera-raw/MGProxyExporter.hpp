// The neutral proxy of a camera RAW file: decoded, reduced to a long edge,
// developed with neutral values and written as one HEIC picture, 8-bit sRGB
// or 10-bit Rec. 2100 PQ (bands of 512 rows). The HEIC encoding is the
// platform's image writer, installed at launch; the pixels are made here.
// No state; any background thread, under the caller's develop lock.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raw-bridge/UninitializedVector.hpp"

namespace cameraraw {

struct MGProxyExportError {
    int code = 3;  // 1 arguments, 2 decode, 3 develop, 4 writing
    std::string message;
    std::string description() const { return message; }
};

// Encoded proxy pixels: rows top first, 4 components a pixel (the fourth
// ignored): bytes for SDR, 16-bit PQ codes for HDR.
struct MGProxyPixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hdrPQ = false;
    std::vector<std::uint8_t> rgba8;
    rawbridge::UninitializedVector<std::uint16_t> rgba16;
};

class MGProxyExporter {
public:
    MGProxyExporter() = delete;

    // Writes `pixels` as HEIC at `path` (SDR quality 0.85; HDR 10-bit PQ,
    // quality 0.9); an error text or none.
    using HEICWriter = std::function<std::optional<std::string>(const std::string& path,
                                                                const MGProxyPixels& pixels)>;
    static void setHEICWriter(HEICWriter writer);
    static bool hasHEICWriter();
    // The writer the program installs: the platform's HEIF writer through a
    // temporary file beside `path`, renamed over it once complete.
    static std::optional<std::string> writeHEICFile(const std::string& path,
                                                    const MGProxyPixels& pixels);

    // The proxy pixels of the file, before writing.
    static std::expected<MGProxyPixels, MGProxyExportError> neutralProxyPixels(
        const std::string& rawPath, std::int64_t longEdge, bool hdrPQ);
    // The whole export; on failure after the arguments were accepted the
    // destination is removed. *writtenLongEdge gets the written long edge
    // (0 on failure).
    static std::expected<void, MGProxyExportError> exportNeutralProxy(
        const std::string& rawPath, const std::string& toPath, std::int64_t longEdge, bool hdrPQ,
        std::int64_t* writtenLongEdge);

    // One linear Rec. 709 develop value through the shoulder, BT.2087 and
    // the 203-nit reference white to its 16-bit PQ code.
    static std::array<std::uint16_t, 3> pqCodes(float r, float g, float b);
};

}  // namespace cameraraw
