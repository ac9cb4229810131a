// The treemap widget: keeps the scene and its layout, paints the cached scene
// image and the overlay (hover outline, tooltip, current-folder marker), and
// turns clicks into the owner's callbacks. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "app/spacemap/SpaceMapLayout.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"

namespace quillmarsh {

class SpaceMapView : public QWidget {
public:
    explicit SpaceMapView(QWidget* parent = nullptr);

    // A new scene; the same top-level paths and folder flags keep the scene
    // signature and are only laid out again.
    void setScene(SpaceMapSceneEntry root, std::string folderPath);
    void setOverview(bool overview);
    void setCurrentPath(std::string path);
    void setSelectedPath(std::string path);
    void setEmptyText(std::string text);

    std::function<void(const std::string& path)> onChoose;  // a tile or frame chosen
    std::function<void(const std::string& path)> onOpen;    // a folder double-clicked

    const SpaceMapLayout& layout();
    std::uint64_t sceneSignature() const { return signature_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void ensureLayout();
    void invalidate();
    SpaceMapPaintState paintState() const;
    const SpaceMapSceneEntry* itemAt(QPointF point);

    SpaceMapSceneEntry root_;
    std::string folderPath_;
    std::uint64_t signature_ = 0;
    bool overview_ = false;
    std::string currentPath_, selectedPath_, emptyText_;
    SpaceMapLayout layout_;
    QSizeF laidOutFor_;
    QImage sceneImage_;
    const SpaceMapSceneEntry* hovered_ = nullptr;
    QPointF hoverPoint_;
    SpaceMapQtMetrics metrics_;
};

}  // namespace quillmarsh
