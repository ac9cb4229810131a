// The Qt form of the main window's probes: an adapter that shows a top-level
// widget to the window rules, two invisible child widgets that fit the main
// window to its screen once and keep its close button away, and the quit and
// reopen steps over all top-level windows. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/shell/MainWindowProbes.hpp"

namespace quillmarsh {

// The closable style is Qt::WindowCloseButtonHint (with
// Qt::CustomizeWindowHint); writing flags re-creates the native window, so it
// is written only when it changes and a shown window is shown again.
class QtProbeWindow final : public ProbeWindow {
public:
    explicit QtProbeWindow(QWidget* window) : window_(window) {}

    bool isFullScreen() const override;
    std::optional<ProbeRect> screenVisibleFrame() const override;
    std::optional<ProbeRect> mainScreenVisibleFrame() const override;
    ProbeRect frame() const override;
    ProbeMargins frameMargins() const override;
    void setFrame(const ProbeRect& frame, bool display) override;
    bool isVisible() const override;
    bool isClosable() const override;
    void setClosable(bool closable) override;
    bool isPanel() const override;
    bool canBecomeMain() const override;
    bool isMinimized() const override;

private:
    QWidget* window_;
};

// Fits its window to the screen's visible frame once, the first time it is in
// a window that is shown, and once more when the window manager's frame
// arrives after that (its title bar would push the bottom off screen).
class MainWindowMaximizedProbe : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowMaximizedProbe(QWidget* parent = nullptr);
    bool applied() const { return applied_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void applyIfShown();

    bool applied_ = false;
    bool framed_ = false;  // the frame's margins are known: watching ends
    ProbeMargins fittedWith_;
    QPointer<QWidget> watched_;
};

// Takes the close button away from its window when it joins it, and again
// whenever the window is activated or leaves full screen.
class MainWindowNotClosableProbe : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowNotClosableProbe(QWidget* parent = nullptr);
    // The window it watches now; none while it is in no window.
    QWidget* watchedWindow() const { return watched_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QPointer<QWidget> watched_;
};

// Quit: every top-level window gets its close button back.
void restoreCloseButtons();
// Reopen: shows, un-minimises, raises and activates the window the rule
// chooses; false when none was chosen.
bool reopenMainWindow();

}  // namespace quillmarsh
