// The binding of one shared palette (colour grading or HSL curves) to the one
// editor window that owns it: the owner's values are loaded into the palette's
// model, and every edit goes back to that owner only, as one begin, live
// writes and one committed write. An edit open when the owner changes is
// committed to the old owner. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/palettes/MGPaletteOwner.hpp"
#include "app/palettes/PaletteGeometry.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct MGPaletteConfig {
    MGPaletteKind kind;
    MGPaletteEnvironment::Content content;
    std::string title;
    double hostedWidth;
    double fallbackHeight;
    MGPaletteAnchor anchor;
    std::string frameKey;
};

// What the controller needs of its view model.
struct MGPaletteModel {
    std::function<void(std::function<void()>, std::function<void(std::vector<float>)>,
                       std::function<void()>)>
        bind;
    std::function<void()> finishGesture;
    std::function<void(std::span<const float>)> load;
    std::function<std::vector<float>()> values;
};

class MGPaletteController : public std::enable_shared_from_this<MGPaletteController> {
public:
    MGPaletteController(MGPaletteConfig config, MGPaletteModel model);

    static void setEnvironment(MGPaletteEnvironment environment);
    static const MGPaletteEnvironment& environment();
    // The defaults that hold the saved frames; the standard ones unless set.
    static void setDefaults(platform::UserDefaults* defaults);
    static platform::UserDefaults& defaults();

    const MGPaletteConfig& config() const { return config_; }
    MGPalettePanelPort* panel() const { return panel_.get(); }
    bool wantsVisible() const { return wantsVisible_; }
    bool isOwnedBy(const MGPaletteOwner& owner) const;

    // The owner window became key or asked for the palette: an open edit goes
    // to the previous owner, then this one is bound.
    void take(const std::shared_ptr<MGPaletteOwner>& owner);
    // Shown when asked, or when the user wants it visible; loads the owner's
    // values.
    void showForOwner(bool asked);
    // After a change of the owner's develop settings.
    void refresh(const MGPaletteOwner& owner);
    // The owner resigned key: committed and hidden, the wish kept.
    void hide(const MGPaletteOwner& owner);
    // The owner closes: committed, released, hidden.
    void detach(const MGPaletteOwner& owner);
    // Close button and Esc.
    void closeRequested();

    void bindViewModel();
    void resetForTesting();

private:
    void show(std::optional<PaletteRect> ownerFrame);

    MGPaletteConfig config_;
    MGPaletteModel model_;
    std::unique_ptr<MGPalettePanelPort> panel_;
    std::weak_ptr<MGPaletteOwner> owner_;
    bool wantsVisible_ = false;
};

// The two shared palettes over the shared view models.
class MGColorWheelsPalette final : public MGPaletteController {
public:
    MGColorWheelsPalette();
    static MGColorWheelsPalette& shared();
};

class MGHSLCurvesPalette final : public MGPaletteController {
public:
    MGHSLCurvesPalette();
    static MGHSLCurvesPalette& shared();
};

// Pulls a shown panel back onto the screen that shows most of it.
void clampPanelOntoScreen(MGPalettePanelPort& panel, const MGPaletteEnvironment& environment);
// First placement at `anchor` beside the owner, or centred without a screen.
void placePanel(MGPalettePanelPort& panel, MGPaletteAnchor anchor,
                std::optional<PaletteRect> ownerFrame, const MGPaletteEnvironment& environment);

}  // namespace quillmarsh
