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
#include "app/spacemap/SpaceMapScene.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class SpaceMapView : public QWidget {
public:
    explicit SpaceMapView(QWidget* parent = nullptr);

    // A new scene; the same folder, top-level paths and folder flags and
    // variant keep the scene, laid out again. Others begin a transition.
    void setScene(SpaceMapSceneEntry root, std::string folderPath, std::int64_t variant = 0);
    void setOverview(bool overview);
    void setCurrentPath(std::string path);
    void setSelectedPath(std::string path);
    const std::string& selectedPath() const { return selectedPath_; }
    void setExtraSelectedPaths(std::vector<std::string> paths);
    void setEmptyText(std::string text);
    const std::string& emptyText() const { return emptyText_; }

    // A tile or frame chosen: it is the selected path, then onChoose hears of it.
    std::function<void(const std::string& path)> onChoose;
    std::function<void(const std::string& path)> onOpen;    // a folder double-clicked
    std::function<void(const std::string& path)> onReveal;  // the file manager when unset
    std::function<void(const std::string& path)> onCopyPath;  // the clipboard when unset

    // Finds an entry's thumbnail off the main thread and hands it to
    // `deliver` (from any thread, none when there is none now).
    using ThumbnailSource = std::function<void(const std::string& path,
                                               std::function<void(std::optional<QImage>)> deliver)>;
    void setThumbnailSource(ThumbnailSource source) { thumbnailSource_ = std::move(source); }
    // No more is asked for while this many are held, as delivered.
    static constexpr std::size_t maxThumbnails = 1200;
    std::size_t thumbnailCount() const { return thumbnails_.size(); }
    const QImage* thumbnail(const std::string& path) const {
        const auto it = thumbnails_.find(path);
        return it == thumbnails_.end() ? nullptr : &it->second;
    }
    // A newer thumbnail exists: the cached one goes and painting asks again.
    void forgetThumbnail(const std::string& path);

    const SpaceMapLayout& layout();
    std::uint64_t sceneSignature() const { return scene_.signature(); }
    SpaceMapScene& scene() { return scene_; }
    // The menu's actions for its items; the widget's menu only forwards.
    SpaceMapScene::Actions menuActions();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void choose(const std::string& path);
    void ensureLayout();
    void invalidate();
    QImage renderScene(const SpaceMapLayout& layout, bool ask);
    SpaceMapPaintState paintState() const;
    const SpaceMapSceneEntry* itemAt(QPointF point);

    SpaceMapScene scene_;
    std::string selectedPath_, emptyText_;
    std::vector<std::string> extraSelected_;
    QImage sceneImage_, previousImage_;
    std::uint64_t imageGeneration_ = 0;  // the layout generation sceneImage_ shows
    void requestThumbnails();
    void pruneThumbnails();

    SpaceMapQtMetrics metrics_;
    ThumbnailSource thumbnailSource_;
    std::map<std::string, QImage> thumbnails_;
    std::set<std::string> requested_;
    platform::DispatchQueue thumbsQueue_{"quillmarsh.spacemap.thumbs", platform::QoS::utility};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
