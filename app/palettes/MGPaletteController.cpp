#include "app/palettes/MGPaletteController.hpp"

#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/PNWEHSLCurvesVM.hpp"
#include "app/palettes/PaletteDefaults.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

struct PaletteSettings {
    MGPaletteEnvironment environment;
    platform::UserDefaults* defaults = nullptr;
};

PaletteSettings& settings() {
    static PaletteSettings instance;
    return instance;
}

}  // namespace

void clampPanelOntoScreen(MGPalettePanelPort& panel, const MGPaletteEnvironment& environment) {
    if (!environment.screens) return;
    const PaletteRect frame = panel.frame();
    const auto area = paletteScreenFrame(frame, environment.screens());
    if (!area) return;
    if (const auto origin = clampPaletteIntoArea(frame, *area)) panel.setOrigin(*origin);
}

void placePanel(MGPalettePanelPort& panel, MGPaletteAnchor anchor,
                std::optional<PaletteRect> ownerFrame, const MGPaletteEnvironment& environment) {
    const PaletteScreens screens = environment.screens ? environment.screens() : PaletteScreens{};
    // The owner's screen, else the main window's, else the main screen.
    std::optional<PaletteRect> screen;
    if (ownerFrame) screen = screenShowingMost(*ownerFrame, screens);
    if (!screen && environment.mainWindowFrame)
        if (const auto mainWindow = environment.mainWindowFrame())
            screen = screenShowingMost(*mainWindow, screens);
    if (!screen && !screens.visibleFrames.empty()) screen = screens.visibleFrames.front();
    if (const auto origin = placePalette(panel.frame(), anchor, ownerFrame, screen))
        panel.setOrigin(*origin);
    else
        panel.centre();
}

MGPaletteController::MGPaletteController(MGPaletteConfig config, MGPaletteModel model)
    : config_(std::move(config)), model_(std::move(model)) {}

void MGPaletteController::setEnvironment(MGPaletteEnvironment environment) {
    settings().environment = std::move(environment);
}

const MGPaletteEnvironment& MGPaletteController::environment() {
    return settings().environment;
}

platform::UserDefaults& MGPaletteController::defaults() {
    return settings().defaults ? *settings().defaults : platform::UserDefaults::standard();
}

void MGPaletteController::setDefaults(platform::UserDefaults* defaults) {
    settings().defaults = defaults;
}

bool MGPaletteController::isOwnedBy(const MGPaletteOwner& owner) const {
    const auto current = owner_.lock();
    return current && current.get() == &owner;
}

void MGPaletteController::bindViewModel() {
    const std::weak_ptr<MGPaletteController> weak = weak_from_this();
    model_.bind(
        [weak] {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto owner = self->owner_.lock())
                owner->paletteGestureBegan(self->config_.kind);
        },
        [weak](std::vector<float> values) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto owner = self->owner_.lock())
                owner->paletteValuesChanged(self->config_.kind, std::move(values), false);
        },
        [weak] {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto owner = self->owner_.lock())
                owner->paletteValuesChanged(self->config_.kind, self->model_.values(), true);
        });
}

void MGPaletteController::take(const std::shared_ptr<MGPaletteOwner>& owner) {
    model_.finishGesture();
    owner_ = owner;
    bindViewModel();
}

void MGPaletteController::showForOwner(bool asked) {
    if (asked)
        wantsVisible_ = true;
    else if (!wantsVisible_)
        return;
    const auto owner = owner_.lock();
    show(owner ? owner->paletteOwnerFrame() : std::nullopt);
    const std::vector<float> values =
        owner ? owner->paletteValues(config_.kind) : std::vector<float>{};
    model_.load(values);
}

void MGPaletteController::show(std::optional<PaletteRect> ownerFrame) {
    const MGPaletteEnvironment& env = environment();
    if (!panel_) {
        if (!env.makePanel) return;
        const std::weak_ptr<MGPaletteController> weak = weak_from_this();
        panel_ = env.makePanel({config_.content, config_.title, config_.hostedWidth,
                                config_.fallbackHeight, config_.frameKey, [weak] {
                                    if (const auto self = weak.lock()) self->closeRequested();
                                }});
        if (!panel_) return;
        if (!defaults().object(config_.frameKey))
            placePanel(*panel_, config_.anchor, ownerFrame, env);
    }
    panel_->orderFront();
    clampPanelOntoScreen(*panel_, env);
}

void MGPaletteController::refresh(const MGPaletteOwner& owner) {
    if (!isOwnedBy(owner)) return;
    const auto current = owner_.lock();
    model_.load(current->paletteValues(config_.kind));
}

void MGPaletteController::hide(const MGPaletteOwner& owner) {
    if (!isOwnedBy(owner)) return;
    model_.finishGesture();
    if (panel_) panel_->orderOut();
}

void MGPaletteController::detach(const MGPaletteOwner& owner) {
    if (!isOwnedBy(owner)) return;
    model_.finishGesture();
    owner_.reset();
    model_.bind(nullptr, nullptr, nullptr);
    wantsVisible_ = false;
    if (panel_) panel_->orderOut();
}

void MGPaletteController::closeRequested() {
    model_.finishGesture();
    wantsVisible_ = false;
    if (panel_) panel_->orderOut();
}

void MGPaletteController::resetForTesting() {
    model_.finishGesture();
    owner_.reset();
    model_.bind(nullptr, nullptr, nullptr);
    panel_.reset();
    wantsVisible_ = false;
}

MGColorWheelsPalette::MGColorWheelsPalette()
    : MGPaletteController(
          {MGPaletteKind::colorGrading, MGPaletteEnvironment::Content::colorGrading,
           "Color Grading", 712, 240, MGPaletteAnchor::bottomCenter,
           PaletteDefaults::colorGradingFrame.key()},
          {[](auto begin, auto live, auto commit) {
               PNWEColorWheelsVM::shared().bind(std::move(begin), std::move(live),
                                                std::move(commit));
           },
           [] { PNWEColorWheelsVM::shared().finishGesture(); },
           [](std::span<const float> values) { PNWEColorWheelsVM::shared().load(values); },
           [] { return PNWEColorWheelsVM::shared().valueArrays(); }}) {}

MGColorWheelsPalette& MGColorWheelsPalette::shared() {
    return platform::SharedInstance<MGColorWheelsPalette>::get();
}

MGHSLCurvesPalette::MGHSLCurvesPalette()
    : MGPaletteController(
          {MGPaletteKind::hslCurves, MGPaletteEnvironment::Content::hslCurves, "HSL Curves", 460,
           250, MGPaletteAnchor::topRight, PaletteDefaults::hslCurvesFrame.key()},
          {[](auto begin, auto live, auto commit) {
               PNWEHSLCurvesVM::shared().bind(std::move(begin), std::move(live), std::move(commit));
           },
           [] { PNWEHSLCurvesVM::shared().finishGesture(); },
           [](std::span<const float> values) { PNWEHSLCurvesVM::shared().load(values); },
           [] { return PNWEHSLCurvesVM::shared().liveValues(); }}) {}

MGHSLCurvesPalette& MGHSLCurvesPalette::shared() {
    return platform::SharedInstance<MGHSLCurvesPalette>::get();
}

}  // namespace quillmarsh
