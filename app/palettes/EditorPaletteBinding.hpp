// The shared colour-grading, HSL-curves and tools palettes as the RAW editor
// windows reach them: each editor is wrapped once as the palettes' owner, the
// key editor takes the palettes, a resigning one hides them and a closing one
// releases them. Installed at launch into the editor's environment. Main
// thread only.
#pragma once

#include <map>
#include <memory>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/MGToolboxPalette.hpp"
#include "raw-editor/RawEditWindowPorts.hpp"

namespace quillmarsh {

class EditorPaletteBinding final : public cameraraw::RawEditorPalettes {
public:
    // Over the shared palettes unless others are given (tests).
    EditorPaletteBinding();
    EditorPaletteBinding(MGPaletteController& colorGrading, MGPaletteController& hslCurves,
                         MGToolboxPalette& tools);

    void becameKey(const std::shared_ptr<cameraraw::RawEditorPaletteClient>& editor) override;
    void resignedKey(const cameraraw::RawEditorPaletteClient& editor) override;
    void show(cameraraw::RawEditorPaletteKind kind,
              const std::shared_ptr<cameraraw::RawEditorPaletteClient>& editor) override;
    void refresh(const cameraraw::RawEditorPaletteClient& editor) override;
    void toolChanged(const cameraraw::RawEditorPaletteClient& editor) override;
    void detach(const cameraraw::RawEditorPaletteClient& editor) override;

private:
    class Owner;
    std::shared_ptr<Owner> ownerFor(const std::shared_ptr<cameraraw::RawEditorPaletteClient>& e);
    std::shared_ptr<Owner> knownOwner(const cameraraw::RawEditorPaletteClient& editor) const;
    MGPaletteController& palette(cameraraw::RawEditorPaletteKind kind);

    MGPaletteController& colorGrading_;
    MGPaletteController& hslCurves_;
    MGToolboxPalette& tools_;
    // The shared colour-grading palette, whose Global wheel shows the scope.
    MGColorWheelsPalette* wheels_ = nullptr;
    std::map<const cameraraw::RawEditorPaletteClient*, std::shared_ptr<Owner>> owners_;
};

}  // namespace quillmarsh
