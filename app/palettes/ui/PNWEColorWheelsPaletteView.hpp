// The colour-grading palette's content: a row of wheel columns (header with
// the wheel's name and reset button, then its face), a divider and a footer
// with the help line (or the model's status note) and "Reset". Dimmed and
// disabled while no editor is bound. Main thread only.
#pragma once

#include <QWidget>
#include <vector>

#include "app/palettes/PNWEColorWheelsVM.hpp"

class QLabel;
class QPushButton;
class QGraphicsOpacityEffect;

namespace quillmarsh {

inline constexpr const char* colorWheelsHelpLine =
    "Drag the puck to grade \u00B7 left arc = tonal range (luma on Global) \u00B7 right arc = "
    "saturation";

class PNWEColorWheelsPaletteView final : public QWidget {
public:
    PNWEColorWheelsPaletteView(PNWEColorWheelsVM& vm, std::vector<int> visibleWheels = {0, 1, 2, 3},
                               bool compact = false, QWidget* parent = nullptr);
    ~PNWEColorWheelsPaletteView() override;

    QLabel* footerText() const { return footer_; }
    QPushButton* resetButton() const { return reset_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    PNWEColorWheelsVM& vm_;
    QLabel* footer_;
    QPushButton* reset_;
    QGraphicsOpacityEffect* dim_;
    platform::Subscription observation_;
};

}  // namespace quillmarsh
