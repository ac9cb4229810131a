#include "app/palettes/ui/EditorPaletteOFXPanel.hpp"

#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/OFXParamsPanelController.hpp"
#include "ofx-host/MGOFXHost.hpp"

namespace quillmarsh {

namespace {

class EditorOFXPalette final : public cameraraw::RawEditOFXPalettePort {
public:
    explicit EditorOFXPalette(cameraraw::RawEditOFXPaletteRequest request)
        : panel_(ofxhost::MGOFXHost::shared(), request.identifier, request.label, request.values,
                 std::move(request.onChanged), std::move(request.onClosed)) {
        panel_.onRequestSnapshot = std::move(request.snapshot);
        panel_.onRequestPresetName = std::move(request.presetName);
    }

    std::string pluginIdentifier() const override { return panel_.pluginIdentifier(); }
    void apply(const cameraraw::OFXParamDictionary& values) override { panel_.apply(values); }
    void orderFront() override {
        if (MGPalettePanel* window = panel_.window()) window->orderFront();
    }
    void close() override { panel_.close(); }

private:
    OFXParamsPanelController panel_;
};

}  // namespace

std::unique_ptr<cameraraw::RawEditOFXPalettePort> makeEditorOFXPalette(
    cameraraw::RawEditOFXPaletteRequest request) {
    return std::make_unique<EditorOFXPalette>(std::move(request));
}

}  // namespace quillmarsh
