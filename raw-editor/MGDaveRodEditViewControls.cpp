// The panel's buttons and develop controls of the RAW editor view: what a
// released button does, the per-control resets with their undo, and the reset
// of every develop setting.
#include <algorithm>
#include <cmath>

#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopTextures.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

// Holds the setters for wheels, LUT, OFX plug-in, tone curve and sliders, and the full reset that
// runs through several of them. The LUT, the plug-in and the curve live in objects of their own. A
// change goes to that object first and is then copied into m_, so the model follows them. The
// plain value setters do not call notifyAdjustmentsChanged themselves; the undo step, a final
// curve edit and resetAllDevelop call it once the values are in place.
std::array<float, 19> MGDaveRodEditView::colorWheelsValues() const {
    std::array<float, 19> values{};
    MGColorWheelsToValues(m_.wheels, values.data());
    return values;
}

void MGDaveRodEditView::setColorWheelsValues(const std::vector<double>& values) {
    MGColorWheelsFromValues(values.data(), static_cast<int>(values.size()), m_.wheels);
    setNeedsRender();
    ofxTouchInteractive();
}

// Call this before changing the wheels, since it saves the values they hold at that moment.
void MGDaveRodEditView::registerColorWheelsUndo() {
    if (!ports_.undo) return;
    const auto held = colorWheelsValues();
    // The undo entry holds only a weak pointer, so it does not keep the view alive and does
    // nothing once the view is gone.
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.undo->registerUndo([weak, held] {
        auto v = weak.lock();
        if (!v) return;
        // Registering first saves the values about to be replaced, which gives the opposite step
        // its content.
        v->registerColorWheelsUndo();
        v->setColorWheelsValues(std::vector<double>(held.begin(), held.end()));
        v->notifyAdjustmentsChanged();
    });
    ports_.undo->setActionName("Color Grading");
}

void MGDaveRodEditView::resetAllDevelop() {
    m_.adjust = kMGAdjustDefaults;
    m_.preserveHighlights = m_.preserveColors = true;
    m_.printSimulation = m_.cmykSimulation = false;
    controls_->apply(MGRawButton::denoiseReset, 0, false);
    m_.lensEnabled = m_.lensProfileDefault;
    m_.lensAuto = true;
    m_.lensProfileName.clear();
    // Called after the lens fields are all reset, so that it works from the complete new state.
    lensStateChanged();
    m_.printL0 = 0;
    m_.printL1 = 1;
    curve_ = ToneCurveState::identity(traits_.identityCurvePoints);
    mirrorToneCurve();
    m_.wheels = MGColorWheels{};
    hsl_->clear();
    m_.wheelsEnabled = m_.hslEnabled = true;
    setSectionsBypassed(0);
    setLUTPath(std::nullopt, std::nullopt, std::nullopt);
    // Written after setLUTPath, because that call copies the domain and the switch back from lut_
    // and would replace these defaults. The next setLUTPath hands them on to lut_.
    m_.lutDomain = 0;
    m_.lutEnabled = true;
    setOFXPluginIdentifier(std::nullopt, std::nullopt);
    ofx_->setParams({}, false);
    ofx_->setEnabled(true);
    ofx_->clearBake();
    // The copy made inside setOFXPluginIdentifier predates the cleared parameters, switch and
    // bake, so the model is brought level again.
    mirrorOFX();
    m_.presetName.clear();
    // Crop mode ends before the crop is reset, because setCrop carries its box over to the drag
    // box only outside that mode.
    cancelCropMode();
    setCrop(0, 0, 1, 1);
    setStraightenDeg(0);
    notifyToolChanged();
    setNeedsRender();
    notifyAdjustmentsChanged();
}

// Hands the model's domain and switch to lut_ before loading, then reads every value back, since
// the load may settle on others. A missing path or name becomes an empty string in the model.
void MGDaveRodEditView::setLUTPath(const std::optional<std::string>& path,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& resolvedPath) {
    lut_.setDomain(m_.lutDomain);
    lut_.setEnabled(m_.lutEnabled);
    lut_.setLUT(path, name, resolvedPath);
    m_.lutPath = lut_.path().value_or("");
    m_.lutName = lut_.name().value_or("");
    m_.lutResolvedPath = lut_.resolvedPath().value_or("");
    m_.lutImage = lut_.image();
    m_.lutSize = lut_.size();
    m_.lutDomain = lut_.domain();
    m_.lutEnabled = lut_.enabled();
    setNeedsRender();
}

void MGDaveRodEditView::setOFXPluginIdentifier(const std::optional<std::string>& identifier,
                                               const std::optional<std::string>& label) {
    ofx_->setPluginIdentifier(identifier, label);
    mirrorOFX();
    setNeedsRender();
}

const std::optional<std::string>& MGDaveRodEditView::ofxPluginIdentifier() const {
    return ofx_->pluginIdentifier();
}

const std::optional<OFXParamDictionary>& MGDaveRodEditView::ofxParams() const {
    return ofx_->params();
}

void MGDaveRodEditView::setOFXParams(const OFXParamDictionary& params, bool interactive) {
    ofx_->setParams(params, interactive);
    mirrorOFX();
}

bool MGDaveRodEditView::ofxEnabled() const {
    return ofx_->enabled();
}

void MGDaveRodEditView::setOFXEnabled(bool enabled) {
    ofx_->setEnabled(enabled);
    mirrorOFX();
    setNeedsRender();
}

void MGDaveRodEditView::scheduleOFXUpdate() {
    ofx_->scheduleUpdate();
}

void MGDaveRodEditView::ofxTouchInteractive() {
    ofx_->touchInteractive();
}

void MGDaveRodEditView::mirrorOFX() {
    RawEditStateMirror::copyOFX(*ofx_, m_);
}

void MGDaveRodEditView::setToneCurvePoints(const float* points, int count) {
    // When the curve refuses the points, neither the model nor the picture is touched.
    if (!curve_.setPoints(points, count)) return;
    mirrorToneCurve();
    setNeedsRender();
    ofxTouchInteractive();
}

int MGDaveRodEditView::getToneCurvePoints(float* out, int capacity) const {
    return curve_.getPoints(out, capacity);
}

void MGDaveRodEditView::toneCurveEdited(std::span<const float> points, int count, bool final) {
    // The span holds two floats for a point, so the count is limited to what is there: 10 floats
    // with a count of 8 give 5 points.
    const int n = std::min(count, static_cast<int>(points.size() / 2));
    setToneCurvePoints(points.data(), n);
    if (final) notifyAdjustmentsChanged();
}

void MGDaveRodEditView::mirrorToneCurve() {
    RawEditStateMirror::copyToneCurve(curve_, m_);
}

void MGDaveRodEditView::requestClose() {
    link_.requestClose();
}

// Takes values in slider order. A shorter list leaves the remaining sliders alone, and extra
// entries are ignored.
void MGDaveRodEditView::setAdjustmentValues(const std::vector<double>& values) {
    const auto lensAmounts = [this] {
        return std::array{m_.adjust[sliderLensDistortion], m_.adjust[sliderLensVignetting],
                          m_.adjust[sliderLensChromatic]};
    };
    const auto lensBefore = lensAmounts();
    for (std::size_t i = 0; i < std::min(values.size(), kMGAdjustSliderCount); ++i) {
        const double v = values[i];
        // A finite double such as 1e300 is too large for a float. Without the second test the
        // clamp could turn it into the slider's maximum.
        if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) continue;
        m_.adjust[i] = std::clamp(static_cast<float>(v), kMGAdjustSliders[i].minValue,
                                  kMGAdjustSliders[i].maxValue);
    }
    // Compared after limiting, so the lens state is worked out again only if one of its three
    // amounts really changed.
    if (lensAmounts() != lensBefore) lensStateChanged();
    setNeedsRender();
}

void MGDaveRodEditView::setAppliedPresetName(const std::string& name) {
    if (name == m_.presetName) return;
    m_.presetName = name;
    setNeedsRender();
}

void MGDaveRodEditView::revealCropSection() {
    if (panel_.expand(sectionCrop)) {
        clampPanelScroll();
        link_.mgHostCurveFrameChanged();
    }
    const MGRawLayout L = currentLayout();
    const MGRect header = L.sectionHeaders[sectionCrop];
    const MGRect body = L.sectionBodies[sectionCrop];
    const MGRect& view = L.scrollRect;
    if (header.empty() || view.height() < 1) return;
    // A folded section has an empty body, so its header alone has to fit.
    const float targetBottom = body.empty() ? header.bottom : body.bottom;
    if (header.top > view.top && targetBottom < view.bottom) return;
    const float down = targetBottom - view.bottom, toTop = header.top - view.top;
    panel_.scrollBy(header.top >= view.top && down < toTop ? down : toTop);
    clampPanelScroll();
    link_.mgHostCurveFrameChanged();
}

}  // namespace cameraraw
