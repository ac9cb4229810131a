/*
 * Finds the window that sharing sheets and alerts attach to and builds the small widgets their
 * views have in common. The main window registered by the shell serves as the fallback when the
 * application has no active window.
 */
#include "app/sharing/ui/ShareWindows.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Guarded, so a main window that has been destroyed reads as null.
QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void setShareMainWindow(QWidget* window) {
    mainWindow() = window;
}

QWidget* shareParentWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return mainWindow().data();
}

QString shareText(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* shareCaption(const std::string& text, int pixelSize, QWidget* parent, bool wrap) {
    auto* label = new QLabel(shareText(text), parent);
    label->setFont(shareFont(pixelSize));
    label->setWordWrap(wrap);
    setShareTextColor(*label, shareSecondaryColor(*label));
    return label;
}

QFrame* shareDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // A plain frame draws its line in the text colour, which is why the line is coloured through
    // the text-colour helper.
    setShareTextColor(*line, line->palette().color(QPalette::Mid));
    return line;
}

QLabel* shareWarningSymbol(QWidget* parent) {
    auto* symbol = new QLabel(parent);
    // The ratio is read once, at creation, and is 1.0 without a parent.
    const double ratio = parent ? parent->devicePixelRatioF() : 1.0;
    symbol->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
        shareWarningSymbolName, shareWarningSymbolSide, shareWarningColor, ratio)));
    return symbol;
}

}  // namespace quillmarsh
