// The system-engine RAW editor's view: the RAW editor view built as the
// system-engine variant (see EditorVariant.hpp). It talks to its window
// through the callbacks only, decodes nothing but the file itself, through
// the system engine, and always shows the full panel; the operations the
// variant lacks are not offered here.
#pragma once

#include <memory>

#include "raw-editor/MGDaveRodEditView.hpp"

namespace cameraraw {

// Fills the view's system-engine decode: a SystemEngineDecoder over
// `engine` on the ports' decode and main queues, started for each path the
// view loads, in step with the view's decode generation.
void installSystemEngineDecode(MGDaveRodEditView::Ports& ports,
                               std::shared_ptr<const SystemRawEngine> engine);

class SystemEngineEditView final : public MGDaveRodEditView {
public:
    static std::shared_ptr<SystemEngineEditView> make(const platform::URL& url,
                                                      Ports ports = defaultPorts());

    void loadURL(const platform::URL& url) { MGDaveRodEditView::loadURL(url); }

private:
    SystemEngineEditView(const platform::URL& url, Ports ports);

    using MGDaveRodEditView::effectiveDenoise;
    using MGDaveRodEditView::host;
    using MGDaveRodEditView::panelSections;
    using MGDaveRodEditView::previewSourceURL;
    using MGDaveRodEditView::restartDecodeForBase;
    using MGDaveRodEditView::setHeaderTitle;
    using MGDaveRodEditView::setHost;
    using MGDaveRodEditView::setPanelFlags;
};

}  // namespace cameraraw
