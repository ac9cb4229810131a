// The HSL-curves palette's content: a header (title, mode buttons, reset and
// "Reset All Curves"), the curve field, and the value row (swatches, the
// selected point's fields, delete, "Reset"). Everything it shows is the
// shared model's; single-step controls commit at once. Main thread only.
#pragma once

#include <QWidget>
#include <array>

#include "app/palettes/PNWEHSLCurveBodyModel.hpp"
#include "app/palettes/PNWEHSLCurvesVM.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillmarsh {

class PNWEPaletteDragSurface;

// The curve field: the renderer's image of the current curve under a drag
// surface that edits its points.
class PNWEHSLCurveBody final : public QWidget {
public:
    PNWEHSLCurveBody(PNWEHSLCurvesVM& vm, QWidget* parent = nullptr);
    PNWEPaletteDragSurface* surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PNWEHSLCurvesVM& vm_;
    PNWEHSLCurveBodyModel model_;
    PNWEPaletteDragSurface* surface_;
    platform::Subscription observation_;
};

class PNWEHSLCurvesPaletteView final : public QWidget {
public:
    explicit PNWEHSLCurvesPaletteView(PNWEHSLCurvesVM& vm, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLineEdit* inputField() const { return input_; }
    QLineEdit* outputField() const { return output_; }
    QPushButton* resetButton() const { return reset_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* modeButton(int raw) const { return modeButtons_[static_cast<std::size_t>(raw)]; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildSwatches();

    PNWEHSLCurvesVM& vm_;
    QLabel* title_;
    QToolButton* curveReset_;
    std::array<QToolButton*, 6> modeButtons_{};
    QHBoxLayout* swatchRow_;
    QLabel* inputLabel_;
    QLabel* outputLabel_;
    QLineEdit* input_;
    QLineEdit* output_;
    QToolButton* delete_;
    QPushButton* reset_;
    std::optional<PNWEHSLCurveMode> swatchMode_;
    platform::Subscription observation_;
};

}  // namespace quillmarsh
