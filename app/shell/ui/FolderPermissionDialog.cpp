/*
 * Runs a modal Qt folder chooser and turns its outcome into an optional file URL. Installing it
 * hands one shared instance to the permission code, which reaches it through the panel interface.
 */
#include "app/shell/ui/FolderPermissionDialog.hpp"

#include <QApplication>
#include <QFileDialog>
#include <memory>

namespace quillmarsh {

std::optional<platform::URL> FolderPermissionDialog::run(const Request& request) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.message),
                       QString::fromStdString(request.directory.path()));
    // One existing folder: no files, no new folders.
    dialog.setFileMode(QFileDialog::Directory);
    // ReadOnly is what keeps Qt's own dialog from creating, renaming or deleting folders.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly |
                      QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // Cancelling and an accepted but empty selection both end as nullopt.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return platform::URL::fileURL(chosen.first().toStdString(), true);
}

void installFolderPermissionDialog() {
    setFolderPermissionPanel(std::make_shared<FolderPermissionDialog>());
}

}  // namespace quillmarsh
