#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"

#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"

namespace quillmarsh {

PNWEFeedbackChatButton::PNWEFeedbackChatButton(bool movable, QWidget* parent)
    : QToolButton(parent), movable_(movable) {
    setFixedSize(44, 44);
    setText(QStringLiteral("💬"));
    setToolTip(movable ? tr("Send Feedback (drag to move)") : tr("Send Feedback"));
    setAccessibleName(tr("Send Feedback"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 22px; border: 1px solid rgba(255,255,255,89);"
                       " background: #0a84ff; color: white; font-size: 19px; }"
                       "QToolButton:hover { background: #3d9bff; }"));
    connect(this, &QToolButton::clicked, this,
            [] { PNWEFeedbackPaletteController::shared().toggle(); });
}

}  // namespace quillmarsh
