// The gestures of the HSL-curve field: a press on empty space adds a point, a
// drag moves it once the pointer has gone 8 points, dragging it 28 points out
// of the field removes it, a double click removes and a right click makes a
// point neutral. Points of the field, origin top left, y down; the widget
// forwards its drag surface's events here. Main thread only.
#pragma once

#include <optional>

#include "app/palettes/PNWEHSLCurvesVM.hpp"
#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {

namespace hslarea {

inline constexpr double hitRadius = 12;
inline constexpr double engageDistance = 8;
inline constexpr double removeMargin = 28;

// The nearest point of the current curve closer than 12 points; the earlier
// one on a tie.
std::optional<int> hitTest(const PNWEHSLCurvesVM& vm, PalettePoint p, double w, double h);

}  // namespace hslarea

class PNWEHSLCurveBodyModel {
public:
    explicit PNWEHSLCurveBodyModel(PNWEHSLCurvesVM& vm) : vm_(vm) {}

    // The field's size; below 1 counts as 1.
    void setSize(double w, double h);
    bool dragging() const { return dragging_.has_value(); }

    void down(PalettePoint p);
    void dragged(PalettePoint p);
    void up();
    void doubleClick(PalettePoint p);
    void rightClick(PalettePoint p);

private:
    struct Dragging {
        int i;
        double sx, sy;
        PalettePoint from;
        bool engaged;
    };

    PNWEHSLCurvesVM& vm_;
    double w_ = 1;
    double h_ = 1;
    std::optional<Dragging> dragging_;
};

}  // namespace quillmarsh
