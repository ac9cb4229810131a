#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"

namespace quillmarsh {

namespace {

// A speech bubble drawn in white, so the button needs no symbol font.
QIcon bubbleIcon() {
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(9, 11, 26, 18), 7, 7);
    QPainterPath tail;
    tail.moveTo(15, 27);
    tail.lineTo(13, 35);
    tail.lineTo(22, 28);
    tail.closeSubpath();
    painter.fillPath(bubble.united(tail), Qt::white);
    return QIcon(pixmap);
}

}  // namespace

PNWEFeedbackChatButton::PNWEFeedbackChatButton(bool movable, QWidget* parent)
    : QToolButton(parent), movable_(movable) {
    setFixedSize(44, 44);
    setIcon(bubbleIcon());
    setIconSize(QSize(44, 44));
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
