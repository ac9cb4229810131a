// A photo shown progressively in a scrolling view: the coordinator's levels
// replace each other as they arrive, each drawn at its own pixel size (the
// picture grows from level to level); a double click goes to onDoubleClick.
// Draws only when a level arrives. Main thread.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <functional>
#include <memory>

#include "app/viewers/ZoomableProgressiveImageCoordinator.hpp"

namespace quillmarsh {

class ZoomableProgressiveImageView : public QScrollArea {
public:
    // Empty `request`: the shared cache.
    explicit ZoomableProgressiveImageView(
        QWidget* parent = nullptr, ZoomableProgressiveImageCoordinator::Request request = {});

    void loadProgressively(const platform::URL& url);
    // The level shown last; null before the first.
    const QImage& picture() const { return picture_; }
    ZoomableProgressiveImageCoordinator& coordinator() const { return *coordinator_; }

    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<ZoomableProgressiveImageCoordinator> coordinator_;
    QWidget* canvas_ = nullptr;
    QImage picture_;
};

}  // namespace quillmarsh
