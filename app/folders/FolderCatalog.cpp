/*
 * Keeps the list of images found below the favourites, filled first from the stored copy if there
 * is one and then by walks on background queues. rebuild decides whether a walk is due and gives
 * it a generation, walk wires the walker to this object, and accept takes a walk's lists while
 * that generation is current. The list and the walk's bookkeeping change on the main thread; the
 * focus has its own lock.
 */
#include "app/folders/FolderCatalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "app/browser/CatalogStore.hpp"
#include "app/browser/FilterState.hpp"

namespace quillmarsh {

namespace {

std::vector<platform::URL> rootsOf(const std::vector<MappedFolder>& favorites) {
    std::vector<platform::URL> roots;
    roots.reserve(favorites.size());
    for (const auto& favorite : favorites) roots.push_back(favorite.url);
    return roots;
}

}  // namespace

std::shared_ptr<FolderCatalog> FolderCatalog::create(Services services) {
    return std::make_shared<FolderCatalog>(std::move(services));
}

FolderCatalog::FolderCatalog(Services services) : services_(std::move(services)) {}

std::string FolderCatalog::rootsKeyOf(const std::vector<MappedFolder>& favorites) {
    return CatalogWalker::rootsKeyOf(rootsOf(favorites));
}

// Compares the catalogue's images directly in `folder` with the browsable ones among `listed` and
// tells whether they differ. A folder outside the roots gives false, whatever is listed. `folder`
// has to come without a trailing slash, since parents are compared as text.
bool FolderCatalog::holdsOtherwise(const std::vector<ImageFile>& catalogue,
                                   const std::vector<std::string>& roots, const std::string& folder,
                                   const std::vector<std::string>& listed) {
    if (std::ranges::none_of(roots, [&](const auto& root) { return isPathInside(folder, root); }))
        return false;
    const auto inFolder = [&](std::string_view path) {
        // The minimum length of 1 keeps the slash for items at the top: "/a.jpg" has its slash at
        // 0 and gives the parent "/".
        const std::size_t slash = path.rfind('/');
        return slash != std::string_view::npos &&
               path.substr(0, std::max<std::size_t>(slash, 1)) == folder;
    };
    std::set<std::string_view> shown;
    for (const std::string& path : listed)
        if (inFolder(path) && isBrowsableImageFileName(path.substr(path.rfind('/') + 1)))
            shown.insert(path);
    std::size_t held = 0;
    for (const ImageFile& image : catalogue) {
        const std::string& path = image.url.path();
        if (!inFolder(path)) continue;
        if (!shown.contains(path)) return true;
        ++held;
    }
    // What the catalogue holds was all found in the listing, so with no path repeated a difference
    // means the listing has more: a.jpg held against a.jpg and b.jpg listed is 1 against 2, true.
    return held != shown.size();
}

void FolderCatalog::duringRebuild(const std::function<void()>& change) {
    // The flag covers the synchronous call alone; work that `change` puts on a queue runs without
    // it.
    rebuilding_ = true;
    change();
    rebuilding_ = false;
}

std::int64_t FolderCatalog::currentGeneration() const {
    return generations_.current();
}

std::int64_t FolderCatalog::beginGeneration() {
    return generations_.begin();
}

std::optional<std::string> FolderCatalog::focus() const {
    // A walk reads the focus from its queue while setFocus may be replacing it, so a copy is made
    // under the lock.
    std::lock_guard guard(focusLock_);
    return focus_;
}

void FolderCatalog::setFocus(std::optional<std::string> focus) {
    std::lock_guard guard(focusLock_);
    focus_ = std::move(focus);
}

void FolderCatalog::rebuild(const std::vector<MappedFolder>& favorites, bool force) {
    const std::string key = rootsKeyOf(favorites);
    const std::size_t imageCount = images_->size();
    const platform::Date now = platform::Date::now();
    if (!force && key == rootsKey_) {
        // The interval counts from the start of the last walk: with 500 images, the same roots and
        // a start 600 s ago the call returns, with no images it goes on.
        const double interval = imageCount > 0 ? 900.0 : 20.0;
        if (now.secondsSince(lastBuild_) < interval) return;
        // A walk can outlast the interval; it holds back another one while its generation is still
        // current.
        if (walkInFlight_ && *walkInFlight_ == currentGeneration()) return;
    }
    rootsKey_ = key;
    lastBuild_ = now;
    const std::int64_t generation = beginGeneration();
    walkInFlight_ = generation;
    const bool governed = imageCount > 0;
    const auto& queue = governed ? rewalkQueue_ : queue_;
    queue.async([weak = weak_from_this(), roots = rootsOf(favorites), key, generation, governed] {
        if (auto self = weak.lock()) self->walk(roots, key, generation, governed);
    });
}

void FolderCatalog::walk(std::vector<platform::URL> roots, std::string rootsKey,
                         std::int64_t generation, bool governed) {
    const auto& s = services_;
    CatalogWalker::Services services{
        .store = s.store,
        .governor = s.governor.get(),
        .cache = s.cache.get(),
        .scheduler = s.scheduler.get(),
        .indexer = s.indexer,
        .relistPaths = s.relistPaths,
        .sleep = s.sleep,
        .isMountedVolumeRoot = s.isMountedVolumeRoot,
    };
    // The callbacks capture a bare `this`; the shared pointer locked in rebuild's closure keeps
    // the object alive while walk runs.
    CatalogWalker::Owner owner{
        .isCurrent = [this](std::int64_t g) { return currentGeneration() == g; },
        .focus = [this] { return focus(); },
        .log = s.log,
        .publish =
            [walked = owner_.walked](std::int64_t g, std::vector<ImageFile> images,
                                     TypeCounts counts, std::vector<platform::URL> walkedRoots,
                                     bool isFinal) {
                // The generation travels along unchecked; accept is where a superseded one is
                // refused.
                if (!walked) return;
                platform::DispatchQueue::main().async(
                    [walked, g, images = std::move(images), counts = std::move(counts),
                     walkedRoots = std::move(walkedRoots), isFinal]() mutable {
                        walked(g, std::move(images), std::move(counts), std::move(walkedRoots),
                               isFinal);
                    });
            },
        .finished = [this](std::int64_t g) { finishWalk(g); },
    };
    CatalogWalker(std::move(services), std::move(owner))
        .walk(std::move(roots), std::move(rootsKey), generation, governed);
}

void FolderCatalog::finishWalk(std::int64_t generation) {
    platform::DispatchQueue::main().async([weak = weak_from_this(), generation] {
        auto self = weak.lock();
        // A superseded walk that ends late must not clear its successor's mark: 4 finishing while
        // 5 is marked changes nothing.
        if (self && self->walkInFlight_ == generation) self->walkInFlight_.reset();
    });
}

void FolderCatalog::restore(const std::vector<MappedFolder>& favorites) {
    std::vector<std::string> paths;
    paths.reserve(favorites.size());
    for (const auto& favorite : favorites) paths.push_back(favorite.url.path());
    const std::string key = rootsKeyOf(favorites);
    CatalogStore* store = services_.store;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak = weak_from_this(), paths = std::move(paths), key, store] {
            if (weak.expired()) return;
            auto restored = CatalogWalker::restore(*store, paths, key);
            if (!restored) return;
            platform::DispatchQueue::main().async(
                [weak, images = std::move(restored->images),
                 counts = std::move(restored->typeCounts)]() mutable {
                    auto self = weak.lock();
                    // A walk may have delivered first; its images stay and the stored ones are
                    // dropped.
                    if (!self || !self->images_->empty()) return;
                    const std::size_t count = images.size();
                    // With images in place the next rebuild counts as governed, and its interval
                    // for the same roots is 900 s.
                    self->setImages(std::move(images));
                    if (self->owner_.restored) self->owner_.restored(std::move(counts));
                    if (self->services_.log)
                        self->services_.log(
                            fmt::format("💾 Catalog restored from disk: {} files", count));
                });
        });
}

// A partial list is taken only while the catalogue is empty, in the order it came, so later
// partial ones don't replace a list already shown. The final list replaces whatever is there,
// sorted by file name.
bool FolderCatalog::accept(std::int64_t generation, std::vector<ImageFile> images, bool isFinal) {
    if (generation != currentGeneration()) return false;
    if (isFinal) {
        sortImagesByFileName(images);
    } else if (!images_->empty()) {
        return false;
    }
    setImages(std::move(images));
    return true;
}

}  // namespace quillmarsh
