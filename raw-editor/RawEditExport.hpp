// The editor's developed output: the frozen state of one edit
// (MGDevelopSnapshot), its full-resolution develop in 512-row strips into
// 16-bit RGBA, the three export flavours (16-bit TIFF as developed or
// converted to sRGB, 10-bit PQ HEIC) written beside the edited file, and the
// developed pixels and small developed pictures the editor window asks for.
// RawEditExport is main-thread only; its saves and pixel requests run on the
// global user-initiated queue on copies, and report back on the main queue,
// dropped once the RawEditExport is gone. The free functions: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfImage.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "platform/DispatchQueue.hpp"

namespace cameraraw {

struct MGAssignedProfile;

// The modes of saveDevelopedInMode (the view's buttons pick one each).
enum RawExportMode : int {
    exportTIFFAsDeveloped = 0,  // "_dev.tif", tagged with the assigned profile
    exportTIFFSRGB = 1,         // "_dev.tif", converted into sRGB
    exportHDRHEIC = 2,          // "_dev_hdr.heic", 10-bit PQ, no OpenFX step
};

// One edit, frozen on the main thread and copied into background work.
struct MGDevelopSnapshot {
    HalfImageRef source;  // the full-resolution working image, geometry applied
    std::string path;     // the edited file
    MGAdjustValues adjust;
    std::vector<std::uint8_t> profileICC;  // empty: sRGB
    bool preserveHighlights = false;
    std::optional<std::string> ofxIdentifier;  // only while the OpenFX step runs
    std::optional<OFXParamDictionary> ofxParams;
    float straightenDeg = 0;
    float cropL = 0, cropT = 0, cropR = 1, cropB = 1;
    MGRawDevelopRenderer::OFXRenderer ofxRender;  // the host's; empty: the installed one
};

// What decoding the file needs while the snapshot holds no working image.
struct MGExportDecode {
    bool denoise = false;
    std::int32_t orientation = 1;  // EXIF
    MGLensCorrection lens;
};

// The first "<stem><suffix>.<ext>" in the edited file's folder, then
// "<stem><suffix> 2.<ext>", 3 ... that names no existing file; empty for an
// empty path.
std::string developedPathWithSuffix(const std::string& editedPath, std::string_view suffix,
                                    std::string_view extension);

// The file decoded at full size (denoised first when asked) with
// orientation, lens correction, straighten and crop applied; none when it
// cannot be decoded.
HalfImageRef MGDecodeDevelopSource(const std::string& path, const MGExportDecode& decode,
                                   float straightenDeg, float cropL, float cropT, float cropR,
                                   float cropB);

// The strip renderer: `out` receives width x height x 4 16-bit values (rows
// top first, alpha 65535). Progress gets at most 0.95 per strip and 0.97
// after the OpenFX pass. The empty text on success, else the failure.
struct MGStripRender {
    HalfImageRef source;
    MGAdjustValues adjust;
    bool preserveHighlights = false;
    std::span<const std::uint8_t> profileICC;
    // profileICC already prepared by a caller that refuses an unreadable
    // profile before its output buffer exists; none: prepared here.
    const MGAssignedProfile* preparedProfile = nullptr;
    int mode = exportTIFFAsDeveloped;
    std::string ofxIdentifier;
    OFXParamDictionary ofxParams;
    MGRawDevelopRenderer::OFXRenderer ofxRender;
};
std::string MGRenderDevelopedRGBA16(const MGStripRender& render, std::span<std::uint16_t> out,
                                    const std::function<void(double)>& progress);
inline constexpr int kMGExportStripRows = 512;

// The develop of a reduced picture: the GPU first (*usedGPU tells), else the
// CPU kernel; the measured values resolved as the preview does.
bool MGDevelopToHalfPixels(const HalfImageRef& image, const MGAdjustValues& values,
                           bool preserveHighlights, DevelopedPixels& out, bool* usedGPU);

// 16-bit to 8-bit, (v * 255 + 32767) / 65535 in integers.
std::vector<std::uint8_t> MGRGBA16ToRGBA8(std::span<const std::uint16_t> values);

class RawEditExport {
public:
    // The status line text; a repaint (the save button's "Saving…", progress).
    using StatusHandler = std::function<void(const std::string&)>;
    using ChangedHandler = std::function<void()>;
    RawEditExport(StatusHandler status, ChangedHandler changed);
    ~RawEditExport();
    RawEditExport(const RawEditExport&) = delete;
    RawEditExport& operator=(const RawEditExport&) = delete;

    bool saving() const;
    // 0...1 while a save runs, -1 otherwise.
    double saveProgress() const;

    // Starts a save and returns at once; a second one while one runs is
    // ignored. `hasDisplayImage`: the view shows a picture already.
    void saveDevelopedInMode(int mode, bool hasDisplayImage, const MGDevelopSnapshot& snapshot,
                             const MGExportDecode& decode);

    // The current edit at full resolution in sRGB: 16-bit (rgba16) or 8-bit
    // (rgba8), the ICC data being MGSRGBProfileBytes(); none on failure.
    using PixelsCompletion = std::function<void(std::optional<MGDevelopedImage>)>;
    static void developedPixels(bool eightBit, const MGDevelopSnapshot& snapshot,
                                const MGExportDecode& decode, PixelsCompletion completion);

    // An 8-bit sRGB picture of the working image whose long edge is at most
    // `longEdge`, developed on `ofxQueue` (after any queued bake); none at
    // once on the calling thread for a long edge below 1 or no working image.
    static void developedSnapshotWithLongEdge(int longEdge, const MGDevelopSnapshot& snapshot,
                                              const platform::DispatchQueue& ofxQueue,
                                              PixelsCompletion completion);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace cameraraw
