/*
 * Draws a round button that toggles the feedback palette, can be dragged to a new place and takes
 * drops for the chat model. A press sets pressAt_, moves pass the distance from it to gesture_,
 * and the release clears it and lets gesture_ tell a click from a move. A movable button is placed
 * from its parent's bottom right corner, again whenever the parent resizes, and its offset is kept
 * in the user defaults.
 */
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"

#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/feedback/FeedbackTexts.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/ui/FeedbackMimeContent.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Blur.hpp"
#include "platform/qt/QtAccessibleFactory.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Reads back the text that mouseReleaseEvent stores after a move.
platform::Point storedOffset() {
    return parsePointText(
        platform::UserDefaults::standard().value(FeedbackPaletteKeys::buttonOffset));
}

// One element with the button role whose press toggles the palette.
class ChatButtonAccessible final : public QAccessibleWidget {
public:
    explicit ChatButtonAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button,
                            QString::fromStdString(FeedbackTexts::text("Send Feedback"))) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) PNWEFeedbackPaletteController::shared().toggle();
    }
};

// Returning null for other objects limits the custom element to this button.
QAccessibleInterface* chatButtonFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<PNWEFeedbackChatButton*>(object))
        return new ChatButtonAccessible(button);
    return nullptr;
}

}  // namespace

PNWEFeedbackChatButton::PNWEFeedbackChatButton(bool movable, QWidget* parent)
    : QWidget(parent),
      movable_(movable),
      gesture_(movable, movable ? storedOffset() : platform::Point{}) {
    // Before anything asks for the button's accessible element.
    platform::qt::installAccessibleFactoryOnce(chatButtonFactory);
    setFixedSize(int(buttonFootprint), int(buttonFootprint));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAcceptDrops(true);
    setToolTip(movable ? QString::fromStdString(FeedbackTexts::text("Send Feedback (drag to move)"))
                       : QString::fromStdString(FeedbackTexts::text("Send Feedback")));
    setAccessibleName(QString::fromStdString(FeedbackTexts::text("Send Feedback")));
    if (movable_ && parent) {
        // The parent's resize events arrive in eventFilter, which places the button again. Without
        // a parent there is nothing to place it in.
        parent->installEventFilter(this);
        placeInParent();
    }
}

QSize PNWEFeedbackChatButton::sizeHint() const {
    return QSize(int(buttonFootprint), int(buttonFootprint));
}

std::optional<platform::Size> PNWEFeedbackChatButton::container() const {
    if (!movable_ || !parentWidget()) return std::nullopt;
    return platform::Size{double(parentWidget()->width()), double(parentWidget()->height())};
}

// Only the returned value is clamped. gesture_ keeps its own offset, so a parent that shrinks does
// not overwrite the chosen position.
platform::Point PNWEFeedbackChatButton::shownOffset() const {
    return clampedButtonOffset(gesture_.offset(), container(), movable_);
}

void PNWEFeedbackChatButton::placeInParent() {
    const auto size = container();
    if (!size) return;
    const platform::Point offset = shownOffset();
    // A zero offset puts the button flush in the bottom right corner; an offset of (-20, -10)
    // moves it 20 left and 10 up.
    move(int(size->width - buttonFootprint + offset.x),
         int(size->height - buttonFootprint + offset.y));
    raise();
}

// Compares squared distances, which needs no root. The edge counts as inside, the corners of the
// square widget do not.
bool PNWEFeedbackChatButton::onFace(QPointF point) const {
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF d = point - centre;
    return d.x() * d.x() + d.y() * d.y() <= (buttonFace / 2) * (buttonFace / 2);
}

void PNWEFeedbackChatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.translate(centre);
    // The translations around this line make the pressed button shrink towards its centre instead
    // of its top left corner.
    if (gesture_.pressed()) painter.scale(0.94, 0.94);
    painter.translate(-centre);
    const QRectF face(centre.x() - buttonFace / 2, centre.y() - buttonFace / 2, buttonFace,
                      buttonFace);
    // Shadow: black at 40 %, 2 down, blurred over a radius of 4.
    platform::qt::paintBlurred(painter, QRectF(rect()), 2, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.4));
        p.drawEllipse(face.translated(0, 2));
    });
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0a, 0x84, 0xff));
    painter.drawEllipse(face);
    if (hovering_) {
        painter.setBrush(QColor(255, 255, 255, 41));
        painter.drawEllipse(face);
    }
    // The message symbol, 19 points, in white.
    platform::qt::paintSymbol(
        painter, QRectF(std::floor(centre.x() - 9.5), std::floor(centre.y() - 9.5), 19, 19),
        "message.fill", Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 89), 1));
    // The inset of half the pen width keeps the 1 pixel line inside the face; the 2 pixel drop
    // ring is inset by 1 for the same reason.
    painter.drawEllipse(face.adjusted(0.5, 0.5, -0.5, -0.5));
    if (dropTargeted_) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(face.adjusted(1, 1, -1, -1));
    }
}

void PNWEFeedbackChatButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

void PNWEFeedbackChatButton::enterEvent(QEnterEvent* event) {
    setHovering(onFace(event->position()));
}

void PNWEFeedbackChatButton::leaveEvent(QEvent*) {
    setHovering(false);
}

void PNWEFeedbackChatButton::mousePressEvent(QMouseEvent* event) {
    // An ignored press goes on to the parent, so clicks in the padding are not swallowed.
    if (event->button() != Qt::LeftButton || !onFace(event->position())) return event->ignore();
    // Global coordinates are needed because the widget moves under the pointer during a drag,
    // which would shift local ones.
    pressAt_ = event->globalPosition();
    gesture_.changed({0, 0});
    update();
}

void PNWEFeedbackChatButton::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking also delivers moves without a press, and these only update the hover state.
    if (!pressAt_) {
        setHovering(onFace(event->position()));  // the padding around the face is not the button
        return event->ignore();
    }
    const QPointF t = event->globalPosition() - *pressAt_;
    gesture_.changed({t.x(), t.y()});
    placeInParent();
    update();
}

void PNWEFeedbackChatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_ || event->button() != Qt::LeftButton) return event->ignore();
    const QPointF t = event->globalPosition() - *pressAt_;
    // Cleared before the outcome is handled, so later moves count as hovering again.
    pressAt_.reset();
    switch (gesture_.ended({t.x(), t.y()}, container())) {
        case FeedbackButtonGesture::Outcome::click:
            PNWEFeedbackPaletteController::shared().toggle();
            break;
        case FeedbackButtonGesture::Outcome::moved:
            // Only a finished move is saved; a click leaves the stored offset alone.
            platform::UserDefaults::standard().set(FeedbackPaletteKeys::buttonOffset.key(),
                                                   platform::Value(pointText(gesture_.offset())));
            placeInParent();
            break;
        case FeedbackButtonGesture::Outcome::none:
            break;
    }
    update();
}

void PNWEFeedbackChatButton::dragEnterEvent(QDragEnterEvent* event) {
    if (!offersFeedbackContent(event->mimeData())) return event->ignore();
    // Asks for a copy whatever the source proposed, so the source is not told to give up its data.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropTargeted_ = true;
    update();
}

void PNWEFeedbackChatButton::dragLeaveEvent(QDragLeaveEvent*) {
    dropTargeted_ = false;
    update();
}

void PNWEFeedbackChatButton::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the ring has to be cleared here too.
    dropTargeted_ = false;
    update();
    // The palette opens only if the model took something; otherwise the drop is refused.
    if (PNWEFeedbackChatVM::shared().handleDrop(pasteboardContent(event->mimeData()))) {
        PNWEFeedbackPaletteController::shared().show();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool PNWEFeedbackChatButton::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class returns false, so the parent still handles its
    // own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) placeInParent();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quillmarsh
