#include "raw-editor/RawEditPreviewFrames.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/DispatchQueue.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/ScopesModel.hpp"

namespace cameraraw {

MGAdjustValues previewDevelopValues(const RawEditorModel& m) {
    MGAdjustValues v;
    v.adjust = m.adjust;
    v.preserveColors = m.preserveColors;
    v.printSimulation = m.printSimulation;
    v.sectionsBypassed = m.sectionsBypassed;
    v.look = MGLookIndexForProfile(m.profilePaths, m.profileIndex);
    v.cmykSimulation = m.cmykSimulation;
    v.curveLUT = m.curveLUT;
    v.curveOn = m.curveOn;
    if (m.wheelsEnabled) v.wheels = m.wheels;
    if (m.hslEnabled) {
        v.hslLUT = m.hslLUT;
        v.hslOn = m.hslOn;
    }
    v.cmykDebug = m.cmykDebug;
    if (m.lutEnabled) {
        v.lutImage = m.lutImage;
        v.lutSize = m.lutSize;
        v.lutDomain = m.lutDomain;
    }
    // No sharpening until the full resolution is there.
    if (!m.fullRaster) v.adjust[sliderSharpenAmount] = 0;
    if (m.cropMode && m.uncroppedDisplay)
        v.vigFrame = {m.dragCropL, m.dragCropT, m.dragCropR, m.dragCropB};
    return v;
}

PreviewFrameRequest previewFrameRequest(
    const RawEditorModel& m, const MGRawLayout& layout, float backingScale,
    const std::shared_ptr<const std::vector<std::uint8_t>>& profileICC) {
    PreviewFrameRequest r;
    const HalfImageRef shown = shownPreviewImage(m);
    if (!shown) return r;
    const MGRect dst =
        MGImageRectInPreview(layout.imageRect, static_cast<float>(shown->width),
                             static_cast<float>(shown->height), m.zoom, m.panX, m.panY);
    if (dst.width() <= 1 || dst.height() <= 1) return r;
    const MGRect clip = layout.imageRect;
    const float s = backingScale;
    const float left = std::floor(std::max(dst.left, clip.left) * s);
    const float top = std::floor(std::max(dst.top, clip.top) * s);
    const float right = std::ceil(std::min(dst.right, clip.right) * s);
    const float bottom = std::ceil(std::min(dst.bottom, clip.bottom) * s);
    if (right - left < 1 || bottom - top < 1) return r;

    const bool ofx = ofxRuns(m) && !m.ofxIdentifier.empty() && m.ofxImage && m.displayImage;
    r.develop = !ofx && (m.displayImage || m.embeddedLinear);
    r.source = ofx ? m.ofxImage : shown;
    const float sw = static_cast<float>(r.source->width) / dst.width();
    const float sh = static_cast<float>(r.source->height) / dst.height();
    r.srcLeft = (left / s - dst.left) * sw;
    r.srcTop = (top / s - dst.top) * sh;
    r.srcRight = (right / s - dst.left) * sw;
    r.srcBottom = (bottom / s - dst.top) * sh;
    r.width = static_cast<int>(right - left);
    r.height = static_cast<int>(bottom - top);
    r.deviceLeft = static_cast<int>(left);
    r.deviceTop = static_cast<int>(top);
    if (!r.develop) return r;
    r.values = previewDevelopValues(m);
    r.preserveHighlights = m.preserveHighlights;
    r.mask = m.highlightMask;
    r.profileICC = profileICC;
    if (m.fullRaster) {
        // Sharpening is scaled by the picture drawn against the full raster,
        // the same at every zoom.
        const int edge = std::max(r.source->width, r.source->height);
        const int fullEdge = std::max(m.fullRaster->width, m.fullRaster->height);
        r.fullScale = edge < 1 || fullEdge < 1
                          ? 1.0f
                          : static_cast<float>(edge) / static_cast<float>(fullEdge);
    }
    return r;
}

RawEditPreviewFrames::RawEditPreviewFrames(Post work, Post main)
    : renderer_(std::make_unique<RawPreviewRenderer>(std::move(work), std::move(main))) {}

RawEditPreviewFrames::~RawEditPreviewFrames() = default;

void RawEditPreviewFrames::startScopes(ScopesModel::Ports ports) {
    scopes_ = std::make_unique<ScopesModel>(
        std::move(ports),
        platform::DispatchQueue("mossgardener.rawedit.scope"));
}

void RawEditPreviewFrames::setNeedsRender() {
    renderer_->setNeedsRender();
}

void RawEditPreviewFrames::scheduleScopeUpdate() {
    if (scopes_) scopes_->scheduleScopeUpdate();
}

bool RawEditPreviewFrames::scopeUpdatePending() const {
    return scopes_ && scopes_->updatePending();
}

void RawEditPreviewFrames::adoptScopeSource(const HalfImageRef& raster) {
    if (scopes_) scopes_->adoptScopeSource(raster);
}

void RawEditPreviewFrames::deliverScope(const std::vector<std::uint8_t>& rgba, int side) {
    scopeRGBA_ = rgba;
    scopeSide_ = side;
    ++scopeSerial_;
}

void RawEditPreviewFrames::setProfileICC(const std::vector<std::uint8_t>& icc) {
    profileICC_ = icc.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(icc);
}

}  // namespace cameraraw
