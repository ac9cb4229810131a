// The RAW editor view's way to its window: the window's callbacks, the host
// object (held weakly; each method it fills in is asked first and replaces the
// matching callback) and the closer used when neither takes a close request.
// Owns the callbacks, the host reference and the closer; main thread, no lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "platform/URL.hpp"
#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

class MGDaveRodEditView;

// What the view tells its window. Unset callbacks are skipped.
struct MGRawEditCallbacks {
    std::function<void()> onAdjustmentsChanged;
    std::function<void(const platform::URL&)> onXMPFileDropped;
    std::function<void(const std::string& toolID)> onToolChanged;
    std::function<void()> onCurveFrameChanged;
    std::function<void()> onScopeFrameChanged;
    // Scope histogram: none clears the host's scope.
    std::function<void(const std::vector<float>*)> onScopeHistogram;
    std::function<void()> onClose;
    std::function<void()> onCancel;
    std::function<void()> onSaveAlias;
    // -1 previous, +1 next; unset: the view cannot navigate.
    std::function<void(int direction)> onNavigate;
    std::function<void()> onOpenColorWheels;
    std::function<void()> onOpenHSLCurves;
    // Luminance histograms before and after the develop.
    std::function<void(const std::vector<float>& before, const std::vector<float>& after)>
        onCurveHistograms;
    std::function<void()> onChoosePreset;
    std::function<void()> onChooseLUT;
    std::function<void()> onChooseLens;
    std::function<void()> onChooseOFX;
    std::function<void()> onOpenOFXParams;
};

// A host object the window may give the view instead of, or besides, the
// callbacks: every method it fills in is asked first and replaces the
// matching callback. Held weakly; when it goes, the callbacks serve again.
struct MGCameraRawHost {
    using View = MGDaveRodEditView;
    std::function<void(View&)> editViewDidClose;
    std::function<void(View&, int step)> editViewNavigate;
    std::function<void(View&)> editViewAdjustmentsChanged;
    std::function<void(View&)> editViewOpenColorWheels;
    std::function<void(View&)> editViewOpenHSLCurves;
    std::function<void(View&)> editViewChoosePreset;
    std::function<void(View&)> editViewChooseLUT;
    std::function<void(View&)> editViewChooseLens;
    std::function<void(View&)> editViewChooseOFX;
    std::function<void(View&)> editViewOpenOFXParams;
    std::function<void(View&, const MGRect& curveFrame)> editViewCurveFrameChanged;
    std::function<void(View&, const MGRect& scopeFrame)> editViewScopeFrameChanged;
    // The title of the host's own primary action; empty: none.
    std::function<std::string(View&)> editViewPrimaryActionTitle;
    std::function<void(View&)> editViewDidRequestPrimaryAction;
    std::function<void(View&, const std::string& toolID)> editViewToolChanged;
    std::function<void(View&, const std::vector<float>* histogram)> editViewScopeHistogram;
    std::function<void(View&, const std::vector<float>& before, const std::vector<float>& after)>
        editViewCurveHistograms;
    // Renders a plug-in in place over RGBA floats; an error text or none.
    std::function<std::optional<std::string>(View&, const std::string& plugin, float* rgba,
                                             int width, int height,
                                             const OFXParamDictionary& params)>
        editViewRenderOFXPlugin;
};

// Each call: the host's method when it has one, else the callback, else
// nothing (or the answer given). The host methods get `view`, which owns
// the link.
class RawEditHostLink {
public:
    explicit RawEditHostLink(MGDaveRodEditView& view) : view_(view) {}
    RawEditHostLink(const RawEditHostLink&) = delete;
    RawEditHostLink& operator=(const RawEditHostLink&) = delete;

    MGRawEditCallbacks& callbacks() { return callbacks_; }
    const MGRawEditCallbacks& callbacks() const { return callbacks_; }
    std::shared_ptr<MGCameraRawHost> host() const { return host_.lock(); }
    void setHost(const std::shared_ptr<MGCameraRawHost>& host) { host_ = host; }
    void setWindowCloser(std::function<void()> closer) { windowCloser_ = std::move(closer); }
    // Host or onClose, else the window closer.
    void requestClose();

    bool mgHostClose();
    bool mgHostCanNavigate() const;
    void mgHostNavigate(int step);
    void mgHostAdjustmentsChanged();
    void mgHostOpenColorWheels();
    void mgHostOpenHSLCurves();
    void mgHostChoosePreset();
    void mgHostChooseLUT();
    void mgHostChooseLens();
    void mgHostChooseOFX();
    bool mgHostOpenOFXParams();
    // The host gets the view's curve or scope frame.
    void mgHostCurveFrameChanged();
    void mgHostScopeFrameChanged();
    std::optional<std::string> mgHostPrimaryActionTitle() const;
    bool mgHostPrimaryAction();
    void mgHostToolChanged(const std::string& toolID);
    bool mgHostWantsScopeHistogram() const;
    void mgHostDeliverScopeHistogram(const std::vector<float>* histogram);
    bool mgHostWantsCurveHistograms() const;
    void mgHostDeliverCurveHistograms(const std::vector<float>& before,
                                      const std::vector<float>& after);
    // The renderer of the OpenFX step: the host's (holding host and view
    // weakly), else the in-process one installed at launch.
    MGRawDevelopRenderer::OFXRenderer mgHostOFXRenderBlock() const;

private:
    MGDaveRodEditView& view_;
    MGRawEditCallbacks callbacks_;
    std::weak_ptr<MGCameraRawHost> host_;
    std::function<void()> windowCloser_;
};

}  // namespace cameraraw
