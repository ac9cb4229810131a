// What the floating palettes need of the editor window that owns them, and of
// the panel that shows them. The key editor window implements
// MGPaletteOwner; the Qt panel (ui/) implements MGPalettePanelPort. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {

enum class MGPaletteKind { colorGrading, hslCurves };

class MGPaletteOwner {
public:
    virtual ~MGPaletteOwner() = default;
    // The owner's current value list for the palette (its payload's wheels or
    // curves).
    virtual std::vector<float> paletteValues(MGPaletteKind kind) = 0;
    // An edit begins: the owner opens one undo step.
    virtual void paletteGestureBegan(MGPaletteKind kind) = 0;
    // New values; committed at the end of the edit, when the owner stores them.
    virtual void paletteValuesChanged(MGPaletteKind kind, std::vector<float> values,
                                      bool committed) = 0;
    // The owner window's frame on screen, when it has one.
    virtual std::optional<PaletteRect> paletteOwnerFrame() const = 0;
};

class MGPalettePanelPort {
public:
    virtual ~MGPalettePanelPort() = default;
    virtual PaletteRect frame() const = 0;
    virtual void setOrigin(PalettePoint origin) = 0;
    virtual void centre() = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};

// How the panels and the screens are reached; the program installs the Qt
// ones at launch, tests fakes.
struct MGPaletteEnvironment {
    enum class Content { colorGrading, hslCurves, tools };
    struct PanelRequest {
        Content content;
        std::string title;
        double contentWidth = 0;
        double fallbackHeight = 0;
        std::string frameKey;           // where the panel keeps its frame
        std::function<void()> onClose;  // close button and Esc
    };
    std::function<std::unique_ptr<MGPalettePanelPort>(const PanelRequest&)> makePanel;
    std::function<PaletteScreens()> screens;
    // The application's main window on screen, when there is one.
    std::function<std::optional<PaletteRect>()> mainWindowFrame;
};

}  // namespace quillmarsh
