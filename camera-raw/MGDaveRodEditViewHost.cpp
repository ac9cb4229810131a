// The RAW editor view's way to its window: the host object's method when it
// has one, else the callback, else the answer for nobody.
#include "camera-raw/MGDaveRodEditView.hpp"

namespace cameraraw {

namespace {

// Calls the host's method or else the callback; true when one ran.
template <typename Method, typename Callback, typename... Args>
bool dispatch(MGDaveRodEditView& view, const std::shared_ptr<MGCameraRawHost>& host, Method method,
              const Callback& callback, const Args&... args) {
    // The method is a callable data member of the host and may be empty. An empty one falls
    // through to the callback, so a host can take over some events and leave others.
    if (host && (*host.*method)) {
        (*host.*method)(view, args...);
        return true;
    }
    if (callback) {
        // Unlike the host, the callback is not told which view is calling.
        callback(args...);
        return true;
    }
    return false;
}

}  // namespace

bool MGDaveRodEditView::mgHostClose() {
    return dispatch(*this, host(), &MGCameraRawHost::editViewDidClose, callbacks_.onClose);
}

// Uses the same two tests as dispatch, so it is true exactly when mgHostNavigate would reach
// someone.
bool MGDaveRodEditView::mgHostCanNavigate() const {
    const auto h = host();
    return (h && h->editViewNavigate) || static_cast<bool>(callbacks_.onNavigate);
}

void MGDaveRodEditView::mgHostNavigate(int step) {
    dispatch(*this, host(), &MGCameraRawHost::editViewNavigate, callbacks_.onNavigate, step);
}

void MGDaveRodEditView::mgHostAdjustmentsChanged() {
    dispatch(*this, host(), &MGCameraRawHost::editViewAdjustmentsChanged,
             callbacks_.onAdjustmentsChanged);
}

void MGDaveRodEditView::mgHostOpenColorWheels() {
    dispatch(*this, host(), &MGCameraRawHost::editViewOpenColorWheels,
             callbacks_.onOpenColorWheels);
}

void MGDaveRodEditView::mgHostOpenHSLCurves() {
    dispatch(*this, host(), &MGCameraRawHost::editViewOpenHSLCurves, callbacks_.onOpenHSLCurves);
}

void MGDaveRodEditView::mgHostChoosePreset() {
    dispatch(*this, host(), &MGCameraRawHost::editViewChoosePreset, callbacks_.onChoosePreset);
}

void MGDaveRodEditView::mgHostChooseLUT() {
    dispatch(*this, host(), &MGCameraRawHost::editViewChooseLUT, callbacks_.onChooseLUT);
}

void MGDaveRodEditView::mgHostChooseLens() {
    dispatch(*this, host(), &MGCameraRawHost::editViewChooseLens, callbacks_.onChooseLens);
}

void MGDaveRodEditView::mgHostChooseOFX() {
    dispatch(*this, host(), &MGCameraRawHost::editViewChooseOFX, callbacks_.onChooseOFX);
}

bool MGDaveRodEditView::mgHostOpenOFXParams() {
    return dispatch(*this, host(), &MGCameraRawHost::editViewOpenOFXParams,
                    callbacks_.onOpenOFXParams);
}

// Does not go through dispatch because the two receivers get different arguments: the host is
// handed the frame, while the callback gets nothing and has to ask curveFrame() itself.
void MGDaveRodEditView::mgHostCurveFrameChanged() {
    const auto h = host();
    if (h && h->editViewCurveFrameChanged)
        h->editViewCurveFrameChanged(*this, curveFrame());
    else if (callbacks_.onCurveFrameChanged)
        callbacks_.onCurveFrameChanged();
}

void MGDaveRodEditView::mgHostScopeFrameChanged() {
    const auto h = host();
    if (h && h->editViewScopeFrameChanged)
        h->editViewScopeFrameChanged(*this, scopeFrame());
    else if (callbacks_.onScopeFrameChanged)
        callbacks_.onScopeFrameChanged();
}

// Has no callback to fall back on. A missing host, a missing method and an empty title all give
// none, so a caller that gets a title can show it unchecked.
std::optional<std::string> MGDaveRodEditView::mgHostPrimaryActionTitle() const {
    const auto h = host();
    if (!h || !h->editViewPrimaryActionTitle) return std::nullopt;
    std::string title = h->editViewPrimaryActionTitle(const_cast<MGDaveRodEditView&>(*this));
    if (title.empty()) return std::nullopt;
    return title;
}

// True means the host was asked, not that the action succeeded.
bool MGDaveRodEditView::mgHostPrimaryAction() {
    const auto h = host();
    if (!h || !h->editViewDidRequestPrimaryAction) return false;
    h->editViewDidRequestPrimaryAction(*this);
    return true;
}

void MGDaveRodEditView::mgHostToolChanged(const std::string& toolID) {
    dispatch(*this, host(), &MGCameraRawHost::editViewToolChanged, callbacks_.onToolChanged,
             toolID);
}

// Lets a caller find out whether mgHostDeliverScopeHistogram has a receiver before it computes a
// histogram. The test must stay in step with the members named there.
bool MGDaveRodEditView::mgHostWantsScopeHistogram() const {
    const auto h = host();
    return (h && h->editViewScopeHistogram) || static_cast<bool>(callbacks_.onScopeHistogram);
}

// The pointer is passed on unchecked, so a null one reaches the receiver as null.
void MGDaveRodEditView::mgHostDeliverScopeHistogram(const std::vector<float>* histogram) {
    dispatch(*this, host(), &MGCameraRawHost::editViewScopeHistogram, callbacks_.onScopeHistogram,
             histogram);
}

bool MGDaveRodEditView::mgHostWantsCurveHistograms() const {
    const auto h = host();
    return (h && h->editViewCurveHistograms) || static_cast<bool>(callbacks_.onCurveHistograms);
}

void MGDaveRodEditView::mgHostDeliverCurveHistograms(const std::vector<float>& before,
                                                     const std::vector<float>& after) {
    dispatch(*this, host(), &MGCameraRawHost::editViewCurveHistograms, callbacks_.onCurveHistograms,
             before, after);
}

// Chooses between host and installed renderer when the block is made, not when it runs: a block
// made without a host method keeps using the installed renderer even if a host is set later.
MGRawDevelopRenderer::OFXRenderer MGDaveRodEditView::mgHostOFXRenderBlock() {
    const auto h = host();
    if (h && h->editViewRenderOFXPlugin) {
        // Weak references, so a block kept by a renderer does not prolong the life of the window's
        // objects. A view not owned by a shared_ptr gives an empty reference here, and each call
        // then ends in the error text.
        std::weak_ptr<MGCameraRawHost> weakHost = h;
        std::weak_ptr<MGDaveRodEditView> weakView = weak_from_this();
        return
            [weakHost, weakView](const std::string& plugin, float* rgba, int width, int height,
                                 const OFXParamDictionary& params) -> std::optional<std::string> {
                auto host = weakHost.lock();
                auto view = weakView.lock();
                // The strong references taken above hold both objects until the render returns.
                // The method is tested again because it may have been cleared since the block was
                // made.
                if (!host || !view || !host->editViewRenderOFXPlugin)
                    return std::string("Camera Raw host went away");
                return host->editViewRenderOFXPlugin(*view, plugin, rgba, width, height, params);
            };
    }
    return [](const std::string& plugin, float* rgba, int width, int height,
              const OFXParamDictionary& params) -> std::optional<std::string> {
        // Looked up on each call, so a renderer installed or replaced after the block was made is
        // the one used.
        const auto render = MGRawDevelopRenderer::ofxRenderer();
        if (!render) return std::string("No OpenFX host is installed");
        return render(plugin, rgba, width, height, params);
    };
}

// An empty layout rectangle is replaced by a default one, so leftover coordinates never reach the
// caller.
MGRect MGDaveRodEditView::curveFrame() const {
    const MGRect r = currentLayout().curveRect;
    return r.empty() ? MGRect{} : r;
}

MGRect MGDaveRodEditView::scopeFrame() const {
    // With the slot switched off the layout is not consulted at all.
    if (!m_.scopeSlotEnabled) return {};
    const MGRect r = currentLayout().scopeRect;
    return r.empty() ? MGRect{} : r;
}

}  // namespace cameraraw
