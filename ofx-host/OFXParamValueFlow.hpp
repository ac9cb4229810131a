// The values of the OpenFX parameter palette and their flow: the defaults
// and current values of one plug-in's parameters, the changes its controls
// make, the live instance kept in step, the change reports to the opener
// (at most one interactive report per 0.1 s while dragging, a final one at
// mouse-up or 0.35 s after the last), values the plug-in changes itself, and
// values applied from outside. Plain C++ behind the palette's widgets, which
// implement `Rows`. GUI thread only; timers run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"
#include "platform/DispatchQueue.hpp"

namespace ofxhost {

class OFXParamValueFlow {
public:
    // What the palette's rows do for the flow; every member may be left empty.
    struct Rows {
        std::function<void(const std::string& name)> refreshControls;  // show values[name]
        std::function<void(const std::string& name)> updateResetTint;
        std::function<bool(const std::string& name)> hasPopup;
        std::function<void(const std::string& name, const std::vector<std::string>& items)>
            replacePopupItems;
        std::function<void(const std::string& name, bool enabled,
                           const std::vector<std::string>& options)>
            setEnabled;
        // True when the row's hidden state changed.
        std::function<bool(const std::string& name, bool hidden)> setRowHidden;
        std::function<void()> fitWindow;
        std::function<void(const std::string& text)> showStatus;
    };
    // The values to send (only parameters that differ from their defaults), final.
    using OnChanged = std::function<void(const OFXParamDictionary& values, bool final)>;

    static constexpr double throttleInterval = 0.1;
    static constexpr double settleDelay = 0.35;
    static constexpr double modifiedTolerance = 5e-5;

    // Syncs the live instance with `values`, reads the descriptors, and takes
    // `values` over the defaults.
    OFXParamValueFlow(MGOFXHost& host, std::string pluginIdentifier,
                      const OFXParamDictionary& values, OnChanged onChanged, Rows rows = {});
    ~OFXParamValueFlow();
    OFXParamValueFlow(const OFXParamValueFlow&) = delete;
    OFXParamValueFlow& operator=(const OFXParamValueFlow&) = delete;

    const std::vector<OFXParamDescriptor>& params() const { return params_; }
    const OFXParamDictionary& defaults() const { return defaults_; }
    const OFXParamDictionary& values() const { return values_; }
    const std::optional<std::string>& draggingParam() const { return draggingParam_; }
    bool isModified(const std::string& name) const;
    OFXParamDictionary valuesToSend() const;

    // Control changes. `mouseUp`: the event is a left mouse-up (the drag ends).
    void sliderChanged(const std::string& name, int index, double value, bool mouseUp);
    // With the slider's range for numeric fields; gives the value stored.
    OFXParamValue textFieldChanged(const std::string& name, int index, const std::string& text,
                                   std::optional<std::pair<double, double>> sliderRange);
    void checkboxChanged(const std::string& name, bool on);
    void popupChanged(const std::string& name, int selectedIndex);
    // sRGB components 0 to 1.
    void colorChanged(const std::string& name, double red, double green, double blue, double alpha,
                      bool mouseUp);
    void pushButtonPressed(const std::string& name);
    void resetParameter(const std::string& name);
    void resetAllToDefaults();
    // Values from the opener or a preset: over the defaults, unknown names dropped.
    void apply(const OFXParamDictionary& values);
    // `apply`, then the final report (a preset picked, Reset to defaults).
    void applyAndReport(const OFXParamDictionary& values);
    // The palette closes: a final report when an interactive one was not followed by one.
    void close();

private:
    const OFXParamDescriptor* descriptor(const std::string& name) const;
    void setComponent(const std::string& name, int index, OFXParamValue element);
    void updateLiveInstance(const std::string& name);
    void report(bool final);
    void sendInteractive();
    void refreshFromPlugin();
    bool adoptReportedValues();
    void normaliseChoices();
    void refreshAll(const std::function<bool(const std::string&)>& which);
    void dragStep(const std::string& name, bool mouseUp);

    MGOFXHost& host_;
    std::string pluginIdentifier_;
    OnChanged onChanged_;
    Rows rows_;
    std::vector<OFXParamDescriptor> params_;
    OFXParamDictionary defaults_;
    OFXParamDictionary values_;
    std::set<std::string> integerParams_;
    std::optional<std::string> draggingParam_;
    bool suppressCallbacks_ = false;
    bool uncommitted_ = false;
    bool throttlePending_ = false;
    std::unique_ptr<platform::Timer> throttleTimer_;
    std::unique_ptr<platform::Timer> settleTimer_;
};

}  // namespace ofxhost
