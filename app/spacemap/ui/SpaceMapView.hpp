// The treemap widget: keeps the scene and its layout, paints the cached scene
// image and the overlay (hover outline, tooltip, current-folder marker), and
// turns clicks into the owner's callbacks. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/spacemap/SpaceMapLayout.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"
#include "platform/DispatchQueue.hpp"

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

    // Finds an entry's thumbnail off the main thread and hands it to
    // `deliver` (from any thread, none when there is none now).
    using ThumbnailSource = std::function<void(const std::string& path,
                                               std::function<void(std::optional<QImage>)> deliver)>;
    void setThumbnailSource(ThumbnailSource source) { thumbnailSource_ = std::move(source); }
    static constexpr std::size_t maxThumbnails = 1200;
    static constexpr qsizetype thumbnailByteBudget = qsizetype{96} << 20;
    std::size_t thumbnailCount() const { return thumbnails_.size(); }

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
    void requestThumbnails();
    void pruneThumbnails();

    SpaceMapQtMetrics metrics_;
    ThumbnailSource thumbnailSource_;
    std::map<std::string, QImage> thumbnails_;
    std::set<std::string> requested_;
    qsizetype thumbnailBytes_ = 0;
    platform::DispatchQueue thumbsQueue_{"quillmarsh.spacemap.thumbs", platform::QoS::utility};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
