/*
 * Builds the rename dialog by hand from Qt widgets and leaves all rules about names to GridRename:
 * refusal is asked before anything is shown, prompt supplies the texts, and finish runs once the
 * user accepts. The outcome is handled in the dialog's finished signal, which serves both the
 * window-modal and the blocking way of showing it.
 */
#include "app/grid/ui/GridRenameDialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/grid/GridRename.hpp"

namespace quillmarsh {

namespace {

constexpr int fieldWidth = 280;
constexpr int fieldHeight = 24;

// Blocks in a nested event loop until the box is dismissed; a null parent gives a box of its own.
void warn(QWidget* parent, const GridRenameAlert& alert) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(alert.message),
                    QString::fromStdString(alert.message), QMessageBox::Ok, parent);
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    box.exec();
}

}  // namespace

void presentGridRename(QWidget* grid, const std::shared_ptr<GridRename>& rename,
                       const platform::URL& photo) {
    if (!rename) return;
    if (const auto refusal = rename->refusal(photo)) return warn(grid, *refusal);
    const GridRenamePrompt prompt = GridRename::prompt(photo);
    QWidget* window = grid ? grid->window() : nullptr;
    auto* dialog = new QDialog(window);
    // The dialog frees itself and its child widgets on closing, since nothing here keeps a pointer
    // to delete it by.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromStdString(prompt.message));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QString::fromStdString(prompt.message), dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QString::fromStdString(prompt.informativeText), dialog));
    auto* field = new QLineEdit(QString::fromStdString(prompt.name), dialog);
    field->setObjectName("gridRenameField");
    field->setPlaceholderText(QString::fromStdString(prompt.placeholder));
    field->setFixedSize(fieldWidth, fieldHeight);
    // Typing at once replaces the whole suggested name.
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QString::fromStdString(prompt.accept), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(QString::fromStdString(prompt.cancel), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus(Qt::OtherFocusReason);

    // Held weakly so that an open dialog does not keep the service alive.
    std::weak_ptr<GridRename> weak = rename;
    // Turns null if the window is destroyed first, and a later warning then has no parent.
    QPointer<QWidget> owner = window;
    // The raw field pointer holds because the field is the dialog's child and finished is emitted
    // while the dialog still exists. The text goes to finish as typed, even when empty; by then
    // the dialog has closed, so a refused name means starting the rename again.
    QObject::connect(dialog, &QDialog::finished, dialog, [weak, owner, field, photo](int result) {
        const auto alive = weak.lock();
        if (!alive || result != QDialog::Accepted) return;
        if (const auto alert = alive->finish(photo, field->text().toStdString()))
            warn(owner, *alert);
    });
    if (window) {
        // A sheet: modal to the grid's window only.
        dialog->setWindowModality(Qt::WindowModal);
        // Returns at once, so the caller carries on before the user has answered; exec below
        // returns only after the dialog closes.
        dialog->open();
    } else {
        dialog->exec();
    }
}

}  // namespace quillmarsh
