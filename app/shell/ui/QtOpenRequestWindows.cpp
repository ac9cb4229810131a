/*
 * Picks out the program's visible windows that are not sheets and acts on them for an open
 * request: closes all but the first, brings the first forward, or shows a refusal over it. The
 * list is taken afresh on each call, so no window pointer is kept in between.
 */
#include "app/shell/ui/QtOpenRequestWindows.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace quillmarsh {

namespace {

// A sheet is bound to its parent window: Qt's sheet type, or a window-modal
// window that has a parent.
bool isSheet(const QWindow* window) {
    // The flags mix the window's type with hints, so the hints are masked off first. Type values
    // share bits, hence the comparison with the whole type.
    if ((window->flags() & Qt::WindowType_Mask) == Qt::Sheet) return true;
    return window->modality() == Qt::WindowModal && window->transientParent() != nullptr;
}

// In the order the windows were made.
std::vector<QWindow*> visibleWindows() {
    std::vector<QWindow*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !isSheet(window)) windows.push_back(window);
    return windows;
}

}  // namespace

void QtOpenRequestWindows::closeAllButFirstVisibleWindow() {
    // The list is a copy, so closing a window does not disturb the loop. With no window or just
    // one, nothing is closed.
    const std::vector<QWindow*> windows = visibleWindows();
    for (std::size_t i = 1; i < windows.size(); ++i) windows[i]->close();
}

void QtOpenRequestWindows::activateFirstWindow() {
    const std::vector<QWindow*> windows = visibleWindows();
    if (windows.empty()) return;
    windows.front()->raise();
    windows.front()->requestActivate();
}

void QtOpenRequestWindows::tellRefusal(const std::string& headline, const std::string& detail) {
    const std::vector<QWindow*> windows = visibleWindows();
    // The message box needs a widget as parent, but the list holds QWindows, so the widget is
    // found through its window handle. Without a match the parent stays null.
    QWidget* parent = nullptr;
    if (!windows.empty())
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == windows.front()) parent = widget;
    auto* box = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                QString::fromStdString(headline), QMessageBox::Ok, parent);
    box->setInformativeText(QString::fromStdString(detail));
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace quillmarsh
