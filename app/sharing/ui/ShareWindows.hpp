// The window layer of folder sharing: the window its sheets and alerts go on
// (the active window, else the main window the shell registered), the alert
// presenter, and the few styles its views share. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string_view>

#include "app/publishing/ui/ShareAlertBox.hpp"
#include "app/publishing/ui/ShareStyle.hpp"
#include "platform/Published.hpp"

class QFrame;
class QLabel;
class QMessageBox;
class QWidget;

namespace quillmarsh {

// The shell's main window, the parent when no window is active.
void setShareMainWindow(QWidget* window);
// The active window, else the main window; none when neither exists.
QWidget* shareParentWindow();

QString shareText(const std::string& text);
// A wrapping or one-line label in the secondary colour.
QLabel* shareCaption(const std::string& text, int pixelSize, QWidget* parent, bool wrap = true);
// The orange explicit-content sign beside a notice's or a sheet's title.
inline const QColor shareWarningColor{255, 149, 0};
inline constexpr std::string_view shareWarningSymbolName = "eye.trianglebadge.exclamationmark.fill";
inline constexpr int shareWarningSymbolSide = 18;
QLabel* shareWarningSymbol(QWidget* parent);
// A one-point horizontal line in the palette's mid tone.
QFrame* shareDivider(QWidget* parent);

// Calls `changed` after each new value while `owner` lives (on the thread
// that sets the value: the main thread for every view model here).
template <typename Value>
platform::Subscription followWhileAlive(platform::Published<Value>& value, QObject* owner,
                                        std::function<void()> changed) {
    return value.subscribe(
        [alive = QPointer<QObject>(owner), changed = std::move(changed)](const Value&) {
            if (alive) changed();
        },
        {.skipCurrent = true});
}

}  // namespace quillmarsh
