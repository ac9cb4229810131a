#include "raw-editor/ui/HighlightMenu.hpp"

namespace cameraraw {

HighlightMenu::HighlightMenu(QWidget* parent) : HighlightMenu(QString(), parent) {}

HighlightMenu::HighlightMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    connect(this, &QMenu::hovered, this, [this](QAction* action) {
        reported_ = action;
        if (onHighlight_) onHighlight_(action);
    });
}

void HighlightMenu::setOnHighlight(std::function<void(QAction*)> onHighlight) {
    onHighlight_ = std::move(onHighlight);
}

void HighlightMenu::mouseMoveEvent(QMouseEvent* event) {
    QMenu::mouseMoveEvent(event);
    reportIfNone();
}

void HighlightMenu::leaveEvent(QEvent* event) {
    QMenu::leaveEvent(event);
    reportIfNone();
}

// Qt clears the active entry without a signal.
void HighlightMenu::reportIfNone() {
    if (activeAction() || !reported_) return;
    reported_ = nullptr;
    if (onHighlight_) onHighlight_(nullptr);
}

}  // namespace cameraraw
