// Paints the develop panel of the RAW editor and what lies over the picture
// (straighten line, crop overlay, profile list) from the state mirror and the
// layout alone; changes nothing. The colour wheels with the inline HSL
// fields and the crop overlay come from their own views through the hooks
// below; the scope's own view lies over its slot. GUI thread; view points.
#pragma once

#include <QPainter>
#include <functional>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

struct PanelPainterHooks {
    // The colour wheels and the inline HSL-curve fields.
    std::function<void(QPainter&, const MGRawEditState&, const MGRawLayout&)> gradingAndHSL;
    // The crop overlay: picture area, crop rectangle, rotating, rotation held.
    std::function<void(QPainter&, const MGRect&, const MGRect&, bool, bool)> cropOverlay;
};

// The colour wheels with their luminance tracks and the six inline HSL-curve
// fields, clipped to the panel's viewport by the caller.
void MGRawDrawGradingAndHSL(QPainter& p, const MGRawEditState& state, const MGRawLayout& layout,
                            const RawPanelFonts& fonts);

class PanelPainter {
public:
    PanelPainter(QPainter& painter, const RawPanelFonts& fonts, const PanelPainterHooks& hooks)
        : p_(painter), fonts_(fonts), hooks_(hooks) {}

    // Everything of the view that is not the picture.
    void paint(const MGRawEditState& state, const MGRawLayout& layout);

    void drawSlider(const MGRawEditState& state, const MGRawLayout& layout, int slider);
    void drawCheckRow(const MGRect& box, const std::string& label, bool on);
    // The three tool buttons of the header.
    void drawHeaderTools(const MGRawEditState& state, const MGRawLayout& layout);

private:
    void drawHeader(const MGRawEditState& s, const MGRawLayout& L);
    void drawScrolling(const MGRawEditState& s, const MGRawLayout& L);
    void drawLookRows(const MGRawEditState& s, const MGRawLayout& L);
    void drawProfileRow(const MGRawEditState& s, const MGRawLayout& L);
    void drawProfileDropdown(const MGRawEditState& s, const MGRawLayout& L);
    void drawFooter(const MGRawEditState& s, const MGRawLayout& L);
    void drawPowerButton(const MGRect& r, bool pressed, bool lit);
    void drawChoiceButton(const MGRect& r, bool pressed, bool outlined, const std::string& text,
                          bool bright, float inset);

    QPainter& p_;
    const RawPanelFonts& fonts_;
    const PanelPainterHooks& hooks_;
};

}  // namespace cameraraw
