// The RAW editor window without a screen, for tests that drive the window's
// controller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/RawEditWindowPorts.hpp"
#include "raw-editor/SystemEngineEditView.hpp"

namespace cameraraw::testing {

// The window on screen, without a screen: it owns the view (whose decoding
// never runs) and records what the controller asks of it.
struct FakeEditWindow final : RawEditWindowPort {
    FakeEditWindow(const RawEditWindowRequest& request, std::weak_ptr<RawEditWindowController> c)
        : controller(std::move(c)),
          view(request.variant == EditorVariant::systemEngine
                   ? std::shared_ptr<MGDaveRodEditView>(
                         SystemEngineEditView::make(request.url, request.ports))
                   : MGDaveRodEditView::make(request.url, request.previewSource, request.ports)),
          title(request.title) {}
    MGDaveRodEditView& editView() override { return *view; }
    void setTitle(const std::string& t) override { title = t; }
    void present() override {
        ++presented;
        visible = true;
    }
    bool isVisible() const override { return visible; }
    void close() override {
        if (auto c = controller.lock()) c->windowWillClose();
        visible = false;
    }
    std::optional<platform::Rect> frame() const override { return platform::Rect{0, 0, 800, 600}; }
    std::optional<RawEditScreen> screen() const override { return shownOn; }
    void observeScreenChanges(std::function<void()> changed) override {
        screenChanged = std::move(changed);
    }
    void setCurvePoints(const std::vector<float>& pairs) override { curve = pairs; }
    void setCurveAlpha(double a) override { alpha = a; }
    void setCurveHistograms(const std::vector<float>&, const std::vector<float>&) override {}
    void layoutCurveView() override {}
    void layoutScopeView() override {}
    void updateScopeHistogram(const std::vector<float>*) override {}
    void popUpMenu(const RawEditMenu& m) override { menu = m; }
    void beep() override { ++beeps; }
    std::optional<std::string> askPresetName(const std::string& suggested) override {
        presetNameSuggested = suggested;
        return presetName;
    }
    std::optional<std::string> askOFXPresetName(const std::string& suggested) override {
        ofxNameSuggested = suggested;
        return ofxPresetName;
    }
    std::optional<platform::URL> chooseLUTFile() override { return std::nullopt; }

    std::weak_ptr<RawEditWindowController> controller;
    std::shared_ptr<MGDaveRodEditView> view;
    std::string title;
    int presented = 0, beeps = 0;
    bool visible = false;
    std::vector<float> curve;
    double alpha = 1;
    std::optional<RawEditMenu> menu;
    std::optional<std::string> presetName, presetNameSuggested, ofxPresetName, ofxNameSuggested;
    std::optional<RawEditScreen> shownOn = RawEditScreen{.currentEDR = 2, .wideGamut = true};
    std::function<void()> screenChanged;
};

}  // namespace cameraraw::testing
