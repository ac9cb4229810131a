/*
 * Measures folder trees and keeps the totals in a store, so that later passes and lookups can
 * reuse them. A request passes the pending and throttle checks under `pendingLock_`, then runs
 * indexFolderTree on a scan queue, which walks depth first with a stack of frames and adds each
 * finished folder to its parent. Scan code reaches the store through withStore, which blocks until
 * the database queue has run the body. Lookups answer from stored rows and may queue a background
 * pass, and a rescan forgets rows before asking for a new walk. Queued work holds the index
 * weakly, so the index must be owned by a shared_ptr for that work to run.
 */
#include "app/spacemap/SpaceMapIndex.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/ImageCacheBusy.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/spacemap/SpaceMapDisk.hpp"
#include "platform/Clock.hpp"
#include "platform/FileTypes.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

constexpr std::string_view kLane = "SpaceMapIndex";

std::string lastComponent(const std::string& path) {
    if (path == "/") return path;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a" and "/a" gives "/". The root, or a path without a slash, comes back unchanged,
// so a loop climbing with this needs its own stop.
std::string parentPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Strictly below: a folder is not inside itself. The slash test keeps "/a/bc" from counting as
// inside "/a/b".
bool startsInside(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

bool isSpaceMapPhotoName(std::string_view fileName) {
    if (!isBrowsableImageFileName(fileName)) return false;
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos) return true;
    std::string extension(fileName.substr(dot + 1));
    // The lookup is done in lower case, so "SVG" and "svg" are treated alike. The unsigned
    // parameter matters because std::tolower is undefined for negative values other than EOF.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !platform::FileTypes::vectorDocumentExtensions.contains(extension);
}

// What one pass has met: folders by device and inode (bind mounts and other
// second ways into a folder are walked once), hard-linked files counted once.
struct SpaceMapIndex::PassState {
    // Inode numbers are unique only within one device, hence the pair.
    std::set<std::pair<dev_t, ino_t>> folders;
    std::set<std::pair<dev_t, ino_t>> linkedFiles;
};

SpaceMapIndex::Ports SpaceMapIndex::Ports::standard() {
    Ports ports;
    ports.databasePath = platform::Paths::applicationSupport() / "spacemap.sqlite";
    ports.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
    ports.backgroundDelay = [] { return BTBackgroundGovernor::shared().backgroundDelay(); };
    ports.thumbnailPause = [] { return ThumbnailScheduler::shared().backgroundPause(); };
    ports.cacheBusy = imageCacheIsBusy;
    ports.tryAcquireSlot = [](std::string_view lane) {
        return BTBackgroundGovernor::shared().tryAcquireSlot(lane);
    };
    ports.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    ports.isOnUnmountedVolume = [](std::string_view path) {
        auto root = platform::Volumes::externalVolumeRoot(path);
        // A path with no external volume root gives false, so it is never held back as unmounted.
        return root && !platform::Volumes::shared().isMounted(*root);
    };
    return ports;
}

SpaceMapIndex::SpaceMapIndex() : SpaceMapIndex(Ports::standard()) {}

SpaceMapIndex::SpaceMapIndex(Ports ports)
    : ports_(std::move(ports)),
      dbQueue_("quillmarsh.spacemap.db", platform::QoS::defaultQoS),
      scanQueue_("quillmarsh.spacemap.scan", platform::QoS::utility),
      backgroundScanQueue_("quillmarsh.spacemap.scan.bg", platform::QoS::background) {
    // These two ports are called without a test, so they must be filled, and `log` before the
    // store receives it. The other functions may stay empty: each is tested before its call.
    if (!ports_.log) ports_.log = [](std::string) {};
    if (!ports_.isPackage) ports_.isPackage = [](std::string_view) { return false; };
    store_ = std::make_unique<SpaceMapStore>(ports_.databasePath, ports_.log);
}

SpaceMapIndex::~SpaceMapIndex() = default;

SpaceMapIndex& SpaceMapIndex::shared() {
    return platform::SharedInstance<SpaceMapIndex>::get();
}

std::shared_ptr<SpaceMapIndex> SpaceMapIndex::makeSharedInstance() {
    return std::make_shared<SpaceMapIndex>();
}

double SpaceMapIndex::now() const {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

void SpaceMapIndex::sleepFor(double seconds) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    auto& clock = platform::Clock::shared();
    // Nothing notifies `cv` and the predicate stays false, so only the deadline on the Clock ends
    // the wait.
    clock.waitUntil(lock, cv, clock.uptime() + seconds, [] { return false; });
}

void SpaceMapIndex::bumpRevision() {
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        // Reading and writing both happen on the main queue, so two bumps queued together still
        // add two.
        if (auto self = weak.lock()) self->revision.set(self->revision.get() + 1);
    });
}

// The caller holds `pendingLock_`. A pending "/a" also covers "/a/b", because its pass will go
// through that folder.
bool SpaceMapIndex::isCoveredLocked(std::string_view path) const {
    if (pendingPaths_.contains(path)) return true;
    return std::ranges::any_of(pendingPaths_,
                               [&](const std::string& p) { return startsInside(path, p); });
}

bool SpaceMapIndex::isPending(std::string_view path) const {
    std::lock_guard lock(pendingLock_);
    return pendingPaths_.contains(path);
}

void SpaceMapIndex::requestIndex(const platform::URL& folder, bool userInitiated) {
    const std::string path = folder.path();
    const double time = now();
    {
        // Testing and inserting under one lock keeps two callers from both queuing the same
        // folder. The path then stays pending while it waits in the queue and while it is walked.
        std::lock_guard lock(pendingLock_);
        if (isCoveredLocked(path)) return;
        if (auto last = lastAttempt_.find(path);
            last != lastAttempt_.end() && time - last->second < requestThrottle)
            return;
        pendingPaths_.insert(path);
    }
    auto& queue = userInitiated ? scanQueue_ : backgroundScanQueue_;
    queue.async([weak = weak_from_this(), path, userInitiated] {
        auto self = weak.lock();
        if (!self) return;
        self->indexFolderTree(path, !userInitiated);
        {
            // Both changes share one lock, so no request can find the path neither pending nor
            // throttled. A paused pass starts the throttle as well, since its result is not looked
            // at.
            std::lock_guard lock(self->pendingLock_);
            self->pendingPaths_.erase(path);
            self->lastAttempt_[path] = self->now();
        }
        self->bumpRevision();
    });
}

bool SpaceMapIndex::verifyStoredSubtree(const std::string& root) {
    // A folder's time changes only with its own entries: a file added two
    // levels down leaves every ancestor looking current. Each stored folder
    // below is checked, and a changed one is forgotten with its ancestors up
    // to the root, so the walk goes down to it and takes the rest from the store.
    auto stored = withStore([&](SpaceMapStore& s) { return s.readStoredFoldersBelow(root); });
    std::vector<std::string> missing;
    std::set<std::string> stale;
    for (const auto& [path, mtime] : stored) {
        auto facts = spaceMapFolderFacts(path);
        if (!facts) {
            // An unreadable folder is forgotten with everything below it, while a changed one
            // loses only its own row, so its unchanged subfolders can still be reused.
            missing.push_back(path);
        } else if (std::fabs(facts->mtime - mtime) >= 0.0005) {
            stale.insert(path);
        } else {
            continue;
        }
        // An ancestor already in the set had its own ancestors added at that time, so the climb
        // can stop there. With root "/r", a change in "/r/a/b" adds "/r/a"; a later one in
        // "/r/a/c" stops at once. The root is forgotten separately below.
        for (std::string up = parentPath(path); up != root && startsInside(up, root);
             up = parentPath(up))
            if (!stale.insert(up).second) break;
    }
    if (missing.empty() && stale.empty()) return false;
    withStore([&](SpaceMapStore& s) {
        for (const auto& path : missing) s.forgetSubtree(path, {});
        for (const auto& path : stale) s.forgetRow(path);
        s.forgetRow(root);
    });
    return true;
}

SpaceMapIndex::PassResult SpaceMapIndex::indexFolderTree(const std::string& path, bool background) {
    auto& clock = platform::Clock::shared();
    const auto facts = spaceMapFolderFacts(path);
    const double mtime = facts ? facts->mtime : 0;
    auto record = withStore([&](SpaceMapStore& s) { return s.readDirRecord(path); });
    const bool changedBelow = store_->isOpen() && verifyStoredSubtree(path);
    // `record` was read before the check below the folder could forget the root's row, so it may
    // still look current. `changedBelow` is what forces the walk then.
    if (!changedBelow && isUpToDate(record, mtime)) return {};
    if (facts && ports_.isPackage(path)) {
        const auto bytes = packageSize(path);
        withStore([&](SpaceMapStore& s) { s.writePackage(path, mtime, bytes); });
        return {};
    }

    const double start = clock.uptime();
    double lastFlush = start;
    PassResult result;
    int counter = 0;
    bool holdingSlot = false;
    PassState pass;
    // The root is entered too, so a second way into it from further down is not walked again.
    if (facts) pass.folders.insert({facts->device, facts->inode});

    std::vector<ScanFrame> stack;
    stack.push_back(makeScanFrame(path, mtime, pass));
    while (!stack.empty()) {
        // The frame is taken off the stack while it is worked on, so its parent is on top when it
        // finishes. On a pause the open frames are dropped, but folders already written stay in
        // the store for a later pass.
        ScanFrame frame = std::move(stack.back());
        stack.pop_back();
        if (shouldPause(background, counter, holdingSlot)) {
            result.paused = true;
            stack.clear();
            break;
        }
        // A folder with no subfolders to walk arrives here on its first turn.
        if (frame.next >= frame.todo.size()) {
            withStore([&](SpaceMapStore& s) {
                s.writeFolder(frame.path, frame.record(), frame.children);
            });
            ++result.folders;
            if (!stack.empty()) {
                ScanFrame& parent = stack.back();
                parent.bytes += frame.bytes;
                parent.files += frame.files;
                parent.photos += frame.photos;
                parent.photoBytes += frame.photoBytes;
                // The extra one is the child itself: a child with 3 folders below it adds 4.
                parent.dirs += frame.dirs + 1;
                parent.children.push_back(
                    {lastComponent(frame.path), true, frame.bytes, frame.mtime});
                // One unreadable or skipped folder marks every open ancestor incomplete in turn,
                // as each frame finishes.
                if (!frame.complete) parent.complete = false;
            }
        } else {
            // `auto` without a reference copies the pair, which is needed because the frame
            // holding it is moved in the next statement. The parent goes back first so that the
            // child lies above it.
            auto [childPath, childMtime] = frame.todo[frame.next++];
            stack.push_back(std::move(frame));
            stack.push_back(makeScanFrame(childPath, childMtime, pass));
        }
        if (ports_.afterStep) ports_.afterStep();
        if (clock.uptime() - lastFlush >= flushInterval) {
            std::vector<SpaceMapStore::PartialFolder> partial;
            partial.reserve(stack.size());
            // Each open frame holds only what has been added so far. A child's bytes reach its
            // parent when the child finishes, so a parent at 10 and an open child at 5 are written
            // as 10 and 5.
            for (const auto& f : stack) partial.push_back({f.path, f.record()});
            withStore([&](SpaceMapStore& s) { s.writePartialFolders(partial); });
            bumpRevision();
            lastFlush = clock.uptime();
        }
    }
    ports_.log(fmt::format("🗺️ SpaceMapIndex: indexed {} — {} folders in {:.1f}s{}",
                           lastComponent(path), result.folders, clock.uptime() - start,
                           result.paused ? " (sospesa: la macchina era occupata)" : ""));
    // A slot is kept across steps, so a walk that ends between two releases still has one to give
    // back.
    if (holdingSlot && ports_.releaseSlot) ports_.releaseSlot();
    return result;
}

ScanFrame SpaceMapIndex::makeScanFrame(const std::string& path, double mtime, PassState& pass) {
    ScanFrame frame;
    frame.path = path;
    frame.mtime = mtime;
    auto items = listSpaceMapFolder(path);
    if (!items) {
        frame.complete = false;
        return frame;
    }
    for (auto& item : *items) {
        if (item.kind == SpaceMapDiskItem::Kind::folder) {
            if (!pass.folders.insert({item.device, item.inode}).second) {
                frame.complete = false;  // met before in this pass: not counted twice
                continue;
            }
            const std::string childPath = spaceMapChildPath(path, item.name);
            auto record = withStore([&](SpaceMapStore& s) { return s.readDirRecord(childPath); });
            // Tested before the ordinary reuse, because a package adds one file and no folders,
            // whether its size is stored or measured anew.
            if (ports_.isPackage(childPath)) {
                std::int64_t size = 0;
                if (isUpToDate(record, item.mtime)) {
                    size = record->bytes;
                } else {
                    size = packageSize(childPath);
                    withStore(
                        [&](SpaceMapStore& s) { s.writePackage(childPath, item.mtime, size); });
                }
                frame.bytes += size;
                frame.files += 1;
                frame.children.push_back({std::move(item.name), false, size, item.mtime});
            } else if (isUpToDate(record, item.mtime)) {
                // The row stands for the whole subtree, so nothing below is opened. This relies on
                // verifyStoredSubtree having forgotten rows with changes beneath them.
                frame.bytes += record->bytes;
                frame.files += record->files;
                frame.photos += record->photos;
                frame.photoBytes += record->photoBytes;
                frame.dirs += record->dirs + 1;
                frame.children.push_back({std::move(item.name), true, record->bytes, item.mtime});
            } else {
                // Nothing is added yet: the totals and the child entry come when this subfolder's
                // own frame finishes.
                frame.todo.emplace_back(childPath, item.mtime);
            }
            continue;
        }
        // Files with a single link skip the set, which keeps it small. A 10 MB file met under two
        // names adds 10 MB once, and the second name is not listed as a child.
        if (item.links > 1 && !pass.linkedFiles.insert({item.device, item.inode}).second) continue;
        frame.bytes += item.size;
        frame.files += 1;
        if (isSpaceMapPhotoName(item.name)) {
            frame.photos += 1;
            frame.photoBytes += item.size;
        }
        frame.children.push_back({std::move(item.name), false, item.size, item.mtime});
    }
    return frame;
}

std::int64_t SpaceMapIndex::packageSize(const std::string& path) {
    std::int64_t total = 0;
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
        // Moved into its own string before the pop, since pushing subfolders below may reallocate
        // the vector.
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        auto items = listSpaceMapFolder(folder);
        // An unreadable folder adds nothing and the sum goes on, so the result can be a lower
        // bound.
        if (!items) continue;
        for (const auto& item : *items) {
            if (item.kind == SpaceMapDiskItem::Kind::folder)
                folders.push_back(spaceMapChildPath(folder, item.name));
            else
                total += item.size;
        }
    }
    return total;
}

// Decides before each step whether a background pass may go on; true means it gave up waiting. A
// slot lasts 25 steps: the one that obtained it and 24 more, after which it is released and the
// probes are asked again. Without a slot port `holdingSlot` stays false, so the probes are asked
// at every step.
bool SpaceMapIndex::shouldPause(bool background, int& counter, bool& holdingSlot) {
    if (!background) return false;
    ++counter;
    if (holdingSlot) {
        if (counter < slotSteps) return false;
        if (ports_.releaseSlot) ports_.releaseSlot();
        holdingSlot = false;
    }
    counter = 0;
    auto& clock = platform::Clock::shared();
    const double deadline = clock.uptime() + busyDeadline;
    auto ask = [](const auto& probe) { return probe ? probe() : std::nullopt; };
    while (clock.uptime() < deadline) {
        if (auto d = ask(ports_.backgroundDelay)) {
            // Long delays are slept in pieces: for a delay of 30 the probe is asked again after 5
            // seconds, so an earlier end is noticed.
            sleepFor(std::min(*d, 5.0));
            continue;
        }
        if (auto d = ask(ports_.thumbnailPause)) {
            sleepFor(std::min(*d, 5.0));
            continue;
        }
        if (ports_.cacheBusy && ports_.cacheBusy()) {
            sleepFor(1.0);
            continue;
        }
        // Asked a second time because the governor's answer may have changed while the other
        // probes ran.
        if (auto d = ask(ports_.backgroundDelay)) {
            sleepFor(std::min(*d, 2.0));
            continue;
        }
        if (!ports_.tryAcquireSlot || ports_.tryAcquireSlot(kLane)) {
            // True only when a port granted the slot; otherwise there would be nothing to release.
            holdingSlot = static_cast<bool>(ports_.tryAcquireSlot);
            sleepFor(0.02);
            return false;
        }
        sleepFor(0.5);
    }
    // No slot is held at this point, so the caller has none to return.
    return true;
}

std::optional<SpaceMapIndex::PhotoTotals> SpaceMapIndex::photoTotals(const platform::URL& folder) {
    // One folder in gives exactly one answer out, so front() is always there.
    return photoTotals(std::vector<platform::URL>{folder}).front();
}

std::vector<std::optional<SpaceMapIndex::PhotoTotals>> SpaceMapIndex::photoTotals(
    const std::vector<platform::URL>& folders) {
    struct Asked {
        std::string path;
        double mtime = 0;
        bool unmounted = false;
        std::optional<SpaceMapDirRecord> record;
    };
    if (folders.empty()) return {};
    std::vector<Asked> asked;
    asked.reserve(folders.size());
    for (const auto& folder : folders) {
        Asked a{folder.path(), 0, false, std::nullopt};
        a.unmounted = ports_.isOnUnmountedVolume && ports_.isOnUnmountedVolume(a.path);
        if (!a.unmounted) {
            // Disk facts are gathered before the visit to the store, so a slow volume does not
            // hold up the database queue.
            const auto facts = spaceMapFolderFacts(a.path);
            a.mtime = facts ? facts->mtime : 0;
        }
        asked.push_back(std::move(a));
    }
    withStore([&](SpaceMapStore& s) {
        for (auto& a : asked)
            if (!a.unmounted) a.record = s.readDirRecord(a.path);
    });
    std::vector<std::optional<PhotoTotals>> answers(folders.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto& a = asked[i];
        // The answer stays empty and no pass is asked for, so stored rows are left alone while the
        // volume is away.
        if (a.unmounted) continue;
        if (!isUpToDate(a.record, a.mtime)) {
            bool ask = false;
            {
                std::lock_guard lock(pendingLock_);
                const double time = now();
                auto last = lastTotalsRequest_.find(a.path);
                // After a request at second 0, one at 600 asks for nothing and one at 1800 asks
                // again. Old totals can still be returned in the meantime.
                if (last == lastTotalsRequest_.end() ||
                    time - last->second >= totalsRequestThrottle) {
                    lastTotalsRequest_[a.path] = time;
                    ask = true;
                }
            }
            // Called after the lock is released, because requestIndex takes `pendingLock_` itself
            // and a std::mutex cannot be locked twice by one thread.
            if (ask) requestIndex(folders[i], false);
            if (!a.record || a.record->photos < 0) continue;
        }
        bool covered = false;
        {
            std::lock_guard lock(pendingLock_);
            // Looked up after the request above, so a pass queued a moment ago already counts as
            // pending.
            covered = isCoveredLocked(a.path);
        }
        if (covered && !a.record->complete) continue;
        answers[i] = PhotoTotals{a.record->photos, a.record->photoBytes};
    }
    return answers;
}

void SpaceMapIndex::withStoreAsync(std::function<void(SpaceMapStore&)> body) {
    dbQueue_.async([weak = weak_from_this(), body = std::move(body)] {
        // `self` keeps the index and its store alive while the body runs. If the index is already
        // gone, the body is dropped.
        if (auto self = weak.lock()) body(*self->store_);
    });
}

void SpaceMapIndex::rescan(const platform::URL& folder, const std::optional<platform::URL>& root) {
    const std::string path = folder.path();
    std::vector<std::string> ancestors;
    if (root) {
        const std::string rootPath = root->path();
        if (startsInside(path, rootPath)) {
            // Collects from the nearest ancestor up to the root: "/r/a/b" under "/r" gives "/r/a"
            // and "/r", so the last entry is where the new pass starts. Without a root, or with a
            // folder not below it, the list stays empty and the pass starts at the folder itself.
            for (std::string up = parentPath(path); up.size() >= rootPath.size();) {
                ancestors.push_back(up);
                if (up == rootPath) break;
                const std::string next = parentPath(up);
                if (next == up) break;
                up = next;
            }
        }
    }
    {
        std::lock_guard lock(pendingLock_);
        // Cleared before the new request, which the throttle would otherwise turn away. Folders
        // below the path are cleared too, so they can be requested again on their own.
        std::erase_if(lastAttempt_, [&](const auto& entry) {
            return entry.first == path || startsInside(entry.first, path) ||
                   std::ranges::find(ancestors, entry.first) != ancestors.end();
        });
    }
    dbQueue_.async([weak = weak_from_this(), path, ancestors] {
        auto self = weak.lock();
        if (!self) return;
        // Forgetting comes before the request, so the new pass cannot reuse the old rows.
        // requestIndex only takes a lock and queues work, so calling it here does not wait on this
        // same queue.
        self->store_->forgetSubtree(path, ancestors);
        self->ports_.log("🗺️ SpaceMapIndex: rescan requested for " + path);
        self->bumpRevision();
        // The pass from the root walks down to the forgotten folder and takes
        // every other subtree from the store.
        self->requestIndex(
            platform::URL::fileURL(ancestors.empty() ? path : ancestors.back(), true), true);
    });
}

}  // namespace quillmarsh
