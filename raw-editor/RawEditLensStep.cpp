/*
 * Carries a change of the lens switch or profile into the model and on to the picture. The setters
 * ignore values already in force; otherwise they write the model and call changed(), where
 * refresh() has to come first so that the working images are derived with the new correction. A
 * lens database that finishes loading later enters by the same changed().
 */
#include "raw-editor/RawEditLensStep.hpp"

#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditDecodeStages.hpp"

namespace cameraraw {

std::shared_ptr<RawEditLensStep> RawEditLensStep::make(RawEditorModel& model,
                                                       RawEditDecodeStages& stages,
                                                       std::shared_ptr<platform::UndoManager> undo,
                                                       Hooks hooks) {
    // The constructor is private, so make_shared cannot be used; shared ownership is needed
    // because weak_from_this() gives an empty pointer without it.
    return std::shared_ptr<RawEditLensStep>(
        new RawEditLensStep(model, stages, std::move(undo), std::move(hooks)));
}

RawEditLensStep::RawEditLensStep(RawEditorModel& model, RawEditDecodeStages& stages,
                                 std::shared_ptr<platform::UndoManager> undo, Hooks hooks)
    : m_(model), stages_(stages), undo_(std::move(undo)), hooks_(std::move(hooks)) {}

void RawEditLensStep::setProfileName(const std::optional<std::string>& name, bool isAuto) {
    const std::string stored = name.value_or("");
    if (isAuto == m_.lensAuto && stored == m_.lensProfileName) return;
    m_.lensAuto = isAuto;
    m_.lensProfileName = stored;
    changed();
}

void RawEditLensStep::setEnabled(bool enabled) {
    if (enabled == m_.lensEnabled) return;
    m_.lensEnabled = enabled;
    changed();
}

void RawEditLensStep::refresh() {
    lens_.setEnabled(m_.lensEnabled);
    lens_.setProfileName(m_.lensAuto ? std::nullopt : std::optional(m_.lensProfileName),
                         m_.lensAuto);
    std::weak_ptr<RawEditLensStep> weak = weak_from_this();
    const auto loaded = [weak] {
        if (auto s = weak.lock()) s->changed();
    };
    // On false the model keeps its previous lens values.
    if (!lens_.refresh(m_.url.path(), m_.adjust, loaded)) return;
    m_.lensProfileDefault = lens_.hasDefaultProfile();
    m_.lensDisplay = lens_.displayLine();
    // In automatic mode the name found is written back to the model, empty when there is none.
    if (m_.lensAuto && m_.lensEnabled) m_.lensProfileName = lens_.profileName().value_or("");
    m_.lens = lens_.correction();
}

void RawEditLensStep::changed() {
    refresh();
    stages_.rederiveWorkingImages();
    hooks_.needsRender();
}

void RawEditLensStep::resetProfile() {
    // Comes first, because it records the profile still in the model.
    registerUndo();
    setProfileName(std::nullopt, true);
    hooks_.adjustmentsChanged();
}

void RawEditLensStep::registerUndo() {
    if (!undo_) return;
    const std::string name = m_.lensProfileName;
    const bool isAuto = m_.lensAuto;
    std::weak_ptr<RawEditLensStep> weak = weak_from_this();
    undo_->registerUndo([weak, name, isAuto] {
        auto s = weak.lock();
        if (!s) return;
        // Recorded before the old profile is put back, so that this undo can itself be reversed.
        s->registerUndo();
        s->setProfileName(name, isAuto);
        s->hooks_.adjustmentsChanged();
    });
    undo_->setActionName("Lens Profile");
}

}  // namespace cameraraw
