#include "raw-editor/RawEditHostLink.hpp"

#include "raw-editor/MGDaveRodEditView.hpp"

namespace cameraraw {

namespace {

// Calls the host's method or else the callback; true when one ran.
template <typename Method, typename Callback, typename... Args>
bool dispatch(MGDaveRodEditView& view, const std::shared_ptr<MGCameraRawHost>& host, Method method,
              const Callback& callback, const Args&... args) {
    if (host && (*host.*method)) {
        (*host.*method)(view, args...);
        return true;
    }
    if (callback) {
        callback(args...);
        return true;
    }
    return false;
}

}  // namespace

void RawEditHostLink::requestClose() {
    if (!mgHostClose() && windowCloser_) windowCloser_();
}

bool RawEditHostLink::mgHostClose() {
    return dispatch(view_, host(), &MGCameraRawHost::editViewDidClose, callbacks_.onClose);
}

bool RawEditHostLink::mgHostCanNavigate() const {
    const auto h = host();
    return (h && h->editViewNavigate) || static_cast<bool>(callbacks_.onNavigate);
}

void RawEditHostLink::mgHostNavigate(int step) {
    dispatch(view_, host(), &MGCameraRawHost::editViewNavigate, callbacks_.onNavigate, step);
}

void RawEditHostLink::mgHostAdjustmentsChanged() {
    dispatch(view_, host(), &MGCameraRawHost::editViewAdjustmentsChanged,
             callbacks_.onAdjustmentsChanged);
}

void RawEditHostLink::mgHostOpenColorWheels() {
    dispatch(view_, host(), &MGCameraRawHost::editViewOpenColorWheels,
             callbacks_.onOpenColorWheels);
}

void RawEditHostLink::mgHostOpenHSLCurves() {
    dispatch(view_, host(), &MGCameraRawHost::editViewOpenHSLCurves, callbacks_.onOpenHSLCurves);
}

void RawEditHostLink::mgHostChoosePreset() {
    dispatch(view_, host(), &MGCameraRawHost::editViewChoosePreset, callbacks_.onChoosePreset);
}

void RawEditHostLink::mgHostChooseLUT() {
    dispatch(view_, host(), &MGCameraRawHost::editViewChooseLUT, callbacks_.onChooseLUT);
}

void RawEditHostLink::mgHostChooseLens() {
    dispatch(view_, host(), &MGCameraRawHost::editViewChooseLens, callbacks_.onChooseLens);
}

void RawEditHostLink::mgHostChooseOFX() {
    dispatch(view_, host(), &MGCameraRawHost::editViewChooseOFX, callbacks_.onChooseOFX);
}

bool RawEditHostLink::mgHostOpenOFXParams() {
    return dispatch(view_, host(), &MGCameraRawHost::editViewOpenOFXParams,
                    callbacks_.onOpenOFXParams);
}

void RawEditHostLink::mgHostCurveFrameChanged() {
    const auto h = host();
    if (h && h->editViewCurveFrameChanged)
        h->editViewCurveFrameChanged(view_, view_.curveFrame());
    else if (callbacks_.onCurveFrameChanged)
        callbacks_.onCurveFrameChanged();
}

void RawEditHostLink::mgHostScopeFrameChanged() {
    const auto h = host();
    if (h && h->editViewScopeFrameChanged)
        h->editViewScopeFrameChanged(view_, view_.scopeFrame());
    else if (callbacks_.onScopeFrameChanged)
        callbacks_.onScopeFrameChanged();
}

std::optional<std::string> RawEditHostLink::mgHostPrimaryActionTitle() const {
    const auto h = host();
    if (!h || !h->editViewPrimaryActionTitle) return std::nullopt;
    std::string title = h->editViewPrimaryActionTitle(view_);
    if (title.empty()) return std::nullopt;
    return title;
}

bool RawEditHostLink::mgHostPrimaryAction() {
    const auto h = host();
    if (!h || !h->editViewDidRequestPrimaryAction) return false;
    h->editViewDidRequestPrimaryAction(view_);
    return true;
}

void RawEditHostLink::mgHostToolChanged(const std::string& toolID) {
    dispatch(view_, host(), &MGCameraRawHost::editViewToolChanged, callbacks_.onToolChanged,
             toolID);
}

bool RawEditHostLink::mgHostWantsScopeHistogram() const {
    const auto h = host();
    return (h && h->editViewScopeHistogram) || static_cast<bool>(callbacks_.onScopeHistogram);
}

void RawEditHostLink::mgHostDeliverScopeHistogram(const std::vector<float>* histogram) {
    dispatch(view_, host(), &MGCameraRawHost::editViewScopeHistogram, callbacks_.onScopeHistogram,
             histogram);
}

bool RawEditHostLink::mgHostWantsCurveHistograms() const {
    const auto h = host();
    return (h && h->editViewCurveHistograms) || static_cast<bool>(callbacks_.onCurveHistograms);
}

void RawEditHostLink::mgHostDeliverCurveHistograms(const std::vector<float>& before,
                                                   const std::vector<float>& after) {
    dispatch(view_, host(), &MGCameraRawHost::editViewCurveHistograms, callbacks_.onCurveHistograms,
             before, after);
}

MGRawDevelopRenderer::OFXRenderer RawEditHostLink::mgHostOFXRenderBlock() const {
    const auto h = host();
    if (h && h->editViewRenderOFXPlugin) {
        std::weak_ptr<MGCameraRawHost> weakHost = h;
        std::weak_ptr<MGDaveRodEditView> weakView = view_.weak_from_this();
        return
            [weakHost, weakView](const std::string& plugin, float* rgba, int width, int height,
                                 const OFXParamDictionary& params) -> std::optional<std::string> {
                auto host = weakHost.lock();
                auto view = weakView.lock();
                if (!host || !view || !host->editViewRenderOFXPlugin)
                    return std::string("Camera Raw host went away");
                return host->editViewRenderOFXPlugin(*view, plugin, rgba, width, height, params);
            };
    }
    return [](const std::string& plugin, float* rgba, int width, int height,
              const OFXParamDictionary& params) -> std::optional<std::string> {
        const auto render = MGRawDevelopRenderer::ofxRenderer();
        if (!render) return std::string("No OpenFX host is installed");
        return render(plugin, rgba, width, height, params);
    };
}

}  // namespace cameraraw
