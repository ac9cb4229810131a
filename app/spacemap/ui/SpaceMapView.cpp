#include "app/spacemap/ui/SpaceMapView.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace quillmarsh {

SpaceMapView::SpaceMapView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(120, 120);
}

void SpaceMapView::setScene(SpaceMapSceneEntry root, std::string folderPath) {
    signature_ = spaceMapSceneSignature(root.children);
    root_ = std::move(root);
    folderPath_ = std::move(folderPath);
    hovered_ = nullptr;
    pruneThumbnails();
    invalidate();
}

void SpaceMapView::pruneThumbnails() {
    // Only paths of the new tree keep their images.
    std::set<std::string> paths;
    std::vector<const SpaceMapSceneEntry*> stack{&root_};
    while (!stack.empty()) {
        const auto* e = stack.back();
        stack.pop_back();
        paths.insert(e->path);
        for (const auto& c : e->children) stack.push_back(&c);
    }
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (paths.contains(it->first)) {
            ++it;
        } else {
            thumbnailBytes_ -= it->second.sizeInBytes();
            it = thumbnails_.erase(it);
        }
    }
}

void SpaceMapView::requestThumbnails() {
    if (!thumbnailSource_) return;
    for (const auto& tile : layout_.tiles) {
        if (thumbnails_.size() + requested_.size() >= maxThumbnails ||
            thumbnailBytes_ >= thumbnailByteBudget)
            return;
        const auto& path = tile.entry->path;
        if (!spaceMapTileTakesThumbnail(tile) || thumbnails_.contains(path) ||
            requested_.contains(path))
            continue;
        requested_.insert(path);
        thumbsQueue_.async([source = thumbnailSource_, path, alive = std::weak_ptr<bool>(alive_),
                            this] {
            source(path, [path, alive, this](std::optional<QImage> image) {
                // At most 512 pixels on the long edge: the largest box is 0.4 of a tile.
                if (image && !image->isNull() && std::max(image->width(), image->height()) > 512)
                    image = image->scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                platform::DispatchQueue::main().async(
                    [path, alive, this, image = std::move(image)] {
                        if (!alive.lock()) return;
                        requested_.erase(path);
                        if (!image || image->isNull()) return;
                        thumbnailBytes_ += image->sizeInBytes();
                        thumbnails_[path] = *image;
                        sceneImage_ = {};
                        update();
                    });
            });
        });
    }
}

void SpaceMapView::setOverview(bool overview) {
    if (overview == overview_) return;
    overview_ = overview;
    invalidate();
}

void SpaceMapView::setCurrentPath(std::string path) {
    if (path == currentPath_) return;
    currentPath_ = std::move(path);
    invalidate();
}

void SpaceMapView::setSelectedPath(std::string path) {
    if (path == selectedPath_) return;
    selectedPath_ = std::move(path);
    sceneImage_ = {};
    update();
}

void SpaceMapView::setEmptyText(std::string text) {
    emptyText_ = std::move(text);
    sceneImage_ = {};
    update();
}

void SpaceMapView::invalidate() {
    laidOutFor_ = {};
    sceneImage_ = {};
    update();
}

void SpaceMapView::ensureLayout() {
    const QSizeF size = this->size();
    if (size == laidOutFor_) return;
    layout_.relayout(root_, static_cast<float>(size.width()), static_cast<float>(size.height()),
                     overview_ ? SpaceMapLayoutOptions::overview(currentPath_)
                               : SpaceMapLayoutOptions::normal());
    laidOutFor_ = size;
    sceneImage_ = {};
}

const SpaceMapLayout& SpaceMapView::layout() {
    ensureLayout();
    return layout_;
}

SpaceMapPaintState SpaceMapView::paintState() const {
    SpaceMapPaintState state;
    state.bounds = {0, 0, static_cast<float>(width()), static_cast<float>(height())};
    state.selectedPath = selectedPath_;
    state.currentPath = currentPath_;
    state.emptyText = emptyText_;
    state.hovered = hovered_;
    if (hovered_) {
        state.hoverText =
            hovered_->name + " · " + (hovered_->pending ? std::string("…") : hovered_->sizeText);
        state.hoverX = static_cast<float>(hoverPoint_.x());
        state.hoverY = static_cast<float>(hoverPoint_.y());
    }
    return state;
}

void SpaceMapView::paintEvent(QPaintEvent*) {
    ensureLayout();
    const auto state = paintState();
    if (sceneImage_.isNull()) {
        requestThumbnails();
        const auto lookup = [this](const SpaceMapSceneEntry& e) -> const QImage* {
            const auto it = thumbnails_.find(e.path);
            return it == thumbnails_.end() ? nullptr : &it->second;
        };
        auto sceneState = state;
        sceneState.hasThumbnail = [this](const SpaceMapSceneEntry& e) {
            return thumbnails_.contains(e.path);
        };
        sceneImage_ = renderSpaceMapImage(paintSpaceMapScene(layout_, sceneState, metrics_), size(),
                                          devicePixelRatioF(), metrics_, lookup);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), sceneImage_);
    replaySpaceMapDrawList(painter, paintSpaceMapOverlay(layout_, state, metrics_), metrics_);
}

void SpaceMapView::resizeEvent(QResizeEvent*) {
    sceneImage_ = {};
}

const SpaceMapSceneEntry* SpaceMapView::itemAt(QPointF point) {
    ensureLayout();
    if (const auto* tile = layout_.tileAt(point.x(), point.y())) return tile->entry;
    if (const auto* frame = layout_.frameAt(point.x(), point.y())) return frame->entry;
    return nullptr;
}

void SpaceMapView::mouseMoveEvent(QMouseEvent* event) {
    ensureLayout();
    const auto* tile = layout_.tileAt(event->position().x(), event->position().y());
    const auto* entry = tile ? tile->entry : nullptr;
    hoverPoint_ = event->position();
    // Hover alone never repaints the scene image, only the overlay.
    if (entry != hovered_ || entry) {
        hovered_ = entry;
        update();
    }
}

void SpaceMapView::leaveEvent(QEvent*) {
    hovered_ = nullptr;
    update();
}

void SpaceMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto* entry = itemAt(event->position()); entry && onChoose) onChoose(entry->path);
}

void SpaceMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto* entry = itemAt(event->position());
    if (!entry) return;
    if (entry->isDir && onOpen)
        onOpen(entry->path);
    else if (onChoose)
        onChoose(entry->path);
}

}  // namespace quillmarsh
