#include "raw-editor/SystemEngineEditView.hpp"

#include "raw-editor/SystemEngineDecode.hpp"

namespace cameraraw {

void installSystemEngineDecode(MGDaveRodEditView::Ports& ports,
                               std::shared_ptr<const SystemRawEngine> engine) {
    auto decoder = std::make_shared<SystemEngineDecoder>(engine, ports.decodeQueue, ports.main);
    ports.systemEngine = std::move(engine);
    // The view has reset itself and moved its generation on before asking;
    // the decoder's own generation moves with each new path.
    ports.systemDecode = [decoder](const std::string& path, std::uint64_t,
                                   std::weak_ptr<MGDaveRodEditView> view) {
        decoder->setTarget(std::move(view));
        decoder->decode(path);
    };
}

SystemEngineEditView::SystemEngineEditView(const platform::URL& url, Ports ports)
    : MGDaveRodEditView(url, std::nullopt, std::move(ports), EditorVariant::systemEngine) {}

std::shared_ptr<SystemEngineEditView> SystemEngineEditView::make(const platform::URL& url,
                                                                 Ports ports) {
    std::shared_ptr<SystemEngineEditView> view(new SystemEngineEditView(url, std::move(ports)));
    wire(view);
    return view;
}

}  // namespace cameraraw
