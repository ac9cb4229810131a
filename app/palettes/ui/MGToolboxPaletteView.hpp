// The tools strip's content: a close button on top, then one 40 x 40 button
// per tool, the owner's active tool on a brighter plate. Main thread only.
#pragma once

#include <QWidget>
#include <vector>

#include "app/palettes/MGToolboxPalette.hpp"

class QToolButton;

namespace quillmarsh {

class MGToolboxPaletteView final : public QWidget {
public:
    explicit MGToolboxPaletteView(MGToolboxPalette& palette, QWidget* parent = nullptr);
    QToolButton* toolButton(std::size_t index) const { return buttons_[index]; }

private:
    void refresh();

    MGToolboxPalette& palette_;
    std::vector<QToolButton*> buttons_;
    platform::Subscription observation_;
};

// Puts the palettes' Qt panels and the screens in place; called at launch.
void installPalettePanels();

}  // namespace quillmarsh
