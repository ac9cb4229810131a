// The round feedback button that windows float over their content: a click
// toggles the feedback palette, things dropped on it become attachments and
// bring the palette up. A movable one rests in its parent's bottom-right
// corner and is dragged anywhere inside it, its offset kept in the defaults.
// Main thread.
#pragma once

#include <QWidget>
#include <optional>

#include "app/feedback/FeedbackPaletteGeometry.hpp"

namespace quillmarsh {

class PNWEFeedbackChatButton final : public QWidget {
    Q_OBJECT
public:
    // `movable`: the embedding window lets the user move it.
    explicit PNWEFeedbackChatButton(bool movable, QWidget* parent = nullptr);

    bool movable() const { return movable_; }
    bool hovering() const { return hovering_; }
    bool dropTargeted() const { return dropTargeted_; }
    bool pressed() const { return gesture_.pressed(); }
    // The offset as shown (clamped for the parent's size).
    platform::Point shownOffset() const;
    // A movable button's place in its parent: the home corner moved by the
    // shown offset.
    void placeInParent();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<platform::Size> container() const;
    bool onFace(QPointF point) const;
    void setHovering(bool hovering);

    bool movable_;
    bool hovering_ = false;
    bool dropTargeted_ = false;
    FeedbackButtonGesture gesture_;
    std::optional<QPointF> pressAt_;  // global position of the press
};

}  // namespace quillmarsh
