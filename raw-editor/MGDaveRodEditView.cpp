#include "raw-editor/MGDaveRodEditView.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/log/FileLogger.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopTextures.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

constexpr double transientStatusSeconds = 1.4;

}  // namespace

MGDaveRodEditView::Ports MGDaveRodEditView::defaultPorts() {
    Ports ports;
    platform::DispatchQueue decode("mossgardener.rawedit.decode");
    ports.decodeQueue = [decode](std::function<void()> block) { decode.async(std::move(block)); };
    ports.work = [](std::function<void()> block) {
        platform::DispatchQueue::global(platform::QoS::userInitiated).async(std::move(block));
    };
    ports.main = [](std::function<void()> block) {
        platform::DispatchQueue::main().async(std::move(block));
    };
    ports.mainAfter = [](double seconds, std::function<void()> block) {
        platform::DispatchQueue::main().asyncAfter(seconds, std::move(block));
    };
    return ports;
}

namespace {
struct ResolverSlot {
    std::mutex lock;
    RawStagedDecoder::CachedRender resolver;  // lock
};
ResolverSlot& resolverSlot() {
    static auto* const slot = new ResolverSlot;
    return *slot;
}
}  // namespace

void MGDaveRodEditView::setCachedRenderResolver(RawStagedDecoder::CachedRender resolver) {
    std::lock_guard guard(resolverSlot().lock);
    resolverSlot().resolver = std::move(resolver);
}

RawStagedDecoder::CachedRender MGDaveRodEditView::cachedRenderResolver() {
    std::lock_guard guard(resolverSlot().lock);
    return resolverSlot().resolver;
}

MGDaveRodEditView::MGDaveRodEditView(const platform::URL& url,
                                     std::optional<platform::URL> previewSource, Ports ports,
                                     EditorVariant variant)
    : traits_(editorTraits(variant)),
      curve_(ToneCurveState::identity(traits_.identityCurvePoints)),
      ports_(std::move(ports)),
      panel_(defaults()),
      stages_(RawEditDecodeStages::make(m_, ports_.decodeQueue, ports_.main)) {
    m_.url = url;
    if (traits_.previewSource) m_.previewSourceURL = std::move(previewSource);
    mirrorToneCurve();
    frames_ = std::make_unique<RawEditPreviewFrames>(ports_.work, ports_.main);
}

MGDaveRodEditView::~MGDaveRodEditView() = default;

std::shared_ptr<MGDaveRodEditView> MGDaveRodEditView::make(
    const platform::URL& url, std::optional<platform::URL> previewSource, Ports ports) {
    std::shared_ptr<MGDaveRodEditView> view(new MGDaveRodEditView(
        url, std::move(previewSource), std::move(ports), EditorVariant::mainEditor));
    wire(view);
    return view;
}

RawEditProfileList::Hooks MGDaveRodEditView::profileListHooks() {
    RawEditProfileList::Hooks h;
    h.viewHeight = [this] { return height_; };
    h.select = [this](int row) { return selectProfileIndex(row); };
    h.needsRender = [this] { setNeedsRender(); };
    h.adjustmentsChanged = [this] { notifyAdjustmentsChanged(); };
    return h;
}

RawEditCamera::Hooks MGDaveRodEditView::cameraHooks() {
    RawEditCamera::Hooks h;
    h.layout = [this] { return currentLayout(); };
    h.needsRender = [this] { setNeedsRender(); };
    return h;
}

RawEditColorWheels::Hooks MGDaveRodEditView::wheelsHooks() {
    RawEditColorWheels::Hooks h;
    h.registerUndo = [this] { registerColorWheelsUndo(); };
    h.edited = [this] {
        ofxTouchInteractive();
        developEdited();
    };
    h.needsRender = [this] { developEdited(); };
    h.scopeUpdate = [this] { scheduleScopeUpdate(); };
    h.adjustmentsChanged = [this] { notifyAdjustmentsChanged(); };
    return h;
}

RawEditDevelopControls::Hooks MGDaveRodEditView::controlHooks() {
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    RawEditDevelopControls::Hooks h;
    h.needsRender = [weak] {
        if (auto v = weak.lock()) v->developEdited();
    };
    h.adjustmentsChanged = [weak] {
        if (auto v = weak.lock()) v->notifyAdjustmentsChanged();
    };
    // The controls live inside the view, which is there while they run.
    h.state = [this]() -> const MGRawEditState& { return refreshEditState(); };
    h.setDenoiseFlag = [weak](bool on) {
        auto v = weak.lock();
        if (!v) return;
        const bool before = v->effectiveDenoise();
        v->m_.denoise = on;
        v->denoiseInputChanged(before);
    };
    h.lensChanged = [weak] {
        if (auto v = weak.lock()) v->lens_->changed();
    };
    h.registerWheelsUndo = [weak] {
        if (auto v = weak.lock()) v->registerColorWheelsUndo();
    };
    h.registerHSLUndo = [weak] {
        if (auto v = weak.lock()) v->hsl_->registerUndo();
    };
    h.resetLensProfile = [weak] {
        if (auto v = weak.lock()) v->lens_->resetProfile();
    };
    h.resetCrop = [weak] {
        if (auto v = weak.lock()) v->crop_->resetFromPanel();
    };
    h.clearHSL = [weak] {
        if (auto v = weak.lock()) v->hsl_->clear();
    };
    return h;
}

void MGDaveRodEditView::startSave(int mode) {
    if (exportHandler_) exportHandler_(mode);
}

RawEditPanelButtons::Hooks MGDaveRodEditView::buttonHooks() {
    RawEditPanelButtons::Hooks h;
    h.layout = [this] { return currentLayout(); };
    h.needsRender = [this] { developEdited(); };
    h.redrawWithoutScope = [this] { redrawWithoutScope(); };
    h.adjustmentsChanged = [this] { notifyAdjustmentsChanged(); };
    h.toggleSectionEye = [this](int section) { toggleSectionEye(section); };
    h.toggleSection = [this](int section) { toggleSection(section); };
    h.resetAll = [this] { resetAllDevelop(); };
    h.save = [this](int mode) { startSave(mode); };
    h.clearLUT = [this] { setLUTPath(std::nullopt, std::nullopt, std::nullopt); };
    h.clearOFX = [this] { setOFXPluginIdentifier(std::nullopt, std::nullopt); };
    h.toggleOFXEnabled = [this] { setOFXEnabled(!ofx_->enabled()); };
    h.registerWheelsUndo = [this] { registerColorWheelsUndo(); };
    h.setDenoise = [this](bool on) { setDenoise(on); };
    h.lensChanged = [this] { lens_->changed(); };
    h.resetLensProfile = [this] { lens_->resetProfile(); };
    return h;
}

RawEditKeyInput::Hooks MGDaveRodEditView::keyHooks() {
    RawEditKeyInput::Hooks h;
    h.layout = [this] { return currentLayout(); };
    h.needsRender = [this] { setNeedsRender(); };
    h.needsDisplay = [this] {
        if (ports_.needsDisplay) ports_.needsDisplay();
    };
    h.toolChanged = [this] { notifyToolChanged(); };
    h.status = [this](const std::string& text) { setStatus(text); };
    h.resetAll = [this] { resetAllDevelop(); };
    h.save = [this](int mode) { startSave(mode); };
    return h;
}

RawEditPointerInput::Hooks MGDaveRodEditView::pointerHooks() {
    RawEditPointerInput::Hooks h;
    h.layout = [this] { return currentLayout(); };
    h.needsRender = [this] { setNeedsRender(); };
    h.scopeUpdate = [this] { scheduleScopeUpdate(); };
    h.adjustmentsChanged = [this] { notifyAdjustmentsChanged(); };
    h.edited = [this] { ofxTouchInteractive(); };
    h.status = [this](const std::string& text) { setStatus(text); };
    h.headerPresetRect = [this](const MGRawLayout& L) { return headerPresetRectForLayout(L); };
    h.setSlider = [this](int slider, float value, bool undoable, bool notify) {
        setSliderValue(slider, value, undoable, notify);
    };
    h.pressSlider = [this](int slider, float value, bool notify) {
        const auto s = static_cast<std::size_t>(slider);
        const float before = m_.adjust[s];
        setSliderValue(slider, value, false, false);
        if (m_.adjust[s] == before) {
            if (s == sliderLensDistortion || s == sliderLensVignetting || s == sliderLensChromatic)
                lensStateChanged();
            setNeedsRender();
            scheduleScopeUpdate();
        }
        if (notify) notifyAdjustmentsChanged();
    };
    h.fireButton = [this](int code, float x, float y, const MGRawModifiers& mods) {
        fireButton(code, x, y, mods);
    };
    return h;
}

RawEditAXActions::Hooks MGDaveRodEditView::axHooks() {
    RawEditAXActions::Hooks h;
    h.state = [this]() -> const MGRawEditState& { return refreshEditState(); };
    h.layout = [this] { return currentLayout(); };
    h.inputs = [this](const MGRawLayout& L) {
        return MGRawAXInputs{headerPresetRectForLayout(L), profileList_.rect(L)};
    };
    h.buttonRect = [this](int code, const MGRawLayout& L) { return rectForButton(code, L); };
    h.scrollPanelBy = [this](float by) {
        panel_.scrollBy(by);
        clampPanelScroll();
        setNeedsRender();
        link_.mgHostCurveFrameChanged();
    };
    h.setSlider = [this](int slider, float value) { setSliderValue(slider, value, false, true); };
    h.registerWheelsUndo = [this] { registerColorWheelsUndo(); };
    h.wheelsEdited = [this] {
        wheels_.endLumaDrag();
        developEdited();
        ofxTouchInteractive();
        notifyAdjustmentsChanged();
    };
    h.stopCamera = [this] { cancelCamAnimation(); };
    h.closeProfileList = [this] { closeProfileDropdown(); };
    h.chooseProfile = [this](int row) {
        if (selectProfileIndex(row)) notifyAdjustmentsChanged();
    };
    h.pressButton = [this](int code, float x, float y) { fireButton(code, x, y, {}); };
    h.needsRender = [this] { setNeedsRender(); };
    return h;
}

std::string MGDaveRodEditView::logTag() const {
    std::string tag(1, '[');
    tag.append(traits_.viewTypeName).push_back(']');
    return tag;
}

void MGDaveRodEditView::wire(const std::shared_ptr<MGDaveRodEditView>& view) {
    std::weak_ptr<MGDaveRodEditView> weak = view;
    const auto needsRender = [weak] {
        if (auto v = weak.lock()) v->setNeedsRender();
    };
    const auto adjustmentsChanged = [weak] {
        if (auto v = weak.lock()) v->notifyAdjustmentsChanged();
    };
    const auto developEdited = [weak] {
        if (auto v = weak.lock()) v->developEdited();
    };
    view->lens_ = RawEditLensStep::make(view->m_, *view->stages_, view->ports_.undo,
                                        {developEdited, adjustmentsChanged});
    RawEditCropTool::Hooks crop;
    crop.needsRender = needsRender;
    crop.adjustmentsChanged = adjustmentsChanged;
    crop.toolChanged = [weak] {
        if (auto v = weak.lock()) v->notifyToolChanged();
    };
    crop.revealSection = [weak] {
        if (auto v = weak.lock()) v->revealCropSection();
    };
    view->crop_ =
        RawEditCropTool::make(view->m_, *view->stages_, view->ports_.undo, std::move(crop));
    RawEditHSLFields::Hooks hsl;
    hsl.edited = [weak] {
        if (auto v = weak.lock()) {
            v->ofxTouchInteractive();
            v->developEdited();
        }
    };
    hsl.needsRender = needsRender;
    hsl.scopeUpdate = [weak] {
        if (auto v = weak.lock()) v->scheduleScopeUpdate();
    };
    hsl.adjustmentsChanged = adjustmentsChanged;
    view->hsl_ = RawEditHSLFields::make(view->m_, view->ports_.undo, std::move(hsl));
    view->controls_ =
        RawEditDevelopControls::make(view->m_, view->ports_.undo, view->controlHooks());
    view->buttons_ = std::make_unique<RawEditPanelButtons>(
        RawEditPanelButtons::Parts{view->m_, view->link_, *view->crop_, *view->hsl_,
                                   view->profileList_, *view->controls_},
        view->buttonHooks(), view->traits_);
    view->keys_ = std::make_unique<RawEditKeyInput>(
        RawEditKeyInput::Parts{view->m_, view->pointer_, view->camera_, *view->crop_,
                               view->profileList_, view->link_, view->ports_.undo},
        view->keyHooks(), view->traits_.pointerDiagnostics);
    view->pointerInput_ = std::make_unique<RawEditPointerInput>(
        RawEditPointerInput::Parts{view->m_, view->pointer_, view->panel_, view->camera_,
                                   *view->crop_, *view->hsl_, view->wheels_, view->profileList_,
                                   view->probe_, view->link_},
        view->pointerHooks(), view->traits_);
    view->stages_->setTarget(weak);
    RawEditDecodeStages::Hooks stages;
    stages.status = [weak](const std::string& text) {
        if (auto v = weak.lock()) v->setStatus(text);
    };
    stages.refreshLens = [weak] {
        if (auto v = weak.lock()) v->lens_->refresh();
    };
    stages.workingRasterAdopted = [weak](const HalfImageRef& raster) {
        auto v = weak.lock();
        if (!v) return;
        v->frames_->adoptScopeSource(raster);
        if (const ScopesModel* scopes = v->frames_->scopes())
            v->m_.highlightMask = scopes->highlightMask();
    };
    stages.needsRender = needsRender;
    view->stages_->setHooks(std::move(stages));
    view->frames_->renderer().setSnapshot([weak]() -> std::optional<PreviewFrameRequest> {
        auto v = weak.lock();
        if (!v) return std::nullopt;
        return v->frameRequest();
    });
    view->frames_->renderer().setFrameReady([weak] {
        if (auto v = weak.lock(); v && v->ports_.needsDisplay) v->ports_.needsDisplay();
    });
    view->exportHandler_ = [weak](int mode) {
        if (auto v = weak.lock()) v->saveDeveloped(mode);
    };
    ScopesModel::Ports scope;
    scope.wantsChroma = [weak] {
        auto v = weak.lock();
        return v && v->scopeWantsChroma();
    };
    scope.developValues = [weak] {
        auto v = weak.lock();
        return v ? v->offscreenDevelopValues() : MGAdjustValues{};
    };
    scope.preserveHighlights = [weak] {
        auto v = weak.lock();
        return v && v->m_.preserveHighlights;
    };
    scope.generation = [weak] {
        auto v = weak.lock();
        return v ? v->stages_->generation() : 0;
    };
    scope.deliverScope = [weak](const std::vector<std::uint8_t>& rgba, int side) {
        auto v = weak.lock();
        if (!v) return;
        v->frames_->deliverScope(rgba, side);
        if (v->ports_.needsDisplay) v->ports_.needsDisplay();
    };
    scope.scheduleOFXUpdate = [weak] {
        if (auto v = weak.lock(); v && v->ofx_) v->ofx_->scheduleUpdate();
    };
    scope.wantsCurveHistograms = [weak] {
        auto v = weak.lock();
        return v && v->link_.mgHostWantsCurveHistograms();
    };
    scope.curveHistogramsSink = [weak]() -> ScopesModel::CurveHistogramsSink {
        auto v = weak.lock();
        if (!v) return {};
        const auto bins = [](const float* h) { return std::vector<float>(h, h + 64); };
        if (v->traits_.scopeKeepsCurveBlock) {
            auto block = v->link_.callbacks().onCurveHistograms;
            if (!block) return {};
            return [block, bins](const float* before, const float* after) {
                block(bins(before), bins(after));
            };
        }
        return [weak, bins](const float* before, const float* after) {
            if (auto view = weak.lock())
                view->link_.mgHostDeliverCurveHistograms(bins(before), bins(after));
        };
    };
    view->frames_->startScopes(std::move(scope));
    RawEditOFXStep::Ports ofx;
    ofx.fullRaster = [weak]() -> HalfImageRef {
        auto v = weak.lock();
        return v ? v->m_.fullRaster : nullptr;
    };
    ofx.developState = [weak] {
        OFXDevelopState state;
        auto v = weak.lock();
        if (!v) return state;
        state.values = v->offscreenDevelopValues();
        state.preserveHighlights = v->m_.preserveHighlights;
        state.lutEnabled = v->m_.lutEnabled;
        state.wheelsEnabled = v->m_.wheelsEnabled;
        state.hslEnabled = v->m_.hslEnabled;
        return state;
    };
    ofx.generation = [weak] {
        auto v = weak.lock();
        return v ? v->stages_->generation() : 0;
    };
    ofx.renderer = [weak] {
        auto v = weak.lock();
        return v ? v->link_.mgHostOFXRenderBlock() : MGRawDevelopRenderer::OFXRenderer{};
    };
    ofx.setNeedsRender = [weak] {
        auto v = weak.lock();
        if (!v || !v->ofx_) return;
        v->mirrorOFX();
        v->frames_->renderer().setNeedsRender();
        if (v->ports_.needsDisplay) v->ports_.needsDisplay();
    };
    view->ofx_ = std::make_unique<RawEditOFXStep>(
        std::move(ofx),
        platform::DispatchQueue("mossgardener.rawedit.ofx", platform::QoS::userInitiated),
        view->traits_.variant);
    view->startDecoding();
}

// Developed export.

MGDevelopSnapshot MGDaveRodEditView::developSnapshot() const {
    MGDevelopSnapshot snapshot;
    snapshot.source = m_.fullRaster;
    snapshot.path = m_.url.path();
    snapshot.adjust = offscreenDevelopValues();
    snapshot.preserveHighlights = m_.preserveHighlights;
    if (ofx_->runs() && ofx_->pluginIdentifier()) {
        snapshot.ofxIdentifier = ofx_->pluginIdentifier();
        snapshot.ofxParams = ofx_->params();
    }
    snapshot.ofxRender = link_.mgHostOFXRenderBlock();
    snapshot.straightenDeg = m_.straightenDeg;
    snapshot.cropL = m_.cropL;
    snapshot.cropT = m_.cropT;
    snapshot.cropR = m_.cropR;
    snapshot.cropB = m_.cropB;
    snapshot.profileICC = profiles_.profileICC();
    return snapshot;
}

MGExportDecode MGDaveRodEditView::exportDecode() const {
    MGExportDecode decode;
    decode.denoise = traits_.saveUsesDenoise && effectiveDenoise();
    decode.orientation = m_.xmpOrientation;
    if (m_.lensEnabled) decode.lens = m_.lens;
    return decode;
}

void MGDaveRodEditView::showSaveState(bool saving, double progress) {
    m_.saving = saving;
    m_.saveProgress = static_cast<float>(progress);
    if (ports_.needsDisplay) ports_.needsDisplay();
}

void MGDaveRodEditView::saveDeveloped(int mode) {
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    const auto mirror = [weak] {
        auto v = weak.lock();
        if (!v || !v->export_) return;
        v->m_.saving = v->export_->saving();
        v->m_.saveProgress = static_cast<float>(v->export_->saveProgress());
        if (v->ports_.needsDisplay) v->ports_.needsDisplay();
    };
    if (!export_) {
        export_ = std::make_unique<RawEditExport>(
            [weak](const std::string& text) {
                if (auto v = weak.lock()) v->setStatus(text);
            },
            mirror);
    }
    export_->saveDevelopedInMode(mode, hasDisplayImage(), developSnapshot(), exportDecode());
    mirror();
}

platform::UserDefaults& MGDaveRodEditView::defaults() const {
    return ports_.defaults ? *ports_.defaults : platform::UserDefaults::standard();
}

void MGDaveRodEditView::setHeaderTitle(std::optional<std::string> title) {
    if (!traits_.customisablePanel) return;
    m_.headerTitle = std::move(title);
    setNeedsRender();
}

// Display.

void MGDaveRodEditView::setFrameSize(float width, float height) {
    width_ = std::max(width, 0.0f);
    height_ = std::max(height, 0.0f);
    clampPanelScroll();
    setNeedsRender();
    link_.mgHostScopeFrameChanged();
}

void MGDaveRodEditView::setBackingScale(float scale) {
    const float s = scale > 0 ? scale : 2.0f;
    if (s == backingScale_) return;
    backingScale_ = s;
    setNeedsRender();
}

void MGDaveRodEditView::setDeepColorEnabled(bool enabled) {
    if (enabled == m_.deepColorRequested) return;
    m_.deepColorRequested = enabled;
    // A half-float picture is always available; extended range never is.
    const bool wasActive = m_.deepColorActive;
    m_.deepColorActive = enabled;
    m_.edrActive = false;
    if (m_.deepColorActive != wasActive)
        quillmarsh::logLine(
            logTag() + " deep colour " +
            (m_.deepColorActive ? "ON (RGBA16Float / extended sRGB)" : "OFF (BGRA8 / sRGB)"));
    setNeedsRender();
}

void MGDaveRodEditView::setEDRTargetHeadroom(double headroom) {
    const float h = static_cast<float>(std::clamp(headroom, 1.0, 64.0));
    if (std::fabs(h - m_.edrHeadroomRequested) < 0.01f) return;
    m_.edrHeadroomRequested = h;
    m_.edrActive = false;
    setNeedsRender();
}

void MGDaveRodEditView::deepColorFrameFailed() {
    if (!m_.deepColorActive) return;
    quillmarsh::logLine(logTag() + " F16 drawable wrap failed — reverting to 8-bit");
    m_.deepColorRequested = m_.deepColorActive = m_.edrActive = false;
    setNeedsRender();
}

float MGDaveRodEditView::effectiveEDRHeadroom() const {
    return m_.edrActive ? m_.edrHeadroomRequested : 1.0f;
}

std::optional<platform::URL> MGDaveRodEditView::droppedSidecar(
    const std::vector<platform::URL>& urls) {
    for (const auto& url : urls) {
        if (!url.isFileURL()) continue;
        if (platform::FileFacts::isSidecar(url)) return url;
    }
    return std::nullopt;
}

bool MGDaveRodEditView::canAcceptDrop(const std::vector<platform::URL>& urls) const {
    return link_.callbacks().onXMPFileDropped && droppedSidecar(urls).has_value();
}

bool MGDaveRodEditView::performDrop(const std::vector<platform::URL>& urls) {
    auto candidate = droppedSidecar(urls);
    if (!candidate || !link_.callbacks().onXMPFileDropped) return false;
    link_.callbacks().onXMPFileDropped(*candidate);
    return true;
}

// Decoding.

void MGDaveRodEditView::startDecoding() {
    if (traits_.decoder == EditorDecoder::bridgeStaged) {
        RawStagedDecoder::CachedRender cachedRender =
            ports_.cachedRender ? ports_.cachedRender : cachedRenderResolver();
        stages_->start(traits_.previewSource ? std::move(cachedRender) : nullptr,
                       effectiveDenoise());
        return;
    }
    const std::string path = stages_->prepareLoad();
    if (!path.empty() && ports_.systemDecode)
        ports_.systemDecode(path, stages_->generation(), weak_from_this());
}

void MGDaveRodEditView::loadURL(const platform::URL& url,
                                std::optional<platform::URL> previewSource) {
    if (url.isEmpty() || url.path().empty()) return;
    if (m_.saving) {
        setStatus("Saving…");
        return;
    }
    if (url.path() == m_.url.path()) return;
    cancelCamAnimation();
    stages_->bumpGeneration();
    // A new file starts from the defaults; what belongs to the user or the
    // window stays.
    RawEditorModel fresh;
    fresh.url = url;
    if (traits_.previewSource) fresh.previewSourceURL = std::move(previewSource);
    fresh.headerTitle = m_.headerTitle;
    fresh.deepColorRequested = m_.deepColorRequested;
    fresh.deepColorActive = m_.deepColorActive;
    fresh.edrActive = m_.edrActive;
    fresh.edrHeadroomRequested = m_.edrHeadroomRequested;
    fresh.profileNames = m_.profileNames;
    fresh.profilePaths = m_.profilePaths;
    fresh.profileBad = m_.profileBad;
    fresh.profileIndex = m_.profileIndex;
    fresh.profileInForce = m_.profileInForce;
    fresh.lastNotifiedTool = m_.lastNotifiedTool;
    fresh.panToolArmed = m_.panToolArmed;
    fresh.zoomModeArmed = m_.zoomModeArmed;
    m_ = std::move(fresh);
    panel_.endScrollDrag();
    pointer_.endGestures();
    wheels_.cancel();
    crop_->abandonDrag();
    lut_ = LUTChoice{};
    curve_ = ToneCurveState::identity(traits_.identityCurvePoints);
    mirrorToneCurve();
    ofx_->setPluginIdentifier(std::nullopt, std::nullopt);
    ofx_->clearBake();
    mirrorOFX();
    if (panel_.scopeSlotEnabled()) clearScope();
    notifyToolChanged();
    setStatus("Opening…");
    startDecoding();
}

void MGDaveRodEditView::restartDecodeForBase() {
    stages_->bumpGeneration();
    m_.haveFullRes = false;
    setStatus("Developing preview…");
    startDecoding();
    setNeedsRender();
}

void MGDaveRodEditView::setStatus(const std::string& status) {
    m_.status = status;
    ++m_.statusToken;
    setNeedsRender();
}

void MGDaveRodEditView::showTransientStatus(const std::string& text) {
    if (m_.saving) return;
    setStatus(text);
    const std::uint64_t token = m_.statusToken;
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.mainAfter(transientStatusSeconds, [weak, token] {
        if (auto v = weak.lock(); v && v->m_.statusToken == token) v->setStatus("");
    });
}

void MGDaveRodEditView::showQuickPicture(HalfImageRef image, bool linear, bool cachedRender) {
    stages_->showQuickPicture(std::move(image), linear, cachedRender);
}

void MGDaveRodEditView::adoptRaster(HalfImageRef image, int width, int height, bool full,
                                    const std::string& camera) {
    stages_->adoptRaster(std::move(image), width, height, full, camera);
}

// State and layout.

const MGRawEditState& MGDaveRodEditView::refreshEditState() {
    return mirror_.refresh(m_, panel_, backingScale_);
}

MGRawLayout MGDaveRodEditView::currentLayout() const {
    return cameraraw::currentLayout(
        width_, height_,
        panel_.layoutInputs(traits_.customisablePanel &&
                            link_.mgHostPrimaryActionTitle().has_value()));
}

MGRect MGDaveRodEditView::curveFrame() const {
    const MGRect r = currentLayout().curveRect;
    return r.empty() ? MGRect{} : r;
}

MGRect MGDaveRodEditView::scopeFrame() const {
    if (!panel_.scopeSlotEnabled()) return {};
    const MGRect r = currentLayout().scopeRect;
    return r.empty() ? MGRect{} : r;
}

MGRawPanelSections MGDaveRodEditView::panelSections() const {
    return {true, panel_.collapsedSections()};
}

void MGDaveRodEditView::clampPanelScroll() {
    panel_.clampScroll(currentLayout());
}

void MGDaveRodEditView::setPanelScroll(float scroll) {
    panel_.setScroll(scroll);
    clampPanelScroll();
    setNeedsRender();
}

void MGDaveRodEditView::setPanelFlags(bool saveFooterHidden, bool panelRowsHidden) {
    if (!traits_.customisablePanel) return;
    panel_.setFlags(saveFooterHidden, panelRowsHidden);
    clampPanelScroll();
    setNeedsRender();
}

void MGDaveRodEditView::toggleSection(int index) {
    if (index < 0 || index >= kMGRawSectionCount) return;
    panel_.toggleCollapsed(index);
    clampPanelScroll();
    link_.mgHostCurveFrameChanged();
    if (index == sectionVectorscope) {
        link_.mgHostScopeFrameChanged();
        scheduleScopeUpdate();
    }
    setNeedsRender();
    ax_.announceLayoutChanged();
}

bool MGDaveRodEditView::effectiveDenoise() const {
    return MGEffectiveDenoise(m_.denoise, m_.sectionsBypassed);
}

void MGDaveRodEditView::toggleSectionEye(int index) {
    auto named = [&] {
        if (ports_.undo) ports_.undo->setActionName("Section Visibility");
    };
    switch (index) {
        case sectionVectorscope:
            toggleScopeEye();
            return;
        case sectionHSLCurves:
            controls_->registerUndo(MGRawButton::hslReset);
            named();
            m_.hslEnabled = !m_.hslEnabled;
            setNeedsRender();
            scheduleScopeUpdate();
            notifyAdjustmentsChanged();
            return;
        case sectionColorGrading:
            if (!m_.wheelsEnabled) {
                controls_->registerUndo(MGRawButton::gradingReset);
                m_.wheelsEnabled = true;
                if (bypasses(m_.sectionsBypassed, DevelopSection::colorGrading)) {
                    toggleSectionBypass(static_cast<std::uint32_t>(DevelopSection::colorGrading));
                    return;
                }
                named();
                setNeedsRender();
                scheduleScopeUpdate();
                notifyAdjustmentsChanged();
                return;
            }
            toggleSectionBypass(static_cast<std::uint32_t>(DevelopSection::colorGrading));
            return;
        default:
            if (index < 0 || index >= kMGRawSectionCount) return;
            if (kMGRawSections[static_cast<std::size_t>(index)].bypassBit)
                toggleSectionBypass(kMGRawSections[static_cast<std::size_t>(index)].bypassBit);
    }
}

void MGDaveRodEditView::toggleSectionBypass(std::uint32_t bit) {
    if ((bit & 0xFFu) == 0) return;
    registerSectionsBypassUndo();
    setSectionsBypassed(m_.sectionsBypassed ^ bit);
    notifyAdjustmentsChanged();
}

void MGDaveRodEditView::setSectionsBypassed(std::uint32_t mask) {
    if (mask == m_.sectionsBypassed) return;
    const bool denoiseBefore = effectiveDenoise();
    const std::uint32_t changed = mask ^ m_.sectionsBypassed;
    m_.sectionsBypassed = mask;
    denoiseInputChanged(denoiseBefore);
    if (changed & static_cast<std::uint32_t>(DevelopSection::output))
        selectProfileIndex(profiles_.index());
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::registerSectionsBypassUndo() {
    if (!ports_.undo) return;
    const std::uint32_t held = m_.sectionsBypassed;
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.undo->registerUndo([weak, held] {
        auto v = weak.lock();
        if (!v) return;
        v->registerSectionsBypassUndo();
        v->setSectionsBypassed(held);
        v->notifyAdjustmentsChanged();
    });
    ports_.undo->setActionName("Section Visibility");
}

void MGDaveRodEditView::toggleScopeEye() {
    panel_.toggleScopeHidden();
    if (panel_.scopeHidden())
        clearScope();
    else
        scheduleScopeUpdate();
    setNeedsRender();
}

bool MGDaveRodEditView::scopeWantsChroma() const {
    return panel_.scopeSlotEnabled() && link_.mgHostWantsScopeHistogram() &&
           !(panel_.collapsedSections() & (1u << sectionVectorscope)) && !panel_.scopeHidden();
}

void MGDaveRodEditView::clearScope() {
    frames_->deliverScope({}, 0);
    link_.mgHostDeliverScopeHistogram(nullptr);
    if (ports_.needsDisplay) ports_.needsDisplay();
}

void MGDaveRodEditView::setWheelsEnabled(bool enabled) {
    if (enabled == m_.wheelsEnabled) return;
    m_.wheelsEnabled = enabled;
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::setHslEnabled(bool enabled) {
    if (enabled == m_.hslEnabled) return;
    m_.hslEnabled = enabled;
    setNeedsRender();
    scheduleScopeUpdate();
}

// Develop values.

void MGDaveRodEditView::setSliderValue(int slider, float value, bool undoable, bool notify) {
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount) || !std::isfinite(value))
        return;
    const auto s = static_cast<std::size_t>(slider);
    const float v = std::clamp(value, kMGAdjustSliders[s].minValue, kMGAdjustSliders[s].maxValue);
    const float old = m_.adjust[s];
    if (v == old) return;
    if (undoable && ports_.undo) {
        std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
        ports_.undo->registerUndo([weak, slider, old] {
            if (auto view = weak.lock()) view->setSliderValue(slider, old, true);
        });
        ports_.undo->setActionName(std::string(kMGAdjustSliders[s].name));
    }
    m_.adjust[s] = v;
    if (s == sliderLensDistortion || s == sliderLensVignetting || s == sliderLensChromatic)
        lensStateChanged();
    setNeedsRender();
    scheduleScopeUpdate();
    if (notify) notifyAdjustmentsChanged();
}

void MGDaveRodEditView::setDenoise(bool on) {
    if (on == m_.denoise) return;
    const bool before = effectiveDenoise();
    m_.denoise = on;
    denoiseInputChanged(before);
    if (!traits_.denoiseRestartsDecode) return redrawWithoutScope();
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::denoiseInputChanged(bool before) {
    if (traits_.denoiseRestartsDecode && effectiveDenoise() != before) restartDecodeForBase();
}

void MGDaveRodEditView::setPreserveHighlights(bool on) {
    if (on == m_.preserveHighlights) return;
    m_.preserveHighlights = on;
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::handleEvent(const std::function<void()>& body) {
    if (ports_.undo) ports_.undo->beginUndoGrouping();
    body();
    if (ports_.undo) ports_.undo->endUndoGrouping();
}

void MGDaveRodEditView::notifyAdjustmentsChanged() {
    if (!m_.presetName.empty()) {
        m_.presetName.clear();
        setNeedsRender();
    }
    ofx_->adjustmentsCommitted();
    link_.mgHostAdjustmentsChanged();
}

void MGDaveRodEditView::notifyToolChanged() {
    const RawEditTool tool = cameraraw::activeTool(m_);
    if (m_.lastNotifiedTool == tool) return;
    m_.lastNotifiedTool = tool;
    link_.mgHostToolChanged(std::string(toolID(tool)));
}

MGAdjustValues MGDaveRodEditView::developValues() const {
    MGAdjustValues values = previewDevelopValues(m_);
    measureInto(values);
    return values;
}

MGAdjustValues MGDaveRodEditView::offscreenDevelopValues() const {
    MGAdjustValues values = developValues();
    values.adjust = m_.adjust;  // the preview leaves sharpening out until the full picture
    values.vigFrame = MGAdjustValues{}.vigFrame;
    values.cmykDebug = 0;
    return values;
}

void MGDaveRodEditView::measureInto(MGAdjustValues& values) const {
    MeasureInputs in;
    if (frames_ && frames_->scopes()) in.scopeSource = frames_->scopes()->scopeSource();
    in.sliders = m_.adjust;
    in.sectionsBypassed = m_.sectionsBypassed;
    in.preserveHighlights = m_.preserveHighlights;
    in.preserveColors = m_.preserveColors;
    in.printSimulation = m_.printSimulation;
    measurements_.fill(in, values);
}

PreviewFrameRequest MGDaveRodEditView::frameRequest() const {
    PreviewFrameRequest r =
        previewFrameRequest(m_, currentLayout(), backingScale_, frames_->profileICC());
    if (r.develop) measureInto(r.values);
    return r;
}

void MGDaveRodEditView::setScopeSlotEnabled(bool enabled) {
    if (panel_.scopeSlotEnabled() == enabled) return;
    panel_.setScopeSlotEnabled(enabled);
    clampPanelScroll();
    setNeedsRender();
    link_.mgHostScopeFrameChanged();
    if (enabled) scheduleScopeUpdate();
}

void MGDaveRodEditView::redrawWithoutScope() {
    setNeedsRender();
}

void MGDaveRodEditView::setNeedsRender() {
    frames_->setNeedsRender();
    if (ports_.needsDisplay) ports_.needsDisplay();
}

// Every develop change that updates the scopes also asks for a bake.
void MGDaveRodEditView::scheduleScopeUpdate() {
    frames_->scheduleScopeUpdate();  // the OpenFX step first, then the scopes
}

void MGDaveRodEditView::developEdited() {
    setNeedsRender();
    scheduleScopeUpdate();
}

// The develop state the editor window puts in and reads back.

std::array<float, 19> MGDaveRodEditView::colorWheelsValues() const {
    std::array<float, 19> values{};
    MGColorWheelsToValues(m_.wheels, values.data());
    return values;
}

void MGDaveRodEditView::setColorWheelsValues(const std::vector<double>& values) {
    MGColorWheelsFromValues(values.data(), static_cast<int>(values.size()), m_.wheels);
    ofxTouchInteractive();
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::registerColorWheelsUndo() {
    if (!ports_.undo) return;
    const auto held = colorWheelsValues();
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.undo->registerUndo([weak, held] {
        auto v = weak.lock();
        if (!v) return;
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
    // Asked afresh: the answer of the last lens refresh may predate the lens list.
    m_.lensProfileDefault = !MGDefaultLensProfileName(m_.url.path()).empty();
    m_.lensEnabled = m_.lensProfileDefault;
    m_.lensAuto = true;
    m_.lensProfileName.clear();
    lensStateChanged();
    measurements_.resetPrintBounds();
    curve_ = ToneCurveState::identity(traits_.identityCurvePoints);
    mirrorToneCurve();
    m_.wheels = MGColorWheels{};
    hsl_->clear();
    m_.wheelsEnabled = m_.hslEnabled = true;
    setSectionsBypassed(0);
    setLUTPath(std::nullopt, std::nullopt, std::nullopt);
    m_.lutDomain = 0;
    m_.lutEnabled = true;
    setOFXPluginIdentifier(std::nullopt, std::nullopt);
    ofx_->clearLabel();
    ofx_->setParams({}, false);
    ofx_->setEnabled(true);
    ofx_->clearBake();
    mirrorOFX();
    m_.presetName.clear();
    cancelCropMode();
    setCrop(0, 0, 1, 1);
    setStraightenDeg(0);
    notifyToolChanged();
    setNeedsRender();
    scheduleScopeUpdate();
    notifyAdjustmentsChanged();
}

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
    scheduleScopeUpdate();
}

void MGDaveRodEditView::setOFXPluginIdentifier(const std::optional<std::string>& identifier,
                                               const std::optional<std::string>& label) {
    ofx_->setPluginIdentifier(identifier, label);
    mirrorOFX();
    setNeedsRender();
    scheduleScopeUpdate();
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
    ofx_->setEnabled(enabled);  // redraws on a change
    mirrorOFX();
}

void MGDaveRodEditView::scheduleOFXUpdate() {
    ofx_->scheduleUpdate();
}

// Before the render request of the same change, so that its bake is a draft.
void MGDaveRodEditView::ofxTouchInteractive() {
    ofx_->touchInteractive();
}

void MGDaveRodEditView::mirrorOFX() {
    RawEditStateMirror::copyOFX(*ofx_, m_);
}

void MGDaveRodEditView::setToneCurvePoints(const float* points, int count) {
    if (!curve_.setPoints(points, count)) return;
    mirrorToneCurve();
    ofxTouchInteractive();
    setNeedsRender();
    scheduleScopeUpdate();
}

int MGDaveRodEditView::getToneCurvePoints(float* out, int capacity) const {
    return curve_.getPoints(out, capacity);
}

void MGDaveRodEditView::toneCurveEdited(std::span<const float> points, int count, bool final) {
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

void MGDaveRodEditView::setAdjustmentValues(const std::vector<double>& values) {
    for (std::size_t i = 0; i < std::min(values.size(), kMGAdjustSliderCount); ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) continue;
        m_.adjust[i] = std::clamp(static_cast<float>(v), kMGAdjustSliders[i].minValue,
                                  kMGAdjustSliders[i].maxValue);
    }
    lensStateChanged();
    setNeedsRender();
    scheduleScopeUpdate();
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
    const float targetBottom = body.empty() ? header.bottom : body.bottom;
    if (header.top >= view.top && targetBottom <= view.bottom) return;  // wholly shown
    const float down = targetBottom - view.bottom, toTop = header.top - view.top;
    panel_.scrollBy(header.top >= view.top && down < toTop ? down : toTop);
    clampPanelScroll();
    link_.mgHostCurveFrameChanged();
}

void MGDaveRodEditView::setLUTDomain(std::int32_t domain) {
    if ((domain & 3) == m_.lutDomain) return;
    m_.lutDomain = domain & 3;
    setNeedsRender();
    scheduleScopeUpdate();
}

void MGDaveRodEditView::setLUTEnabled(bool enabled) {
    if (enabled == m_.lutEnabled) return;
    m_.lutEnabled = enabled;
    setNeedsRender();
    scheduleScopeUpdate();
}

std::vector<float> MGDaveRodEditView::toneCurvePoints() const {
    std::vector<float> pairs;
    for (std::size_t i = 0; i < std::min(m_.curveXs.size(), m_.curveYs.size()); ++i) {
        pairs.push_back(m_.curveXs[i]);
        pairs.push_back(m_.curveYs[i]);
    }
    return pairs;
}

bool MGDaveRodEditView::outputBypassed() const {
    return bypasses(m_.sectionsBypassed, DevelopSection::output);
}

void MGDaveRodEditView::mirrorProfiles() {
    RawEditStateMirror::copyProfiles(profiles_, m_);
    frames_->setProfileICC(profiles_.profileICC());
    setNeedsRender();
    scheduleScopeUpdate();  // a look is part of the develop
}

void MGDaveRodEditView::setColorProfileNames(const std::vector<std::string>& names,
                                             const std::vector<std::string>& paths) {
    if (profiles_.setColorProfileNames(names, paths, outputBypassed())) mirrorProfiles();
}

bool MGDaveRodEditView::selectProfileNamed(const std::string& name) {
    const bool found = profiles_.selectProfileNamed(name, outputBypassed());
    mirrorProfiles();
    return found;
}

bool MGDaveRodEditView::selectProfileIndex(int index) {
    if (!profiles_.selectProfileIndex(index, outputBypassed())) return false;
    mirrorProfiles();
    return true;
}

std::string MGDaveRodEditView::selectedProfileName() const {
    return profiles_.selectedProfileName();
}

}  // namespace cameraraw
