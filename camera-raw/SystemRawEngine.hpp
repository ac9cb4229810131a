// The system engine's decoders, as the system-engine editor reads a file:
// each gives the develop raster (RGBA half floats, linear) or nothing.
#pragma once

#include <optional>
#include <string>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

class SystemRawEngine {
public:
    virtual ~SystemRawEngine() = default;
    // The file's thumbnail, oriented, its long edge at most maxPixels.
    virtual std::optional<HalfImageRef> quickPreview(const std::string& path,
                                                     int maxPixels = 2048) = 0;
    // The neutral develop at `scale` (0.5 or 1).
    virtual std::optional<HalfImageRef> develop(const std::string& path, double scale,
                                                bool wantCameraLine) = 0;
    // The plain full-size decode, oriented by hand.
    virtual std::optional<HalfImageRef> fullDecode(const std::string& path,
                                                   bool wantCameraLine) = 0;
};

}  // namespace cameraraw
