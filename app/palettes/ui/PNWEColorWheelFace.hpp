// One colour wheel of the colour-grading palette, 160 x 140 points: the hue
// disc with its puck, the tonal-range (luma on Global) bar on the left and
// the saturation bar on the right. Draws from the shared model and forwards
// gestures and arrow keys to PNWEColorWheelFaceModel. Main thread only.
#pragma once

#include <QWidget>

#include "app/palettes/PNWEColorWheelFaceModel.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"

namespace quillmarsh {

class PNWEPaletteDragSurface;

class PNWEColorWheelFace final : public QWidget {
public:
    PNWEColorWheelFace(PNWEColorWheelsVM& vm, int index, QWidget* parent = nullptr);

    // Draws the face into a painter at the face's own coordinates.
    static void paintFace(QPainter& p, const PNWEColorWheelsVM& vm, int index);

    PNWEColorWheelFaceModel& model() { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncEnabled();

    PNWEColorWheelsVM& vm_;
    PNWEColorWheelFaceModel model_;
    PNWEPaletteDragSurface* puckSurface_;
    PNWEPaletteDragSurface* leftSurface_;
    PNWEPaletteDragSurface* rightSurface_;
    platform::Subscription observation_;
};

}  // namespace quillmarsh
