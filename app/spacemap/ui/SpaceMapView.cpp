/*
 * Paints the space map from a cached image of the scene, with hover and the current-folder marker
 * replayed over it as an overlay, and turns mouse input into choices and openings. Setters that
 * alter the picture drop the cached image and ask for an update; paintEvent() renders it anew when
 * it is missing or when the layout's generation has moved on. Rendering also asks for missing
 * thumbnails on a queue, and an arriving one drops the image again. During a transition the image
 * of the outgoing scene is kept beside the current one and the two are composed. Code that reads
 * tiles first brings the layout to the widget's size through ensureLayout().
 */
#include "app/spacemap/ui/SpaceMapView.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace quillmarsh {

SpaceMapView::SpaceMapView(QWidget* parent)
    : QWidget(parent),
      scene_({.reduceMotion = {},
              .changed = [this] { update(); },
              .prune = [this] { pruneThumbnails(); }}) {
    // Hover needs move events while no button is held, which Qt sends only with tracking on.
    setMouseTracking(true);
    scene_.setSize(static_cast<float>(width()), static_cast<float>(height()));
}

// Lays out the old scene at the present size, takes its image aside and then swaps the entries.
// The transition count tells whether the swap began a transition: if it goes from 3 to 4, the old
// image becomes the outgoing one; if it stays at 3, a transition still running keeps the image it
// has. The old image may be null when it was dropped before a repaint, and paintEvent() then
// renders it from the previous layout.
void SpaceMapView::setScene(SpaceMapSceneEntry root, std::string folderPath,
                            std::int64_t variant) {
    ensureLayout();
    const auto transitions = scene_.transitionCount();
    QImage old = std::move(sceneImage_);
    scene_.setEntries(std::move(root), std::move(folderPath), variant);
    // A new transition starts from the image of the scene that was current.
    if (scene_.transitionCount() != transitions) previousImage_ = std::move(old);
    if (!scene_.transitioning()) previousImage_ = {};
    invalidate();
}

// Called by the scene through its prune callback. Walks the whole tree with a stack of its own, so
// deep folders cost no recursion.
void SpaceMapView::pruneThumbnails() {
    // Only paths of the new tree keep their images and their asked marks.
    std::set<std::string> paths;
    std::vector<const SpaceMapSceneEntry*> stack{&scene_.root()};
    while (!stack.empty()) {
        const auto* e = stack.back();
        stack.pop_back();
        paths.insert(e->path);
        for (const auto& c : e->children) stack.push_back(&c);
    }
    // Dropping the mark lets a path that returns in a later tree be asked for again.
    std::erase_if(requested_, [&](const std::string& path) { return !paths.contains(path); });
    std::erase_if(thumbnails_, [&](const auto& item) { return !paths.contains(item.first); });
    // Still too many for one tree: everything goes and is asked for anew.
    if (thumbnails_.size() > maxThumbnails) {
        thumbnails_.clear();
        requested_.clear();
    }
}

void SpaceMapView::requestThumbnails() {
    if (!thumbnailSource_) return;
    for (const auto& tile : scene_.layout().tiles) {
        // Counts stored images only, not requests under way, so answers can still carry the number
        // past the limit; pruneThumbnails() deals with that.
        if (thumbnails_.size() >= maxThumbnails) return;
        const auto& path = tile.entry->path;
        if (!spaceMapTileTakesThumbnail(tile) || thumbnails_.contains(path) ||
            requested_.contains(path))
            continue;
        // Marked before the request is queued, so that a repaint ahead of the answer does not ask
        // a second time.
        requested_.insert(path);
        // The source and path are copied because the setter may replace the one and a new scene
        // may free the entry holding the other. alive goes along as a weak pointer, so a waiting
        // request does not keep it in existence.
        thumbsQueue_.async([source = thumbnailSource_, path, alive = std::weak_ptr<bool>(alive_),
                            this] {
            source(path, [path, alive, this](std::optional<QImage> image) {
                platform::DispatchQueue::main().async(
                    [path, alive, this, image = std::move(image)] {
                        // Without a picture the path stays asked until it
                        // is forgotten or pruned: painting does not ask again.
                        if (!alive.lock() || !image || image->isNull()) return;
                        // The stored image now stops further requests in place of the mark.
                        requested_.erase(path);
                        thumbnails_[path] = *image;
                        sceneImage_ = {};
                        update();
                    });
            });
        });
    }
}

void SpaceMapView::forgetThumbnail(const std::string& path) {
    if (path.empty()) return;
    // Both containers are cleared of the path, since it may be waiting or already have its image.
    // A repaint follows only if the path is on a tile of the present layout; that paint asks for
    // the thumbnail anew.
    bool known = requested_.erase(path) > 0;
    if (thumbnails_.erase(path) > 0) known = true;
    if (!known) return;
    for (const auto& tile : scene_.layout().tiles)
        if (tile.entry->path == path) {
            invalidate();
            return;
        }
}

void SpaceMapView::setOverview(bool overview) {
    scene_.setOverview(overview);
}

// Leaves the cached image alone, as the current folder's marker belongs to the overlay.
void SpaceMapView::setCurrentPath(std::string path) {
    scene_.setCurrentPath(std::move(path));
}

void SpaceMapView::setSelectedPath(std::string path) {
    // A click reaches this twice, from choose() and again from the pane's markSelection(). The
    // check spares a second rendering when the path is the same.
    if (path == selectedPath_) return;
    selectedPath_ = std::move(path);
    sceneImage_ = {};
    update();
}

void SpaceMapView::setExtraSelectedPaths(std::vector<std::string> paths) {
    // The order counts: the same paths in another sequence are taken as a change.
    if (paths == extraSelected_) return;
    extraSelected_ = std::move(paths);
    invalidate();
}

void SpaceMapView::setEmptyText(std::string text) {
    emptyText_ = std::move(text);
    sceneImage_ = {};
    update();
}

void SpaceMapView::invalidate() {
    sceneImage_ = {};
    update();
}

void SpaceMapView::ensureLayout() {
    scene_.setSize(static_cast<float>(width()), static_cast<float>(height()));
    // Called for its effect; the result is read later through scene_.layout().
    scene_.layout();
}

const SpaceMapLayout& SpaceMapView::layout() {
    ensureLayout();
    return scene_.layout();
}

// Gathers what both the scene and the overlay are painted from. hovered points into the scene's
// tree, so a state is meant for the paint at hand and not for keeping. The hover text reads "Trips
// · 1.2 GB", or "Trips · …" while the entry is pending.
SpaceMapPaintState SpaceMapView::paintState() const {
    SpaceMapPaintState state;
    state.bounds = {0, 0, static_cast<float>(width()), static_cast<float>(height())};
    state.selectedPath = selectedPath_;
    state.extraSelected = extraSelected_;
    state.currentPath = scene_.currentPath();
    state.emptyText = emptyText_;
    const auto& hover = scene_.hover();
    state.hovered = hover.entry;
    if (hover.entry) {
        state.hoverText = hover.entry->name + " · " +
                          (hover.entry->pending ? std::string("…") : hover.entry->sizeText);
        state.hoverX = hover.x;
        state.hoverY = hover.y;
    }
    return state;
}

QImage SpaceMapView::renderScene(const SpaceMapLayout& layout, bool ask) {
    // requestThumbnails() goes through the scene's current layout, not the one passed in, so
    // rendering an outgoing layout is done with ask false.
    if (ask) requestThumbnails();
    // Called from the threads that paint the bands, so it must not alter the map: find() is used
    // because operator[] would insert a missing path. The pointers hold because the main thread,
    // which changes the map, is waiting in this rendering.
    const auto lookup = [this](const SpaceMapSceneEntry& e) -> const QImage* {
        const auto it = thumbnails_.find(e.path);
        return it == thumbnails_.end() ? nullptr : &it->second;
    };
    auto state = paintState();
    // Hover is left to the overlay; in the cached image it would stay behind when the mouse moves
    // on.
    state.hovered = nullptr;
    // Without the background: during a transition each scene is laid over
    // the one background, the incoming one letting the outgoing show
    // through between its tiles.
    state.fillBackground = false;
    state.hasThumbnail = [this](const SpaceMapSceneEntry& e) { return thumbnails_.contains(e.path); };
    return renderSpaceMapImage(paintSpaceMapScene(layout, state, metrics_), size(),
                               devicePixelRatioF(), metrics_, lookup);
}

void SpaceMapView::paintEvent(QPaintEvent*) {
    ensureLayout();
    const auto& laid = scene_.layout();
    // Two ways to be out of date: a setter has dropped the image, or the layout was redone, say to
    // generation 8 while the image shows 7.
    if (sceneImage_.isNull() || imageGeneration_ != scene_.layoutGeneration()) {
        sceneImage_ = renderScene(laid, true);
        imageGeneration_ = scene_.layoutGeneration();
    }
    QPainter painter(this);
    if (scene_.transitioning()) {
        // The outgoing image is missing after a resize, or when there was none to take over in
        // setScene().
        if (previousImage_.isNull() && scene_.previousLayout())
            previousImage_ = renderScene(*scene_.previousLayout(), false);
        // Both scenes keep the current folder's marker; only the incoming
        // one shows the hover.
        auto outgoing = paintState();
        outgoing.hovered = nullptr;
        outgoing.hoverText.clear();
        const auto previousOverlay =
            scene_.previousLayout()
                ? paintSpaceMapOverlay(*scene_.previousLayout(), outgoing, metrics_)
                : SpaceMapDrawList{};
        const auto currentOverlay = paintSpaceMapOverlay(laid, paintState(), metrics_);
        composeSpaceMapTransition(painter, size(), &previousImage_, sceneImage_,
                                  scene_.transition(),
                                  {&previousOverlay, &currentOverlay, &metrics_});
        return;
    }
    // Outside a transition the outgoing image is of no more use, and its memory is released.
    previousImage_ = {};
    // The scene image carries no background of its own, so the fill has to come first, then the
    // image, then the overlay.
    painter.fillRect(rect(), QColor::fromRgba(kSpaceMapBackground));
    painter.drawImage(QPointF(0, 0), sceneImage_);
    replaySpaceMapDrawList(painter, paintSpaceMapOverlay(laid, paintState(), metrics_), metrics_);
}

// Both images have the old size. During a transition paintEvent() renders the outgoing one again
// from its layout.
void SpaceMapView::resizeEvent(QResizeEvent*) {
    scene_.setSize(static_cast<float>(width()), static_cast<float>(height()));
    previousImage_ = {};
    sceneImage_ = {};
}

SpaceMapScene::Actions SpaceMapView::menuActions() {
    return {.select = [this](const std::string& path) { choose(path); },
            .copyPath =
                [this](const std::string& path) {
                    // A handler that is set takes over the copying entirely; the clipboard is
                    // written only without one.
                    if (onCopyPath) return onCopyPath(path);
                    QGuiApplication::clipboard()->clear();
                    QGuiApplication::clipboard()->setText(QString::fromStdString(path));
                },
            .reveal = onReveal};
}

void SpaceMapView::contextMenuEvent(QContextMenuEvent* event) {
    ensureLayout();
    const auto items = scene_.menuAt(static_cast<float>(event->pos().x()),
                                     static_cast<float>(event->pos().y()));
    if (items.empty()) return;
    QMenu menu(this);
    // Each action keeps its own copy of the item, while menuActions() is called when the action is
    // picked and so uses the handlers set at that moment.
    for (const auto& item : items)
        connect(menu.addAction(QString::fromStdString(item.title)), &QAction::triggered, this,
                [this, item] { SpaceMapScene::perform(item, menuActions()); });
    menu.exec(event->globalPos());
}

// Tries a frame's caption, then the tiles, then the rest of the frame. Tiles lie inside frames, so
// asking for the frame earlier would hide them. The pointer leads into the scene's tree and is not
// to be kept across a new scene.
const SpaceMapSceneEntry* SpaceMapView::itemAt(QPointF point) {
    const auto& laid = layout();
    if (const auto* frame = laid.frameCaptionAt(point.x(), point.y())) return frame->entry;
    if (const auto* tile = laid.tileAt(point.x(), point.y())) return tile->entry;
    if (const auto* frame = laid.frameAt(point.x(), point.y())) return frame->entry;
    return nullptr;
}

void SpaceMapView::mouseMoveEvent(QMouseEvent* event) {
    ensureLayout();
    // Hover alone never repaints the scene image, only the overlay.
    if (scene_.trackHover(static_cast<float>(event->position().x()),
                          static_cast<float>(event->position().y())))
        update();
}

void SpaceMapView::leaveEvent(QEvent*) {
    scene_.clearHover();
    update();
}

void SpaceMapView::choose(const std::string& path) {
    // Marked before the callback, so the map shows the choice without waiting for the model.
    setSelectedPath(path);
    if (onChoose) onChoose(path);
}

void SpaceMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto* entry = itemAt(event->position())) choose(entry->path);
}

// Qt delivers a normal press before the double click, so the entry is already chosen here. A
// folder is opened when a handler is set; anything else is chosen once more.
void SpaceMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto* entry = itemAt(event->position());
    if (!entry) return;
    if (entry->isDir && onOpen)
        onOpen(entry->path);
    else
        choose(entry->path);
}

}  // namespace quillmarsh
