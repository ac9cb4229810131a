// The full-screen picture: the coordinator's texture drawn under the camera
// (fitted, zoomed, panned, turned), the mask over it at 0.55, and whatever the
// host paints above. Turns mouse, wheel and pinch input into the camera's
// zoom, scrub and pan, Ctrl+] and Ctrl+[ into quarter turns, and a right
// click into the rating and label menu. Draws on demand only. Main thread.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/cache/BitmapImage.hpp"
#include "app/viewers/FullscreenCamera.hpp"
#include "app/viewers/FullscreenPointerInput.hpp"

namespace quillmarsh {

class FullscreenViewerCoordinator;

class FullscreenCanvas : public QWidget {
    Q_OBJECT
public:
    explicit FullscreenCanvas(QWidget* parent = nullptr);

    void setCoordinator(std::shared_ptr<FullscreenViewerCoordinator> coordinator);
    // The view's size in points, each side at least 1.
    ViewSize viewSize() const;
    // Qt's top-left point as the camera's bottom-left point.
    ViewPoint cameraPoint(QPointF point) const;
    void setZoomModeActive(bool active);
    // The Alt key's state: the zoom cursor zooms out while it is down.
    void setOptionDown(bool down);
    // Keys the viewer passes on: Ctrl+] and Ctrl+[ turn the picture (true);
    // others are not the picture's.
    bool handleKeyDown(const QKeyEvent& event);

    // Painted above the picture; a press it takes (true) goes no further.
    std::function<void(QPainter&)> paintOverlay;
    std::function<bool(QPointF)> overlayPress;
    // A right click the overlay takes (view point, screen point); false: the picture's menu.
    std::function<bool(QPointF, QPoint)> overlayContextMenu;
    std::function<void()> zoomChanged;
    // The help text of what the overlay shows at a point; empty: none.
    std::function<QString(QPointF)> overlayToolTip;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The wrapped picture and the pixels it wraps, held so they outlive it.
    struct Wrapped {
        QImage image;
        BitmapImage texture;
    };
    static const QImage& imageFor(const BitmapImage& texture, Wrapped& memo);
    void startPress(QPointF point, bool doubleClick);
    void apply(FullscreenPointerInput::Effect effect);
    void showZoomCursor();

    std::shared_ptr<FullscreenViewerCoordinator> coordinator_;
    Wrapped picture_;
    Wrapped mask_;
    FullscreenPointerInput input_;
    bool doubleClick_ = false;
};

}  // namespace quillmarsh
