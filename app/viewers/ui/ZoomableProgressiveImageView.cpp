/*
 * Shows whatever level the coordinator delivers on a child widget inside a scroll area. Each level
 * replaces picture_, resizes the child to match and repaints it; double clicks travel through the
 * coordinator and back out to onDoubleClick.
 */
#include "app/viewers/ui/ZoomableProgressiveImageView.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace quillmarsh {

namespace {

// Paints the view's picture at its pixel size.
class PictureCanvas : public QWidget {
public:
    // Keeps a reference, so a new level assigned to picture_ is drawn without telling the canvas.
    PictureCanvas(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture_);
    }

private:
    const QImage& picture_;
};

}  // namespace

ZoomableProgressiveImageView::ZoomableProgressiveImageView(
    QWidget* parent, ZoomableProgressiveImageCoordinator::Request request)
    : QScrollArea(parent),
      coordinator_(ZoomableProgressiveImageCoordinator::create(std::move(request))) {
    canvas_ = new PictureCanvas(picture_, this);
    canvas_->resize(0, 0);
    setWidget(canvas_);
    // Otherwise the scroll area would size the canvas itself, and not to the level's pixels.
    setWidgetResizable(false);
    coordinator_->show = [this](const BitmapImage& level) {
        picture_ = QImage(level.pixels->data(), level.width, level.height, level.width * 4,
                          QImage::Format_RGBA8888)
                       .copy();
        canvas_->setGeometry(0, 0, level.width, level.height);
        canvas_->update();
    };
    coordinator_->onDoubleClick = [this] {
        if (onDoubleClick) onDoubleClick();
    };
}

void ZoomableProgressiveImageView::loadProgressively(const platform::URL& url) {
    coordinator_->loadProgressively(url);
}

void ZoomableProgressiveImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    coordinator_->handleDoubleClick();
    event->accept();
}

}  // namespace quillmarsh
