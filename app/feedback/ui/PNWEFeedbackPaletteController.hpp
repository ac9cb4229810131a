// The one floating "Feedback" palette of the process: built on first use at
// its saved frame (else beside the main window), shown, hidden and toggled,
// with whether it is open kept under FeedbackDefaults::paletteVisible so it
// reopens at the next launch, and its frame under the palette frame key after
// every move and resize. Main thread; needs a QApplication.
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class PNWEFeedbackPaletteRoot;

class PNWEFeedbackPalettePanel final : public QWidget {
    Q_OBJECT
public:
    PNWEFeedbackPalettePanel();
    PNWEFeedbackPaletteRoot* root() const { return root_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A press on the background (one no control took) drags the panel.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PNWEFeedbackPaletteRoot* root_;
    std::optional<QPointF> dragFrom_;  // the pointer, on the screen, less the panel's place
};

class PNWEFeedbackPaletteController {
public:
    // Made on first use, never destroyed.
    static PNWEFeedbackPaletteController& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    PNWEFeedbackPaletteController();
    ~PNWEFeedbackPaletteController();
    PNWEFeedbackPaletteController(const PNWEFeedbackPaletteController&) = delete;
    PNWEFeedbackPaletteController& operator=(const PNWEFeedbackPaletteController&) = delete;

    // The panel, built and placed (never shown) on first use.
    PNWEFeedbackPalettePanel* ensurePanel();
    // Shows the panel in front, gives it the keyboard, writes true.
    void show();
    // Hides a visible panel and writes false; otherwise show().
    void toggle();
    // Hides the panel (when built) and writes false.
    void hide();
    // show() when the key is true; nothing otherwise (the panel is not built).
    void restoreIfVisible();
    // Writes the built panel's frame under the frame key.
    void saveFrame();
    // Whether the panel is built and visible.
    bool isVisible() const;
    // The panel closed: saves the frame; writes false unless the program is
    // closing its windows to quit (so the palette opens again next launch).
    void panelClosed();
    // Where a key press that nothing in the panel took goes (the main menu's
    // shortcuts): true when it was used.
    void setUnhandledKeys(std::function<bool(const QKeySequence&)> target);
    bool hasUnhandledKeys() const { return static_cast<bool>(unhandledKeys_); }
    bool forwardUnhandledKey(const QKeySequence& keys) const;

private:
    QPointer<PNWEFeedbackPalettePanel> panel_;
    std::unique_ptr<QObject> context_;  // ends the connections with the controller
    bool building_ = false;
    bool hiddenWhileInactive_ = false;
    bool quitting_ = false;
    std::function<bool(const QKeySequence&)> unhandledKeys_;
};

}  // namespace quillmarsh
