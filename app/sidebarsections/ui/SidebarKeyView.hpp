// The sidebar's invisible key view: it takes the keyboard focus when a row of
// the shared-content sections is selected and hands the keys to the
// selection; what the selection does not take goes to the grid, else to the
// default handler. It never draws and never takes mouse events. Main thread.
#pragma once

#include <QWidget>
#include <functional>

#include "app/sidebarsections/SidebarNodeSelection.hpp"

namespace quillmarsh {

// Backspace, Delete and Escape; every other key is `other`.
SidebarKey sidebarKeyFor(int qtKey);
SidebarKeyModifiers sidebarKeyModifiersFor(Qt::KeyboardModifiers modifiers);

class SidebarKeyView final : public QWidget {
    Q_OBJECT
public:
    // `selection` must outlive the view; `grid` answers the grid widget of the
    // window, or none.
    SidebarKeyView(SidebarNodeSelection& selection, std::function<QWidget*()> grid,
                   QWidget* parent = nullptr);
    // Takes the focus unless it has it.
    void takeFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SidebarNodeSelection& selection_;
    std::function<QWidget*()> grid_;
};

}  // namespace quillmarsh
