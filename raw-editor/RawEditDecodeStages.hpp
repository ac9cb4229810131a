// The decode side of the RAW editor view: the staged decode of the edited
// file (its decoder and decode generation) and the working images derived
// from the decoded raster (lens correction, straighten and crop, the display
// copy), re-derived on the decode queue with at most one job and one repeat.
// Writes the pictures into the editor's model, which outlives it. Made with
// make(), used on the main thread; the decode queue sees only copies, so it
// has no lock. Queue work holds it weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "camera-raw/LensCorrection.hpp"
#include "raw-editor/RawEditorModel.hpp"
#include "raw-editor/RawStagedDecoder.hpp"

namespace cameraraw {

class RawEditDecodeStages : public std::enable_shared_from_this<RawEditDecodeStages> {
public:
    using Post = std::function<void(std::function<void()>)>;
    // What the stages ask of the view. Unset hooks are skipped.
    struct Hooks {
        std::function<void(const std::string&)> status;
        // The lens correction brought up to date before a load.
        std::function<void()> refreshLens;
        // A new working raster (the scopes take it, and the highlight mask
        // comes from their copy).
        std::function<void(const HalfImageRef&)> workingRasterAdopted;
        std::function<void()> needsRender;
    };

    static std::shared_ptr<RawEditDecodeStages> make(RawEditorModel& model, Post decodeQueue,
                                                     Post main);
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void setTarget(std::weak_ptr<RawStagedDecoder::Target> target) {
        decoder_.setTarget(std::move(target));
    }

    std::uint64_t generation() const { return decoder_.generation(); }
    std::uint64_t bumpGeneration() { return decoder_.bumpGeneration(); }
    // How many re-derivations of the working images have started.
    int rederiveRuns() const { return rederiveRuns_; }

    // Queues the stages for the model's file (or its preview source).
    // `cachedRender` answers the file's cached picture (unset: none).
    void start(RawStagedDecoder::CachedRender cachedRender, bool denoise);
    // What every load does first (the file's orientation, aspect and lens):
    // the path to decode, or empty after "Invalid file".
    std::string prepareLoad();
    // The decoder's results.
    void showQuickPicture(HalfImageRef image, bool linear, bool cachedRender);
    void adoptRaster(HalfImageRef image, int width, int height, bool full,
                     const std::string& camera);

    // The working images from the full original again (after a lens, crop or
    // straighten change).
    void rederiveWorkingImages();
    // In crop mode: the uncropped display copy, when the crop cuts anything.
    void ensureUncroppedPreview();

    static HalfImageRef deriveWorkingRaster(HalfImageRef original, bool lensOn,
                                            const MGLensCorrection& lens, float straightenDeg,
                                            float l, float t, float r, float b);

private:
    RawEditDecodeStages(RawEditorModel& model, Post decodeQueue, Post main);
    void adoptWorkingRaster(HalfImageRef raster, bool full);
    void needsRender() const {
        if (hooks_.needsRender) hooks_.needsRender();
    }

    RawEditorModel& m_;
    Post decodeQueue_, main_;
    RawStagedDecoder decoder_;
    Hooks hooks_;
    int rederiveRuns_ = 0;
};

}  // namespace cameraraw
