/*
 * Connects the shared RAW editor window to one system engine that serves both decoding and saving.
 * prepareViewPorts must run first: it picks the engine, keeps the work and main posts and installs
 * the decode, and viewBuilt then builds the saver from those three. A press of a save button goes
 * through the export handler to saveDeveloped, which captures the view in a job and hands it to
 * the saver. Status and progress come back through callbacks that hold the controller weakly.
 */
#include "raw-editor/SystemEngineEditWindowController.hpp"

#include <utility>

#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/SystemEngineEditView.hpp"

namespace cameraraw {

using platform::URL;

void SystemEngineEditWindowController::open(const URL& url) {
    openEditor(url, systemEngineEditors(),
               [&] { return std::make_shared<SystemEngineEditWindowController>(Token{}, url); });
}

std::shared_ptr<RawEditWindowController> SystemEngineEditWindowController::editorFor(
    const URL& url) {
    return editorIn(systemEngineEditors(), url);
}

RawEditWindowController::OpenEditors& SystemEngineEditWindowController::registry() const {
    return systemEngineEditors();
}

SystemEngineEditWindowController::SystemEngineEditWindowController(Token token, const URL& url)
    : RawEditWindowController(token, url, EditorVariant::systemEngine) {}

void SystemEngineEditWindowController::prepareViewPorts(MGDaveRodEditView::Ports& ports) {
    const auto& env = environment();
    // The environment's factory takes precedence; without one the LibRaw engine is made.
    engine_ = env.systemEngine ? env.systemEngine() : makeLibRawSystemEngine();
    work_ = ports.work;
    main_ = ports.main;
    installSystemEngineDecode(ports, engine_);
}

void SystemEngineEditWindowController::viewBuilt() {
    // The controller owns the saver, whose callbacks would keep the controller alive forever if
    // they held it strongly. weak_from_this also needs a shared owner, so this cannot run from the
    // constructor.
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    auto viewOf = [weak]() -> MGDaveRodEditView* {
        auto self = weak.lock();
        return self ? &self->editView() : nullptr;
    };
    // Created before the export handler is installed, because saveDeveloped uses saver_ without a
    // null test.
    saver_ = std::make_unique<SystemEngineSaver>(
        engine_,
        [viewOf](const std::string& status) {
            if (auto* view = viewOf()) view->setStatus(status);
        },
        [weak] {
            // The downcast holds because the weak pointer was taken from this very class.
            auto self = std::static_pointer_cast<SystemEngineEditWindowController>(weak.lock());
            if (self && self->saver_)
                self->editView().showSaveState(self->saver_->saving(),
                                               self->saver_->saveProgress());
        },
        work_, main_);
    editView().setExportHandler([weak](int mode) {
        if (auto self = std::static_pointer_cast<SystemEngineEditWindowController>(weak.lock()))
            self->saveDeveloped(mode);
    });
}

// Copies the view's state on the main thread so that the background job never reads the view.
SystemEngineSaveJob SystemEngineEditWindowController::saveJobOf(const MGDaveRodEditView& view,
                                                                int mode) {
    const MGDevelopSnapshot s = view.developSnapshot();
    const MGExportDecode decode = view.exportDecode();
    const RawEditorModel& m = view.model();
    SystemEngineSaveJob job;
    job.mode = mode;
    job.source = s.source;
    job.sourcePath = s.path;
    job.adjust = s.adjust;
    job.profileICC = s.profileICC;
    job.preserveHighlights = s.preserveHighlights;
    // Both fields stay unset unless a plug-in is chosen and its step runs; the save then renders
    // without one.
    if (!m.ofxIdentifier.empty() && ofxRuns(m)) {
        job.ofxIdentifier = m.ofxIdentifier;
        job.ofxParams = view.ofxParams();
    }
    // The geometry from here on matters only when job.source is null; a raster taken from the view
    // is developed without applying it again.
    job.xmpOrientation = decode.orientation;
    job.lensEnabled = m.lensEnabled;
    job.lens = decode.lens;
    job.straightenDeg = s.straightenDeg;
    job.cropL = s.cropL;
    job.cropT = s.cropT;
    job.cropR = s.cropR;
    job.cropB = s.cropB;
    return job;
}

// The job is built even when the saver then refuses it, as it does while another save runs or no
// picture is shown.
void SystemEngineEditWindowController::saveDeveloped(int mode) {
    const MGDaveRodEditView& view = editView();
    saver_->saveDevelopedInMode(mode, view.hasDisplayImage(), saveJobOf(view, mode));
}

}  // namespace cameraraw
