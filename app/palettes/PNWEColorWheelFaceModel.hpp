// What a colour-wheel face shows and how its gestures edit the wheels model:
// the hue disc with its puck, the left bar (tonal range, luma on Global) and
// the right bar (saturation). Points of the 160 x 140 face, origin top left,
// y down; the widget draws from these numbers and forwards its events here.
// Main thread only.
#pragma once

#include <optional>
#include <utility>

#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {

namespace wheelface {

inline constexpr double width = 160;
inline constexpr double height = 140;
inline constexpr PalettePoint centre{80, 70};
inline constexpr double discRadius = 56;
inline constexpr double puckRadius = 44;
inline constexpr double barTravel = 96;  // points for the whole 4-unit scale

// Tonal band of Dark, Mid and Light on the 0...1 tonal axis; none on Global.
std::optional<std::pair<double, double>> tonalBand(int index, const PNWEColorWheelsVM& vm);
double tonalMarker(int index, const PNWEColorWheelsVM& vm);
// The left bar's value on its -2...2 scale.
double leftBarValue(int index, const PNWEColorWheelsVM& vm);
// Hue (0...1) of the ring under the puck; 0 within 0.05 of the centre.
double puckHue(double x, double y);
// Vertical position of a fraction on either bar: 1 at y 8, 0 at y 132.
double barY(double fraction);
PalettePoint puckCentre(const PNWEColorWheelsVM::Wheel& wheel);

}  // namespace wheelface

class PNWEColorWheelFaceModel {
public:
    enum class Bar { left, right };
    enum class Arrow { left, right, up, down };

    PNWEColorWheelFaceModel(PNWEColorWheelsVM& vm, int index) : vm_(vm), index_(index) {}

    int index() const { return index_; }
    void click() { vm_.setActiveWheel(index_); }

    // Points in the drag surface's own coordinates.
    void puckDown(PalettePoint p);
    void puckDragged(PalettePoint q);
    void puckUp() { puckGrab_.reset(); }
    void puckDoubleClick();

    void barDown(Bar bar, PalettePoint p);
    void barDragged(Bar bar, PalettePoint q);
    void barUp() { arcGrab_.reset(); }
    void barDoubleClick(Bar bar);

    // One point, ten with Shift; only while the face is enabled.
    void nudgePuck(Arrow arrow, bool shift, bool enabled);

private:
    struct PuckGrab {
        double x, y;
        PalettePoint from;
    };
    struct ArcGrab {
        double value;
        double y;
    };
    const PNWEColorWheelsVM::Wheel& wheel() const;
    void setPuck(double x, double y);
    void setTonalRange(double barValue);

    PNWEColorWheelsVM& vm_;
    int index_;
    std::optional<PuckGrab> puckGrab_;
    std::optional<ArcGrab> arcGrab_;
};

}  // namespace quillmarsh
