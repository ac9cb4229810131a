/*
 * Keeps a plug-in's parameter values in step between the controls, the live instance in the host
 * and the owner's change callback. An edit goes through setComponent into values_, then to the
 * live instance, whose own changes refreshFromPlugin reads back, and last through report, which
 * sends the values that differ from the defaults. Drag steps leave the live instance alone until
 * the mouse is released and are throttled by a timer. While controls are refreshed,
 * suppressCallbacks_ stops updateLiveInstance and report, so an echo from a control sends nothing.
 */
#include "ofx-host/OFXParamValueFlow.hpp"

#include <algorithm>
#include <cmath>

#include "app/log/BufferedLogger.hpp"
#include "platform/Numbers.hpp"

namespace ofxhost {

namespace {

using quillmarsh::BufferedLogger;

bool differs(const OFXParamValue& a, const OFXParamValue& b) {
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    // The negated "less than" makes NaN count as different.
    if (x && y) return !(std::fabs(*x - *y) < OFXParamValueFlow::modifiedTolerance);
    return OFXParamValueText(a) != OFXParamValueText(b);
}

// Compares by text without the tolerance that differs uses, so a reported change too small to
// count as modified can still be adopted.
bool sameText(const OFXParamList& a, const OFXParamList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (OFXParamValueText(a[i]) != OFXParamValueText(b[i])) return false;
    return true;
}

double rounded(double value) {
    // Halves go away from zero, so 2.5 gives 3; NaN and infinity give 0.
    return std::isfinite(value) ? std::round(value) : 0.0;
}

template <class F, class... A>
void call(const F& function, A&&... arguments) {
    // An empty std::function throws when called, so a callback that was left unset is skipped
    // here.
    if (function) function(std::forward<A>(arguments)...);
}

}  // namespace

OFXParamValueFlow::OFXParamValueFlow(MGOFXHost& host, std::string pluginIdentifier,
                                     const OFXParamDictionary& values, OnChanged onChanged,
                                     Rows rows)
    : host_(host),
      pluginIdentifier_(std::move(pluginIdentifier)),
      onChanged_(std::move(onChanged)),
      rows_(std::move(rows)) {
    // The instance is synced before the descriptors are read, so that the values they report can
    // reflect it. A failure is only logged, and the flow still starts with the given values.
    if (auto synced = host_.syncLiveInstanceForPlugin(pluginIdentifier_, values); !synced)
        BufferedLogger::log("🎛️ OFX live instance for " + pluginIdentifier_ + ": " +
                            synced.error());
    params_ = host_.parametersForPlugin(pluginIdentifier_);
    for (const OFXParamDescriptor& d : params_) {
        defaults_[d.name] = d.defaultValue;
        if (isIntegerParam(d.kind)) integerParams_.insert(d.name);
    }
    // Each parameter starts from its default and a given value replaces it; names the plug-in
    // doesn't have are dropped.
    values_ = defaults_;
    for (const auto& [name, list] : values)
        if (defaults_.count(name)) values_[name] = list;
    normaliseChoices();
    adoptReportedValues();
}

OFXParamValueFlow::~OFXParamValueFlow() = default;

const OFXParamDescriptor* OFXParamValueFlow::descriptor(const std::string& name) const {
    for (const OFXParamDescriptor& d : params_)
        if (d.name == name) return &d;
    return nullptr;
}

bool OFXParamValueFlow::isModified(const std::string& name) const {
    auto value = values_.find(name);
    if (value == values_.end()) return false;
    auto fallback = defaults_.find(name);
    // A value without a default is compared with an empty list, so it counts as modified unless it
    // is empty too.
    const OFXParamList empty;
    const OFXParamList& base = fallback == defaults_.end() ? empty : fallback->second;
    if (base.size() != value->second.size()) return true;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (differs(base[i], value->second[i])) return true;
    return false;
}

OFXParamDictionary OFXParamValueFlow::valuesToSend() const {
    OFXParamDictionary send;
    for (const auto& [name, list] : values_)
        if (isModified(name)) send.emplace(name, list);
    return send;
}

void OFXParamValueFlow::setComponent(const std::string& name, int index, OFXParamValue element) {
    if (index < 0) return;
    // Works on a copy of the current list, or else of the default, so the other components keep
    // their values.
    OFXParamList base;
    if (auto value = values_.find(name); value != values_.end()) {
        base = value->second;
    } else if (auto fallback = defaults_.find(name); fallback != defaults_.end()) {
        base = fallback->second;
    }
    const std::size_t at = static_cast<std::size_t>(index);
    // A short list is filled up with 0.0: writing index 2 of a one-element list gives the old
    // value, 0.0 and the new one.
    if (base.size() <= at) base.resize(at + 1, OFXParamValue(std::in_place_index<0>, 0.0));
    base[at].swap(element);
    values_[name] = std::move(base);
    call(rows_.updateResetTint, name);
}

void OFXParamValueFlow::updateLiveInstance(const std::string& name) {
    if (suppressCallbacks_) return;
    auto value = values_.find(name);
    const OFXParamList list = value == values_.end() ? OFXParamList{} : value->second;
    if (auto set = host_.setParam(name, list, pluginIdentifier_); !set) {
        BufferedLogger::log("🎛️ OFX setParam " + name + " → " + pluginIdentifier_ + ": " +
                            set.error());
        return;
    }
    // Setting one parameter can make the plug-in change others, hence the read back. A failed set
    // returns before this and leaves the edit in values_.
    refreshFromPlugin();
}

void OFXParamValueFlow::report(bool final) {
    if (suppressCallbacks_) return;
    // A final report ends the drag and drops the throttle along with its waiting values, so no
    // interim call follows it.
    if (final) {
        draggingParam_.reset();
        throttleTimer_.reset();
        settleTimer_.reset();
        throttlePending_ = false;
        uncommitted_ = false;
        call(onChanged_, valuesToSend(), true);
        return;
    }
    // Each interim report restarts the settle timer, so a drag that stops without a mouse release
    // is still committed after settleDelay.
    uncommitted_ = true;
    settleTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this] {
        if (uncommitted_) report(true);
    });
    settleTimer_->schedule(settleDelay, 0);
    settleTimer_->resume();
    // While the throttle timer exists, a step only notes that newer values are waiting.
    if (throttleTimer_) {
        throttlePending_ = true;
        return;
    }
    sendInteractive();
}

// The first step is sent at once and starts an interval. If more steps arrive before it ends, one
// call then carries the latest values and starts the next interval. Ten quick steps within one
// interval thus make two interim calls.
void OFXParamValueFlow::sendInteractive() {
    call(onChanged_, valuesToSend(), false);
    throttleTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this] {
        throttleTimer_.reset();
        if (throttlePending_) {
            throttlePending_ = false;
            sendInteractive();
        }
    });
    throttleTimer_->schedule(throttleInterval, 0);
    throttleTimer_->resume();
}

void OFXParamValueFlow::dragStep(const std::string& name, bool mouseUp) {
    if (mouseUp) {
        // Cleared before the live instance is updated, so that the read back refreshes this
        // parameter's controls as well.
        draggingParam_.reset();
        updateLiveInstance(name);
        report(true);
    } else {
        draggingParam_ = name;
        report(false);
    }
}

void OFXParamValueFlow::sliderChanged(const std::string& name, int index, double value,
                                      bool mouseUp) {
    setComponent(name, index, integerParams_.count(name) ? rounded(value) : value);
    dragStep(name, mouseUp);
}

OFXParamValue OFXParamValueFlow::textFieldChanged(
    const std::string& name, int index, const std::string& text,
    std::optional<std::pair<double, double>> sliderRange) {
    OFXParamValue element = text;
    // With a range the text is read as a number, and unreadable text counts as 0 before clamping:
    // in a range of 1 to 10, "abc" gives 1. Without a range the text is stored as typed.
    if (sliderRange) {
        double number = platform::parseDouble(text).value_or(0.0);
        number = std::clamp(number, sliderRange->first, sliderRange->second);
        if (integerParams_.count(name)) number = rounded(number);
        element = number;
    }
    setComponent(name, index, element);
    updateLiveInstance(name);
    report(true);
    // The entered value after clamping and rounding, even if the read back has since put another
    // one in values_.
    return element;
}

void OFXParamValueFlow::checkboxChanged(const std::string& name, bool on) {
    setComponent(name, 0, on ? 1.0 : 0.0);
    updateLiveInstance(name);
    report(true);
}

void OFXParamValueFlow::popupChanged(const std::string& name, int selectedIndex) {
    const OFXParamDescriptor* d = descriptor(name);
    // A choice with enums stores the enum text, any other choice its index as a number. An index
    // outside the enums, such as -1, stores empty text.
    if (d && d->enums) {
        const bool inRange =
            selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < d->enums->size();
        setComponent(name, 0, inRange ? (*d->enums)[selectedIndex] : std::string());
    } else {
        setComponent(name, 0, double(selectedIndex));
    }
    updateLiveInstance(name);
    report(true);
}

void OFXParamValueFlow::colorChanged(const std::string& name, double red, double green, double blue,
                                     double alpha, bool mouseUp) {
    setComponent(name, 0, red);
    setComponent(name, 1, green);
    setComponent(name, 2, blue);
    auto fallback = defaults_.find(name);
    // Alpha is written only when the default has a fourth component. Otherwise setComponent would
    // lengthen an RGB list to four, and isModified would see a size unlike the default's.
    if (fallback != defaults_.end() && fallback->second.size() > 3) setComponent(name, 3, alpha);
    dragStep(name, mouseUp);
}

void OFXParamValueFlow::pushButtonPressed(const std::string& name) {
    auto pressed = host_.pressButton(name, pluginIdentifier_);
    call(rows_.showStatus, pressed ? std::string() : "⚠️ " + pressed.error());
    // The read back also runs after a failed press, so the rows show whatever state the plug-in is
    // in.
    refreshFromPlugin();
}

void OFXParamValueFlow::resetParameter(const std::string& name) {
    auto fallback = defaults_.find(name);
    if (fallback == defaults_.end() || !isModified(name)) return;
    values_[name] = fallback->second;
    suppressCallbacks_ = true;
    call(rows_.refreshControls, name);
    call(rows_.updateResetTint, name);
    // Lowered before the next two calls, which would otherwise return without telling the plug-in
    // or the owner.
    suppressCallbacks_ = false;
    updateLiveInstance(name);
    report(true);
}

void OFXParamValueFlow::resetAllToDefaults() {
    applyAndReport({});
}

void OFXParamValueFlow::apply(const OFXParamDictionary& values) {
    // Starts from the defaults and not from the current values, so a parameter missing from the
    // input goes back to its default.
    OFXParamDictionary next = defaults_;
    for (const auto& [name, list] : values)
        if (defaults_.count(name)) next[name] = list;
    const bool same =
        next.size() == values_.size() &&
        std::all_of(next.begin(), next.end(), [&](const auto& entry) {
            auto current = values_.find(entry.first);
            return current != values_.end() && sameText(entry.second, current->second);
        });
    // Unchanged values return before the host or the controls are touched. applyAndReport still
    // sends its final report in that case.
    if (same) return;
    values_ = std::move(next);
    normaliseChoices();
    if (auto synced = host_.syncLiveInstanceForPlugin(pluginIdentifier_, valuesToSend()); !synced)
        BufferedLogger::log("🎛️ OFX live instance for " + pluginIdentifier_ + ": " +
                            synced.error());
    suppressCallbacks_ = true;
    refreshAll([](const std::string&) { return true; });
    suppressCallbacks_ = false;
    refreshFromPlugin();
}

void OFXParamValueFlow::applyAndReport(const OFXParamDictionary& values) {
    apply(values);
    report(true);
}

void OFXParamValueFlow::close() {
    throttleTimer_.reset();
    settleTimer_.reset();
    // Commits interim changes that had no final report yet; the settle timer that would have done
    // so was just dropped.
    if (uncommitted_) {
        uncommitted_ = false;
        call(onChanged_, valuesToSend(), true);
    }
}

void OFXParamValueFlow::refreshAll(const std::function<bool(const std::string&)>& which) {
    for (const auto& [name, list] : values_) {
        if (!which(name)) continue;
        call(rows_.refreshControls, name);
        call(rows_.updateResetTint, name);
    }
}

void OFXParamValueFlow::refreshFromPlugin() {
    if (!host_.hasLiveInstanceForPlugin(pluginIdentifier_)) return;
    std::vector<OFXParamDescriptor> fresh = host_.parametersForPlugin(pluginIdentifier_);
    if (fresh.empty()) return;
    suppressCallbacks_ = true;
    bool hiddenChanged = false;
    for (OFXParamDescriptor& current : params_) {
        auto found = std::find_if(fresh.begin(), fresh.end(),
                                  [&](const auto& d) { return d.name == current.name; });
        if (found == fresh.end()) continue;
        // Kept before the descriptor is overwritten, because popup items are replaced only when
        // the options differ.
        const std::vector<std::string> oldOptions =
            current.options.value_or(std::vector<std::string>{});
        current = *found;
        // The dragged parameter gets its new descriptor, but its row is left alone so that the
        // control doesn't move under the user.
        if (current.name == draggingParam_) continue;
        const std::vector<std::string> options =
            current.options.value_or(std::vector<std::string>{});
        if (rows_.hasPopup && rows_.hasPopup(current.name) && options != oldOptions)
            call(rows_.replacePopupItems, current.name,
                 options.empty() ? std::vector<std::string>{"—"} : options);
        call(rows_.setEnabled, current.name, current.enabled, options);
        // The result tells whether the row's visibility changed, so the window is fitted once
        // after the loop and only when needed.
        if (rows_.setRowHidden && rows_.setRowHidden(current.name, current.secret))
            hiddenChanged = true;
    }
    // The parameter being dragged keeps its controls.
    if (adoptReportedValues()) {
        refreshAll([this](const std::string& name) { return name != draggingParam_; });
    } else {
        // With no value adopted, only the popups are refreshed, since their items may just have
        // been replaced.
        refreshAll([this](const std::string& name) {
            return name != draggingParam_ && rows_.hasPopup && rows_.hasPopup(name);
        });
    }
    if (hiddenChanged) call(rows_.fitWindow);
    suppressCallbacks_ = false;
}

bool OFXParamValueFlow::adoptReportedValues() {
    bool changed = false;
    for (const OFXParamDescriptor& d : params_) {
        // The dragged parameter keeps the user's value over the reported one. Outside a drag,
        // draggingParam_ is empty and equals no name.
        if (d.secret || !d.value || d.name == draggingParam_ || !defaults_.count(d.name)) continue;
        auto current = values_.find(d.name);
        if (current != values_.end() && sameText(*d.value, current->second)) continue;
        values_[d.name] = *d.value;
        changed = true;
    }
    return changed;
}

void OFXParamValueFlow::normaliseChoices() {
    for (const OFXParamDescriptor& d : params_) {
        if (!d.enums) continue;
        auto value = values_.find(d.name);
        if (value == values_.end() || value->second.empty()) continue;
        const double* n = std::get_if<double>(&value->second[0]);
        // With enums "a", "b" and "c", the number 1 becomes "b", and so does 1.9, because the cast
        // truncates. A number such as -1 or 3 stays as it is, and so does a value that is already
        // text.
        if (n && *n >= 0 && *n < static_cast<double>(d.enums->size()))
            value->second = {(*d.enums)[static_cast<std::size_t>(*n)]};
    }
}

}  // namespace ofxhost
