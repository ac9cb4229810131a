/*
 * Answers a posted ShowPreferences by bringing the host window forward and opening a dialog on it,
 * or the separate settings window when there is no host window or another modal dialog is already
 * up on it. Installing a host makes it a child of its window and records that window in one
 * process-wide slot, which the two free functions read. The window and the sheet are held through
 * weak pointers, so either can be destroyed first and then reads as null.
 */
#include "app/preferences/ui/PreferencesSheetHost.hpp"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

#include "app/preferences/PreferencesNotifications.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtNotifications.hpp"

namespace quillmarsh {

namespace {

QPointer<QWidget>& hostSlot() {
    static QPointer<QWidget> window;
    return window;
}

// A window-modal dialog on `window` that is up, other than `except`.
QWidget* otherSheet(QWidget* window, QWidget* except) {
    for (auto* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog != except && dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return dialog;
    }
    return nullptr;
}

}  // namespace

PreferencesSheetHost* PreferencesSheetHost::install(QWidget* window) {
    return new PreferencesSheetHost(window);
}

PreferencesSheetHost::PreferencesSheetHost(QWidget* window) : QObject(window), window_(window) {
    hostSlot() = window;
    observer_ = platform::qt::observeOnMain<ShowPreferences>(
        this, [this](const ShowPreferences&) { showPreferences(); });
}

void PreferencesSheetHost::showPreferences() {
    if (!window_) {
        showSettingsWindow();
        return;
    }
    if (window_->isMinimized()) window_->showNormal();
    window_->raise();
    window_->activateWindow();
    // A sheet that is already up is just brought forward, with its content left as the user has
    // it.
    if (sheet_ && sheet_->isVisible()) return;
    if (otherSheet(window_, sheet_)) {
        showSettingsWindow();
        return;
    }
    // Closed first, so that the settings window and the sheet are not both open.
    if (auto* settings = settingsWindow()) settings->close();
    present();
}

void PreferencesSheetHost::present() {
    // Every presentation starts from fresh content.
    auto* sheet = new QDialog(window_, Qt::Sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QString::fromStdString(platform::L10n::text("Settings", "Settings")));
    sheet->resize(640, 525);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet deletes itself on closing, so the content's close callback holds it weakly and
    // does nothing afterwards.
    QPointer<QDialog> weak = sheet;
    layout->addWidget(makePreferencesContent([weak] {
        if (weak) weak->close();
    }));
    sheet_ = sheet;
    sheet->show();
}

QWidget* preferencesHostWindow() {
    return hostSlot();
}

bool preferencesHostShowing() {
    const auto* window = preferencesHostWindow();
    return window && (window->isVisible() || window->isMinimized());
}

}  // namespace quillmarsh
