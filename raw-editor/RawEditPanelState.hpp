// The RAW editor panel's own state, which stays when the view opens another
// file: the scroll offset with the scroll bar's drag, the collapsed sections
// and the scope's eye (both kept in the user defaults), the footer and row
// flags, and whether the host shows a scope in the panel. Owned by the view
// and used on the main thread; no lock.
#pragma once

#include <cstdint>

#include "platform/UserDefaults.hpp"
#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

// Defaults keys of the panel.
inline constexpr platform::DefaultsKey<std::int64_t> kMGRawPanelCollapsedSections{
    "MGRawPanelCollapsedSections", 0, platform::DefaultsRange<std::int64_t>{0, 4095}};
inline constexpr platform::DefaultsKey<bool> kMGRawPanelScopeHidden{"MGRawPanelScopeHidden", false};

class RawEditPanelState {
public:
    // Starts from the sections and the eye stored in `defaults`, which
    // outlive the panel.
    explicit RawEditPanelState(platform::UserDefaults& defaults);
    RawEditPanelState(const RawEditPanelState&) = delete;
    RawEditPanelState& operator=(const RawEditPanelState&) = delete;

    MGRawLayoutInputs layoutInputs(bool hostHasPrimaryAction) const;

    float scroll() const { return scroll_; }
    void setScroll(float scroll) { scroll_ = scroll; }
    void scrollBy(float by) { scroll_ += by; }
    // Held within the content of `layout` (laid out at this scroll).
    void clampScroll(const MGRawLayout& layout);
    // Panel points per point of the scroll bar's thumb; 0 without a thumb.
    static float scrollRatio(const MGRawLayout& layout);
    // The scroll bar's drag from a press at `y`.
    void beginScrollDrag(float y);
    bool scrollDragging() const { return scrollDragging_; }
    void dragScrollTo(float y, const MGRawLayout& layout);
    void endScrollDrag() { scrollDragging_ = false; }

    std::uint32_t collapsedSections() const { return collapsed_; }
    void toggleCollapsed(int index);
    // True when the section was collapsed.
    bool expand(int index);
    bool scopeHidden() const { return scopeHidden_; }
    void toggleScopeHidden();

    bool saveFooterHidden() const { return saveFooterHidden_; }
    bool panelRowsHidden() const { return panelRowsHidden_; }
    void setFlags(bool saveFooterHidden, bool panelRowsHidden);
    bool scopeSlotEnabled() const { return scopeSlotEnabled_; }
    void setScopeSlotEnabled(bool enabled) { scopeSlotEnabled_ = enabled; }

private:
    void storeCollapsed();

    platform::UserDefaults& defaults_;
    float scroll_ = 0;
    bool scrollDragging_ = false;
    float grabY_ = 0, grabScroll_ = 0;
    std::uint32_t collapsed_ = 0;
    bool scopeHidden_ = false;
    bool saveFooterHidden_ = false, panelRowsHidden_ = false;
    bool scopeSlotEnabled_ = false;
};

}  // namespace cameraraw
