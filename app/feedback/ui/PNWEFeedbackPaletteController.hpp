// The one floating "Feedback" palette of the process: built on first use,
// shown, hidden and toggled, with whether it is open kept under
// FeedbackDefaults::paletteVisible so it reopens at the next launch. Main thread;
// needs a QApplication.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class PNWEFeedbackPalettePanel final : public QWidget {
    Q_OBJECT
public:
    PNWEFeedbackPalettePanel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class PNWEFeedbackPaletteController {
public:
    // Made on first use, never destroyed.
    static PNWEFeedbackPaletteController& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The panel, built (never shown) on first use.
    PNWEFeedbackPalettePanel* ensurePanel();
    // Shows the panel in front, gives it the keyboard, writes true.
    void show();
    // Hides a visible panel and writes false; otherwise show().
    void toggle();
    // Hides the panel (when built) and writes false.
    void hide();
    // show() when the key is true; nothing otherwise (the panel is not built).
    void restoreIfVisible();
    // Whether the panel is built and visible.
    bool isVisible() const;

private:
    QPointer<PNWEFeedbackPalettePanel> panel_;
};

}  // namespace quillmarsh
