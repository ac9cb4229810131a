/*
 * Turns a ShareAlert into a QMessageBox, and the closed box back into a button index and a field
 * text. makeShareAlertBox tags each button with its index, and pressedIndex reads the tag once the
 * box has closed. runShareAlert blocks; presentShareAlert blocks too without a visible window, and
 * otherwise answers from the box's finished signal. Each path reads its answer before the box is
 * deleted.
 */
#include "app/publishing/ui/ShareAlertBox.hpp"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

namespace quillmarsh {

namespace {

// The button's place in the alert: the box orders its buttons by role.
constexpr const char* alertIndexProperty = "shareAlertIndex";

QMessageBox::ButtonRole roleOf(ShareAlertButton::Role role) {
    switch (role) {
        case ShareAlertButton::Role::normal:
            return QMessageBox::AcceptRole;
        case ShareAlertButton::Role::destructive:
            return QMessageBox::DestructiveRole;
        case ShareAlertButton::Role::cancel:
            return QMessageBox::RejectRole;
    }
    return QMessageBox::AcceptRole;
}

QMessageBox::Icon iconOf(ShareAlert::Style style) {
    switch (style) {
        case ShareAlert::Style::informational:
            return QMessageBox::Information;
        case ShareAlert::Style::warning:
            return QMessageBox::Warning;
        case ShareAlert::Style::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

// The validity check matters: a missing tag read with toInt would give 0, the index of the alert's
// first button, instead of -1.
int pressedIndex(const QMessageBox& box) {
    QAbstractButton* pressed = box.clickedButton();
    const QVariant index = pressed ? pressed->property(alertIndexProperty) : QVariant();
    return index.isValid() ? index.toInt() : -1;
}

// Finds the field by its type, as the box holds at most the one line edit that makeShareAlertBox
// adds; empty when the alert has none.
std::string fieldText(const QMessageBox& box) {
    const auto* field = box.findChild<QLineEdit*>();
    return field ? field->text().toStdString() : std::string();
}

}  // namespace

QMessageBox* makeShareAlertBox(const ShareAlert& alert, QWidget* parent) {
    auto* box = new QMessageBox(iconOf(alert.style), QString(),
                                QString::fromStdString(alert.message), QMessageBox::NoButton,
                                parent);
    box->setInformativeText(QString::fromStdString(alert.informative));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    int index = 0;
    for (const ShareAlertButton& button : alert.buttons) {
        QPushButton* added =
            box->addButton(QString::fromStdString(button.title), roleOf(button.role));
        added->setProperty(alertIndexProperty, index++);
        // In a dialog, a focused auto-default button would take the Return key. With this off,
        // Return is left to the button marked returnKey.
        added->setAutoDefault(false);
        if (button.returnKey) box->setDefaultButton(added);
        if (button.role == ShareAlertButton::Role::cancel) box->setEscapeButton(added);
    }
    if (alert.fieldPlaceholder) {
        auto* field = new QLineEdit(box);
        field->setPlaceholderText(QString::fromStdString(*alert.fieldPlaceholder));
        field->setFixedSize(260, 24);
        // Under the texts: the buttons move down a row.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (grid && buttons) {
            // Read once, before the layout changes: with 3 rows, the field goes to row 3, from
            // column 1 on, and the buttons to row 4 over the full width.
            const int row = grid->rowCount();
            grid->removeWidget(buttons);
            grid->addWidget(field, row, 1, 1, grid->columnCount() - 1);
            grid->addWidget(buttons, row + 1, 0, 1, grid->columnCount());
        }
    }
    return box;
}

int runShareAlert(const ShareAlert& alert, QWidget* parent) {
    // exec runs its own event loop, in which the parent may be deleted and the box with it. The
    // QPointer then becomes null, and the result is -1.
    QPointer<QMessageBox> box = makeShareAlertBox(alert, parent);
    box->exec();
    if (!box) return -1;
    const int answer = pressedIndex(*box);
    box->deleteLater();
    return answer;
}

void presentShareAlert(const ShareAlert& alert, QWidget* window, ShareAlertAnswer answer) {
    if (!window || !window->isVisible()) {
        QPointer<QMessageBox> box = makeShareAlertBox(alert, nullptr);
        box->exec();
        if (!box) return answer(-1, {});
        const int pressed = pressedIndex(*box);
        const std::string text = fieldText(*box);
        // The index and the text are already copied out, so the answer may run for long or open
        // another alert without needing this box.
        box->deleteLater();
        answer(pressed, text);
        return;
    }
    QMessageBox* box = makeShareAlertBox(alert, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // `open` returns at once, so the answer is kept in the connection. The deletion on close is
    // deferred, so the box can still be read when finished is emitted.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)] {
        answer(pressedIndex(*box), fieldText(*box));
    });
    box->open();
}

}  // namespace quillmarsh
