/*
 * Connects RAW editors to the shared palettes by wrapping each editor in an Owner that the
 * palettes can talk to. ownerFor creates the wrapper on first use and owners_ keeps it, so the
 * palettes see the same owner object for an editor until detach. becameKey and show may create an
 * owner; the other notifications look one up and do nothing for an unknown editor. Because owners_
 * is keyed by the editor's address, detach has to be called before an editor goes away, or a later
 * editor at the same address would be given the old wrapper.
 */
#include "app/palettes/EditorPaletteBinding.hpp"

namespace quillmarsh {

using cameraraw::RawEditorPaletteClient;
using cameraraw::RawEditorPaletteKind;

namespace {

// Any kind other than colour grading maps to the HSL curves, here and in palette below.
RawEditorPaletteKind editorKind(MGPaletteKind kind) {
    return kind == MGPaletteKind::colorGrading ? RawEditorPaletteKind::colorGrading
                                               : RawEditorPaletteKind::hslCurves;
}

}  // namespace

// One editor as the palettes' owner; holds the editor weakly.
class EditorPaletteBinding::Owner final : public MGPaletteOwner {
public:
    explicit Owner(std::weak_ptr<RawEditorPaletteClient> editor) : editor_(std::move(editor)) {}

    // Once the editor is gone the owner still answers: no values, no frame and the "zoom" tool,
    // while gestures and changes are ignored.
    std::vector<float> paletteValues(MGPaletteKind kind) override {
        const auto e = editor_.lock();
        return e ? e->paletteValues(editorKind(kind)) : std::vector<float>{};
    }
    void paletteGestureBegan(MGPaletteKind kind) override {
        if (const auto e = editor_.lock()) e->paletteGestureBegan(editorKind(kind));
    }
    void paletteValuesChanged(MGPaletteKind kind, std::vector<float> values,
                              bool committed) override {
        if (const auto e = editor_.lock())
            e->paletteValuesChanged(editorKind(kind), std::move(values), committed);
    }
    std::optional<PaletteRect> paletteOwnerFrame() const override {
        const auto e = editor_.lock();
        return e ? e->paletteOwnerFrame() : std::nullopt;
    }
    std::string activeTool() const {
        const auto e = editor_.lock();
        return e ? e->activeToolID() : std::string("zoom");
    }
    void pickTool(const std::string& tool) const {
        if (const auto e = editor_.lock()) e->armTool(tool);
    }

private:
    // Weak because owners_ holds the Owner strongly; a strong reference here would keep a closed
    // editor alive.
    std::weak_ptr<RawEditorPaletteClient> editor_;
};

EditorPaletteBinding::EditorPaletteBinding()
    : EditorPaletteBinding(MGColorWheelsPalette::shared(), MGHSLCurvesPalette::shared(),
                           MGToolboxPalette::shared()) {
    wheels_ = &MGColorWheelsPalette::shared();
}

// The palettes are held by reference, so they must outlive the binding.
EditorPaletteBinding::EditorPaletteBinding(MGPaletteController& colorGrading,
                                           MGPaletteController& hslCurves, MGToolboxPalette& tools)
    : colorGrading_(colorGrading), hslCurves_(hslCurves), tools_(tools) {}

std::shared_ptr<EditorPaletteBinding::Owner> EditorPaletteBinding::ownerFor(
    const std::shared_ptr<RawEditorPaletteClient>& editor) {
    // operator[] inserts a null entry for a new editor, which the next line fills.
    auto& owner = owners_[editor.get()];
    if (!owner) owner = std::make_shared<Owner>(editor);
    return owner;
}

// Uses find rather than operator[], so that asking about an unknown editor adds no entry.
std::shared_ptr<EditorPaletteBinding::Owner> EditorPaletteBinding::knownOwner(
    const RawEditorPaletteClient& editor) const {
    const auto at = owners_.find(&editor);
    return at == owners_.end() ? nullptr : at->second;
}

MGPaletteController& EditorPaletteBinding::palette(RawEditorPaletteKind kind) {
    return kind == RawEditorPaletteKind::colorGrading ? colorGrading_ : hslCurves_;
}

void EditorPaletteBinding::becameKey(const std::shared_ptr<RawEditorPaletteClient>& editor) {
    const auto owner = ownerFor(editor);
    // The two callbacks below hold the owner weakly, so the tools palette does not extend its life
    // through them.
    const std::weak_ptr<Owner> weak = owner;
    tools_.setOwner(
        owner,
        [weak] {
            const auto o = weak.lock();
            return o ? o->activeTool() : std::string("zoom");
        },
        [weak](const std::string& tool) {
            if (const auto o = weak.lock()) o->pickTool(tool);
        });
    tools_.show(owner->paletteOwnerFrame());
    tools_.refreshToolStates();
    for (MGPaletteController* p : {&colorGrading_, &hslCurves_}) {
        p->take(owner);
        p->showForOwner(false);
    }
}

// The owner stays in owners_, so the editor gets the same one back when it becomes key again.
void EditorPaletteBinding::resignedKey(const RawEditorPaletteClient& editor) {
    const auto owner = knownOwner(editor);
    if (!owner) return;
    tools_.resign(owner.get());
    colorGrading_.hide(*owner);
    hslCurves_.hide(*owner);
}

// Moves just the one palette to this editor and leaves the tools palette with its present owner.
void EditorPaletteBinding::show(RawEditorPaletteKind kind,
                                const std::shared_ptr<RawEditorPaletteClient>& editor) {
    MGPaletteController& p = palette(kind);
    p.take(ownerFor(editor));
    p.showForOwner(true);
}

void EditorPaletteBinding::refresh(const RawEditorPaletteClient& editor) {
    const auto owner = knownOwner(editor);
    if (!owner) return;
    colorGrading_.refresh(*owner);
    hslCurves_.refresh(*owner);
}

void EditorPaletteBinding::toolChanged(const RawEditorPaletteClient& editor) {
    const auto owner = knownOwner(editor);
    // A tool change in an editor that does not own the tools palette must not redraw it.
    if (owner && tools_.isOwnedBy(owner.get())) tools_.refreshToolStates();
}

void EditorPaletteBinding::detach(const RawEditorPaletteClient& editor) {
    const auto owner = knownOwner(editor);
    if (!owner) return;
    tools_.detach(owner.get());
    colorGrading_.detach(*owner);
    hslCurves_.detach(*owner);
    // Erased last. The local shared_ptr keeps the owner alive through the three detach calls and
    // until this method returns.
    owners_.erase(&editor);
}

}  // namespace quillmarsh
