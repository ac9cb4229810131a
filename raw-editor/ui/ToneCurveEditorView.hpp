// The tone-curve editor's widget: paints a ToneCurveEditorModel (grid, the
// histogram before the curve, the curve, drag guides and points) and turns
// mouse events into model calls. Main thread only.
#pragma once

#include <QPainter>
#include <QWidget>

#include "raw-editor/ToneCurveEditorModel.hpp"

namespace cameraraw {

class ToneCurveEditorView final : public QWidget {
public:
    explicit ToneCurveEditorView(QWidget* parent = nullptr);

    ToneCurveEditorModel& model() { return model_; }
    // Everything drawn at this opacity over the panel below (dimmed while
    // the curve's section is bypassed).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintCurve(QPainter& painter);

    ToneCurveEditorModel model_;
    double opacity_ = 1;
};

}  // namespace cameraraw
