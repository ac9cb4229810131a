#include "app/spacemap/SpaceMapScene.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Accessibility.hpp"
#include "platform/Clock.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

SpaceMapZoom SpaceMapZoom::onto(SpaceMapRect from, SpaceMapRect to) {
    SpaceMapZoom z;
    if (from.width() > 0.5f && from.height() > 0.5f) {
        z.sx = to.width() / from.width();
        z.sy = to.height() / from.height();
    }
    z.tx = to.left - from.left * z.sx;
    z.ty = to.top - from.top * z.sy;
    return z;
}

SpaceMapZoom SpaceMapZoom::at(float amount) const {
    return {1 + (sx - 1) * amount, 1 + (sy - 1) * amount, tx * amount, ty * amount};
}

SpaceMapScene::SpaceMapScene(Ports ports)
    : ports_(std::move(ports)), root_(std::make_unique<SpaceMapSceneEntry>()) {
    if (!ports_.reduceMotion) ports_.reduceMotion = [] { return platform::Accessibility::reduceMotion(); };
}

SpaceMapScene::~SpaceMapScene() = default;

void SpaceMapScene::notify() const {
    if (ports_.changed) ports_.changed();
}

void SpaceMapScene::relayout() {
    layout_.relayout(*root_, width_, height_,
                     overview_ ? SpaceMapLayoutOptions::overview(currentPath_)
                               : SpaceMapLayoutOptions::normal());
    laidOut_ = true;
    ++layoutGeneration_;
    clearHover();
}

bool SpaceMapScene::trackHover(float x, float y) {
    const auto* tile = layout().tileAt(x, y);
    const SpaceMapRect rect = tile ? tile->rect : SpaceMapRect{};
    if (rect == hover_.rect) return false;
    hover_ = {tile ? tile->entry : nullptr, rect, x, y};
    return true;
}

const SpaceMapLayout& SpaceMapScene::layout() {
    if (!laidOut_) relayout();
    return layout_;
}

void SpaceMapScene::setEntries(SpaceMapSceneEntry root, std::string folderPath,
                               std::int64_t variant) {
    const std::uint64_t signature = spaceMapSceneSignature(root.children);
    const bool same =
        folderPath == folderPath_ && signature == signature_ && variant == variant_;
    const std::string oldFolder = std::move(folderPath_);
    clearHover();
    Held old{std::move(root_), std::move(layout_)};
    // The old scene's last layout counts even when a new current folder or
    // mode awaits a new one: the browser's folder arrives before its entries.
    const bool oldHadItems = !old.layout.frames.empty() || !old.layout.tiles.empty();
    root_ = std::make_unique<SpaceMapSceneEntry>(std::move(root));
    layout_ = {};
    laidOut_ = false;
    folderPath_ = std::move(folderPath);
    signature_ = signature;
    variant_ = variant;

    if (!same && oldHadItems && !folderPath_.empty() && width_ > 8 && height_ > 8) {
        relayout();
        auto kind = SpaceMapTransitionKind::crossFade;
        SpaceMapRect focus;
        if (!overview_ && !ports_.reduceMotion()) {
            if (isInsidePath(folderPath_, oldFolder)) {
                if (auto r = old.layout.findFocusRect(folderPath_)) {
                    kind = SpaceMapTransitionKind::zoomIn;
                    focus = *r;
                }
            } else if (isInsidePath(oldFolder, folderPath_)) {
                if (auto r = layout_.findFocusRect(oldFolder)) {
                    kind = SpaceMapTransitionKind::zoomOut;
                    focus = *r;
                }
            }
        }
        previous_ = std::move(old);
        prunePending_ = true;
        begin(kind, focus);
        return;
    }
    if (!same) finishTransition();
    if (transitioning())
        prunePending_ = true;
    else if (ports_.prune)
        ports_.prune();
    notify();
}

void SpaceMapScene::begin(SpaceMapTransitionKind kind, SpaceMapRect focus) {
    timer_.reset();
    const SpaceMapRect bounds{0, 0, width_, height_};
    transition_ = {};
    ++transitionCount_;
    transition_.kind = kind;
    transition_.start = platform::Clock::shared().uptime();
    transition_.duration = kind == SpaceMapTransitionKind::crossFade ? kSpaceMapCrossFadeSeconds
                                                                     : kSpaceMapZoomSeconds;
    if (kind == SpaceMapTransitionKind::zoomIn) {
        transition_.zoomOld = SpaceMapZoom::onto(focus, bounds);
        transition_.zoomNew = SpaceMapZoom::onto(bounds, focus);
    } else if (kind == SpaceMapTransitionKind::zoomOut) {
        transition_.zoomOld = SpaceMapZoom::onto(bounds, focus);
        transition_.zoomNew = SpaceMapZoom::onto(focus, bounds);
    }
    timer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this] { tick(); });
    timer_->schedule(kSpaceMapTickSeconds, kSpaceMapTickSeconds);
    timer_->resume();
    notify();
}

void SpaceMapScene::tick() {
    if (!transitioning()) return;
    const double p = (platform::Clock::shared().uptime() - transition_.start) /
                     std::max(transition_.duration, 0.016);
    transition_.eased = p >= 1 ? 1.0 : 1 - std::pow(1 - p, 3);
    notify();
    if (p >= 1) {
        finishTransition();
        notify();
    }
}

void SpaceMapScene::finishTransition() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    transition_ = {};
    previous_.reset();
    if (prunePending_) {
        prunePending_ = false;
        if (ports_.prune) ports_.prune();
    }
}

void SpaceMapScene::setSize(float width, float height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    finishTransition();
    relayout();
    notify();
}

void SpaceMapScene::setOverview(bool overview) {
    if (overview == overview_) return;
    overview_ = overview;
    laidOut_ = false;
    notify();
}

void SpaceMapScene::setCurrentPath(std::string path) {
    if (path == currentPath_) return;
    currentPath_ = std::move(path);
    laidOut_ = false;
    notify();
}

std::vector<SpaceMapScene::MenuItem> SpaceMapScene::menuAt(float x, float y) {
    const auto& laid = layout();
    const SpaceMapSceneEntry* entry = nullptr;
    if (const auto* tile = laid.tileAt(x, y))
        entry = tile->entry;
    else if (const auto* frame = laid.frameAt(x, y))
        entry = frame->entry;
    if (!entry || entry->path.empty()) return {};
    std::vector<MenuItem> items;
    items.push_back({Action::reveal,
                     platform::L10n::text("Show in File Manager", "Show in File Manager"),
                     entry->path});
    if (!entry->isDir)
        items.push_back({Action::selectInGrid,
                         platform::L10n::text("Select in Grid", "Select in Grid"), entry->path});
    items.push_back(
        {Action::copyPath, platform::L10n::text("Copy Path", "Copy Path"), entry->path});
    return items;
}

void SpaceMapScene::perform(const MenuItem& item, const Actions& actions) {
    if (item.path.empty()) return;
    switch (item.action) {
    case Action::reveal:
        if (actions.reveal)
            actions.reveal(item.path);
        else
            platform::Workspace::revealInFileManager(platform::URL::fileURL(item.path));
        break;
    case Action::selectInGrid:
        if (actions.select) actions.select(item.path);
        break;
    case Action::copyPath:
        if (actions.copyPath) actions.copyPath(item.path);
        break;
    }
}

}  // namespace quillmarsh
