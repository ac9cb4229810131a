// The tone-curve editor's widget: paints a ToneCurveEditorModel (grid, the
// histogram before the curve, the curve, drag guides and points) and turns
// mouse events into model calls. Main thread only.
#pragma once

#include <QWidget>

#include "camera-raw/ToneCurveEditorModel.hpp"

namespace cameraraw {

class ToneCurveEditorView final : public QWidget {
public:
    explicit ToneCurveEditorView(QWidget* parent = nullptr);

    ToneCurveEditorModel& model() { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ToneCurveEditorModel model_;
};

}  // namespace cameraraw
