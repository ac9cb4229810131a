/*
 * Collects enrolment requests from any thread and serves them with a single worker on a serial
 * queue. Each turn of the worker takes the merged request, sorts out the favourites that need
 * work, plans a favourite's whole folder tree and then hands the planned folders over one at a
 * time, each under a background slot. A favourite is marked as enrolled only after a run without
 * failures, and later passes read that mark together with the store. The static part keeps the
 * favourite root paths and the sent flags, each with its own lock.
 */
#include "app/sync/FavoriteSyncEnrollment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/CatalogWalker.hpp"
#include "app/folders/Favorites.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

// cachedAt is an uptime in seconds, and has a meaning only once roots holds a set.
struct FavoriteRootsCache {
    double cachedAt = 0;
    std::optional<std::set<std::string>> roots;
};

FavoriteRootsCache& favoriteRootsCache() {
    static FavoriteRootsCache cache;
    return cache;
}

// The stored flags, or none when the entry is not a dictionary of booleans.
platform::ValueMap storedFlags(const std::string& key) {
    auto stored = platform::UserDefaults::standard().dictionaryForKey(key);
    if (!stored) return {};
    // One value of another type rejects the whole entry, which is why callers can dereference
    // get<bool>() without a check.
    for (const auto& [name, value] : *stored)
        if (!value.is<bool>()) return {};
    return std::move(*stored);
}

}  // namespace

std::mutex& FavoriteSyncEnrollment::favoriteRootsLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& FavoriteSyncEnrollment::favoriteFlagsLock() {
    static std::mutex lock;
    return lock;
}

std::set<std::string> FavoriteSyncEnrollment::computeFavoriteRootPaths() {
    std::set<std::string> roots;
    for (const auto& path : LibrarySyncSettings::mappedFolderPaths()) {
        // Both spellings go in, so a favourite reached through a symbolic link matches by the
        // link's path and by its target's. Where the two are equal, the set keeps one.
        roots.insert(path);
        roots.insert(comparablePath(
            platform::URL::fileURL(path, true).standardized().resolvingSymlinksInPath()));
    }
    return roots;
}

std::set<std::string> FavoriteSyncEnrollment::favoriteRootPaths(bool refresh) {
    // Taken before the set is computed, so the computing time counts towards its age. A set
    // stamped 10.0 is served at 11.9 and computed again at 12.0.
    const double now = platform::Clock::shared().uptime();
    if (!refresh) {
        std::lock_guard guard(favoriteRootsLock());
        auto& cache = favoriteRootsCache();
        if (cache.roots && now - cache.cachedAt < favoriteRootsLifetime) return *cache.roots;
    }
    // Runs without the lock, so a slow path lookup does not hold up other readers. Two callers may
    // compute at once; the last to store wins.
    auto roots = computeFavoriteRootPaths();
    std::lock_guard guard(favoriteRootsLock());
    favoriteRootsCache() = {now, roots};
    return roots;
}

bool FavoriteSyncEnrollment::isFavoriteRoot(std::string_view path,
                                            const std::set<std::string>& roots) {
    const auto folder = platform::URL::fileURL(path, true);
    if (!roots.contains(comparablePath(folder))) return false;
    return !LibrarySyncSettings::isExcluded(folder);
}

std::string FavoriteSyncEnrollment::flagsSentKey(CloudKitEnvironment::Environment environment) {
    return std::string(flagsSentKeyPrefix) +
           std::string(CloudKitEnvironment::rawValue(environment));
}

std::map<platform::UUID, bool> FavoriteSyncEnrollment::favoriteFlagsSent(
    CloudKitEnvironment::Environment environment) {
    std::map<platform::UUID, bool> flags;
    for (const auto& [name, value] : storedFlags(flagsSentKey(environment)))
        if (auto id = platform::UUID::parse(name)) flags[*id] = *value.get<bool>();
    return flags;
}

// Only true is ever written: a folder that is no favourite has its entry erased, so a missing name
// stands for false. The dictionary is read, changed and written back as a whole, so two calls
// running at once could lose a change unless the caller holds favoriteFlagsLock().
void FavoriteSyncEnrollment::noteFavoriteFlagSent(bool isFavorite, const platform::UUID& folderID,
                                                  CloudKitEnvironment::Environment environment) {
    const std::string key = flagsSentKey(environment);
    auto flags = storedFlags(key);
    const std::string name = librarykit::uppercaseUUIDString(folderID);
    auto found = flags.find(name);
    if (isFavorite) {
        if (found != flags.end() && *found->second.get<bool>()) return;
        flags[name] = true;
    } else {
        if (found == flags.end()) return;
        flags.erase(found);
    }
    platform::UserDefaults::standard().set(key, platform::Value(std::move(flags)));
}

// MARK: Passes

namespace {

// Keeps the order of first insertion, which a set would not, and tells whether the item was added.
// The linear search suits short lists.
bool appendOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::ranges::find(list, item) != list.end()) return false;
    list.push_back(item);
    return true;
}

// Inside an excluded folder, a mirrored tree, a read-only share or the
// program's own data.
bool isExcludedFavorite(const platform::URL& url) {
    return LibrarySyncSettings::isExcluded(url) || XMPWriteGuard::isReadOnly(url) ||
           isOwnDataFolder(url);
}

// The dot test also drops the "._" companion files that macOS writes on some volumes, which carry
// an image's extension.
bool isPlannedPhotoName(std::string_view name) {
    return !name.starts_with(".") && isBrowsableImageFileName(name);
}

std::string lastComponent(const platform::URL& url) {
    return url.lastPathComponent();
}

}  // namespace

FavoriteSyncEnrollment::FavoriteSyncEnrollment(EnrollFolder enroll, Ports ports)
    : enroll_(std::move(enroll)),
      ports_(std::move(ports)),
      queue_(std::string(queueLabel), platform::QoS::utility) {}

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr, because requestEnrollment relies on weak_from_this().
std::shared_ptr<FavoriteSyncEnrollment> FavoriteSyncEnrollment::make(EnrollFolder enroll,
                                                                     Ports ports) {
    return std::shared_ptr<FavoriteSyncEnrollment>(
        new FavoriteSyncEnrollment(std::move(enroll), std::move(ports)));
}

bool FavoriteSyncEnrollment::syncEnabled() const {
    return ports_.isSyncEnabled ? ports_.isSyncEnabled() : LibrarySyncSettings::isSyncEnabled();
}

std::vector<std::string> FavoriteSyncEnrollment::favoritePaths() const {
    return ports_.favoritePaths ? ports_.favoritePaths() : LibrarySyncSettings::mappedFolderPaths();
}

BTBackgroundGovernor& FavoriteSyncEnrollment::governor() const {
    return ports_.governor ? *ports_.governor : BTBackgroundGovernor::shared();
}

void FavoriteSyncEnrollment::sleep(double seconds) const {
    if (ports_.sleep)
        ports_.sleep(seconds);
    else
        CatalogWalker::sleepOnSharedClock(seconds);
}

void FavoriteSyncEnrollment::requestEnrollment(std::optional<std::vector<std::string>> paths,
                                               const std::string& reason) {
    bool wasRunning = false;
    {
        // Adding the request and claiming the worker happen under one lock. A running worker will
        // therefore see the request in takeRequest(), or has already cleared running_, and then
        // this call starts a new one.
        std::lock_guard guard(lock_);
        if (paths) {
            for (const auto& path : *paths)
                appendOnce(wantedPaths_, LibrarySyncSettings::normalPath(path));
        } else {
            wantsAll_ = true;
        }
        appendOnce(reasons_, reason);
        wasRunning = std::exchange(running_, true);
    }
    if (wasRunning) return;
    // The queued block holds no ownership, so waiting work does not keep the object alive; once
    // started, the block owns it until the drain ends.
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->drainRequests();
    });
}

void FavoriteSyncEnrollment::drainRequests() {
    // Once the core is gone the requests are only taken, never served.
    while (auto request = takeRequest())
        if (!ownerGone_) runPass(request->paths, request->reasons);
}

// Takes everything merged so far as one request. The favourites are read while lock_ is held, so
// that port must not call requestEnrollment(), which would wait for the same lock.
std::optional<FavoriteSyncEnrollment::Request> FavoriteSyncEnrollment::takeRequest() {
    std::lock_guard guard(lock_);
    std::string reasons;
    for (const auto& reason : reasons_) reasons += (reasons.empty() ? "" : ", ") + reason;
    reasons_.clear();
    // A request for every favourite covers the named ones too, so both are cleared together.
    if (wantsAll_) {
        wantsAll_ = false;
        wantedPaths_.clear();
        return Request{favoritePaths(), reasons};
    }
    if (wantedPaths_.empty()) {
        // Cleared under the same lock that found nothing to do; released in between, a request
        // could arrive, see a running worker and never be served.
        running_ = false;
        return std::nullopt;
    }
    // Paths that are no favourites by now are dropped. The request is returned even if none
    // remain, so the drain goes on to its next turn.
    const auto favorites = favoritePaths();
    Request request{{}, reasons};
    for (const auto& path : wantedPaths_)
        if (std::ranges::find(favorites, path) != favorites.end()) request.paths.push_back(path);
    wantedPaths_.clear();
    return request;
}

void FavoriteSyncEnrollment::runPass(const std::vector<std::string>& paths,
                                     const std::string& reasons) {
    // The request is already taken at this point, so with sync off it ends here and needs to be
    // made again.
    if (!syncEnabled()) return;
    const auto enrolled = enrolledPaths();
    const std::set<std::string> marked(enrolled.begin(), enrolled.end());
    auto& store = ports_.store ? *ports_.store : SyncStore::shared();
    const auto isOnDetachedDisk =
        ports_.isOnDetachedDisk ? ports_.isOnDetachedDisk : LibrarySyncCore::isOnUnpluggedVolumeNow;
    int already = 0, excluded = 0, detached = 0;
    std::vector<platform::URL> toEnroll;
    for (const auto& path : paths) {
        const auto url = platform::URL::fileURL(path, true);
        const auto standard = comparablePath(url);
        // Tested before the stat, so that a favourite on an unplugged disk is counted as detached
        // instead of being passed over as a missing folder.
        if (isOnDetachedDisk(standard)) {
            ++detached;
            continue;
        }
        const auto info = platform::FileSystem::stat(standard);
        if (!info || info->type != platform::FileType::directory) continue;
        if (isExcludedFavorite(url)) {
            ++excluded;
            continue;
        }
        // The mark alone is not enough: the store must also have a row for the resolved path. If
        // the lookup gives none, for example with an emptied store, the favourite is enrolled
        // again.
        if (marked.contains(standard)) {
            const auto row = store.folder(
                std::string_view(comparablePath(url.standardized().resolvingSymlinksInPath())));
            if (row && row->has_value()) {
                ++already;
                continue;
            }
        }
        toEnroll.push_back(url);
    }
    BufferedLogger::log(
        fmt::format("☁️ Sync: preferiti — {} da iscrivere ({} già iscritti, {} esclusi, {} "
                    "dischi staccati) [{}]",
                    toEnroll.size(), already, excluded, detached, reasons));
    if (toEnroll.empty()) return;

    const double start = platform::Clock::shared().uptime();
    int complete = 0, folders = 0, photos = 0;
    for (const auto& url : toEnroll) {
        const auto tally = enrollFavorite(url);
        const auto name = lastComponent(url);
        // Tested before interrupted, which is set in this case as well; otherwise the log would
        // wrongly report that sync was switched off.
        if (ownerGone_) return;
        if (tally.interrupted) {
            BufferedLogger::log("☁️ Sync: preferiti — giro interrotto (sync spenta) a «" +
                                name + "»");
            return;
        }
        folders += tally.enrolledFolders;
        photos += tally.photos;
        // A single failed folder leaves the favourite unmarked, so the next pass that includes it
        // walks it again. Folders enrolled by then can come back as already known.
        if (tally.failed == 0) {
            ++complete;
            markEnrolled(comparablePath(url));
        }
        std::string line = fmt::format(
            "☁️ Sync: preferito «{}» — {} cartelle iscritte ({} foto alla pompa), {} già "
            "note",
            name, tally.enrolledFolders, tally.photos, tally.alreadyKnown);
        if (tally.failed > 0)
            line += fmt::format(", {} da riprovare al prossimo giro", tally.failed);
        BufferedLogger::log(std::move(line));
        if (tally.enrolledFolders >= 1)
            BufferedLogger::log(
                fmt::format("☁️ Sync: struttura — «{}»: {} cartelle, {} foto annunciate "
                            "(anteprime dopo)",
                            name, tally.enrolledFolders, tally.photos));
    }
    BufferedLogger::log(fmt::format(
        "☁️ Sync: preferiti finiti — {}/{} completi, {} cartelle nuove, {} foto alla pompa "
        "in "
        "{:.1f} s",
        complete, toEnroll.size(), folders, photos, platform::Clock::shared().uptime() - start));
}

// Each true result must be matched by one releaseSlot(). Sync is tested again on every turn, so a
// long wait ends soon after it is switched off.
bool FavoriteSyncEnrollment::acquireSlot() {
    auto& slot = governor();
    while (true) {
        if (!syncEnabled()) return false;
        if (const auto delay = slot.backgroundDelay()) {
            slot.noteWaiting(lane);
            // The clamp keeps the loop from spinning and from sleeping too long: a delay of 0
            // becomes 0.05 s and one of 10 becomes 2 s.
            sleep(std::clamp(*delay, shortestDelay, longestDelay));
        } else if (slot.tryAcquireSlot(lane)) {
            return true;
        } else {
            sleep(slotRefusedWait);
        }
    }
}

FavoriteSyncEnrollment::FavoriteTally FavoriteSyncEnrollment::enrollFavorite(
    const platform::URL& favorite) {
    std::vector<Planned> planned;
    // The whole tree is planned before any folder is handed over, so an abort during planning has
    // enrolled nothing.
    if (plan(favorite, true, planned) == PlanOutcome::aborted) return {.interrupted = true};
    FavoriteTally tally;
    for (const auto& folder : planned) {
        // Returns a fresh tally, so the counts so far are discarded, although the folders already
        // handed over stay enrolled.
        if (!acquireSlot()) return {.interrupted = true};
        const auto outcome = enroll_(folder.url.path(), folder.images);
        // Released before the outcome is examined, so the early return below does not keep the
        // slot.
        governor().releaseSlot();
        if (!outcome) {
            // Makes drainRequests() take the remaining requests without running them, until
            // running_ is cleared.
            ownerGone_ = true;
            return {.interrupted = true};
        }
        switch (outcome->kind) {
            case FavoriteFolderOutcome::Kind::enrolled:
                ++tally.enrolledFolders;
                tally.photos += outcome->photos;
                break;
            case FavoriteFolderOutcome::Kind::alreadyKnown:
                ++tally.alreadyKnown;
                break;
            case FavoriteFolderOutcome::Kind::failed:
                ++tally.failed;
                break;
        }
    }
    return tally;
}

FavoriteSyncEnrollment::PlanOutcome FavoriteSyncEnrollment::plan(const platform::URL& folder,
                                                                 bool isRoot,
                                                                 std::vector<Planned>& into) {
    // Asked again for each folder of the recursion, so browsing can pause a deep walk midway.
    // After an abort, into holds a partial plan that must not be used.
    if (!waitUntilBrowsingIsIdle()) return PlanOutcome::aborted;
    std::string prefix = folder.path();
    if (!prefix.ends_with('/')) prefix += '/';
    // One listing types each entry (links not followed) and examines only the
    // photos, relative to the open folder, for their date and size.
    struct ListedPhoto {
        std::string name;
        std::uint64_t size;
        platform::Date modificationDate;
    };
    std::vector<ListedPhoto> photos;
    std::vector<std::string> names;  // of the subfolders
    photos.reserve(32);
    // The first callback picks by name and type which entries get examined; the second receives
    // the entries, collecting subfolder names and photos. Hidden subfolders are left out here.
    const auto listed = platform::FileSystem::visitDirectoryExamined(
        prefix,
        [](std::string_view name, platform::FileType type) {
            return type == platform::FileType::file && isPlannedPhotoName(name);
        },
        [&](const platform::ExaminedFacts& entry) {
            if (entry.type == platform::FileType::directory) {
                if (!entry.name.starts_with('.')) names.emplace_back(entry.name);
            } else if (entry.examined && entry.type == platform::FileType::file) {
                photos.push_back({std::string(entry.name), entry.size, entry.modificationDate});
            }
        });
    // A failed listing may have delivered some entries already; clearing them treats the folder as
    // empty instead of half read.
    if (!listed) {
        photos.clear();
        names.clear();
    }

    // The photos keep the listing's order.
    Planned here{folder, {}};
    here.images.reserve(photos.size());
    for (auto& photo : photos) {
        ImageFile& image = here.images.emplace_back();
        image.id.reserve(prefix.size() + photo.name.size());
        image.id.append(prefix).append(photo.name);
        image.url = platform::URL::fileURL(image.id);
        image.folderID = platform::UUID::random();
        image.modificationDate = photo.modificationDate;
        image.byteSize = static_cast<std::int64_t>(photo.size);
    }
    // Sorting the names sorts the paths: they share the folder's prefix.
    std::ranges::sort(names);
    std::vector<platform::URL> subfolders;
    subfolders.reserve(names.size());
    for (const auto& name : names) {
        auto url = platform::URL::fileURL(prefix + name, true);
        // The list of bundle extensions is in lower case, so "Trip.LRDATA" is only recognized
        // through the lowered form.
        const auto extension = platform::FileFacts::lowercasedExtension(url);
        if (std::ranges::find(skippedBundleExtensions, extension) ==
                skippedBundleExtensions.end() &&
            !LibrarySyncSettings::isExcluded(url))
            subfolders.push_back(std::move(url));
    }

    // Must be read before here is moved into the plan.
    const bool ownPhotos = !here.images.empty();
    // An index, because the recursive calls append to the same vector and may reallocate it, which
    // would invalidate a reference or iterator. Adding the folder before its subfolders puts
    // parents first.
    const auto position = into.size();
    into.push_back(std::move(here));
    bool anyBelow = false;
    for (const auto& subfolder : subfolders) {
        const auto outcome = plan(subfolder, false, into);
        if (outcome == PlanOutcome::aborted) return PlanOutcome::aborted;
        anyBelow = anyBelow || outcome == PlanOutcome::withPhotos;
    }
    if (ownPhotos || anyBelow) return PlanOutcome::withPhotos;
    // Every subfolder without photos has removed itself by now, so this entry is the last one and
    // nothing shifts. Take A without photos, holding B with photos and an empty C: C is removed,
    // while A stays because of B. The favourite itself stays even when its tree has no photos.
    if (!isRoot) into.erase(into.begin() + static_cast<std::ptrdiff_t>(position));
    return PlanOutcome::empty;
}

bool FavoriteSyncEnrollment::waitUntilBrowsingIsIdle() {
    const auto busy = ports_.isBrowsingBusy ? ports_.isBrowsingBusy : [] {
        return ThumbnailScheduler::shared().isOpeningFolder() ||
               MultiResolutionCache::shared().hasPendingPriorityWork();
    };
    while (busy()) {
        if (!syncEnabled()) return false;
        sleep(idleBrowsingWait);
    }
    // Sync may have been switched off during the last sleep, or without any wait at all, so it is
    // tested once more.
    return syncEnabled();
}

std::vector<std::string> FavoriteSyncEnrollment::enrolledPaths() {
    std::vector<std::string> paths;
    const auto stored = platform::UserDefaults::standard().arrayForKey(std::string(enrolledKey));
    if (!stored) return paths;
    // Elements that are not strings are skipped, and a missing entry reads as an empty list.
    for (const auto& value : *stored)
        if (const auto text = value.string()) paths.push_back(*text);
    return paths;
}

// Rewrites the whole list, and only when the path is new. There is no lock here: the order of
// reading and writing rests on the serial queue.
void FavoriteSyncEnrollment::markEnrolled(const std::string& path) {
    auto paths = enrolledPaths();
    if (!appendOnce(paths, path)) return;
    platform::ValueArray stored;
    for (auto& p : paths) stored.emplace_back(std::move(p));
    platform::UserDefaults::standard().set(std::string(enrolledKey),
                                           platform::Value(std::move(stored)));
}

void FavoriteSyncEnrollment::resetForTesting() {
    // Drops only the cached roots; stored flags and enrolment marks remain.
    std::lock_guard guard(favoriteRootsLock());
    favoriteRootsCache() = {};
}

}  // namespace quillmarsh
