// The decoders of the system-engine RAW editor behind one interface: a quick
// preview from the file's thumbnail, the neutral develop of the sensor data at
// a scale, and a plain full-size decode of the file as the last resort. Each
// gives the develop raster (RGBA half floats, linear extended sRGB, rows of
// width * 8 bytes, alpha 1, upright) or nothing, silently: the view's status
// line tells a refused file. Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

struct SystemRawRaster {
    HalfImageRef image;
    std::string cameraLine;  // empty when none was asked for or known
};

class SystemRawEngine {
public:
    virtual ~SystemRawEngine() = default;
    // The preview the file embeds (never the image itself) upright, long
    // edge at most maxLongEdge, in linear light; none when it embeds none.
    virtual std::optional<SystemRawRaster> quickPreview(const std::string& path,
                                                        int maxLongEdge) const = 0;
    // The sensor data developed neutrally at `scale` (0.5: the half-size
    // path; anything outside (0, 1): full size), camera line on request.
    virtual std::optional<SystemRawRaster> develop(const std::string& path, float scale,
                                                   bool wantCameraLine) const = 0;
    // The file decoded whole by the image library, its orientation applied by
    // hand; the camera line is make and model only.
    virtual std::optional<SystemRawRaster> fullDecode(const std::string& path,
                                                      bool wantCameraLine) const = 0;
};

// This build's engine: LibRaw through the RAW bridge, the image library for
// thumbnails and plain decodes.
std::shared_ptr<const SystemRawEngine> makeLibRawSystemEngine();

// One raster of the engine holds at most this many pixels.
inline constexpr std::int64_t kSystemRawMaximumPixels = 150'000'000;
constexpr bool systemRawSizeAccepted(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width * height <= kSystemRawMaximumPixels;
}

// What the develop's camera line is made of; numbers <= 0 are unknown.
struct SystemCameraFacts {
    std::string make, model;
    float fNumber = 0;
    float exposureTime = 0;  // seconds
    float iso = 0;
    float temperature = 0;  // kelvin of the as-shot white balance
    float tint = 0;
};
// "Acme X1 · ƒ/4.0 · 1/250s · ISO 400 · WB 5200K/+3".
std::string systemEngineCameraLine(const SystemCameraFacts& facts);
// Make and model joined by a space, trimmed.
std::string systemEngineMakeModelLine(const std::string& make, const std::string& model);

struct ColorTemperature {
    float kelvin = 0;
    float tint = 0;  // positive towards magenta, about -3000 x Duv
};
// The correlated colour temperature and tint of a CIE 1931 chromaticity;
// kelvin 0 outside 1000-25000 K.
ColorTemperature colorTemperatureOfChromaticity(double x, double y);
// The same for a camera's as-shot white balance: multipliers (green = 1) and
// its XYZ-to-camera matrix (row order); kelvin 0 when the matrix is singular
// or a multiplier is not positive.
ColorTemperature asShotColorTemperature(const float (&multipliers)[3],
                                        const float (&xyzToCamera)[9]);

}  // namespace cameraraw
