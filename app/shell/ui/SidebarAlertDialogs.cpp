/*
 * Shows the sidebar's yes-or-no questions as blocking message boxes and passes the request to stop
 * sharing a folder on to the shared folder commands.
 */
#include "app/shell/ui/SidebarAlertDialogs.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "app/sharing/FolderShareCommands.hpp"

namespace quillmarsh {

// True only if the first button was clicked. The second is the default and the only one with the
// reject role, so Return, Escape and closing the box all give false.
bool SidebarAlertDialogs::confirm(const SidebarConfirmation& confirmation) {
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    QMessageBox box(confirmation.style == SidebarConfirmation::Style::warning
                        ? QMessageBox::Warning
                        : QMessageBox::Information,
                    text(confirmation.message), text(confirmation.message), QMessageBox::NoButton,
                    window_);
    box.setInformativeText(text(confirmation.informativeText));
    auto* first = box.addButton(text(confirmation.firstButton), confirmation.firstIsDestructive
                                                                    ? QMessageBox::DestructiveRole
                                                                    : QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(text(confirmation.secondButton), QMessageBox::RejectRole));
    box.exec();
    // Compared by pointer, because the platform's style may arrange buttons by role and not in the
    // order they were added.
    return box.clickedButton() == first;
}

void SidebarAlertDialogs::confirmStopSharing(const platform::URL& folder) {
    FolderShareCommands::shared().confirmAndStopSharing(folder);
}

}  // namespace quillmarsh
