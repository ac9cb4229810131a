/*
 * Runs the RAW editor of a photo: opens or re-presents its window, moves develop settings between
 * the sidecar session and the view, and handles navigation, palettes and closing. Stored settings
 * go from the session to the view through applyPayloadToView(); an edit comes back through
 * currentPayload() to the session. Open editors sit in static maps under their file's path, and
 * those shared pointers keep the controllers alive, so callbacks hold weak ones. An editor is
 * made, registered, built and then presented; on leaving a photo the session is closed while the
 * view still shows it, then the map entry goes, then the session is released.
 */
#include "raw-editor/RawEditWindowController.hpp"

#include <algorithm>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/GridList.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "camera-raw/RawColorProfiles.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/RawEditState.hpp"

namespace cameraraw {

using platform::URL;
using quillmarsh::BufferedLogger;

namespace {

RawEditWindowEnvironment& installedEnvironment() {
    static RawEditWindowEnvironment environment;
    return environment;
}

RawEditWindowController::OpenEditors& openEditors() {
    static RawEditWindowController::OpenEditors editors;
    return editors;
}

// True only while closeAllEditors() runs; snapshot() reads it and then hands the session an empty
// function.
bool& closingAll() {
    static bool closing = false;
    return closing;
}

// Inserts, lookups and erasures all use this key, so two spellings of a path that standardize
// alike find the same editor.
std::string keyOf(const URL& url) {
    return url.standardized().path();
}

// With no offline check installed, a file counts as reachable. An offline one still opens when a
// neutral render exists for it.
bool unreachableOffline(const RawEditWindowEnvironment& env, const URL& url) {
    return env.isOffline && env.isOffline(url.standardized()) &&
           !(env.neutralRender && env.neutralRender(url));
}

std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Masks within sectionsBypassed: a value of 6 has both the detail and the tone curve section
// bypassed.
constexpr std::uint32_t detailBypassBit = 4;
constexpr std::uint32_t toneCurveBypassBit = 2;
constexpr std::size_t curveCapacity = 16;
// The long edge of the picture of a history version.
constexpr int historySnapshotEdge = 320;

}  // namespace

// Assigns over the one static object, so a reference from environment() stays valid and sees the
// new hooks from then on.
void RawEditWindowController::setEnvironment(RawEditWindowEnvironment environment) {
    installedEnvironment() = std::move(environment);
}

const RawEditWindowEnvironment& RawEditWindowController::environment() {
    return installedEnvironment();
}

std::vector<std::pair<std::string, std::string>> RawEditWindowController::ofxPlugins() {
    std::vector<std::pair<std::string, std::string>> plugins;
    for (auto& plugin : ofxhost::MGOFXHost::shared().renderablePlugins())
        plugins.emplace_back(plugin.identifier, plugin.label);
    return plugins;
}

bool RawEditWindowController::ofxScanned() {
    return !ofxhost::MGOFXHost::shared().discoveredIdentifiers().empty();
}

// The label only from a finished scan: this runs on the main thread.
std::optional<std::string> RawEditWindowController::ofxPluginLabel(
    const std::optional<std::string>& identifier) {
    // The identifier itself comes back when nothing has been discovered yet, the plug-in isn't
    // listed or its label is empty; an unset identifier stays unset.
    if (!identifier || !ofxScanned()) return identifier;
    for (auto& plugin : ofxhost::MGOFXHost::shared().renderablePlugins())
        if (plugin.identifier == *identifier && !plugin.label.empty())
            return std::optional<std::string>(plugin.label);
    return identifier;
}

std::shared_ptr<RawEditWindowController> RawEditWindowController::editorIn(
    const OpenEditors& editors, const URL& url) {
    const auto at = editors.find(keyOf(url));
    return at == editors.end() ? nullptr : at->second;
}

std::shared_ptr<RawEditWindowController> RawEditWindowController::editorFor(const URL& url) {
    return editorIn(openEditors(), url);
}

std::size_t RawEditWindowController::openEditorCount() {
    return openEditors().size();
}

// Kept apart from openEditors(), so each map can hold its own editor for the same path.
// closeAllEditors() and resetForTesting() cover both maps; editorFor() and openEditorCount() look
// at openEditors() alone.
RawEditWindowController::OpenEditors& RawEditWindowController::systemEngineEditors() {
    static OpenEditors editors;
    return editors;
}

// navigate() and windowWillClose() find and erase their entry through this, so it has to name the
// map that openEditor() put the editor in.
RawEditWindowController::OpenEditors& RawEditWindowController::registry() const {
    return openEditors();
}

void RawEditWindowController::closeAllEditors() {
    // No snapshot: its render would not come back before the program ends.
    const bool before = std::exchange(closingAll(), true);
    // Closing leads to windowWillClose(), which erases from these maps and would invalidate an
    // iterator in the loop above. The copies also keep each controller alive until its close
    // returns.
    std::vector<std::shared_ptr<RawEditWindowController>> open;
    for (OpenEditors* editors : {&openEditors(), &systemEngineEditors()})
        for (auto& [path, editor] : *editors) open.push_back(editor);
    for (auto& editor : open) editor->window().close();
    // Puts back the earlier value rather than false, so a nested call leaves the outer call's flag
    // set.
    closingAll() = before;
}

void RawEditWindowController::resetForTesting() {
    openEditors().clear();
    systemEngineEditors().clear();
}

void RawEditWindowController::open(const URL& url) {
    openEditor(url, openEditors(),
               [&] { return std::make_shared<RawEditWindowController>(Token{}, url); });
}

// `make` runs only after the refusals and the already-open case are past, so opening a photo twice
// presents the first window again and builds no second controller.
void RawEditWindowController::openEditor(
    const URL& url, OpenEditors& editors,
    const std::function<std::shared_ptr<RawEditWindowController>()>& make) {
    const RawEditWindowEnvironment& env = environment();
    if (env.refuseVectorDocument && env.refuseVectorDocument(url)) return;
    if (env.previewOnlyNotice) env.previewOnlyNotice(url);
    const std::string name = url.lastPathComponent();
    // Tested before the lookup below, so a photo whose disk has gone, with no neutral render, gets
    // the warning even if an editor for it is already open.
    if (unreachableOffline(env, url)) {
        if (env.beep) env.beep();
        BufferedLogger::log("💾 offline: editor su " + name +
                            " RIFIUTATO — nessun render neutro in cache");
        if (env.warn)
            env.warn("“" + name + "” can’t be edited while its disk is disconnected",
                     "Its neutral preview isn’t prepared yet. Connect the disk once — previews "
                     "are prepared automatically — then it can be edited offline.");
        return;
    }
    if (auto open = editorIn(editors, url)) {
        open->window().present();
        return;
    }
    if (!env.makeWindow) {
        BufferedLogger::log("✏️ RAW editor: no window available — " + name + " stays closed");
        return;
    }
    auto controller = make();
    // Registered before build(): once this function returns, the map's shared pointer is what
    // keeps the controller alive.
    editors[keyOf(url)] = controller;
    controller->build();
    controller->window().present();
    // Both calls are repeated after present(). syncOFXPalette() opens a palette only beside a
    // visible window, so the call made during build() can't be counted on to open one.
    controller->applyColorDepth();
    controller->syncOFXPalette();
    platform::NotificationCenter::defaultCenter().post(RawEditorOpened{});
}

// Makes no window and installs no callback: weak_from_this() gives an empty pointer until a shared
// pointer owns the object, so that work waits for build().
RawEditWindowController::RawEditWindowController(Token, const URL& url, EditorVariant variant)
    : fileURL_(url),
      variant_(variant),
      undo_(std::make_shared<platform::UndoManager>()),
      session_(variant) {}

RawEditWindowController::~RawEditWindowController() = default;

void RawEditWindowController::build() {
    const RawEditWindowEnvironment& env = environment();
    RawEditWindowRequest request;
    request.url = fileURL_;
    request.title = fileURL_.lastPathComponent();
    request.variant = variant_;
    // The neutral render goes in as the preview source alone. The title, the session and the
    // registry key keep using fileURL_, so edits belong to the real photo.
    if (env.neutralRender && editorTraits(variant_).previewSource) {
        if (auto render = env.neutralRender(fileURL_)) {
            BufferedLogger::log("💾 offline: editor su " + fileURL_.lastPathComponent() + " — " +
                                "render neutro · " + render->lastPathComponent());
            request.previewSource = *render;
        }
    }
    request.ports = env.viewPorts ? env.viewPorts() : MGDaveRodEditView::defaultPorts();
    // Set after the ports arrive, so palette undo steps and the view's own share one manager,
    // whether the ports came from the environment or from the view's defaults. prepareViewPorts()
    // comes later and has the last word.
    request.ports.undo = undo_;
    prepareViewPorts(request.ports);
    // A plain pointer that isn't owned here, so the defaults must outlive the controller. The
    // scope, the colour depth and the palette flag are all read through it, which is why it is set
    // before the window is made.
    defaults_ =
        request.ports.defaults ? request.ports.defaults : &platform::UserDefaults::standard();
    window_ = env.makeWindow(request, weak_from_this());
    viewBuilt();
    {
        std::vector<std::string> names, paths;
        for (auto& entry : RawColorProfiles::menuEntries()) {
            names.push_back(entry.name);
            paths.push_back(entry.path);
        }
        editView().setColorProfileNames(names, paths);
    }
    // Comes before installCallbacks(), so putting the stored settings into the view on this first
    // load can't reach adjustmentsChanged() through the view's callbacks and be taken for an edit.
    applySidecarToView();
    installCallbacks();
    window_->setCurvePoints(editView().toneCurvePoints());
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    editView().setScopeSlotEnabled(scopeShown(*defaults_));
    window_->observeScreenChanges([weak] {
        if (auto self = weak.lock()) self->colorDepthConditionsChanged();
    });
    // The three keys share one handler that reads the settings again, so the new value passed to
    // the observer is ignored. The observers are kept in settingObservers_ until windowWillClose()
    // clears them.
    for (const auto& key :
         {kRawPreviewColorDepth.key(), kRawPreviewEDR.key(), kRawScopeBackend.key()})
        settingObservers_.push_back(defaults_->observe(key, [weak](const auto&) {
            if (auto self = weak.lock()) self->colorDepthConditionsChanged();
        }));
    applyColorDepth();
}

// Asks the window for its screen on each call, so a move to another screen or a changed headroom
// is picked up. With no screen, the view gets no deep colour and headroom 1.
void RawEditWindowController::applyColorDepth() {
    const RawEditColorDepth depth = colorDepthFor(window_->screen(), *defaults_);
    MGDaveRodEditView& view = editView();
    view.setDeepColorEnabled(depth.deepColor);
    view.setEDRTargetHeadroom(depth.headroom);
}

// Does more than the poll's plain applyColorDepth(): it also asks for a render and reads the scope
// setting again.
void RawEditWindowController::colorDepthConditionsChanged() {
    applyColorDepth();
    editView().setNeedsRender();
    editView().setScopeSlotEnabled(scopeShown(*defaults_));
}

void RawEditWindowController::installCallbacks() {
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    // Wraps a body so that each call locks the weak pointer and does nothing once the controller
    // is gone. The lock lasts for the whole call, so a body that closes the window, and so loses
    // the map's reference, doesn't have the controller destroyed under it. A strong capture could
    // keep the controller alive through its own window.
    auto with = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (auto self = weak.lock()) body(*self, args...);
        };
    };
    MGRawEditCallbacks& c = editView().callbacks();
    c.onClose = with([](RawEditWindowController& self) { self.window().close(); });
    c.onAdjustmentsChanged = with([](RawEditWindowController& self) { self.adjustmentsChanged(); });
    c.onOpenColorWheels = with([](RawEditWindowController& self) {
        if (auto& p = environment().palettes)
            p->show(RawEditorPaletteKind::colorGrading, self.shared_from_this());
    });
    c.onOpenHSLCurves = with([](RawEditWindowController& self) {
        if (auto& p = environment().palettes)
            p->show(RawEditorPaletteKind::hslCurves, self.shared_from_this());
    });
    c.onNavigate =
        with([](RawEditWindowController& self, int direction) { self.navigate(direction); });
    c.onToolChanged = with([](RawEditWindowController& self, const std::string&) {
        if (auto& p = environment().palettes) p->toolChanged(self);
    });
    c.onCurveFrameChanged =
        with([](RawEditWindowController& self) { self.window().layoutCurveView(); });
    c.onCurveHistograms = with(
        [](RawEditWindowController& self, const std::vector<float>& before,
           const std::vector<float>& after) { self.window().setCurveHistograms(before, after); });
    c.onChooseLUT = with([](RawEditWindowController& self) { self.showLUTMenu(); });
    c.onSaveAlias = with([](RawEditWindowController& self) { self.saveAlias(); });
    c.onCancel = with([](RawEditWindowController& self) { self.cancelEditing(); });
    c.onXMPFileDropped =
        with([](RawEditWindowController& self, const URL& file) { self.applyDroppedXMP(file); });
    c.onChoosePreset = with([](RawEditWindowController& self) { self.showPresetMenu(); });
    c.onChooseOFX = with([](RawEditWindowController& self) { self.requestOFXMenu(); });
    c.onChooseLens = with([](RawEditWindowController& self) { self.requestLensMenu(); });
    c.onOpenOFXParams = with([](RawEditWindowController& self) { self.openOFXPalette(); });
    c.onScopeFrameChanged =
        with([](RawEditWindowController& self) { self.window().layoutScopeView(); });
    c.onScopeHistogram = with([](RawEditWindowController& self, const std::vector<float>* h) {
        self.window().updateScopeHistogram(h);
    });
}

// Serves both the first load in build() and each step of navigate(), so whatever depends on the
// file has to be set again here. The offline hooks go in before open(), so the session has them
// when it reads the photo.
void RawEditWindowController::applySidecarToView() {
    session_.setOfflineCheck(environment().isOffline);
    if (editorTraits(variant_).offlineRenderAfterWrite)
        session_.setOfflineAdoption(developedRender(), environment().adoptOfflineRender);
    DevelopPayload stored = session_.open(fileURL_);
    // Settings silent on lens correction: the catalogue's default for the file.
    if (!stored.lensProfileEnable) {
        // The stored name and automatic flag are passed along as hints; the triple that comes back
        // then replaces all three fields. With the flag false, the setup is "Custom"; with it
        // true, the setup stays as the struct has it.
        quillmarsh::CameraRawSettings lens;
        lens.lensProfileName = stored.lensProfileName;
        if (!stored.lensProfileAuto) lens.lensProfileSetup = "Custom";
        const LensProfileTriple triple = lensProfileTriple(lens, fileURL_);
        stored.lensProfileEnable = triple.enable;
        stored.lensProfileName = triple.name;
        stored.lensProfileAuto = triple.automatic;
    }
    applyPayloadToView(stored, false);
    editView().setAppliedPresetName("");
    // The session is given what the view reports, not `stored`, because the two can differ: a
    // stored curve of one point, for example, has become the straight line in the view. Comparing
    // later edits with `stored` could then show a change nobody made.
    session_.settle(currentPayload());
}

// The reverse of applyPayloadToView(), read wholly from the view and its model. A field added to
// one needs its line in the other, or it is lost between loading and saving.
DevelopPayload RawEditWindowController::currentPayload() const {
    const MGDaveRodEditView& view = editView();
    const RawEditorModel& m = view.model();
    DevelopPayload p;
    p.values.assign(m.adjust.begin(), m.adjust.end());
    p.profileName = nonEmpty(view.selectedProfileName());
    p.preserveHighlights = m.preserveHighlights;
    p.preserveColors = m.preserveColors;
    p.printSimulation = m.printSimulation;
    p.cmykSimulation = m.cmykSimulation;
    p.lutPath = nonEmpty(m.lutPath);
    p.lutName = nonEmpty(m.lutName);
    p.toneCurve = view.toneCurvePoints();
    // Capacity is in points, the vector in floats: a curve of 20 points has 40 floats and keeps
    // the first 32, which are its first 16 points.
    if (p.toneCurve.size() > 2 * curveCapacity) p.toneCurve.resize(2 * curveCapacity);
    p.straighten = m.straightenDeg;
    p.crop = {m.cropL, m.cropT, m.cropR, m.cropB};
    p.lutDomain = m.lutDomain;
    p.lutEnabled = m.lutEnabled;
    p.ofxPlugin = nonEmpty(m.ofxIdentifier);
    if (const auto& params = view.ofxParams()) p.ofxParams = ofxParamsText(*params);
    p.ofxEnabled = m.ofxEnabled;
    const auto wheels = view.colorWheelsValues();
    p.colorWheels.assign(wheels.begin(), wheels.end());
    p.hslCurves.assign(m.hslPoints.begin(), m.hslPoints.end());
    p.wheelsEnabled = m.wheelsEnabled;
    p.hslEnabled = m.hslEnabled;
    p.denoise = m.denoise;
    p.sectionsBypassed = m.sectionsBypassed;
    p.lensProfileEnable = m.lensEnabled;
    p.lensProfileName = nonEmpty(m.lensProfileName);
    p.lensProfileAuto = m.lensAuto;
    return p;
}

// Puts a payload into the view without telling the session; a caller that wants it kept calls
// persistSidecar() afterwards, as applyDroppedXMP() does. With keepLocalState, the view's denoise
// amount and the detail section's bypass stay as they are.
void RawEditWindowController::applyPayloadToView(const DevelopPayload& payload,
                                                 bool keepLocalState) {
    MGDaveRodEditView& view = editView();
    // Points are pairs of floats, so fewer than 4 floats can't make a line; the straight line from
    // (0, 0) to (1, 1) takes their place.
    const std::vector<float> curve =
        payload.toneCurve.size() >= 4 ? payload.toneCurve : std::vector<float>{0, 0, 1, 1};
    view.setAdjustmentValues(payload.values);
    view.setPreserveHighlights(payload.preserveHighlights);
    view.applyControl(MGRawButton::preserveColorsReset, 0, payload.preserveColors);
    view.applyControl(MGRawButton::filmSimulationReset, 0, payload.printSimulation);
    view.applyControl(MGRawButton::printSimulationReset, 0, payload.cmykSimulation);
    if (!keepLocalState) view.applyControl(MGRawButton::denoiseReset, 0, payload.denoise);
    std::optional<std::string> resolved;
    // The stored path and name go to the view even when no file is found for them; only `resolved`
    // is then unset. The payload's reference thus survives a missing LUT.
    if (auto lut = resolvedLUTURL(payload.lutName, payload.lutPath)) resolved = lut->path();
    view.setLUTPath(payload.lutPath, payload.lutName, resolved);
    // Without an enable flag the view keeps its present lens state, name included. That is why
    // applySidecarToView() fills the gap first: a photo reached by navigation would otherwise
    // inherit the lens state of the one before.
    if (payload.lensProfileEnable) {
        view.setLensProfileName(payload.lensProfileName, payload.lensProfileAuto);
        view.applyControl(MGRawButton::lensEnableReset, 0, *payload.lensProfileEnable);
    }
    view.setStraightenDeg(payload.straighten);
    view.setCrop(payload.crop.left, payload.crop.top, payload.crop.right, payload.crop.bottom);
    view.setLUTDomain(static_cast<std::int32_t>(payload.lutDomain));
    view.setLUTEnabled(payload.lutEnabled);
    const std::optional<std::string> label = ofxPluginLabel(payload.ofxPlugin);
    view.setOFXPluginIdentifier(payload.ofxPlugin, label);
    view.setOFXParams(payload.ofxParams ? ofxParamsDictionary(*payload.ofxParams)
                                        : OFXParamDictionary{});
    view.setOFXEnabled(payload.ofxEnabled);
    view.setColorWheelsValues(payload.colorWheels);
    view.setHSLCurvePoints(std::vector<float>(payload.hslCurves.begin(), payload.hslCurves.end()));
    view.setWheelsEnabled(payload.wheelsEnabled);
    view.setHslEnabled(payload.hslEnabled);
    if (payload.sectionsBypassed) {
        // A negative stored number counts as nothing bypassed; casting -1 directly would set all
        // 32 bits.
        std::uint32_t mask = *payload.sectionsBypassed < 0
                                 ? 0u
                                 : static_cast<std::uint32_t>(*payload.sectionsBypassed);
        // Takes the detail bit from the view and the rest from the payload: a payload mask of 2
        // with a view mask of 5 gives (2 & ~4) | (5 & 4) = 6.
        if (keepLocalState)
            mask = (mask & ~detailBypassBit) | (view.model().sectionsBypassed & detailBypassBit);
        view.setSectionsBypassed(mask);
    }
    // Palettes are refreshed after the wheels, the HSL points and the plug-in with its parameters
    // are in the view, since they read them from there; earlier they would show the previous
    // settings.
    if (auto& palettes = environment().palettes) palettes->refresh(*this);
    syncOFXPalette();
    view.setToneCurvePoints(curve.data(), static_cast<int>(curve.size() / 2));
    followCurve();
    // The dereference relies on isDefaultColorProfileName() being true for an unset name.
    view.selectProfileNamed(isDefaultColorProfileName(payload.profileName)
                                ? std::string(RawColorProfiles::defaultProfileName)
                                : *payload.profileName);
}

// Brings the window's curve in line with the view. One point (2 floats) or none leaves the drawn
// points as they were; a bypassed tone curve section dims the curve to 0.45.
void RawEditWindowController::followCurve() {
    const std::vector<float> points = editView().toneCurvePoints();
    if (points.size() > 2) window_->setCurvePoints(points);
    window_->setCurveAlpha((editView().model().sectionsBypassed & toneCurveBypassBit) ? 0.45 : 1.0);
}

// Shared by the view's own edits and by committed palette changes, including undone ones, so each
// of them reaches the session, the palettes and the drawn curve.
void RawEditWindowController::adjustmentsChanged() {
    persistSidecar();
    if (auto& palettes = environment().palettes) palettes->refresh(*this);
    followCurve();
}

void RawEditWindowController::persistSidecar() {
    session_.changed(currentPayload());
}

// The view's develop state is read when the session runs the returned function, not when it is
// made here. To match the photo being left, it has to run before the view loads another.
RawEditSession::Snapshot RawEditWindowController::snapshot() const {
    if (closingAll()) return {};
    return [render = developedRender()](auto done) {
        render(historySnapshotEdge,
               [done](std::optional<MGDevelopedImage> image) { done(developedPNG(image)); });
    };
}

// A picture without size or pixels and one that fails to encode both become nullopt, so the
// session sees one kind of "no picture".
std::optional<platform::Data> RawEditWindowController::developedPNG(
    const std::optional<MGDevelopedImage>& picture) {
    if (!picture || picture->width < 1 || picture->height < 1 || picture->rgba8.empty())
        return std::nullopt;
    const platform::ImageThumbnail pixels{picture->width, picture->height, picture->rgba8};
    auto png = platform::ImageDestination::encodePNG(pixels);
    if (!png) return std::nullopt;
    return std::move(*png);
}

// Holds the controller weakly, since a palette or the session may keep this function for long. If
// the controller is gone, the completion still gets its answer, nullopt, so the caller isn't left
// waiting.
RawEditSession::Render RawEditWindowController::developedRender() const {
    const std::weak_ptr<const RawEditWindowController> weak = weak_from_this();
    return [weak](int longEdge, std::function<void(std::optional<MGDevelopedImage>)> completion) {
        auto self = weak.lock();
        if (!self) return completion(std::nullopt);
        const MGDaveRodEditView& view = self->editView();
        RawEditExport::developedSnapshotWithLongEdge(longEdge, view.developSnapshot(),
                                                     view.ofxStep().queue(), std::move(completion));
    };
}

// Collects the images of the grid, in its order and without its other items, and all images of the
// folder; the free function chooses from them. Its namespace must be spelled out, because inside
// the class the bare name finds this method.
std::vector<URL> RawEditWindowController::navigationList() const {
    quillmarsh::FolderManager& folders = quillmarsh::FolderManager::shared();
    std::vector<URL> filtered, all;
    if (const auto list = folders.gridList.get())
        for (const auto& item : list->items)
            if (const quillmarsh::ImageFile* image = item.asImage()) filtered.push_back(image->url);
    for (const quillmarsh::ImageFile& image : folders.allImages.get()) all.push_back(image.url);
    return cameraraw::navigationList(fileURL_, filtered, all);
}

void RawEditWindowController::navigate(int direction) {
    const auto target = navigationTarget(navigationList(), fileURL_, direction);
    if (!target) return;
    // A map holds one editor per path, so a target already open in another window is brought
    // forward and this editor stays on its photo. Moving there would overwrite the other's entry.
    if (auto other = editorIn(registry(), *target); other && other.get() != this) {
        other->window().present();
        return;
    }
    const RawEditWindowEnvironment& env = environment();
    if (unreachableOffline(env, *target)) {
        beep();
        BufferedLogger::log("💾 offline: " + target->lastPathComponent() +
                            " non ha un render neutro — " +
                            "la navigazione dell'editor si ferma qui");
        return;
    }
    // The map may hold the last strong reference, and its entry is erased below; this copy keeps
    // the object alive until the new entry is in.
    auto self = shared_from_this();
    // Must come before loadURL() and applySidecarToView(): after them currentPayload() would
    // return the next photo's settings, and those would be stored for this one.
    session_.close(currentPayload(), snapshot());
    auto& editors = registry();
    if (auto at = editors.find(keyOf(fileURL_)); at != editors.end() && at->second == self)
        editors.erase(at);
    editors[keyOf(*target)] = self;
    session_.release();
    // Changed only after the old entry is erased, because the key to erase is computed from
    // fileURL_. The title, the load and the sidecar below need the new value.
    fileURL_ = *target;
    window_->setTitle(fileURL_.lastPathComponent());
    editView().loadURL(fileURL_, env.neutralRender ? env.neutralRender(fileURL_) : std::nullopt);
    applySidecarToView();
    // The selection follows in a later turn of the main queue, with its own copy of the URL, so it
    // doesn't run inside this navigation step.
    platform::DispatchQueue::main().async(
        [url = fileURL_] { quillmarsh::SelectionManager::shared().selectImage(url); });
}

// Does its work once; a second call finds closing_ set and returns. The flag also keeps
// syncOFXPalette() from opening a new palette during the close.
void RawEditWindowController::windowWillClose() {
    if (std::exchange(closing_, true)) return;
    auto self = shared_from_this();
    platform::NotificationCenter::defaultCenter().post(RawEditorClosed{});
    session_.close(currentPayload(), snapshot());
    edrPollTimer_.reset();
    closeOFXPaletteByEditor();
    if (auto& palettes = environment().palettes) palettes->detach(*this);
    settingObservers_.clear();
    auto& editors = registry();
    // Erases the entry only if it is this editor's own, so another editor registered under the
    // same path stays.
    if (auto at = editors.find(keyOf(fileURL_)); at != editors.end() && at->second == self)
        editors.erase(at);
    session_.release();
}

bool RawEditWindowController::ofxPaletteWanted() const {
    return defaults_->boolForKey(std::string(ofxPaletteWantedKey));
}

// The flag makes onClosed return early, so a close by the editor isn't recorded as the palette
// being unwanted, and the next window can open it again. This works as long as close() calls
// onClosed before it returns.
void RawEditWindowController::closeOFXPaletteByEditor() {
    if (!ofxParamsPanel_) return;
    ofxPanelClosingByEditor_ = true;
    ofxParamsPanel_->close();
    ofxPanelClosingByEditor_ = false;
    ofxParamsPanel_.reset();
}

// A palette for the current plug-in just gets the new values. One for another plug-in, or for
// none, is closed, and a new one opens only if the setting asks for it and the window is visible
// and not closing.
void RawEditWindowController::syncOFXPalette() {
    const std::string& plugin = editView().model().ofxIdentifier;
    if (ofxParamsPanel_) {
        if (ofxParamsPanel_->pluginIdentifier() == plugin) {
            ofxParamsPanel_->apply(editView().ofxParams().value_or(OFXParamDictionary{}));
            return;
        }
        closeOFXPaletteByEditor();
    }
    // A palette made before its window shows would be left behind it.
    if (ofxPaletteWanted() && !plugin.empty() && !closing_ && window_ && window_->isVisible())
        openOFXPalette();
}

void RawEditWindowController::openOFXPalette() {
    const RawEditWindowEnvironment& env = environment();
    const std::string plugin = editView().model().ofxIdentifier;
    // With no plug-in, this closes a leftover palette. It can't loop back here, as
    // syncOFXPalette() opens a palette only for a non-empty identifier.
    if (plugin.empty()) return syncOFXPalette();
    const OFXParamDictionary values = editView().ofxParams().value_or(OFXParamDictionary{});
    if (ofxParamsPanel_ && ofxParamsPanel_->pluginIdentifier() == plugin) {
        ofxParamsPanel_->apply(values);
        ofxParamsPanel_->orderFront();
        defaults_->set(std::string(ofxPaletteWantedKey), platform::Value(true));
        return;
    }
    if (!env.makeOFXPalette) return;
    if (!ofxScanned()) {
        const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
        // The scan is kept off the main thread. Afterwards the whole method runs again on the main
        // queue, so it works with the plug-in and values of that moment, not those from before the
        // scan.
        platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak] {
            (void)ofxPlugins();
            platform::DispatchQueue::main().async([weak] {
                auto self = weak.lock();
                // Checked again because a scan may find nothing; without the test the retry would
                // queue another scan, and so on without end.
                if (self && ofxScanned()) self->openOFXPalette();
            });
        });
        return;
    }
    closeOFXPaletteByEditor();
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    RawEditOFXPaletteRequest request;
    request.identifier = plugin;
    request.label = ofxPluginLabel(plugin).value_or(plugin);
    request.values = values;
    request.onChanged = [weak](const OFXParamDictionary& params, bool final) {
        auto self = weak.lock();
        if (!self) return;
        // Values sent while a change is still going on reach only the view; the one marked final
        // also goes to the session, so a drag isn't saved at each step.
        self->editView().setOFXParams(params, !final);
        if (final) self->persistSidecar();
    };
    request.snapshot = developedRender();
    request.presetName = [weak](const std::string& suggested,
                                std::function<void(std::optional<std::string>)> answer) {
        auto self = weak.lock();
        if (!self || !self->window_) return answer(std::nullopt);
        answer(self->window_->askOFXPresetName(suggested));
    };
    // Reached past the flag only when the palette was closed from its own side: it is noted as
    // unwanted, so syncOFXPalette() won't reopen it. The panel is released in a later turn,
    // because resetting it here would destroy it inside its own callback.
    request.onClosed = [weak] {
        auto self = weak.lock();
        if (!self || self->ofxPanelClosingByEditor_) return;
        self->defaults_->set(std::string(ofxPaletteWantedKey), platform::Value(false));
        platform::DispatchQueue::main().async([weak] {
            if (auto s = weak.lock()) s->ofxParamsPanel_.reset();
        });
    };
    ofxParamsPanel_ = env.makeOFXPalette(std::move(request));
    if (!ofxParamsPanel_) return;
    ofxParamsPanel_->orderFront();
    // Stored only once a palette was really made; a factory that returns null leaves the setting
    // as it was.
    defaults_->set(std::string(ofxPaletteWantedKey), platform::Value(true));
}

void RawEditWindowController::windowDidBecomeKey() {
    applyColorDepth();
    startEDRPolling();
    if (auto& palettes = environment().palettes) palettes->becameKey(shared_from_this());
}

// Keeps a running timer, so repeated key events don't stack up several. The poll lasts while the
// window is key: losing that state, or closing, resets the timer.
void RawEditWindowController::startEDRPolling() {
    if (edrPollTimer_) return;
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    edrPollTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak] {
        if (auto self = weak.lock()) self->applyColorDepth();
    });
    edrPollTimer_->schedule(edrPollInterval, edrPollInterval);
    edrPollTimer_->resume();
}

void RawEditWindowController::windowDidResignKey() {
    edrPollTimer_.reset();
    if (auto& palettes = environment().palettes) palettes->resignedKey(*this);
    editView().resignFocus();
}

// window_ is null until build() has made it, so the environment's hook takes over before then.
void RawEditWindowController::beep() const {
    if (window_)
        window_->beep();
    else if (environment().beep)
        environment().beep();
}

// The opening settings go back into the view before the close, because closing leads to
// windowWillClose(), which passes currentPayload() to the session. Without this step that would be
// the edits just cancelled.
void RawEditWindowController::cancelEditing() {
    session_.cancel();
    if (const auto& opening = session_.openingPayload()) applyPayloadToView(*opening, false);
    window_->close();
}

// The URL and the settings are copied before the work leaves this thread, so later edits or
// navigation don't alter the alias, and the background task never reads the view. A failure comes
// back to the main queue to beep.
void RawEditWindowController::saveAlias() {
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, url = fileURL_, payload = currentPayload()] {
            if (writeAliasWithPayload(url, payload)) return;
            platform::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->beep();
            });
        });
}

void RawEditWindowController::applyDroppedXMP(const URL& droppedFile) {
    auto payload = droppedXMPPayload(droppedFile);
    if (!payload) {
        beep();
        return;
    }
    applyPayloadToView(*payload, false);
    persistSidecar();
    BufferedLogger::log("🎛️ dropped XMP applied: " + droppedFile.lastPathComponent() + " → " +
                        fileURL_.lastPathComponent());
}

std::vector<float> RawEditWindowController::paletteValues(RawEditorPaletteKind kind) {
    if (kind == RawEditorPaletteKind::colorGrading) {
        const auto wheels = editView().colorWheelsValues();
        return {wheels.begin(), wheels.end()};
    }
    return editView().model().hslPoints;
}

// Holds the values from before a change. On undo it first registers the values then in the view,
// which makes the step reversible: for a change from 0.2 to 0.5 it holds 0.2, and undoing
// registers 0.5 before putting 0.2 back. In the other order it would register 0.2 again.
void RawEditWindowController::registerPaletteUndo(RawEditorPaletteKind kind) {
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    undo_->registerUndo([weak, kind, held = paletteValues(kind)] {
        auto self = weak.lock();
        if (!self) return;
        self->registerPaletteUndo(kind);
        self->paletteValuesChanged(kind, held, true);
    });
    undo_->setActionName(kind == RawEditorPaletteKind::colorGrading ? "Color Grading"
                                                                    : "HSL Curves");
}

// Registers once, at the start of the gesture; paletteValuesChanged() registers nothing, so a
// whole drag is undone in one step.
void RawEditWindowController::paletteGestureBegan(RawEditorPaletteKind kind) {
    registerPaletteUndo(kind);
}

void RawEditWindowController::paletteValuesChanged(RawEditorPaletteKind kind,
                                                   std::vector<float> values, bool committed) {
    if (kind == RawEditorPaletteKind::colorGrading)
        editView().setColorWheelsValues(std::vector<double>(values.begin(), values.end()));
    else
        editView().setHSLCurvePoints(values);
    if (committed) adjustmentsChanged();
}

std::optional<platform::Rect> RawEditWindowController::paletteOwnerFrame() const {
    return window_ ? window_->frame() : std::nullopt;
}

std::string RawEditWindowController::activeToolID() const {
    return cameraraw::activeToolID(editView().model());
}

void RawEditWindowController::armTool(const std::string& toolID) {
    editView().armTool(toolFromID(toolID));
}

// Works from its arguments and shared services, not from the view, which lets saveAlias() call it
// on a background queue. A failed orientation write is logged and the settings are still applied;
// only a failure to create the alias is returned as an error.
std::expected<CreatedAlias, std::string> RawEditWindowController::writeAliasWithPayload(
    const URL& imageURL, const DevelopPayload& payload) {
    auto alias = createAliasFile(imageURL);
    if (!alias) {
        BufferedLogger::log("⚠️ Save Alias failed for " + imageURL.lastPathComponent() + ": " +
                            alias.error());
        return alias;
    }
    // The payload's crop is drawn on the photo as turned: the alias turns alike.
    if (const auto turn =
            quillmarsh::XMPOrientationService::shared().sidecarOrientation(imageURL)) {
        if (auto written =
                quillmarsh::XMPWriter::writeOrientation(turn->exifOrientation(), alias->url);
            !written)
            BufferedLogger::log(
                "⚠️ Save Alias: " + alias->url.lastPathComponent() +
                " keeps the file's own orientation: " + written.error().description());
        // The orientation was written through XMPWriter, not through the manager, so the manager's
        // memo for the alias is dropped before the settings are applied to the same file.
        quillmarsh::XMPSidecarManager::forgetMemo(alias->url);
    }
    RawDevelopClipboard::applyInUndoTransaction(payload, {alias->url}, "APPLY_DEVELOP", "");
    BufferedLogger::log("🔗 Save Alias: " + imageURL.lastPathComponent() + " → " +
                        alias->url.lastPathComponent());
    return alias;
}

std::expected<DevelopPayload, std::string> RawEditWindowController::droppedXMPPayload(
    const URL& droppedFile) {
    const std::string name = droppedFile.lastPathComponent();
    // Each failure passes through here: the log line is the same for all, while the caller gets
    // the particular reason.
    auto refuse = [&](const std::string& reason) -> std::expected<DevelopPayload, std::string> {
        BufferedLogger::log("⚠️ dropped XMP has no develop settings: " + name);
        return std::unexpected(reason);
    };
    auto text = platform::FileSystem::readUTF8(droppedFile.path(),
                                               {quillmarsh::XMPParser::maximumPacketSize, true});
    if (!text) return refuse(text.error().description());
    quillmarsh::XMPParser parser;
    auto metadata = parser.parse(*text);
    if (!metadata) return refuse(metadata.error().description());
    // The parser gives every packet a record; one that read no camera-raw
    // property is the record at rest.
    if (!metadata->cameraRawSettings ||
        *metadata->cameraRawSettings == quillmarsh::CameraRawSettings{})
        return refuse("no camera-raw settings");
    // Reached only with settings that differ from the default record. validated() comes last, so
    // values from a dropped file pass through it before they get to the view.
    return DevelopPayload::fromSettings(metadata->cameraRawSettings).validated();
}

}  // namespace cameraraw
