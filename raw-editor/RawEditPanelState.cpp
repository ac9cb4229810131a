#include "raw-editor/RawEditPanelState.hpp"

namespace cameraraw {

RawEditPanelState::RawEditPanelState(platform::UserDefaults& defaults)
    : defaults_(defaults),
      collapsed_(static_cast<std::uint32_t>(defaults.value(kMGRawPanelCollapsedSections))),
      scopeHidden_(defaults.value(kMGRawPanelScopeHidden)) {}

MGRawLayoutInputs RawEditPanelState::layoutInputs(bool hostHasPrimaryAction) const {
    MGRawLayoutInputs in;
    in.panelScroll = scroll_;
    in.collapsedSections = collapsed_;
    in.scopeSlotEnabled = scopeSlotEnabled_;
    in.saveFooterHidden = saveFooterHidden_;
    in.panelRowsHidden = panelRowsHidden_;
    in.hostHasPrimaryAction = hostHasPrimaryAction;
    return in;
}

void RawEditPanelState::clampScroll(const MGRawLayout& layout) {
    scroll_ = clampPanelScroll(scroll_, layout);
}

float RawEditPanelState::scrollRatio(const MGRawLayout& L) {
    const float denominator = L.scrollTrack.height() - L.scrollThumb.height();
    if (L.scrollThumb.empty() || denominator < 1) return 0;
    return (L.contentHeight - L.scrollRect.height()) / denominator;
}

void RawEditPanelState::beginScrollDrag(float y) {
    scrollDragging_ = true;
    grabY_ = y;
    grabScroll_ = scroll_;
}

void RawEditPanelState::dragScrollTo(float y, const MGRawLayout& layout) {
    scroll_ = grabScroll_ + (y - grabY_) * scrollRatio(layout);
}

void RawEditPanelState::toggleCollapsed(int index) {
    collapsed_ ^= 1u << index;
    storeCollapsed();
}

bool RawEditPanelState::expand(int index) {
    if (!(collapsed_ & (1u << index))) return false;
    collapsed_ &= ~(1u << index);
    storeCollapsed();
    return true;
}

void RawEditPanelState::toggleScopeHidden() {
    scopeHidden_ = !scopeHidden_;
    defaults_.set(kMGRawPanelScopeHidden.key(), scopeHidden_);
}

void RawEditPanelState::setFlags(bool saveFooterHidden, bool panelRowsHidden) {
    saveFooterHidden_ = saveFooterHidden;
    panelRowsHidden_ = panelRowsHidden;
}

void RawEditPanelState::storeCollapsed() {
    defaults_.set(kMGRawPanelCollapsedSections.key(), static_cast<std::int64_t>(collapsed_));
}

}  // namespace cameraraw
