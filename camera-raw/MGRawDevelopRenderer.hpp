// The off-screen develop renderer: an image file and its develop inputs in,
// a developed sRGB picture of a wanted long edge out (8 bits below 1024
// pixels, 16 bits from 1024), synchronously on the caller's thread; and its
// process-wide state, the terminating flag and the serial develop queue.
// quiesceForTermination() runs once, on the main thread, while the
// application terminates; the rest any thread, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera-raw/OFXParamsText.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/DispatchQueue.hpp"
#include "raw-bridge/UninitializedVector.hpp"

namespace cameraraw {

// The inputs of one render, in the order of the renderer's parameters.
struct MGDevelopRequest {
    std::string path;                 // the image file
    std::vector<double> adjustments;  // slider values in table order; may be short
    std::string profileICCPath;       // assigned ICC profile, or empty
    bool preserveHighlights = false;
    bool preserveColors = false;
    bool printSimulation = false;
    std::string lutPath;  // ".cube" file, or empty
    bool cmykSimulation = false;
    std::vector<double> toneCurve;  // x0, y0, x1, y1 ...
    float straightenDeg = 0;
    float cropLeft = 0, cropTop = 0, cropRight = 1, cropBottom = 1;
    std::int32_t lutDomain = 0;
    std::vector<double> colorWheels;  // 19 numbers
    std::vector<double> hslCurves;    // flat HSL list
    std::string ofxPlugin;            // plug-in identifier, or empty
    OFXParamDictionary ofxParams;
    std::int32_t orientation = 1;  // EXIF, applied after decoding
    bool denoise = false;
    std::optional<std::string> look;
    bool lensProfileEnable = false;
    std::optional<std::string> lensProfileName;
    bool lensProfileAuto = true;
    std::int64_t longEdge = 0;

    // The request of the cache's flattened develop inputs for a file, a user
    // orientation and a long edge; the LUT (resolved by name or path) and
    // its domain only when it is on.
    static MGDevelopRequest fromInputs(const std::string& path, const RawDevelopInputs& inputs,
                                       std::int32_t orientation, std::int64_t longEdge);
};

// A developed picture, sRGB, rows top first, the fourth component ignored:
// 8 bits (rgba8, width * 4 bytes a row) or 16 bits (rgba16, width * 4 values).
struct MGDevelopedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerComponent = 8;
    std::vector<std::uint8_t> rgba8;
    rawbridge::UninitializedVector<std::uint16_t> rgba16;
};

class MGRawDevelopRenderer {
public:
    MGRawDevelopRenderer() = delete;

    // One developed picture whose long side is at most request.longEdge
    // (smaller when cropped); none when the file cannot be decoded or any
    // step after decoding fails.
    static std::optional<MGDevelopedImage> newDevelopedThumbnail(const MGDevelopRequest& request);

    // What the image cache's developLevel calls: the file developed once, at
    // the largest of `longEdges`, and the smaller sizes reduced from that
    // picture; one entry per size in the given order (none where it failed
    // or the size is below 1).
    static std::vector<std::optional<MGDevelopedImage>> developLevels(
        const std::string& path, std::span<const std::int64_t> longEdges,
        const RawDevelopInputs& inputs, std::int32_t orientation);

    // The OpenFX host's render of a plug-in over RGBA floats (bottom row
    // first), in place: an error text or none. Installed at launch by the
    // plug-in host; without one every plug-in is "not found".
    using OFXRenderer =
        std::function<std::optional<std::string>(const std::string& plugin, float* rgba, int width,
                                                 int height, const OFXParamDictionary& params)>;
    static void setOFXRenderer(OFXRenderer renderer);
    static bool hasOFXRenderer();
    // A copy of the installed renderer; empty when none is installed.
    static OFXRenderer ofxRenderer();

    // The identification text of the develop core.
    static const char* MGDevelopCoreIdentification();

    // Longest wait for the develop queue to drain at termination, in seconds.
    static constexpr double quiesceTimeout = 2.0;

    // Marks the renderer as terminating (once; later calls return at once).
    // When a develop queue is set up, waits at most quiesceTimeout of
    // platform::Clock time for the blocks queued before this call to finish.
    static void quiesceForTermination();

    // True once quiesceForTermination() has run: render requests are refused.
    static bool isTerminating();

    // The develop GPU queue ("mossgardener.develop.gpu", user-initiated),
    // made on the first call; from then on quiesceForTermination drains it.
    static platform::DispatchQueue createDevelopGPUQueue();
    // The serial queue develops run on; none until set up.
    static std::optional<platform::DispatchQueue> developQueue();
    static void setUpForTesting(platform::DispatchQueue queue);
    // No queue, not terminating.
    static void resetForTesting();
};

}  // namespace cameraraw
