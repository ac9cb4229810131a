/*
 * Draws a folder's preview as up to four rounded image tiles on one canvas and keeps it in memory
 * and as a HEIC file. A request falls through from the memory table to the disk step and then to a
 * build slot, and finish stores the result and answers the waiting completions on the main queue.
 * A changed image drops the previews it was used in and requests them again, while a background
 * crawl fills the tables ahead of use. Queued work holds the object weakly, so a shared_ptr must
 * own it or that work does nothing.
 */
#include "app/sidebar/FolderPreviewCache.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <system_error>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/CacheNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sidebar/PreviewTiles.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

constexpr std::string_view plainImageExtensions[] = {"jpg",  "jpeg", "png",  "tif",
                                                     "tiff", "heic", "heif", "jxl"};

// Lowercases first, so "JPG" matches "jpg"; camera raw extensions are looked up only after the
// plain list fails.
bool isSourceExtension(std::string_view extension) {
    const std::string lower = platform::FileFacts::lowercased(extension);
    return std::ranges::find(plainImageExtensions, lower) != std::end(plainImageExtensions) ||
           platform::FileFacts::cameraRawExtensions.contains(lower);
}

// Gives nullopt when stat fails, which loadDiskPreview reads as "no preview file" or "folder date
// unknown".
std::optional<platform::Date> modificationDate(const std::filesystem::path& path) {
    auto info = platform::FileSystem::stat(path);
    if (!info) return std::nullopt;
    return info->modificationDate;
}

bool defaultPipelineBusy() {
    if (ThumbnailScheduler::shared().isOpeningFolder()) return true;
    auto& cache = MultiResolutionCache::shared();
    if (cache.hasPendingPriorityWork()) return true;
    const auto summary = cache.workQueueSummary();
    return summary.queued > 0 || summary.generating > 0;
}

// Coverage (0...1) of the pixel centred at (x, y) by a rounded square of
// `side` with corner radius `radius`, both measured from the square's origin.
double roundedCoverage(double x, double y, double side, double radius) {
    // Clamping moves the centre to the nearest point of an inner square inset by the radius, so
    // straight edges and corners share one distance test. With side 100 and radius 10, the pixel
    // at (2.5, 3.5) is 9.92 from (10, 10) and gets 10 - 9.92 + 0.5, about 0.58. The pixel at (0.5,
    // 50) is 9.5 away and gets 1. The side must be at least twice the radius, or clamp gets
    // reversed bounds.
    const double cx = std::clamp(x, radius, side - radius);
    const double cy = std::clamp(y, radius, side - radius);
    const double distance = std::hypot(x - cx, y - cy);
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

}  // namespace

FolderPreviewCache::FolderPreviewCache() : FolderPreviewCache(Collaborators{}) {}

FolderPreviewCache::FolderPreviewCache(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      diskQueue_("com.mossgardener.folderpreview.disk", platform::QoS::utility),
      invalidationQueue_("mossgardener.folderpreview.invalidation", platform::QoS::utility),
      slotBusy_(concurrentBuilds, false) {
    // One queue for each slot: the index into compositeQueues_ is also the index into slotBusy_,
    // so both must have concurrentBuilds entries.
    for (int slot = 0; slot < concurrentBuilds; ++slot)
        compositeQueues_.emplace_back("com.mossgardener.folderpreview.composite",
                                      platform::QoS::utility);
    // Collaborators the caller left out get the real implementations here, before the observer
    // below can start work that calls them.
    if (!collaborators_.loadTile) collaborators_.loadTile = loadPreviewTile;
    if (!collaborators_.pipelineBusy) collaborators_.pipelineBusy = defaultPipelineBusy;
    if (!collaborators_.backgroundDelay)
        collaborators_.backgroundDelay = [] {
            return BTBackgroundGovernor::shared().backgroundDelay();
        };
    if (collaborators_.folder.empty())
        collaborators_.folder = platform::Paths::caches() / "FolderPreviews";
    if (!collaborators_.center)
        collaborators_.center = &platform::NotificationCenter::defaultCenter();
    if (!collaborators_.prewarmFolder) collaborators_.prewarmFolder = prewarmPreviewFolder;
    (void)platform::FileSystem::createDirectories(collaborators_.folder);
    markFolderNotIndexed(collaborators_.folder);
    invalidationObserver_ =
        collaborators_.center->observe<CacheInvalidated>([this](const CacheInvalidated& e) {
            // Hops to its own queue because the handler scans the source lists and deletes files,
            // which would otherwise hold up whoever posts the notification. The weak pointer is
            // taken when the notification arrives, as weak_from_this is still empty during
            // construction.
            invalidationQueue_.async([weak = weak_from_this(), image = e.imageURL] {
                if (auto self = weak.lock()) self->invalidatePreviews(image);
            });
        });
}

FolderPreviewCache& FolderPreviewCache::shared() {
    return platform::SharedInstance<FolderPreviewCache>::get();
}

std::shared_ptr<FolderPreviewCache> FolderPreviewCache::sharedPointer() {
    return platform::SharedInstance<FolderPreviewCache>::pointer();
}

std::filesystem::path FolderPreviewCache::diskURL(const platform::URL& folder) const {
    // The hash turns a path of any length or characters into a fixed-length file name. The suffix
    // is part of the name, so changing it makes files saved under the old one unreachable.
    return collaborators_.folder / (platform::SHA256::hexDigest(folder.path()) + "-v3.heic");
}

std::optional<BitmapImage> FolderPreviewCache::cachedPreview(const platform::URL& folder) {
    std::lock_guard guard(cacheLock_);
    auto it = cache_.find(folder.path());
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

bool FolderPreviewCache::isMarkedEmpty(const platform::URL& folder) {
    std::lock_guard guard(emptyLock_);
    return empty_.contains(folder.path());
}

// A result already known is delivered at once on the caller's thread; otherwise the completion
// runs later on the main queue. Callers must cope with both.
void FolderPreviewCache::requestPreview(const platform::URL& folder, bool prewarm,
                                        Completion completion) {
    if (auto image = cachedPreview(folder)) return completion(std::move(image));
    if (isMarkedEmpty(folder)) return completion(std::nullopt);
    {
        std::lock_guard guard(generatingLock_);
        auto& waiting = pending_[folder.path()];
        waiting.push_back(std::move(completion));
        // Only the first request for a folder starts work, and later ones just join its list.
        // Three requests in a row see sizes 1, 2 and 3, giving one disk step and three
        // completions. The prewarm flag of a joining request is not used.
        if (waiting.size() > 1) return;
    }
    diskQueue_.async([weak = weak_from_this(), folder, prewarm] {
        if (auto self = weak.lock()) self->diskStep(folder, prewarm);
    });
}

void FolderPreviewCache::diskStep(const platform::URL& folder, bool prewarm) {
    if (prewarm) collaborators_.prewarmFolder(folder, prewarmCount);
    if (auto image = loadDiskPreview(folder)) return finish(folder, std::move(image), {}, true);
    if (isOnUnpluggedVolume(folder.path())) {
        // With its volume unplugged, the folder is answered with nothing but bypasses finish, so
        // it is neither counted as a failure nor marked empty. A request after the volume returns
        // starts afresh.
        std::vector<Completion> waiting;
        {
            std::lock_guard guard(generatingLock_);
            waiting = std::move(pending_[folder.path()]);
            pending_.erase(folder.path());
        }
        platform::DispatchQueue::main().async([waiting = std::move(waiting)] {
            for (const auto& completion : waiting) completion(std::nullopt);
        });
        return;
    }
    enqueueBuild(folder);
}

// Adding the folder and claiming a slot happen under one lock, the same one runNextBuild holds
// when it finds the list empty and frees its slot. Split in two, a folder could be added just as
// the last worker stops and then wait with nobody to take it.
void FolderPreviewCache::enqueueBuild(const platform::URL& folder) {
    std::optional<std::size_t> freeSlot;
    {
        std::lock_guard guard(buildLock_);
        waitingBuilds_.push_back(folder);
        for (std::size_t slot = 0; slot < slotBusy_.size() && !freeSlot; ++slot)
            if (!slotBusy_[slot]) freeSlot = slot;
        if (freeSlot) slotBusy_[*freeSlot] = true;
    }
    if (!freeSlot) return;  // a running build queue takes it next
    compositeQueues_[*freeSlot].async([weak = weak_from_this(), slot = *freeSlot] {
        if (auto self = weak.lock()) self->runNextBuild(slot);
    });
}

void FolderPreviewCache::runNextBuild(std::size_t slot) {
    platform::URL folder;
    {
        std::lock_guard guard(buildLock_);
        // Also reached when another slot has already taken the folder this one was woken for; it
        // just frees itself.
        if (waitingBuilds_.empty()) {
            slotBusy_[slot] = false;
            return;
        }
        folder = waitingBuilds_.front();
        waitingBuilds_.pop_front();
    }
    buildWhenQuiet(slot, folder, 0);
}

// While the thumbnail pipeline is busy the build waits a poll interval of
// the clock and tests again; once the wait limit has passed it builds
// anyway. The wait keeps its slot, so a third build still waits for one of
// the two, but it does not hold the queue's thread.
void FolderPreviewCache::buildWhenQuiet(std::size_t slot, const platform::URL& folder,
                                        double waited) {
    // The wait is the sum of the poll intervals, not a measured time. With an interval of 0.5 and
    // a limit of 2, for example, a pipeline that stays busy is tested at 0, 0.5, 1 and 1.5, and
    // the build starts at 2.
    if (waited < pipelineWaitLimit && collaborators_.pipelineBusy())
        return compositeQueues_[slot].asyncAfter(
            pipelinePollInterval, [weak = weak_from_this(), slot, folder, waited] {
                if (auto self = weak.lock())
                    self->buildWhenQuiet(slot, folder, waited + pipelinePollInterval);
            });
    build(folder);
    // The slot stays marked busy between builds. Posting the next one instead of calling it keeps
    // the stack flat over a long list and lets the chain end if the cache is gone.
    compositeQueues_[slot].async([weak = weak_from_this(), slot] {
        if (auto self = weak.lock()) self->runNextBuild(slot);
    });
}

std::optional<BitmapImage> FolderPreviewCache::loadDiskPreview(const platform::URL& folder) const {
    const auto file = diskURL(folder);
    const auto fileDate = modificationDate(file);
    if (!fileDate) return std::nullopt;
    // A folder's date moves when an entry directly in it is added, removed or renamed, so a folder
    // newer than the preview forces a rebuild; equal dates keep the file. On an unplugged volume
    // there is no date to compare, and the saved preview is used as it is.
    if (!isOnUnpluggedVolume(folder.path())) {
        const auto folderDate = modificationDate(folder.path());
        if (folderDate && *folderDate > *fileDate) return std::nullopt;
    }
    auto decoded = platform::ImageSource::decode(file);
    if (!decoded) return std::nullopt;
    return bitmapFrom(std::move(*decoded));
}

// Searches breadth first for up to four images: the folder's own, then those of its subfolders,
// two levels down at most. One image in the folder, two in subfolder A and five in B give 1 + 2 +
// 1. Nullopt means the folder itself could not be listed, while an empty list means it was read
// and held no images; build treats the two differently.
std::optional<std::vector<platform::URL>> FolderPreviewCache::selectSources(
    const platform::URL& folder) {
    std::vector<platform::URL> result;
    std::deque<std::pair<std::filesystem::path, int>> pairs{{folder.path(), 0}};
    while (!pairs.empty() && result.size() < 4) {
        auto [path, depth] = pairs.front();
        pairs.pop_front();
        std::error_code error;
        std::vector<std::filesystem::directory_entry> entries;
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->path().filename().string().starts_with('.')) entries.push_back(*it);
        }
        // Tested after the loop because a failed increment also ends it. A listing that breaks off
        // is dropped whole: at the top the search fails, below it only that subfolder is skipped.
        if (error) {
            if (depth == 0) return std::nullopt;
            continue;
        }
        // Directory iteration has no defined order, so without the sort the same folder could give
        // different tiles from one build to the next.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return platform::Text::localizedStandardCompare(a.path().filename().string(),
                                                            b.path().filename().string()) < 0;
        });
        for (const auto& entry : entries) {
            if (result.size() >= 4) break;
            std::error_code kind;
            if (entry.is_regular_file(kind) &&
                isSourceExtension(platform::URL::fileURL(entry.path().string()).pathExtension()))
                result.push_back(platform::URL::fileURL(entry.path().string()));
        }
        // Folders at depth 0 and 1 pass on their subfolders, so depth 2 is the last one read. The
        // limit also ends a loop of symbolic links, which is_directory follows.
        if (depth <= 1 && result.size() < 4) {
            for (const auto& entry : entries) {
                std::error_code kind;
                if (entry.is_directory(kind)) pairs.emplace_back(entry.path(), depth + 1);
            }
        }
    }
    return result;
}

void FolderPreviewCache::build(const platform::URL& folder) {
    auto sources = selectSources(folder);
    // An unreadable folder counts as a failure and may be tried again, whereas one that was read
    // and has no images is marked empty at once.
    if (!sources) return finish(folder, std::nullopt, {}, true);
    if (sources->empty()) return finish(folder, std::nullopt, {}, false);
    std::vector<BitmapImage> images;
    for (const auto& source : *sources) {
        if (isOnUnpluggedVolume(source.path())) continue;
        // One at a time: the next source starts once this one has delivered.
        platform::Semaphore delivered;
        std::optional<BitmapImage> tile;
        collaborators_.loadTile(source,
                                [&tile, delivered](std::optional<BitmapImage> image) mutable {
                                    tile = std::move(image);
                                    delivered.signal();
                                });
        // Blocks this queue's thread until the handler has run, so loadTile must call it in every
        // case, with nullopt on failure. The handler writes to the local tile by reference, which
        // is why the wait cannot be cut short.
        delivered.wait();
        if (tile && !tile->isEmpty()) images.push_back(std::move(*tile));
    }
    if (images.empty()) return finish(folder, std::nullopt, {}, true);
    BitmapImage composite = drawComposite(images);
    const auto file = diskURL(folder);
    // Written under a temporary name in the same folder and then renamed, so loadDiskPreview never
    // meets a half-written file. If writing or renaming fails, the composite is still delivered
    // and only the disk copy is lacking.
    const auto temporary =
        std::filesystem::path(file).replace_filename("." + file.filename().string() + ".tmp");
    platform::ImageThumbnail pixels{composite.width, composite.height, *composite.pixels};
    std::error_code error;
    if (platform::ImageDestination::writeHEIF(pixels, temporary, 0.85)) {
        std::filesystem::rename(temporary, file, error);
    } else {
        std::filesystem::remove(temporary, error);
    }
    // The whole source list is passed on, including images that gave no tile, so a later change to
    // one of those redraws the preview too.
    finish(folder, std::move(composite), std::move(*sources), true);
}

void FolderPreviewCache::store(const platform::URL& folder, const BitmapImage& image,
                               std::vector<platform::URL> sources) {
    std::lock_guard guard(cacheLock_);
    const std::string key = folder.path();
    // An empty list, as for a preview read from disk, leaves the sources of an earlier build in
    // place. These entries also outlive eviction from cache_, so a changed image still removes the
    // disk file of an evicted preview.
    if (!sources.empty()) {
        std::vector<std::string> paths;
        for (const auto& source : sources) paths.push_back(source.standardized().path());
        sources_[key] = std::move(paths);
    }
    // Replacing an existing entry comes before the size test, since it needs no room and must not
    // push out another folder.
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second = image;
        return;
    }
    // Full: the first entry of the table goes, whichever it is.
    if (cache_.size() >= maxCacheSize) cache_.erase(cache_.begin());
    cache_.emplace(key, image);
}

// The result is recorded before the waiting list is removed. A request that arrives after the
// removal therefore finds the image or the empty mark instead of starting the same work again.
void FolderPreviewCache::finish(const platform::URL& folder, std::optional<BitmapImage> image,
                                std::vector<platform::URL> sources, bool countsAsFailure) {
    const std::string key = folder.path();
    if (image) {
        store(folder, *image, std::move(sources));
        std::lock_guard guard(emptyLock_);
        failures_.erase(key);
    } else {
        std::lock_guard guard(emptyLock_);
        if (!countsAsFailure) {
            // An empty mark makes requestPreview answer with nothing without touching the disk.
            // Failures earn it only when their count reaches the limit: at a limit of 3, the first
            // two leave the folder open to another try, and a success in between resets the count.
            empty_.insert(key);
        } else if (++failures_[key] >= failuresBeforeGivingUp) {
            empty_.insert(key);
            logLine("⛔️ FOLDER PREVIEW: giving up on " + logValue(folder.lastPathComponent()) +
                    " after " + std::to_string(failures_[key]) + " failed composites");
        }
    }
    std::vector<Completion> waiting;
    {
        std::lock_guard guard(generatingLock_);
        waiting = std::move(pending_[key]);
        pending_.erase(key);
    }
    // Completions run with no lock held, so they may call back into the cache.
    platform::DispatchQueue::main().async([waiting = std::move(waiting), image = std::move(image)] {
        for (const auto& completion : waiting) completion(image);
    });
}

void FolderPreviewCache::invalidatePreviews(const platform::URL& image) {
    // Standardized just as store does with the source paths; otherwise two spellings of one path
    // would not match.
    const std::string path = image.standardized().path();
    std::vector<std::string> folders;
    {
        std::lock_guard guard(cacheLock_);
        for (auto it = sources_.begin(); it != sources_.end();) {
            if (std::ranges::find(it->second, path) == it->second.end()) {
                ++it;
                continue;
            }
            folders.push_back(it->first);
            cache_.erase(it->first);
            it = sources_.erase(it);
        }
    }
    // Runs after cacheLock_ is released, because requestPreview takes it again.
    for (const auto& folderPath : folders) {
        const auto folder = platform::URL::fileURL(folderPath, true);
        std::error_code error;
        // The file must go before the request. Editing an image in place need not change the
        // folder's date, so the disk step could otherwise accept the old preview and skip the
        // build.
        std::filesystem::remove(diskURL(folder), error);
        requestPreview(folder, false,
                       [weak = weak_from_this(), folder](std::optional<BitmapImage> composite) {
                           auto self = weak.lock();
                           // Observers are told only when a new composite exists; a failed rebuild
                           // posts nothing.
                           if (!self || !composite) return;
                           self->collaborators_.center->post(FolderPreviewDidChange{folder});
                       });
    }
}

// Fewer than four images leave the remaining quarters transparent. An image that is empty, has too
// few bytes or cannot be scaled still gets its tile, in the plain dark colour.
BitmapImage FolderPreviewCache::drawComposite(const std::vector<BitmapImage>& images) {
    constexpr int side = canvasSize;
    std::vector<std::uint8_t> canvas(std::size_t(side) * side * 4, 0);
    // Tile origins, top-left coordinates: top left, top right, bottom left, bottom right.
    constexpr int origins[4][2] = {{4, 4}, {271, 4}, {4, 271}, {271, 271}};
    for (std::size_t k = 0; k < std::min<std::size_t>(images.size(), 4); ++k) {
        const BitmapImage& image = images[k];
        std::optional<platform::ImageThumbnail> drawn;
        int left = 0, top = 0;
        if (!image.isEmpty() &&
            image.pixels->size() >= std::size_t(image.width) * image.height * 4) {
            // The larger ratio makes the image cover the tile, and the excess is cropped evenly.
            // For a tile of 200, a 400 by 300 image scales by 0.667 to 267 by 200, so left is 33
            // and top is 0.
            const double scale =
                std::max(double(tileSize) / image.width, double(tileSize) / image.height);
            const int width = std::max(1, int(std::lround(image.width * scale)));
            const int height = std::max(1, int(std::lround(image.height * scale)));
            auto scaled = platform::ImageSource::scaled(
                platform::ImageThumbnail{image.width, image.height, *image.pixels}, width, height);
            if (scaled) {
                drawn = std::move(*scaled);
                left = (width - tileSize) / 2;
                top = (height - tileSize) / 2;
            }
        }
        for (int y = 0; y < tileSize; ++y) {
            for (int x = 0; x < tileSize; ++x) {
                const double cover = roundedCoverage(x + 0.5, y + 0.5, tileSize, tileRadius);
                // Pixels outside the rounded corner stay as the canvas was filled, fully
                // transparent.
                if (cover <= 0) continue;
                double rgb[3] = {26, 26, 28};  // RGB 0.1, 0.1, 0.11
                if (drawn) {
                    const int sx = x + left, sy = y + top;
                    if (sx >= 0 && sy >= 0 && sx < drawn->width && sy < drawn->height) {
                        const std::uint8_t* from =
                            &drawn->rgba[(std::size_t(sy) * drawn->width + sx) * 4];
                        const double alpha = from[3] / 255.0;
                        for (int c = 0; c < 3; ++c) rgb[c] = from[c] * alpha + rgb[c] * (1 - alpha);
                    }
                }
                std::uint8_t* to =
                    &canvas[(std::size_t(origins[k][1] + y) * side + origins[k][0] + x) * 4];
                // Premultiplied, as the canvas is.
                for (int c = 0; c < 3; ++c) to[c] = std::uint8_t(std::lround(rgb[c] * cover));
                // An edge pixel with cover 0.5 on a bare tile is stored as 13, 13, 14 with alpha
                // 128.
                to[3] = std::uint8_t(std::lround(255 * cover));
            }
        }
    }
    return bitmapFrom(platform::ImageThumbnail{side, side, std::move(canvas)});
}

// Stops nothing directly: a crawl compares its own generation with this counter between folders
// and while waiting, and returns once they differ. A build it has already requested still
// finishes.
void FolderPreviewCache::cancelCrawl() {
    std::lock_guard guard(crawlLock);
    ++crawlGeneration;
}

bool FolderPreviewCache::crawlIsCurrent(std::int64_t generation) {
    std::lock_guard guard(crawlLock);
    return crawlGeneration == generation;
}

void FolderPreviewCache::scheduleCrawl(const platform::URL& root, int depth, int folderLimit) {
    std::int64_t generation = 0;
    {
        std::lock_guard guard(crawlLock);
        // Taking a new number also retires any earlier crawl, pending or running. Two calls within
        // the delay, numbered 5 and 6, both wake, but 5 finds 6 current and returns.
        generation = ++crawlGeneration;
    }
    platform::DispatchQueue::global(platform::QoS::background)
        .asyncAfter(crawlDelay, [weak = weak_from_this(), root, depth, folderLimit, generation] {
            // The strong pointer is held for the whole crawl, so the weakly held build tasks it
            // waits on can still run and signal it.
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->crawlLock);
                if (self->crawlGeneration != generation) return;
                self->lastCrawledRoot = root;
            }
            self->crawl(root, depth, folderLimit, generation);
        });
}

// First lists the subfolders breadth first, nearest levels first, then works through them one by
// one. The root itself is not in the list: a maxDepth of 1 gives only its direct subfolders, and 0
// gives none.
void FolderPreviewCache::crawl(const platform::URL& root, int maxDepth, int folderLimit,
                               std::int64_t generation) {
    std::vector<platform::URL> folders;
    std::deque<std::pair<std::filesystem::path, int>> pairs{{root.path(), 0}};
    while (int(folders.size()) < folderLimit && !pairs.empty()) {
        auto [path, depth] = pairs.front();
        pairs.pop_front();
        if (depth >= maxDepth) continue;
        std::error_code error;
        for (std::filesystem::directory_iterator it(path, error), end;
             !error && it != end && int(folders.size()) < folderLimit; it.increment(error)) {
            std::error_code kind;
            if (it->path().filename().string().starts_with('.') || !it->is_directory(kind))
                continue;
            folders.push_back(platform::URL::fileURL(it->path().string(), true));
            pairs.emplace_back(it->path(), depth + 1);
        }
    }
    // Never signalled, so a timed wait on it is simply a sleep.
    platform::Semaphore pause;
    for (const auto& folder : folders) {
        if (!crawlIsCurrent(generation)) return;
        if (cachedPreview(folder) || isMarkedEmpty(folder)) continue;
        // Previews already on disk are loaded right here, without the governor's delay or the
        // pause, which apply only to folders that need a request.
        if (auto image = loadDiskPreview(folder)) {
            store(folder, *image, {});
            continue;
        }
        while (collaborators_.backgroundDelay()) {
            pause.wait(governorPollInterval);
            if (!crawlIsCurrent(generation)) return;
        }
        // Asked again because the sidebar may have had this folder drawn during the wait.
        if (cachedPreview(folder) || isMarkedEmpty(folder)) continue;
        platform::Semaphore done;
        requestPreview(folder, false,
                       [done](std::optional<BitmapImage>) mutable { done.signal(); });
        // Keeps the crawl to one request at a time. The completion may arrive on the main queue,
        // so a crawl run there would block itself for good.
        done.wait();
        pause.wait(crawlPause);
    }
}

}  // namespace quillmarsh
