/*
 * Reads and changes top-level Qt widgets through an adapter that the window rules work on. Two
 * zero-size child widgets install themselves as event filters on the window that contains them:
 * one fits it to its screen, the other keeps its close button off. Both look up their window again
 * when they are reparented or shown, since either can change it. The two functions at the end wrap
 * the application's top-level widgets in the same adapter, apply a rule to the whole set, and keep
 * the adapters alive for that call.
 */
#include "app/shell/ui/MainWindowProbes.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <memory>
#include <vector>

namespace quillmarsh {
namespace {

ProbeRect toProbe(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// The window a probe is in; none while the probe is its own window.
QWidget* hostWindow(QWidget* probe) {
    QWidget* window = probe->window();
    return window == probe ? nullptr : window;
}

}  // namespace

bool QtProbeWindow::isFullScreen() const {
    return window_->windowState().testFlag(Qt::WindowFullScreen);
}

// The available geometry leaves out what the desktop reserves, such as a task bar. An empty result
// means the widget has no screen.
std::optional<ProbeRect> QtProbeWindow::screenVisibleFrame() const {
    if (QScreen* screen = window_->screen()) return toProbe(screen->availableGeometry());
    return std::nullopt;
}

std::optional<ProbeRect> QtProbeWindow::mainScreenVisibleFrame() const {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return toProbe(screen->availableGeometry());
    return std::nullopt;
}

ProbeRect QtProbeWindow::frame() const {
    return toProbe(window_->frameGeometry());
}

// Margins are the gap between the outer frame and the client area. With an outer rectangle of
// 806x633 at (0,0) and an inner one of 800x600 at (3,30), they are left 3, top 30, right 805-802=3
// and bottom 632-629=3. While no frame is known both rectangles are equal and all four are zero,
// which the fitting probe takes as "not framed yet".
ProbeMargins QtProbeWindow::frameMargins() const {
    const QRect outer = window_->frameGeometry();
    const QRect inner = window_->geometry();
    return {double(inner.left() - outer.left()), double(inner.top() - outer.top()),
            double(outer.right() - inner.right()), double(outer.bottom() - inner.bottom())};
}

void QtProbeWindow::setFrame(const ProbeRect& frame, bool display) {
    // The frame less the decorations the window manager adds around it.
    const ProbeRect inside = insideOfFrame(frame, frameMargins());
    // setGeometry places the client area, not the frame, so the margins have to come off first.
    // The casts drop fractions: 30.7 becomes 30.
    window_->setGeometry(int(inside.x), int(inside.y), int(inside.width), int(inside.height));
    if (display && window_->isVisible()) window_->repaint();
}

bool QtProbeWindow::isVisible() const {
    return window_->isVisible();
}

bool QtProbeWindow::isClosable() const {
    const Qt::WindowFlags flags = window_->windowFlags();
    // Without the customize hint Qt picks the title bar buttons itself, so a missing close hint
    // says nothing then.
    if (!flags.testFlag(Qt::CustomizeWindowHint)) return true;
    return flags.testFlag(Qt::WindowCloseButtonHint);
}

void QtProbeWindow::setClosable(bool closable) {
    if (isClosable() == closable) return;
    Qt::WindowFlags flags = window_->windowFlags();
    if (closable) {
        flags |= Qt::WindowCloseButtonHint;
    } else {
        // Once the customize hint is set, only the decorations named here are kept, so the title,
        // system menu and min/max buttons must be listed or they would go with the close button.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint;
        flags &= ~Qt::WindowCloseButtonHint;
    }
    // Read before the flags are written, because setWindowFlags hides the widget and the answer
    // would then be false.
    const bool wasVisible = window_->isVisible();
    window_->setWindowFlags(flags);
    if (wasVisible) window_->show();
}

bool QtProbeWindow::isPanel() const {
    switch (window_->windowType()) {
        case Qt::Tool:
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Drawer:
        case Qt::Sheet:
            return true;
        default:
            return false;
    }
}

// A child widget never qualifies, nor does a tool window, popup or splash screen: only a plain
// window or a dialog does.
bool QtProbeWindow::canBecomeMain() const {
    const Qt::WindowType type = window_->windowType();
    return window_->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

bool QtProbeWindow::isMinimized() const {
    return window_->isMinimized();
}

MainWindowMaximizedProbe::MainWindowMaximizedProbe(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    // Keeps the probe from taking clicks meant for the widgets around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchWindow();
}

bool MainWindowMaximizedProbe::event(QEvent* e) {
    // Shown with its window, also after an ancestor moved into another one.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchWindow();
    return QWidget::event(e);
}

bool MainWindowMaximizedProbe::eventFilter(QObject* watched, QEvent* e) {
    if (watched != watched_) return QWidget::eventFilter(watched, e);
    if (e->type() == QEvent::Show) {
        applyIfShown();
    } else if (applied_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
        // The window manager's frame arrives after the first show: with its
        // margins known the window is fitted again, once.
        QtProbeWindow window(watched_);
        const ProbeMargins now = window.frameMargins();
        // Watching ends once the window was fitted again or its margins are no longer all zero. A
        // move or resize that brings neither leaves the filter in place for the next one.
        if (fitAgainForFrame(window, fittedWith_) || now != ProbeMargins{}) {
            watched_->removeEventFilter(this);
            framed_ = true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindowMaximizedProbe::watchWindow() {
    // After the fit the probe stays with its window: moving it into another one neither watches
    // nor fits that one.
    if (applied_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = hostWindow(this);
    if (watched_) watched_->installEventFilter(this);
    applyIfShown();
}

void MainWindowMaximizedProbe::applyIfShown() {
    if (applied_ || !watched_ || !watched_->isVisible()) return;
    // Marked first: a window that is full screen now is never fitted later.
    applied_ = true;
    QtProbeWindow window(watched_);
    // Stored before the fit, so that the filter has the margins to compare with when a later move
    // or resize arrives.
    fittedWith_ = window.frameMargins();
    maximizeToVisibleFrame(window);
    // Framed already: nothing to wait for.
    if (fittedWith_ != ProbeMargins{}) {
        watched_->removeEventFilter(this);
        framed_ = true;
    }
}

MainWindowNotClosableProbe::MainWindowNotClosableProbe(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchWindow();
}

bool MainWindowNotClosableProbe::event(QEvent* e) {
    // Writing the flags hides the window and shows it again, which shows this probe too. Comparing
    // the windows keeps that Show from starting the whole step over.
    if (e->type() == QEvent::ParentChange ||
        (e->type() == QEvent::Show && hostWindow(this) != watched_))
        watchWindow();
    return QWidget::event(e);
}

bool MainWindowNotClosableProbe::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watched_) {
        bool again = e->type() == QEvent::WindowActivate;
        if (e->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(e);
            // Only a real exit from full screen counts. Going from full screen to normal does;
            // minimising a window that keeps its full-screen flag does not.
            again = change->oldState().testFlag(Qt::WindowFullScreen) &&
                    !watched_->windowState().testFlag(Qt::WindowFullScreen);
        }
        if (again) {
            QtProbeWindow window(watched_);
            removeClosableStyle(&window);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindowNotClosableProbe::watchWindow() {
    if (watched_) watched_->removeEventFilter(this);
    // Set before the style is removed, since the Show this causes is checked against it.
    watched_ = hostWindow(this);
    if (!watched_) return;
    watched_->installEventFilter(this);
    QtProbeWindow window(watched_);
    removeClosableStyle(&window);
}

namespace {

std::vector<std::unique_ptr<QtProbeWindow>> topLevelWindows() {
    std::vector<std::unique_ptr<QtProbeWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow()) windows.push_back(std::make_unique<QtProbeWindow>(widget));
    return windows;
}

// The pointers are borrowed: they are valid only as long as the vector passed in.
std::vector<ProbeWindow*> pointers(const std::vector<std::unique_ptr<QtProbeWindow>>& windows) {
    std::vector<ProbeWindow*> out;
    for (const auto& window : windows) out.push_back(window.get());
    return out;
}

}  // namespace

void restoreCloseButtons() {
    // Held in a local so the adapters outlive the call that uses their pointers.
    const auto windows = topLevelWindows();
    quillmarsh::restoreCloseButtons(pointers(windows));
}

bool reopenMainWindow() {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    std::vector<std::unique_ptr<QtProbeWindow>> windows;
    // Filled in step with the adapters, after the same skip, so that owners[i] is the widget
    // behind windows[i]. If the rule picks the second adapter, owners[1] is the widget to show.
    std::vector<QWidget*> owners;
    for (QWidget* widget : widgets) {
        if (!widget->isWindow()) continue;
        windows.push_back(std::make_unique<QtProbeWindow>(widget));
        owners.push_back(widget);
    }
    const std::vector<ProbeWindow*> all = pointers(windows);
    // The choice must be one of the pointers handed in, as the widget is found by comparing
    // addresses.
    ProbeWindow* chosen = reopenMainWindowChoice(all);
    if (!chosen) return false;
    QWidget* window = nullptr;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == chosen) window = owners[i];
    // show() alone leaves a minimised window minimised, so its state is reset first.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

}  // namespace quillmarsh
