#include "app/palettes/MGToolboxPalette.hpp"

#include "app/palettes/MGPaletteController.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

bool toolboxWanted() {
    const auto stored = MGPaletteController::defaults().object(std::string(toolboxVisibleKey));
    if (stored && stored->is<bool>()) return *stored->boolean();
    return true;
}

}  // namespace

std::string MGToolboxTool::toolTip() const {
    return std::string(label) + " (" + std::string(key) + ")";
}

std::string MGToolboxTool::accessibilityIdentifier() const {
    return "mg.tool." + std::string(id);
}

MGToolboxPalette& MGToolboxPalette::shared() {
    return platform::SharedInstance<MGToolboxPalette>::get();
}

void MGToolboxPalette::setOwner(const std::shared_ptr<void>& owner,
                                std::function<std::string()> activeTool,
                                std::function<void(const std::string&)> pickTool) {
    owner_ = owner;
    activeToolProvider_ = std::move(activeTool);
    pickTool_ = std::move(pickTool);
}

bool MGToolboxPalette::isOwnedBy(const void* owner) const {
    const auto current = owner_.lock();
    return current && current.get() == owner;
}

void MGToolboxPalette::show(std::optional<PaletteRect> ownerFrame) {
    if (!toolboxWanted()) return;
    const MGPaletteEnvironment& env = MGPaletteController::environment();
    if (!panel_) {
        if (!env.makePanel) return;
        panel_ = env.makePanel({MGPaletteEnvironment::Content::tools, "", toolboxWidth,
                                toolboxHeight(toolboxTools.size()), std::string(toolboxFrameKey),
                                [this] { closeClicked(); }});
        if (!panel_) return;
        if (!MGPaletteController::defaults().object(std::string(toolboxFrameKey)))
            placePanel(*panel_, MGPaletteAnchor::topLeft, ownerFrame, env);
    }
    panel_->orderFront();
    clampPanelOntoScreen(*panel_, env);
}

void MGToolboxPalette::refreshToolStates() {
    const std::string active = activeToolProvider_ ? activeToolProvider_() : std::string();
    bool changed = false;
    for (std::size_t i = 0; i < toolboxTools.size(); ++i) {
        const bool selected = toolboxTools[i].id == active;
        if (selected_[i] != selected) {
            selected_[i] = selected;
            changed = true;
        }
    }
    if (changed) observers_.notify();
}

void MGToolboxPalette::detach(const void* owner) {
    if (!isOwnedBy(owner)) return;
    owner_.reset();
    activeToolProvider_ = nullptr;
    pickTool_ = nullptr;
    if (panel_) panel_->orderOut();
}

void MGToolboxPalette::resign(const void* owner) {
    if (isOwnedBy(owner) && panel_) panel_->orderOut();
}

void MGToolboxPalette::toolClicked(std::size_t index) {
    if (index >= toolboxTools.size()) return;
    if (pickTool_) pickTool_(std::string(toolboxTools[index].id));
    refreshToolStates();
}

void MGToolboxPalette::closeClicked() {
    MGPaletteController::defaults().set(std::string(toolboxVisibleKey), platform::Value(false));
    if (panel_) panel_->orderOut();
}

void MGToolboxPalette::resetForTesting() {
    panel_.reset();
    owner_.reset();
    activeToolProvider_ = nullptr;
    pickTool_ = nullptr;
    selected_.assign(toolboxTools.size(), false);
}

}  // namespace quillmarsh
