#include "raw-editor/RawEditDevelopControls.hpp"

#include <algorithm>
#include <cmath>

#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

namespace B = MGRawButton;

bool isSliderCode(int code) {
    return B::sliderResets.contains(code);
}

std::size_t sliderOf(int code) {
    return static_cast<std::size_t>(B::sliderResets.index(code));
}

bool isLensSlider(int code) {
    return code == B::sliderResets.code(sliderLensDistortion) ||
           code == B::sliderResets.code(sliderLensVignetting) ||
           code == B::sliderResets.code(sliderLensChromatic);
}

// The model's switch of a control that is not a slider; none for others.
bool* controlFlag(RawEditorModel& m, int code) {
    switch (code) {
        case B::gradingReset:
            return &m.wheelsEnabled;
        case B::hslReset:
            return &m.hslEnabled;
        case B::preserveHighlightsReset:
            return &m.preserveHighlights;
        case B::preserveColorsReset:
            return &m.preserveColors;
        case B::filmSimulationReset:
            return &m.printSimulation;
        case B::printSimulationReset:
            return &m.cmykSimulation;
        case B::denoiseReset:
            return &m.denoise;
        case B::lensEnableReset:
            return &m.lensEnabled;
        default:
            return nullptr;
    }
}

}  // namespace

std::shared_ptr<RawEditDevelopControls> RawEditDevelopControls::make(
    RawEditorModel& model, std::shared_ptr<platform::UndoManager> undo, Hooks hooks) {
    return std::shared_ptr<RawEditDevelopControls>(
        new RawEditDevelopControls(model, std::move(undo), std::move(hooks)));
}

RawEditDevelopControls::RawEditDevelopControls(RawEditorModel& model,
                                               std::shared_ptr<platform::UndoManager> undo,
                                               Hooks hooks)
    : m_(model), undo_(std::move(undo)), hooks_(std::move(hooks)) {}

void RawEditDevelopControls::apply(int code, float value, bool flag) {
    if (isSliderCode(code)) {
        const std::size_t s = sliderOf(code);
        // Clamping keeps a NaN, which would be stored.
        if (std::isnan(value)) return;
        m_.adjust[s] =
            std::clamp(value, kMGAdjustSliders[s].minValue, kMGAdjustSliders[s].maxValue);
    } else if (code == B::denoiseReset) {
        hooks_.setDenoiseFlag(flag);
    } else if (code == B::lensEnableReset) {
        if (flag != m_.lensEnabled) {
            m_.lensEnabled = flag;
            hooks_.lensChanged();
        }
    } else if (bool* target = controlFlag(m_, code)) {
        *target = flag;
    } else {
        return;
    }
    if (isLensSlider(code)) hooks_.lensChanged();
    hooks_.needsRender();
}

void RawEditDevelopControls::registerUndo(int code) {
    if (!undo_) return;
    float value = 0;
    bool flag = false;
    if (isSliderCode(code)) {
        value = m_.adjust[sliderOf(code)];
    } else if (const bool* held = controlFlag(m_, code)) {
        flag = *held;
    } else {
        return;
    }
    std::weak_ptr<RawEditDevelopControls> weak = weak_from_this();
    undo_->registerUndo([weak, code, value, flag] {
        auto c = weak.lock();
        if (!c) return;
        c->registerUndo(code);
        c->apply(code, value, flag);
        c->hooks_.adjustmentsChanged();
    });
    undo_->setActionName("Reset");
}

void RawEditDevelopControls::reset(int code) {
    if (!MGRawControlIsModified(hooks_.state(), code)) return;
    float value = 0;
    bool flag = false;
    switch (code) {
        case B::gradingReset:
            hooks_.registerWheelsUndo();
            m_.wheels = MGColorWheels{};
            registerUndo(B::gradingReset);
            flag = true;
            break;
        case B::hslReset:
            hooks_.registerHSLUndo();
            hooks_.clearHSL();
            registerUndo(B::hslReset);
            flag = true;
            break;
        case B::globalGradeReset:
            hooks_.registerWheelsUndo();
            m_.wheels.x[3] = m_.wheels.y[3] = 0;
            hooks_.needsRender();
            hooks_.adjustmentsChanged();
            return;
        case B::lensProfileReset:
            hooks_.resetLensProfile();
            return;
        case B::cropReset:
            hooks_.resetCrop();
            return;
        default:
            registerUndo(code);
            if (isSliderCode(code)) value = kMGAdjustSliders[sliderOf(code)].defaultValue;
            flag = code == B::preserveHighlightsReset || code == B::preserveColorsReset ||
                   (code == B::lensEnableReset && m_.lensProfileDefault);
    }
    apply(code, value, flag);
    hooks_.adjustmentsChanged();
}

}  // namespace cameraraw
