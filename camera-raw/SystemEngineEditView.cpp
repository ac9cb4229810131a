#include "camera-raw/SystemEngineEditView.hpp"

namespace cameraraw {

SystemEngineEditView::SystemEngineEditView(const platform::URL& url, Ports ports)
    : MGDaveRodEditView(url, std::nullopt, std::move(ports), EditorVariant::systemEngine) {}

std::shared_ptr<SystemEngineEditView> SystemEngineEditView::make(const platform::URL& url,
                                                                 Ports ports) {
    std::shared_ptr<SystemEngineEditView> view(new SystemEngineEditView(url, std::move(ports)));
    wire(view);
    return view;
}

}  // namespace cameraraw
