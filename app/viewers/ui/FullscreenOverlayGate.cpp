#include "app/viewers/ui/FullscreenOverlayGate.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/browser/SelectionManager.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh {

FullscreenOverlayGate::FullscreenOverlayGate(SelectionManager& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    selectionObserver_ = selection_.selectedImageURL.subscribe(
        [this](const std::optional<platform::URL>&) { reload(); },
        {.skipCurrent = true, .deliverOnMain = true});
}

FullscreenOverlayGate::~FullscreenOverlayGate() {
    selectionObserver_.cancel();
    alive_.reset();
}

void FullscreenOverlayGate::setImages(std::vector<ImageFile> images) {
    images_ = std::move(images);
    reload();
}

std::optional<ImageFile> FullscreenOverlayGate::shownImage() const {
    const auto url = selection_.selectedImageURL.get();
    if (!url) return std::nullopt;
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const ImageFile& image) { return image.url == *url; });
    if (it != images_.end()) return *it;
    return selection_.selectedImageFile();
}

void FullscreenOverlayGate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull() || !shownImage()) return;
    QSizeF size = picture_.size();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

void FullscreenOverlayGate::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Escape:
            if (onClose) onClose();
            break;
        case Qt::Key_Up:
            if (!control) return QWidget::keyPressEvent(event);
            if (onClose) onClose();
            break;
        case Qt::Key_Left:
            page(-1);
            break;
        case Qt::Key_Right:
            page(1);
            break;
        default:
            return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void FullscreenOverlayGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reload();
}

void FullscreenOverlayGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    reload();
}

void FullscreenOverlayGate::page(int delta) {
    const auto url = selection_.selectedImageURL.get();
    if (!url || images_.empty()) return;
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const ImageFile& image) { return image.url == *url; });
    if (it == images_.end()) return;
    const auto index = static_cast<std::ptrdiff_t>(it - images_.begin()) + delta;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(images_.size())) return;
    selection_.selectImage(images_[static_cast<std::size_t>(index)].url);
    reload();
}

void FullscreenOverlayGate::reload() {
    const auto image = shownImage();
    const int pixels =
        static_cast<int>(std::ceil(std::max(width(), height()) * devicePixelRatioF()));
    if (!image) {
        ++generation_;
        picture_ = QImage();
        pictureURL_.reset();
        update();
        return;
    }
    if (!isVisible() || pixels < 1) return;
    if (pictureURL_ == image->url && picturePixels_ >= pixels) return;
    if (pictureURL_ != image->url) picture_ = QImage();
    pictureURL_ = image->url;
    picturePixels_ = pixels;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, generation, pixels, path = image->url.path()] {
            QImage decoded;
            if (auto thumbnail = platform::ImageSource::thumbnail(path, pixels)) {
                decoded = QImage(thumbnail->rgba.data(), thumbnail->width, thumbnail->height,
                                 thumbnail->width * 4, QImage::Format_RGBA8888)
                              .copy();
            }
            platform::DispatchQueue::main().async([this, weak, generation, decoded] {
                if (!weak.lock() || generation != generation_) return;
                picture_ = decoded;
                update();
            });
        });
    update();
}

}  // namespace quillmarsh
