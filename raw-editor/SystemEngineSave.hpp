// Saving the system-engine editor's developed image beside the RAW file: a
// 16-bit LZW TIFF (as developed, or converted into sRGB) or a 10-bit PQ HEIC.
// One background job decodes when the view holds no full raster, develops in
// 512-row bands, converts, runs the OpenFX plug-in (TIFF only) and writes the
// file under a temporary name that is then linked in without replacing any
// file (the next free name when the chosen one was taken meanwhile).
// SystemEngineSaver: main thread only; its job reports on the main queue and
// is dropped once the saver is gone.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace cameraraw {

// Everything the job needs, captured by the view on the main thread.
struct SystemEngineSaveJob {
    int mode = exportTIFFAsDeveloped;
    HalfImageRef source;     // the full working raster, or none
    std::string sourcePath;  // the RAW file
    MGAdjustValues adjust;
    std::vector<std::uint8_t> profileICC;  // empty: sRGB
    bool preserveHighlights = false;
    std::optional<std::string> ofxIdentifier;  // only while the OpenFX step runs
    std::optional<OFXParamDictionary> ofxParams;
    // The view's geometry, applied to a raster the job decodes itself.
    int xmpOrientation = 1;
    bool lensEnabled = false;
    MGLensCorrection lens;
    float straightenDeg = 0;
    float cropL = 0, cropT = 0, cropR = 1, cropB = 1;
    MGRawDevelopRenderer::OFXRenderer ofxRender;  // empty: the installed one
};

// The first free "<stem>_dev.tif" / "<stem>_dev_hdr.heic" beside the file.
std::string systemEngineSavePath(const std::string& sourcePath, int mode);

// Writes `bytesWriter`'s file under a temporary name in `target`'s folder and
// links it in at `target`, or at the next free name of `sourcePath`'s series
// when `target` exists by then; never replaces a file, and removes the
// temporary on failure. The written path, or the writer's error.
std::expected<std::string, std::string> publishWithoutReplacing(
    const std::string& target, const std::string& sourcePath, int mode,
    const std::function<std::expected<void, std::string>(const std::string&)>& writer);

// The job itself: the status message ("Saved: photo_dev.tif", or a failure).
std::string runSystemEngineSave(const SystemEngineSaveJob& job, const SystemRawEngine& engine,
                                const std::string& outputPath,
                                const std::function<void(double)>& progress);

class SystemEngineSaver {
public:
    using Post = std::function<void(std::function<void()>)>;
    using StatusHandler = std::function<void(const std::string&)>;
    using ChangedHandler = std::function<void()>;
    // Empty posts: the global user-initiated queue and the main queue.
    SystemEngineSaver(std::shared_ptr<const SystemRawEngine> engine, StatusHandler status,
                      ChangedHandler changed, Post work = {}, Post main = {});
    ~SystemEngineSaver();
    SystemEngineSaver(const SystemEngineSaver&) = delete;
    SystemEngineSaver& operator=(const SystemEngineSaver&) = delete;

    bool saving() const;
    // 0...1 while a save runs, -1 otherwise.
    double saveProgress() const;

    // Starts a save; ignored while one runs; "Still decoding…" when the view
    // shows no picture yet.
    void saveDevelopedInMode(int mode, bool hasDisplayImage, SystemEngineSaveJob job);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<const SystemRawEngine> engine_;
    Post work_, main_;
};

}  // namespace cameraraw
