/*
 * Translates Qt key presses into the selection's own key values and carries out what the selection
 * answers. A handled key stops here, a focus answer moves the keyboard to the grid, and a
 * forwarded key is sent to the grid or, without one, to Qt's default handling. The selection is
 * asked before the grid is looked up, so the grid is the one that exists after the selection has
 * acted.
 */
#include "app/sidebarsections/ui/SidebarKeyView.hpp"

#include <QApplication>
#include <QKeyEvent>

namespace quillmarsh {

SidebarKey sidebarKeyFor(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Backspace:
            return SidebarKey::backspace;
        case Qt::Key_Delete:
            return SidebarKey::deleteForward;
        case Qt::Key_Escape:
            return SidebarKey::escape;
        default:
            return SidebarKey::other;
    }
}

SidebarKeyModifiers sidebarKeyModifiersFor(Qt::KeyboardModifiers modifiers) {
    // The keypad flag is left out, as the key's place on the keyboard says nothing.
    return {.control = modifiers.testFlag(Qt::ControlModifier),
            .shift = modifiers.testFlag(Qt::ShiftModifier),
            .alt = modifiers.testFlag(Qt::AltModifier),
            .meta = modifiers.testFlag(Qt::MetaModifier)};
}

SidebarKeyView::SidebarKeyView(SidebarNodeSelection& selection, std::function<QWidget*()> grid,
                               QWidget* parent)
    : QWidget(parent), selection_(selection), grid_(std::move(grid)) {
    // Having no area and ignoring the mouse, the view gets focus by Tab or by `takeFocus`, not by
    // a click.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

void SidebarKeyView::takeFocus() {
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}

void SidebarKeyView::keyPressEvent(QKeyEvent* event) {
    const auto outcome =
        selection_.handleKey(sidebarKeyFor(event->key()), sidebarKeyModifiersFor(event->modifiers()));
    QWidget* grid = grid_ ? grid_() : nullptr;
    switch (outcome) {
        case SidebarKeyOutcome::handled:
            event->accept();
            return;
        case SidebarKeyOutcome::focusGrid:
            if (grid) grid->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        case SidebarKeyOutcome::forwardToGrid:
            if (grid) {
                // The copy carries its own accepted flag. Copying that flag back lets a key the
                // grid refuses travel on to this view's parent, as if the grid had been asked
                // directly.
                QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                               event->isAutoRepeat(), ushort(event->count()));
                QApplication::sendEvent(grid, &copy);
                event->setAccepted(copy.isAccepted());
                return;
            }
            QWidget::keyPressEvent(event);
            return;
    }
}

}  // namespace quillmarsh
