// The system-engine RAW editor's window controller: the RAW editor window
// holding a SystemEngineEditView. It opens, persists, navigates and answers
// the view as RawEditWindowController does, shares its sidecar writes, keeps
// a registry of its open files of its own, and differs where the variant table says
// (hover previews set denoise and the whole bypass mask). The window decodes
// the file through SystemEngineDecoder over the system engine and saves
// through SystemEngineSaver. Nothing in the program opens it. Main thread.
#pragma once

#include <memory>

#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/SystemEngineSave.hpp"

namespace cameraraw {

class SystemEngineEditWindowController final : public RawEditWindowController {
public:
    // Opens the file's system-engine editor, or brings the system-engine
    // editor open on it forward.
    static void open(const platform::URL& url);
    // The system-engine editor open on the file, if any.
    static std::shared_ptr<RawEditWindowController> editorFor(const platform::URL& url);

    SystemEngineEditWindowController(Token, const platform::URL& url);

    // The job the save buttons start, read from the view.
    static SystemEngineSaveJob saveJobOf(const MGDaveRodEditView& view, int mode);

private:
    OpenEditors& registry() const override;
    void prepareViewPorts(MGDaveRodEditView::Ports& ports) override;
    void viewBuilt() override;
    void saveDeveloped(int mode);

    std::shared_ptr<const SystemRawEngine> engine_;
    std::unique_ptr<SystemEngineSaver> saver_;
    MGDaveRodEditView::Post work_, main_;
};

}  // namespace cameraraw
