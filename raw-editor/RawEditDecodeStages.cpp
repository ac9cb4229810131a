#include "raw-editor/RawEditDecodeStages.hpp"

#include <utility>

#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGFileOrientationHint.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "camera-raw/RafCameraAspect.hpp"
#include "raw-editor/RawEditCrop.hpp"

namespace cameraraw {

namespace {

constexpr int displayEdge = 4096;

MGCropBox committed(const RawEditorModel& m) {
    return {m.cropL, m.cropT, m.cropR, m.cropB};
}

}  // namespace

std::shared_ptr<RawEditDecodeStages> RawEditDecodeStages::make(RawEditorModel& model,
                                                               Post decodeQueue, Post main) {
    return std::shared_ptr<RawEditDecodeStages>(
        new RawEditDecodeStages(model, std::move(decodeQueue), std::move(main)));
}

RawEditDecodeStages::RawEditDecodeStages(RawEditorModel& model, Post decodeQueue, Post main)
    : m_(model), decodeQueue_(decodeQueue), main_(main), decoder_(decodeQueue, main) {}

std::string RawEditDecodeStages::prepareLoad() {
    const platform::URL& source = m_.previewSourceURL ? *m_.previewSourceURL : m_.url;
    const std::string sourcePath = source.isEmpty() ? std::string() : source.path();
    if (sourcePath.empty()) {
        if (hooks_.status) hooks_.status("Invalid file");
        return {};
    }
    const std::string filePath = m_.url.path();
    m_.xmpOrientation = MGFileOrientationHint(filePath.c_str());
    m_.cameraAspect = rafCameraAspectOfFile(filePath);
    m_.cachedPlaceholder = false;
    if (hooks_.refreshLens) hooks_.refreshLens();
    return sourcePath;
}

void RawEditDecodeStages::start(RawStagedDecoder::CachedRender cachedRender, bool denoise) {
    RawStagedDecoder::Load load;
    load.sourcePath = prepareLoad();
    if (load.sourcePath.empty()) return;
    load.fileURL = m_.url;
    if (!m_.previewSourceURL) load.cachedRender = std::move(cachedRender);
    load.denoise = denoise;
    decoder_.start(load);
}

void RawEditDecodeStages::showQuickPicture(HalfImageRef image, bool linear, bool cachedRender) {
    if (!image) return;
    m_.embedded = image;
    m_.embeddedLinear = linear;
    m_.cachedPlaceholder = cachedRender;
    if (m_.imageWidth == 0 || m_.imageHeight == 0) {
        m_.imageWidth = image->width;
        m_.imageHeight = image->height;
    }
    if (linear) {
        m_.scopeSource = image;
        if (hooks_.workingRasterAdopted) hooks_.workingRasterAdopted(image);
    }
    needsRender();
}

void RawEditDecodeStages::adoptRaster(HalfImageRef image, int width, int height, bool full,
                                      const std::string& camera) {
    if (!image) return;
    if (m_.xmpOrientation > 1) {
        image = MGApplyOrientation(image, m_.xmpOrientation);
        if (m_.xmpOrientation >= 5) std::swap(width, height);
    }
    m_.imageWidth = width;
    m_.imageHeight = height;
    if (!camera.empty() && camera != " ") m_.cameraLine = camera;
    if (full) m_.fullOriginal = image;
    adoptWorkingRaster(deriveWorkingRaster(image, m_.lensEnabled, m_.lens, m_.straightenDeg,
                                           m_.cropL, m_.cropT, m_.cropR, m_.cropB),
                       full);
    m_.embedded = nullptr;
    m_.cachedPlaceholder = false;
    if (full && m_.cropMode) ensureUncroppedPreview();
    needsRender();
}

HalfImageRef RawEditDecodeStages::deriveWorkingRaster(HalfImageRef original, bool lensOn,
                                                      const MGLensCorrection& lens,
                                                      float straightenDeg, float l, float t,
                                                      float r, float b) {
    if (!original) return nullptr;
    if (lensOn && !MGLensCorrectionIsIdentity(lens)) original = MGLensCorrectF16(original, lens);
    original = MGApplyStraighten(original, straightenDeg);
    return MGApplyCrop(original, l, t, r, b);
}

void RawEditDecodeStages::adoptWorkingRaster(HalfImageRef raster, bool full) {
    if (full) {
        m_.fullRaster = raster;
        m_.haveFullRes = true;
    }
    m_.displayImage = MGDownscaledRaster(raster, displayEdge);
    m_.scopeSource = raster;
    if (hooks_.workingRasterAdopted) hooks_.workingRasterAdopted(raster);
}

void RawEditDecodeStages::rederiveWorkingImages() {
    if (!m_.fullOriginal) return;
    if (m_.rederiveBusy) {
        m_.rederiveAgain = true;
        return;
    }
    m_.rederiveBusy = true;
    ++rederiveRuns_;
    const HalfImageRef original = m_.fullOriginal;
    const bool lensOn = m_.lensEnabled;
    const MGLensCorrection lens = m_.lens;
    const float deg = m_.straightenDeg;
    const MGCropBox c = committed(m_);
    const std::uint64_t generation = decoder_.generation();
    std::weak_ptr<RawEditDecodeStages> weak = weak_from_this();
    const Post main = main_;
    decodeQueue_([weak, main, original, lensOn, lens, deg, c, generation] {
        HalfImageRef raster = deriveWorkingRaster(original, lensOn, lens, deg, c.l, c.t, c.r, c.b);
        main([weak, raster, generation] {
            auto s = weak.lock();
            if (!s) return;
            RawEditorModel& m = s->m_;
            m.rederiveBusy = false;
            const bool again = m.rederiveAgain;
            m.rederiveAgain = false;
            if (generation == s->decoder_.generation() && raster) {
                s->adoptWorkingRaster(raster, true);
                m.uncroppedDisplay = nullptr;
                m.cropRotHold = false;
                m.cropRotDelta = 0;
                if (m.cropMode) s->ensureUncroppedPreview();
                s->needsRender();
            }
            if (again) s->rederiveWorkingImages();
        });
    });
}

void RawEditDecodeStages::ensureUncroppedPreview() {
    if (m_.uncroppedDisplay || !m_.fullOriginal || MGCropIsFullFrame(committed(m_))) return;
    const HalfImageRef original = m_.fullOriginal;
    const bool lensOn = m_.lensEnabled;
    const MGLensCorrection lens = m_.lens;
    const float deg = m_.straightenDeg;
    const std::uint64_t generation = decoder_.generation();
    std::weak_ptr<RawEditDecodeStages> weak = weak_from_this();
    const Post main = main_;
    decodeQueue_([weak, main, original, lensOn, lens, deg, generation] {
        HalfImageRef shown = deriveWorkingRaster(MGDownscaledRaster(original, displayEdge), lensOn,
                                                 lens, deg, 0, 0, 1, 1);
        main([weak, shown, generation] {
            auto s = weak.lock();
            if (!s || !s->m_.cropMode || generation != s->decoder_.generation()) return;
            s->m_.uncroppedDisplay = shown;
            s->needsRender();
        });
    });
}

}  // namespace cameraraw
