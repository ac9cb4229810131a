// Shows the preferences as a window-modal sheet on the main window when
// "ShowPreferences" is posted, and remembers that window (weakly, process-
// wide) for the "Settings…" command. Main thread; needs a QApplication.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/Subscription.hpp"

namespace quillmarsh {

class PreferencesSheetHost final : public QObject {
    Q_OBJECT
public:
    // Installs a host on `window`; it lives as long as the window.
    static PreferencesSheetHost* install(QWidget* window);

    // The preferences sheet while it is up.
    QWidget* sheet() const { return sheet_; }

private:
    explicit PreferencesSheetHost(QWidget* window);
    void showPreferences();
    void present();

    QPointer<QWidget> window_;
    QPointer<QWidget> sheet_;
    platform::Subscription observer_;
};

// The last window a host was installed on, while it exists.
QWidget* preferencesHostWindow();
// Whether that window exists and is visible or minimised.
bool preferencesHostShowing();

}  // namespace quillmarsh
