// The RAW editor view without its drawing: the fields of the view, the staged
// decode of the edited file, the developed preview, the panel's sections and
// the develop values, with every effect visible in the model and through the
// ports. The widget in ui/ paints refreshEditState() and forwards its events
// here. Made with make() and used on the main thread; background work holds
// the view weakly. Also the class-wide resolver of an already rendered image
// of a file, installed at launch and read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "platform/URL.hpp"
#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/LUTProfileControls.hpp"
#include "raw-editor/RawEditAXActions.hpp"
#include "raw-editor/RawEditAccessibility.hpp"
#include "raw-editor/RawEditCamera.hpp"
#include "raw-editor/RawEditColorWheels.hpp"
#include "raw-editor/RawEditCropTool.hpp"
#include "raw-editor/RawEditDecodeStages.hpp"
#include "raw-editor/RawEditDevelopControls.hpp"
#include "raw-editor/RawEditHSLFields.hpp"
#include "raw-editor/RawEditHostLink.hpp"
#include "raw-editor/RawEditInputEvents.hpp"
#include "raw-editor/RawEditKeyInput.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditLensStep.hpp"
#include "raw-editor/RawEditOFXStep.hpp"
#include "raw-editor/RawEditPanelButtons.hpp"
#include "raw-editor/RawEditPanelState.hpp"
#include "raw-editor/RawEditPixelProbe.hpp"
#include "raw-editor/RawEditPointerInput.hpp"
#include "raw-editor/RawEditPointerState.hpp"
#include "raw-editor/RawEditPreviewFrames.hpp"
#include "raw-editor/RawEditProfileList.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditStateMirror.hpp"
#include "raw-editor/RawEditorModel.hpp"
#include "raw-editor/RawPreviewRenderer.hpp"
#include "raw-editor/RawStagedDecoder.hpp"
#include "raw-editor/ToneCurveEditorModel.hpp"

namespace platform {
class UndoManager;
class UserDefaults;
}  // namespace platform

namespace cameraraw {

class RawEditExport;
class SystemRawEngine;
struct MGDevelopSnapshot;
struct MGExportDecode;

class MGDaveRodEditView : public std::enable_shared_from_this<MGDaveRodEditView>,
                          public RawStagedDecoder::Target {
public:
    using Post = std::function<void(std::function<void()>)>;
    struct Ports {
        Post decodeQueue;  // serial
        Post work;         // the shared concurrent queue
        Post main;
        std::function<void(double seconds, std::function<void()>)> mainAfter;
        platform::UserDefaults* defaults = nullptr;
        std::shared_ptr<platform::UndoManager> undo;
        // A new frame or a changed state wants painting.
        std::function<void()> needsDisplay;
        // The file's cached neutral render, shown while the file decodes;
        // unset: the class-wide resolver's, when one is installed.
        RawStagedDecoder::CachedRender cachedRender;
        // The system-engine variant's decode: the engine, and the start of
        // its staged decode of a file's path for the view at a decode
        // generation; results go to the view's decoder side on the main
        // queue while decodeGeneration() is still that generation. Unset:
        // the file is not decoded.
        std::shared_ptr<const SystemRawEngine> systemEngine;
        std::function<void(const std::string& path, std::uint64_t generation,
                           std::weak_ptr<MGDaveRodEditView> view)>
            systemDecode;
    };
    // The view's own serial decode queue, the shared queues and the standard
    // user defaults.
    static Ports defaultPorts();
    // The process-wide resolver of a file's cached neutral render, installed
    // at launch (unset removes it); every view without a cachedRender port
    // asks it on its decode queue. Any thread.
    static void setCachedRenderResolver(RawStagedDecoder::CachedRender resolver);
    static RawStagedDecoder::CachedRender cachedRenderResolver();

    static std::shared_ptr<MGDaveRodEditView> make(
        const platform::URL& url, std::optional<platform::URL> previewSource = std::nullopt,
        Ports ports = defaultPorts());
    ~MGDaveRodEditView() override;

    // Which of the two editors this view is, and all it does differently.
    const EditorVariantTraits& traits() const { return traits_; }
    EditorVariant variant() const { return traits_.variant; }
    // "[" + the view's type name + "]", the start of its log lines.
    std::string logTag() const;

    const RawEditorModel& model() const { return m_; }
    // The panel's scroll, sections and flags.
    const RawEditPanelState& panel() const { return panel_; }
    MGRawEditCallbacks& callbacks() { return link_.callbacks(); }
    std::shared_ptr<MGCameraRawHost> host() const { return link_.host(); }
    // Ignored by a variant without a host object.
    void setHost(const std::shared_ptr<MGCameraRawHost>& host) {
        if (traits_.hostObject) link_.setHost(host);
    }
    // What the view does when neither host nor onClose takes a close
    // request: the widget closes its window.
    void setWindowCloser(std::function<void()> closer) { link_.setWindowCloser(std::move(closer)); }
    // The way to the window (the `mgHost…` calls).
    RawEditHostLink& hostLink() { return link_; }
    const RawEditHostLink& hostLink() const { return link_; }
    // The width of a header label in the preset font, from the widget; an
    // estimate of 7.5 points a character until one is set.
    void setLabelMeasurer(std::function<float(const std::string&)> measure) {
        buttons_->setLabelMeasurer(std::move(measure));
    }
    MGRect headerPresetRectForLayout(const MGRawLayout& layout) const {
        return buttons_->headerPresetRect(layout);
    }
    // The rectangle a release of `code` is tested against (before growth).
    MGRect rectForButton(int code, const MGRawLayout& layout) const {
        return buttons_->rectFor(code, layout);
    }

    // Where the tone-curve editor and the scope lie, in view points.
    MGRect curveFrame() const;
    MGRect scopeFrame() const;
    const platform::URL& url() const { return m_.url; }
    const std::optional<platform::URL>& previewSourceURL() const { return m_.previewSourceURL; }
    void setHeaderTitle(std::optional<std::string> title);

    // Display: size in points, the display's scale (not positive: 2), depth.
    void setFrameSize(float width, float height);
    void setBackingScale(float scale);
    float backingScale() const { return backingScale_; }
    float width() const { return width_; }
    float height() const { return height_; }
    void setDeepColorEnabled(bool enabled);
    // The widget could not hold a frame in half floats: the view goes back to
    // 8-bit and asks for the frame again (nothing when deep colour is off).
    void deepColorFrameFailed();
    bool isDeepColorActive() const { return m_.deepColorActive; }
    void setEDRTargetHeadroom(double headroom);
    bool isEDRActive() const { return m_.edrActive; }
    float effectiveEDRHeadroom() const;

    // A sidecar among dropped files: the first ".xmp" or ".acr", in any case.
    static std::optional<platform::URL> droppedSidecar(const std::vector<platform::URL>& urls);
    bool canAcceptDrop(const std::vector<platform::URL>& urls) const;
    bool performDrop(const std::vector<platform::URL>& urls);

    // Decoding.
    void loadURL(const platform::URL& url, std::optional<platform::URL> previewSource = {});
    void restartDecodeForBase();
    void setStatus(const std::string& status) override;
    void showTransientStatus(const std::string& text);
    std::uint64_t decodeGeneration() const { return stages_->generation(); }

    // The painters' record, refreshed from the fields.
    const MGRawEditState& refreshEditState();
    // The layout for the current size and flags.
    MGRawLayout currentLayout() const;

    // Panel sections and switches.
    MGRawPanelSections panelSections() const;
    void toggleSection(int index);
    void toggleSectionEye(int index);
    void toggleSectionBypass(std::uint32_t bit);
    void setSectionsBypassed(std::uint32_t mask);
    void toggleScopeEye();
    // The vectorscope is computed only while its slot exists, the host
    // wants it, its section is open and its eye is on.
    bool scopeWantsChroma() const;
    void setWheelsEnabled(bool enabled);
    void setHslEnabled(bool enabled);
    bool effectiveDenoise() const;
    void setPanelScroll(float scroll);
    // Zoom held within 0.5 to 16; pan in points.
    void setZoomAndPan(float zoom, float panX, float panY) {
        camera_.setZoomAndPan(zoom, panX, panY);
    }
    void setPanelFlags(bool saveFooterHidden, bool panelRowsHidden);
    // The host shows a scope in the panel's Vectorscope section.
    void setScopeSlotEnabled(bool enabled);

    // Develop values, as the panel and the window change them. A change with
    // `undoable` registers its inverse on the undo manager; `notify` tells
    // the window (a drag tells it once, at its end).
    void setSliderValue(int slider, float value, bool undoable = true, bool notify = true);
    // The window's switches: each redraws; no undo, no notice.
    void setDenoise(bool on);
    void setPreserveHighlights(bool on);
    // The develop controls by their codes (80-115): set without undo or
    // notice, reset to their rest value with one undo step "Reset".
    void applyControl(int code, float value, bool flag) { controls_->apply(code, value, flag); }
    void resetControl(int code) { controls_->reset(code); }
    // Every develop setting back to its default; registers no undo.
    void resetAllDevelop();
    // The release of a panel button at a point: its action when the point
    // lies inside the button (grown by 3 points for toggles and resets).
    void fireButton(int code, float x, float y, const MGRawModifiers& mods) {
        buttons_->fire(code, x, y, mods);
    }
    std::array<float, kMGAdjustSliderCount> adjustmentValues() const { return m_.adjust; }
    // Non-finite entries leave their slider; no undo, no notice.
    void setAdjustmentValues(const std::vector<double>& values);
    void setAppliedPresetName(const std::string& name);

    // The rest of the develop state the window puts in and reads back. Each
    // setter redraws on a change; none registers undo or tells the window.
    void setLUTDomain(std::int32_t domain);
    void setLUTEnabled(bool enabled);
    // x, y pairs of the tone curve as loaded or edited.
    std::vector<float> toneCurvePoints() const;
    void setColorProfileNames(const std::vector<std::string>& names,
                              const std::vector<std::string>& paths);
    // The first entry of that name, else the default; true on a match.
    bool selectProfileNamed(const std::string& name);
    std::string selectedProfileName() const;
    std::string selectedProfilePath() const { return profiles_.selectedProfilePath(); }
    // "  (invalid)" follows the name of a profile that did not load.
    std::string profileDisplayNameAt(int index) const {
        return profiles_.profileDisplayNameAt(index);
    }
    // The assigned ICC profile's bytes; empty for sRGB, looks and failures.
    const std::vector<std::uint8_t>& assignedProfileICC() const { return profiles_.profileICC(); }
    void requestClose();
    // The LUT as the window chose it (empty texts: none); a loaded LUT
    // switches on. No undo, no notice.
    void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolvedPath);
    const std::string& lutPath() const { return m_.lutPath; }
    const std::string& lutName() const { return m_.lutName; }
    const std::string& lutResolvedPath() const { return m_.lutResolvedPath; }
    // The OpenFX step: the plug-in (none clears it with its bake), its
    // parameters as the palette reports them (interactive while dragging)
    // and its switch. The view re-bakes on its OpenFX queue; no notice.
    void setOFXPluginIdentifier(const std::optional<std::string>& identifier,
                                const std::optional<std::string>& label);
    const std::optional<std::string>& ofxPluginIdentifier() const;
    const std::optional<OFXParamDictionary>& ofxParams() const;
    void setOFXParams(const OFXParamDictionary& params, bool interactive = false);
    bool ofxEnabled() const;
    void setOFXEnabled(bool enabled);
    void scheduleOFXUpdate();
    const RawEditOFXStep& ofxStep() const { return *ofx_; }

    // The tone curve (interleaved x, y in 0..1): the window loads it from the
    // settings; refused below two points. No undo, no notice.
    void setToneCurvePoints(const float* points, int count);
    // The number of points; copies min(capacity, count) when `out` is given.
    int getToneCurvePoints(float* out, int capacity) const;
    // The curve editor's report (connect ToneCurveEditorModel::setOnChanged):
    // a final one tells the window.
    void toneCurveEdited(std::span<const float> points, int count, bool final);
    // The lens profile: automatic (the name then follows the match while
    // corrections are on), or the named one; an empty name is none. No
    // undo, no notice.
    void setLensProfileName(const std::optional<std::string>& name, bool isAuto) {
        lens_->setProfileName(name, isAuto);
    }
    // Lens profile corrections on or off. No undo, no notice.
    bool lensProfileEnabled() const { return m_.lensEnabled; }
    void setLensProfileEnabled(bool enabled) { lens_->setEnabled(enabled); }
    // The coefficients taken again from the file, the profile and sliders 16
    // to 18, the working images derived again and a new frame.
    void lensStateChanged() { lens_->changed(); }
    void registerLensProfileUndo() { lens_->registerUndo(); }
    void registerHSLCurvesUndo() { hsl_->registerUndo(); }
    // The four colour wheels as 19 numbers (x[4], y[4], luma[4], sat[4],
    // range[3]); missing entries take their rest values. No undo, no notice.
    std::array<float, 19> colorWheelsValues() const;
    void setColorWheelsValues(const std::vector<double>& values);
    // Registers the wheels as they are now; callers register before changing.
    void registerColorWheelsUndo();
    // The flat HSL list (per curve its count, then x, y pairs); no undo, no
    // notice.
    void setHSLCurvePoints(const std::vector<float>& points) { hsl_->setPoints(points); }
    const std::vector<float>& hslCurvePoints() const { return m_.hslPoints; }
    // True when the colour-profile list was open.
    bool closeProfileDropdown() { return profileList_.close(); }
    // What the save buttons start: mode 0 "Save TIFF", 1 "Save TIFF sRGB",
    // 2 "Save HDR". The view's own developed export unless replaced.
    void setExportHandler(std::function<void(int mode)> handler) {
        exportHandler_ = std::move(handler);
    }
    // A save run by the installed handler: whether it runs and its progress
    // (0...1, -1 when none runs) as the footer and loadURL see them.
    void showSaveState(bool saving, double progress);
    // Saves the current edit developed beside the file (RawExportMode);
    // progress and the outcome show in the status line.
    void saveDeveloped(int mode);
    // The edit as it stands, frozen for background work.
    MGDevelopSnapshot developSnapshot() const;
    MGExportDecode exportDecode() const;
    // The last vectorscope of the developed picture: side x side straight
    // RGBA bytes, empty before the first; the serial grows with each.
    const std::vector<std::uint8_t>& scopeImage() const { return frames_->scopeImage(); }
    int scopeSide() const { return frames_->scopeSide(); }
    std::uint64_t scopeSerial() const { return frames_->scopeSerial(); }

    // Assistive technology: the panel's items as they are now, an item
    // brought up to date by its identifier (false when it is gone), and the
    // actions, which take the pointer's paths. The widget learns of changed
    // values (by identifier) and of a changed layout.
    std::vector<MGRawAXItem> axItems() { return ax_.items(); }
    bool axRefreshItem(MGRawAXItem& item) { return ax_.refreshItem(item); }
    float axSliderValue(int slider) const { return ax_.sliderValue(slider); }
    float axGradingLuma(int wheel) const { return ax_.gradingLuma(wheel); }
    void axRevealRect(const MGRect& rect) { ax_.revealRect(rect); }
    void axSetSlider(int slider, float value) { ax_.setSlider(slider, value); }
    void axSetGradingLuma(int wheel, float value) { ax_.setGradingLuma(wheel, value); }
    void axPerformCode(int code) { ax_.performCode(code); }
    void setAXNotifiers(std::function<void(const std::string& identifier)> valueChanged,
                        std::function<void()> layoutChanged) {
        ax_.setNotifiers(std::move(valueChanged), std::move(layoutChanged));
    }

    // Everything one pointer or key event does: one undo group.
    void handleEvent(const std::function<void()>& body);

    // The develop values for a picture the preview shows, with the print
    // bounds and the "Desat white" maximum measured on the scope source.
    MGAdjustValues developValues() const;
    // The values of develops away from the screen (scopes, OpenFX bakes,
    // saves and snapshots): every slider as set, the vignette on the full
    // frame and no separation view.
    MGAdjustValues offscreenDevelopValues() const;
    // The frame the preview would start now (the state as of this moment).
    PreviewFrameRequest frameRequest() const;
    // A new frame; the scopes are not touched.
    void setNeedsRender();
    // The scopes again, at most once per 100 ms (after a change of the picture).
    void scheduleScopeUpdate();
    // An edit of the developed picture: a new frame and the scopes again.
    void developEdited();
    const RawPreviewRenderer& renderer() const { return frames_->renderer(); }
    bool scopeUpdatePending() const { return frames_->scopeUpdatePending(); }

    // Pointer input (RawEditPointerInput) in view points, one call per event.
    void mouseDown(float x, float y, int clickCount, const MGRawModifiers& mods) {
        pointerInput_->mouseDown(x, y, clickCount, mods);
    }
    void mouseDragged(float x, float y) { pointerInput_->mouseDragged(x, y); }
    void mouseUp(float x, float y, const MGRawModifiers& mods) {
        pointerInput_->mouseUp(x, y, mods);
    }
    // dy > 0 scrolls the panel up; `precise` for pixel deltas (a touchpad).
    void scrollWheel(float x, float y, float dx, float dy, bool precise,
                     const MGRawModifiers& mods) {
        pointerInput_->scrollWheel(x, y, dx, dy, precise, mods);
    }
    void magnify(float x, float y, float magnification) {
        pointerInput_->magnify(x, y, magnification);
    }
    // Pointer motion without a button: the profile list's hover and the
    // pixel probe; leaving the view clears both.
    void mouseMoved(float x, float y) { pointerInput_->mouseMoved(x, y); }
    void mouseExited() { pointerInput_->mouseExited(); }
    MGRawCursor cursorAt(float x, float y) const { return pointerInput_->cursorAt(x, y); }
    // The last point the pointer moved to over the view, none once it left.
    const std::optional<std::array<float, 2>>& hoverPoint() const { return pointer_.hoverPoint(); }
    void middleMouseDown(float x, float y) { pointerInput_->middleMouseDown(x, y); }
    void middleMouseDragged(float x, float y) { pointerInput_->middleMouseDragged(x, y); }
    void middleMouseUp() { pointerInput_->middleMouseUp(); }

    // Keys: true when the view used the key.
    bool keyDown(MGRawKey key, const MGRawModifiers& mods, bool isRepeat) {
        return keys_->keyDown(key, mods, isRepeat);
    }
    bool keyUp(MGRawKey key) { return keys_->keyUp(key); }
    // A modifier went down or up: while zoom mode is armed, Option picks
    // zooming out.
    void modifiersChanged(const MGRawModifiers& mods) { keys_->modifiersChanged(mods); }
    // Focus or key window lost: held keys and the zoom scrub end.
    void resignFocus() { keys_->resignFocus(); }
    // The class of the window's focused widget, for the key diagnostics.
    void setFirstResponderClass(std::string name) {
        pointer_.setFirstResponderClass(std::move(name));
    }
    // The pointer and key gestures in progress.
    const RawEditPointerState& pointer() const { return pointer_; }

    // Crop and straighten (RawEditCropTool): the setters clamp, re-derive
    // the working images and render; no undo, no notice.
    float straightenDeg() const { return m_.straightenDeg; }
    void setStraightenDeg(float degrees) { crop_->setStraightenDeg(degrees); }
    void registerStraightenUndoFrom(float oldDegrees) {
        crop_->registerStraightenUndoFrom(oldDegrees);
    }
    float cropLeft() const { return m_.cropL; }
    float cropTop() const { return m_.cropT; }
    float cropRight() const { return m_.cropR; }
    float cropBottom() const { return m_.cropB; }
    // Edges in the wrong order, closer than 0.001 or not numbers give the
    // full frame.
    void setCrop(float left, float top, float right, float bottom) {
        crop_->setCrop(left, top, right, bottom);
    }
    void registerCropUndoFrom(float left, float top, float right, float bottom) {
        crop_->registerCropUndoFrom(left, top, right, bottom);
    }
    // How many re-derivations of the working images have started.
    int rederiveRuns() const { return stages_->rederiveRuns(); }
    MGRect cropFrameRectForLayout(const MGRawLayout& layout) const {
        return crop_->frameRectForLayout(layout);
    }
    MGRect cropRectInViewForLayout(const MGRawLayout& layout) const {
        return crop_->cropRectInViewForLayout(layout);
    }
    void enterCropMode() { crop_->enterCropMode(); }
    void cancelCropMode() { crop_->cancelCropMode(); }
    void commitCrop() { crop_->commitCrop(); }
    // Presets 0-8 ("Used by Camera" ... "16:9").
    void applyCropPreset(int index) { crop_->applyPreset(index); }
    void swapCropAspect() { crop_->swapAspect(); }
    void resetCropFromPanel() { crop_->resetFromPanel(); }
    void armTool(RawEditTool tool) { crop_->armTool(tool); }
    void disarmTools() { armTool(RawEditTool::zoom); }
    RawEditTool activeTool() const { return cameraraw::activeTool(m_); }
    bool zoomToolOwnsPreview() const { return crop_->zoomToolOwnsPreview(); }

    // The camera moved over 0.28 s at 60 Hz (ease-out, geometric zoom);
    // every press and scroll stops a running move.
    void animateCameraTo(float zoom, float panX, float panY) {
        camera_.animateTo(zoom, panX, panY);
    }
    // Runs `step`, which sets the camera, and animates to where it ended.
    void animateCameraApplying(const std::function<void()>& step) { camera_.animateApplying(step); }
    void cancelCamAnimation() { camera_.cancelAnimation(); }
    bool cameraAnimating() const { return camera_.animating(); }

    // The camera (RawEditCamera): fit, pan by points, zoom about a point.
    void fitPreview() { camera_.fit(); }
    void panCameraBy(double dx, double dy) { camera_.panBy(dx, dy); }
    void zoomBy(float factor, float anchorX, float anchorY) {
        camera_.zoomBy(factor, anchorX, anchorY);
    }
    void setCameraZoom(double zoom, float anchorX, float anchorY) {
        camera_.setZoom(zoom, anchorX, anchorY);
    }

    // The decoder's side.
    bool hasDisplayImage() const override { return m_.displayImage != nullptr; }
    bool hasFullRaster() const override { return m_.haveFullRes; }
    bool showsCachedRender() const override { return m_.cachedPlaceholder; }
    void showQuickPicture(HalfImageRef image, bool linear, bool cachedRender) override;
    void adoptRaster(HalfImageRef image, int width, int height, bool full,
                     const std::string& camera) override;
    void requestRender() override { setNeedsRender(); }

protected:
    MGDaveRodEditView(const platform::URL& url, std::optional<platform::URL> previewSource,
                      Ports ports, EditorVariant variant);
    // Connects a new view's parts to it; every make() ends here.
    static void wire(const std::shared_ptr<MGDaveRodEditView>& view);

private:
    void startDecoding();
    // The assistive side's way into the view; used only inside its calls.
    RawEditAXActions::Hooks axHooks();
    // The colour wheels' way into the view; used only inside its calls.
    RawEditColorWheels::Hooks wheelsHooks();
    RawEditProfileList::Hooks profileListHooks();
    RawEditCamera::Hooks cameraHooks();
    // The input and panel parts live inside the view: their hooks hold it
    // directly.
    RawEditKeyInput::Hooks keyHooks();
    RawEditPointerInput::Hooks pointerHooks();
    RawEditPanelButtons::Hooks buttonHooks();
    // The controls' undo steps outlive a call: their hooks hold the view weakly.
    RawEditDevelopControls::Hooks controlHooks();
    // The installed export handler, when there is one, in a save mode.
    void startSave(int mode);
    // A new frame without a scope update.
    void redrawWithoutScope();
    // Restarts decoding when this variant's decode takes the effective
    // denoise and that changed from `before`.
    void denoiseInputChanged(bool before);
    void notifyAdjustmentsChanged();
    void notifyToolChanged();
    void registerSectionsBypassUndo();
    void clampPanelScroll();
    // Drops the last vectorscope here and in the host.
    void clearScope();
    void ofxTouchInteractive();
    // The OpenFX step's state copied into the model the painters read.
    void mirrorOFX();
    void mirrorToneCurve();
    void revealCropSection();
    bool selectProfileIndex(int index);
    bool outputBypassed() const;
    // The chosen profile's list and bytes copied into the model and the
    // frames' requests; a frame and the scopes (with the plug-in) follow.
    void mirrorProfiles();
    platform::UserDefaults& defaults() const;

    const EditorVariantTraits& traits_;
    RawEditorModel m_;
    RawEditStateMirror mirror_;
    RawEditHostLink link_{*this};
    RawEditAXActions ax_{m_, axHooks()};
    LUTChoice lut_;
    ColorProfileChoice profiles_{logTag()};
    ToneCurveState curve_;
    // Cached per settings and scope source; filled in as values are read.
    mutable DevelopMeasurements measurements_;
    void measureInto(MGAdjustValues& values) const;
    std::unique_ptr<RawEditOFXStep> ofx_;
    Ports ports_;
    RawEditPanelState panel_;
    std::shared_ptr<RawEditDecodeStages> stages_;
    std::unique_ptr<RawEditPreviewFrames> frames_;
    std::function<void(int)> exportHandler_;
    std::unique_ptr<RawEditExport> export_;
    float width_ = 0, height_ = 0, backingScale_ = 2;
    RawEditCamera camera_{m_, cameraHooks(), traits_.pointerDiagnostics};
    RawEditPointerState pointer_;
    std::shared_ptr<RawEditCropTool> crop_;
    std::shared_ptr<RawEditHSLFields> hsl_;
    std::shared_ptr<RawEditLensStep> lens_;
    std::shared_ptr<RawEditDevelopControls> controls_;
    std::unique_ptr<RawEditPanelButtons> buttons_;
    std::unique_ptr<RawEditKeyInput> keys_;
    std::unique_ptr<RawEditPointerInput> pointerInput_;
    RawEditColorWheels wheels_{m_, wheelsHooks()};
    RawEditProfileList profileList_{m_, profileListHooks()};
    RawEditPixelProbe probe_{m_, [this] { return developValues(); }, traits_.probeNeedsWidePicture};
};

}  // namespace cameraraw
