/*
 * Builds the catalogue of images below a set of roots, taking what it can from stored listings and
 * reading again only folders whose date or listing criterion has changed. Each root is visited
 * with a stack; folders to read again wait in a queue ordered by the open folder and by depth. A
 * relisting can push new subfolders, and these are visited before the next relisting is taken.
 * Images go to the owner, listings to the store and rows to the search indexer. A walk that is no
 * longer current stops early and removes no stored folder.
 */
#include "app/folders/CatalogWalker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/browser/CatalogStore.hpp"
#include "app/browser/FilterState.hpp"
#include "app/browser/SQLiteStatement.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

using DirFile = CatalogStore::DirFile;
using DirSnapshot = CatalogStore::DirSnapshot;
using TypeCounts = CatalogWalker::TypeCounts;

// Type criterion of the stored listings: raising it relists every folder once.
constexpr std::int64_t listingCriterion = 1;
// Seconds by which two folder dates may differ and still count as equal: 0.0004 is unchanged,
// 0.001 is relisted.
constexpr double unchangedTolerance = 0.0005;
// Units of work between two short sleeps; a visited folder, a relisting and each file found by a
// relisting count as one.
constexpr std::size_t paceUnits = 200;
constexpr double paceSleep = 0.05;
constexpr double progressInterval = 1.5;
constexpr std::size_t storeBatch = 500;
constexpr std::size_t indexBatch = 2000;
// Relistings done under one governor slot before it is given back, so that other background work
// gets a turn.
constexpr int relistsPerSlot = 25;
// Upper limit of a single sleep. A longer delay is slept in parts, and between them the walk
// checks whether it is still current.
constexpr double longestSleep = 5.0;
constexpr std::string_view governorLane = "FolderManager";

// Standardised, without a trailing "/" (a lone "/" stays).
std::string folderPath(const platform::URL& url) {
    return url.standardized().path();
}

std::string joinedPath(const std::string& folder, const std::string& name) {
    // The root needs its own case, or its children would start with "//".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A equals B or lies below it; everything lies below "/".
bool isUnder(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with('/');
    // The "/" after the prefix matters: "/a/bc" starts with "/a/b" but is not below it.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::int64_t depthOf(std::string_view path) {
    return static_cast<std::int64_t>(pathDepth(path));
}

double unixSeconds(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::string extensionOf(const std::string& name) {
    return platform::URL::fileURL(name).pathExtension();
}

ImageFile catalogImage(const std::string& path, double mtime, std::optional<std::int64_t> bytes) {
    ImageFile image;
    image.id = path;
    image.url = platform::URL::fileURL(path);
    // A new random value at each call, so it does not tie images of the same folder together; the
    // path serves as the image's identity.
    image.folderID = platform::UUID::random();
    image.modificationDate = platform::Date::fromUnixTime(mtime);
    // Unknown and zero sizes leave byteSize at its default.
    if (bytes && *bytes >= 1) image.byteSize = *bytes;
    return image;
}

// Undoes rootsKeyOf: "/a|/b" gives "/a" and "/b". A key without a bar gives one part, and an empty
// key one empty part.
std::vector<std::string> splitRootsKey(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto bar = key.find('|', start);
        parts.emplace_back(key.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return parts;
}

std::optional<std::string> storedRootsKey(CatalogStore& store) {
    SQLiteStatement query(store.db(), "SELECT value FROM meta WHERE key='rootsKey'");
    if (!query || query.step() != SQLITE_ROW) return std::nullopt;
    return query.text(0);
}

}  // namespace

// ---- Relist order ----

const CatalogRelistPaths& CatalogRelistPaths::standard() {
    static const CatalogRelistPaths paths{
        // The user's own home, even when the process was given another $HOME.
        .home = folderPath(platform::URL::fileURL(
            platform::Paths::userDatabaseHome().value_or(platform::Paths::home()).string(), true)),
        .library = folderPath(
            platform::URL::fileURL(platform::Paths::applicationSupport().string(), true)),
        .cloudDrive = std::nullopt,
    };
    return paths;
}

// Lower keys are relisted first. The key is the path's depth, raised for the library and raised
// again outside the focus folder; without a focus every path gets that second offset.
std::int64_t CatalogRelistQueue::relistPriority(std::string_view path,
                                                const std::optional<std::string>& focus,
                                                const CatalogRelistPaths& paths) {
    std::int64_t key = 0;
    if (paths.cloudDrive && isUnder(path, *paths.cloudDrive)) {
        // Ranks the cloud folder as if it lay directly in the home folder: a path two levels below
        // it gets the home's depth + 1 + 2. Tested before the library, so no library offset is
        // added here.
        key = depthOf(paths.home) + 1 + (depthOf(path) - depthOf(*paths.cloudDrive));
    } else {
        key = depthOf(path) + (isUnder(path, paths.library) ? libraryOffset : 0);
    }
    if (!(focus && isUnder(path, *focus))) key += outsideFocusOffset;
    return key;
}

void CatalogRelistQueue::enqueue(Pending pending, const std::optional<std::string>& focus,
                                 const CatalogRelistPaths& paths) {
    byKey_[relistPriority(pending.path, focus, paths)].push_back(std::move(pending));
}

std::size_t CatalogRelistQueue::refocus(const std::optional<std::string>& focus,
                                        const CatalogRelistPaths& paths) {
    // Taken out whole first, since enqueue writes into the map that is being emptied. Paths that
    // end up under the same key keep their relative order within a list.
    auto old = std::exchange(byKey_, {});
    for (auto& [key, list] : old) {
        for (auto& pending : list) enqueue(std::move(pending), focus, paths);
    }
    std::size_t underFocus = 0;
    for (const auto& [key, list] : byKey_) {
        // Only paths under the focus lack the offset, so the key alone tells them apart.
        if (key < outsideFocusOffset) underFocus += list.size();
    }
    return underFocus;
}

std::optional<CatalogRelistQueue::Pending> CatalogRelistQueue::takeNext() {
    if (byKey_.empty()) return std::nullopt;
    auto first = byKey_.begin();
    // The newest entry of the lowest key goes first, which takes it from the end of the vector
    // without moving the others.
    Pending next = std::move(first->second.back());
    first->second.pop_back();
    // An emptied list must go: empty() and begin() above rely on every key having at least one
    // entry.
    if (first->second.empty()) byKey_.erase(first);
    return next;
}

std::array<std::size_t, 4> CatalogRelistQueue::classCounts() const {
    std::array<std::size_t, 4> counts{};
    for (const auto& [key, list] : byKey_) {
        // Keys past the fourth class are counted in the last one, so a very deep path cannot index
        // outside the array.
        counts[static_cast<std::size_t>(std::clamp<std::int64_t>(key / classSize, 0, 3))] +=
            list.size();
    }
    return counts;
}

// ---- One walk ----

namespace {

// The state of one walk, used by one thread and thrown away afterwards. Fields up to
// relistsSinceAcquire last for all roots; those after them are set anew by visitRoot. The services
// and the owner are held by reference and must outlive it.
struct CatalogWalk {
    const CatalogWalker::Owner& owner;
    const std::vector<platform::URL> roots;
    const std::string rootsKey;
    const std::int64_t generation;
    const bool governed;
    CatalogStore& store;
    BTBackgroundGovernor& governor;
    MultiResolutionCache& cache;
    ThumbnailScheduler& scheduler;
    SearchIndexer& indexer;
    const CatalogRelistPaths& relistPaths;
    const std::function<void(double)> sleepFor;

    std::vector<ImageFile> images;
    TypeCounts typeCounts;
    // Shared by all roots: a file reached through two overlapping roots, or from a stored listing
    // and then a relisting, is counted once.
    std::unordered_set<std::string> seenFiles;
    double walkStart = 0;  // Clock uptime
    double lastPublication = 0;
    double listingRevision = 0;  // seconds since 2001
    std::size_t pace = 0;
    std::int64_t foldersVisited = 0;
    std::int64_t foldersRelisted = 0;
    std::vector<SearchWalkedFile> indexRows;
    // Loaded at the first unplugged root and reused for the others.
    std::optional<std::vector<CatalogStore::Entry>> allEntries;
    bool holdsSlot = false;
    int relistsSinceAcquire = 0;

    // The folder root being visited.
    std::string rootPath;
    CatalogStore::SnapshotMap snapshot;
    CatalogStore::ChildrenMap storedChildren;
    // Folders of this root whose stored listings are to be kept; it also keeps a folder from being
    // visited twice.
    std::unordered_set<std::string> alive;
    std::vector<std::string> stack;
    // New listings not yet in the store.
    std::vector<DirSnapshot> rewritten;
    CatalogRelistQueue relistQueue;
    std::optional<std::string> focus;
    bool breakdownLogged = false;

    CatalogWalk(const CatalogWalker::Services& services, const CatalogWalker::Owner& owner,
                std::vector<platform::URL> roots, std::string rootsKey, std::int64_t generation,
                bool governed);

    void run();

private:
    bool isCurrent() const { return owner.isCurrent(generation); }
    void sleep(double seconds) const { sleepFor(std::clamp(seconds, 0.0, longestSleep)); }
    double uptime() const { return platform::Clock::shared().uptime(); }
    std::optional<std::string> readFocus() const { return owner.focus(); }
    bool isUnpluggedVolume(const std::string& path) const;
    const std::function<bool(const std::string&)> isMountedVolumeRoot;

    void addImage(const std::string& path, double mtime, std::int64_t bytes,
                  const std::string& bucket, bool indexed);
    void takeStoredFiles(const std::string& root);
    void takeSingleFile(const std::string& path, const platform::FileInfo& info);
    bool visitRoot(const std::string& root);
    void visitFolder(const std::string& path);
    void keepStoredDescendants(const std::string& path);
    bool relistFolder(const CatalogRelistQueue::Pending& pending);
    std::optional<std::pair<std::vector<DirFile>, std::vector<std::string>>> listCatalogFolder(
        const std::string& path);

    void paceStep();
    void publishProgress();
    void flushCatalogIndexRows();
    void writeRewritten(const std::vector<std::string>& removed);

    void enqueueRelist(std::string path, double mtime);
    std::optional<CatalogRelistQueue::Pending> nextRelist();
    bool waitForCatalogSlot();

    void complete();
    void stop();
    void finish();
};

CatalogWalk::CatalogWalk(const CatalogWalker::Services& services, const CatalogWalker::Owner& owner,
                         std::vector<platform::URL> roots, std::string rootsKey,
                         std::int64_t generation, bool governed)
    : owner(owner),
      roots(std::move(roots)),
      rootsKey(std::move(rootsKey)),
      generation(generation),
      governed(governed),
      store(*services.store),
      governor(*services.governor),
      cache(*services.cache),
      scheduler(*services.scheduler),
      indexer(*services.indexer),
      relistPaths(services.relistPaths),
      sleepFor(services.sleep),
      isMountedVolumeRoot(services.isMountedVolumeRoot) {}

bool CatalogWalk::isUnpluggedVolume(const std::string& path) const {
    const auto volumeRoot = platform::Volumes::externalVolumeRoot(path);
    if (!volumeRoot) return false;
    return !isMountedVolumeRoot(*volumeRoot);
}

void CatalogWalk::run() {
    // Starting the publication clock here delays the first partial result by at least
    // progressInterval.
    walkStart = lastPublication = uptime();
    listingRevision = store.listingRevisionTime(listingCriterion);
    for (const auto& root : roots) {
        const std::string path = folderPath(root);
        // Checked before any stat: the folders of an unplugged disk would look deleted and lose
        // their listings, so its files are taken from the store instead.
        if (isUnpluggedVolume(path)) {
            takeStoredFiles(path);
            continue;
        }
        if (auto info = platform::FileSystem::stat(path);
            info && info->type != platform::FileType::directory) {
            takeSingleFile(path, *info);
            continue;
        }
        // A root that cannot be read also comes here; visitFolder then decides by the error
        // whether its listings are dropped or kept.
        if (!visitRoot(path)) return stop();
    }
    complete();
}

void CatalogWalk::addImage(const std::string& path, double mtime, std::int64_t bytes,
                           const std::string& bucket, bool indexed) {
    // The first sighting wins, so relisting a folder whose stored files were already added does
    // not double them.
    if (!seenFiles.insert(path).second) return;
    images.push_back(catalogImage(path, mtime, bytes));
    ++typeCounts[bucket];
    if (!indexed) return;
    indexRows.push_back(
        {.path = path, .rootPath = rootPath, .modificationTime = mtime, .byteSize = bytes});
    // Rows are flushed while rootPath is still their root; visitRoot flushes the rest before the
    // next root begins.
    if (indexRows.size() >= indexBatch) flushCatalogIndexRows();
}

void CatalogWalk::takeStoredFiles(const std::string& root) {
    // The whole table is read once and then filtered for each root. These files add no rows for
    // the search index.
    if (!allEntries) allEntries = store.allEntries();
    for (const auto& entry : *allEntries) {
        if (!isUnder(entry.path, root)) continue;
        if (!seenFiles.insert(entry.path).second) continue;
        images.push_back(catalogImage(entry.path, entry.mtime, std::nullopt));
        ++typeCounts[entry.bucket];
    }
}

void CatalogWalk::takeSingleFile(const std::string& path, const platform::FileInfo& info) {
    const auto url = platform::URL::fileURL(path);
    if (!isBrowsableImageFile(url) || !seenFiles.insert(path).second) return;
    images.push_back(catalogImage(path, unixSeconds(info.modificationTime), std::nullopt));
    ++typeCounts[fileTypeDisplayName(url.pathExtension())];
}

bool CatalogWalk::visitRoot(const std::string& root) {
    rootPath = root;
    // Stored listings and stored subfolders of this root; the difference between this snapshot and
    // `alive` gives the removals at the end.
    std::tie(snapshot, storedChildren) = store.subtreeSnapshot(root);
    alive.clear();
    rewritten.clear();
    stack.assign(1, root);
    focus = readFocus();
    breakdownLogged = false;
    relistQueue.clear();
    for (;;) {
        // The stack is emptied before each relisting, so folders with usable stored listings show
        // up before the slower disk reads, and the queue can choose among all candidates known so
        // far.
        while (!stack.empty()) {
            std::string path = std::move(stack.back());
            stack.pop_back();
            paceStep();
            if (!isCurrent()) return false;
            visitFolder(path);
        }
        auto next = nextRelist();
        if (!next) break;
        if (!relistFolder(*next)) return false;
    }
    // Removals need a complete visit: after an early end, `alive` would lack folders that were
    // merely not reached, and they would be deleted from the store.
    if (!isCurrent()) return false;
    std::vector<std::string> removed;
    for (const auto& [path, stored] : snapshot) {
        if (!alive.contains(path)) removed.push_back(path);
    }
    writeRewritten(removed);
    flushCatalogIndexRows();
    return true;
}

void CatalogWalk::visitFolder(const std::string& path) {
    // Stored children and freshly listed subfolders can both name the same folder; the second
    // visit ends here.
    if (!alive.insert(path).second) return;
    ++foldersVisited;
    // A path that is now a file has a date too: it is compared and relisted
    // like a folder (and its listing then fails).
    const auto info = platform::FileSystem::stat(path);
    if (!info) {
        // Only a folder known to be gone loses its listings; one whose date
        // cannot be read keeps them, without its files in this catalogue.
        const int code = info.error().code;
        if (code == ENOENT || code == ENOTDIR) {
            // No longer alive, a stored folder is collected by visitRoot as removed. Its stored
            // children are not pushed from here, so this visit does not keep them either.
            alive.erase(path);
        } else {
            keepStoredDescendants(path);
        }
        return;
    }
    const double mtime = unixSeconds(info->modificationTime);
    const auto stored = snapshot.find(path);
    const bool unchanged =
        stored != snapshot.end() && std::fabs(stored->second.mtime - mtime) < unchangedTolerance;
    if (unchanged) {
        // Files of an unchanged folder come from the store without opening the folder. Those of a
        // changed one wait for relistFolder.
        for (const auto& file : stored->second.files) {
            addImage(joinedPath(path, file.name), file.mtime, file.bytes, file.bucket, true);
        }
    }
    // A folder's date tells nothing about changes deeper down, so the stored subfolders are
    // visited whether or not this one has changed.
    if (const auto children = storedChildren.find(path); children != storedChildren.end()) {
        stack.insert(stack.end(), children->second.begin(), children->second.end());
    }
    // An unchanged folder is relisted too when its listing is older than the current criterion.
    // `stored` is read only when `unchanged` is true, which means it was found.
    if (!unchanged || listingRevision > stored->second.scannedAt) enqueueRelist(path, mtime);
}

// Marks the stored folders below `path` as alive without looking at them on disk, so that
// visitRoot does not remove them. Folders already marked are not followed again, which also ends
// any loop.
void CatalogWalk::keepStoredDescendants(const std::string& path) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const auto children = storedChildren.find(folder);
        if (children == storedChildren.end()) continue;
        for (const auto& child : children->second) {
            if (alive.insert(child).second) pending.push_back(child);
        }
    }
}

bool CatalogWalk::relistFolder(const CatalogRelistQueue::Pending& pending) {
    paceStep();
    if (!isCurrent()) return false;
    // Only a governed walk waits for a slot; an ungoverned one is held back by paceStep alone.
    if (governed && !waitForCatalogSlot()) return false;
    ++foldersRelisted;
    auto listing = listCatalogFolder(pending.path);
    if (!listing) {
        // A failed listing changes nothing in the store. The old date stays there, so a changed
        // folder is tried again at the next walk.
        keepStoredDescendants(pending.path);
        return true;
    }
    auto& [files, subdirs] = *listing;
    for (const auto& file : files) {
        addImage(joinedPath(pending.path, file.name), file.mtime, file.bytes, file.bucket, true);
    }
    // Counted before `files` is moved away below. A folder with 250 images brings pace past 200,
    // so the next paceStep sleeps.
    pace += files.size();
    // The date is the one read at the visit, before the listing. If the folder changes in between,
    // the next walk sees a different date and relists it.
    rewritten.push_back({.path = pending.path,
                         .mtime = pending.mtime,
                         .files = std::move(files),
                         .subdirs = std::move(subdirs),
                         .scannedAt = 0});
    if (rewritten.size() >= storeBatch) writeRewritten({});
    return true;
}

std::optional<std::pair<std::vector<DirFile>, std::vector<std::string>>>
CatalogWalk::listCatalogFolder(const std::string& path) {
    // On failure nothing has been pushed yet, so the caller can treat the folder as untouched.
    auto entries = platform::FileSystem::listDirectory(path);
    if (!entries) return std::nullopt;
    std::vector<DirFile> files;
    std::vector<std::string> subdirs;
    for (const auto& entry : *entries) {
        // Names with a leading dot are left out, and hidden folders are not entered.
        if (entry.name.starts_with('.')) continue;
        const std::string entryPath = joinedPath(path, entry.name);
        if (entry.type == platform::FileType::directory) {
            subdirs.push_back(entryPath);
            // Stored as a child for later walks and pushed for this one, where visitFolder gives
            // it its own date check.
            stack.push_back(entryPath);
            continue;
        }
        if (entry.type != platform::FileType::file && entry.type != platform::FileType::symlink) {
            continue;
        }
        // A link is described by its target; a linked folder is never entered.
        auto info = platform::FileSystem::stat(entryPath, true);
        // A link whose target cannot be read is described by its own date and size.
        if (!info && entry.type == platform::FileType::symlink) {
            info = platform::FileSystem::stat(entryPath, false);
        }
        if (!info || info->type == platform::FileType::directory) continue;
        if (!isBrowsableImageFile(platform::URL::fileURL(entryPath))) continue;
        files.push_back({.name = entry.name,
                         .mtime = unixSeconds(info->modificationTime),
                         .bytes = static_cast<std::int64_t>(info->size),
                         .bucket = fileTypeDisplayName(extensionOf(entry.name))});
    }
    return std::make_pair(std::move(files), std::move(subdirs));
}

void CatalogWalk::paceStep() {
    // The clock is looked at only once every paceUnits units, so small steps cost just this
    // increment.
    if (++pace < paceUnits) return;
    sleep(paceSleep);
    if (uptime() - lastPublication > progressInterval) {
        // Reset before publishing, so the time that publishing takes counts towards the next
        // interval.
        lastPublication = uptime();
        publishProgress();
        flushCatalogIndexRows();
    }
    pace = 0;
}

void CatalogWalk::publishProgress() {
    owner.publish(generation, images, typeCounts, roots, false);
}

void CatalogWalk::flushCatalogIndexRows() {
    if (indexRows.empty()) return;
    std::vector<SearchWalkedFile> batch;
    // The new buffer gets the old one's capacity before the swap, so the next rows are collected
    // without growing it again.
    batch.reserve(indexRows.capacity());
    std::swap(batch, indexRows);
    indexer.ingestWalkedFiles(std::move(batch), rootPath);
}

void CatalogWalk::writeRewritten(const std::vector<std::string>& removed) {
    store.replace(rewritten, removed, false);
    // The listings are now in the store; leaving them here would write them again with the next
    // batch.
    rewritten.clear();
}

void CatalogWalk::enqueueRelist(std::string path, double mtime) {
    relistQueue.enqueue({std::move(path), mtime}, focus, relistPaths);
}

std::optional<CatalogRelistQueue::Pending> CatalogWalk::nextRelist() {
    // Read again before every relisting, so opening another folder during a walk reorders what is
    // still waiting.
    if (auto current = readFocus(); current != focus) {
        focus = std::move(current);
        const std::size_t underFocus = relistQueue.refocus(focus, relistPaths);
        if (focus && underFocus > 0) {
            owner.log(fmt::format("📚 Catalog: {} cartelle da rielencare sotto {} passano in testa",
                                  underFocus, logValue(*focus)));
        }
    }
    // Written once per root, at the first relisting, after the visit of the stored folders has
    // filled the queue.
    if (!breakdownLogged && !relistQueue.empty()) {
        breakdownLogged = true;
        const auto counts = relistQueue.classCounts();
        owner.log(fmt::format(
            "📚 Catalog: da rielencare in {} — cartella aperta {}, utente {}, sistema/cache {}",
            logValue(rootPath), counts[0] + counts[1], counts[2], counts[3]));
    }
    return relistQueue.takeNext();
}

bool CatalogWalk::waitForCatalogSlot() {
    // The relisting that obtains the slot resets the count to 0 and the next 24 pass at once. The
    // 25th after it gives the slot back and waits for a new one, so a slot covers 25 relistings.
    ++relistsSinceAcquire;
    if (holdsSlot) {
        if (relistsSinceAcquire < relistsPerSlot) return true;
        governor.releaseSlot();
        holdsSlot = false;
    }
    // The wait below can be long, so what has been found so far is handed out first.
    if (uptime() - lastPublication > progressInterval) {
        lastPublication = uptime();
        publishProgress();
        flushCatalogIndexRows();
    }
    // Each refusal sleeps and then starts from the top, so a slot is taken only when all
    // conditions held in one pass, and a walk that has been replaced leaves at the next turn.
    for (;;) {
        if (!isCurrent()) return false;
        governor.announceMode(governor.secondsSinceInput() >= BTBackgroundGovernor::idleAfter);
        if (scheduler.isOpeningFolder() || cache.hasPendingPriorityWork()) {
            sleep(1.0);
            continue;
        }
        // The governor's rules while the user is at the machine, after it
        // announced the mode: foreground work, another thread's recent job,
        // the spacing after the last job (1 s, or the rest of the spacing).
        if (const auto delay = governor.backgroundDelay(); delay && *delay > 0) {
            sleep(*delay);
            continue;
        }
        if (const auto pause = scheduler.backgroundPause(); pause && *pause > 0) {
            sleep(*pause);
            continue;
        }
        if (cache.workQueueLoad().busy()) {
            // These states give no time to wait for, so they are asked again after a second.
            sleep(1.0);
            continue;
        }
        // Asked once more just before the slot: the waits above took time.
        if (const auto delay = governor.backgroundDelay(); delay && *delay > 0) {
            sleep(std::min(*delay, 2.0));
            continue;
        }
        if (!governor.tryAcquireSlot(governorLane)) {
            sleep(0.5);
            continue;
        }
        holdsSlot = true;
        sleep(0.02);
        relistsSinceAcquire = 0;
        return true;
    }
}

void CatalogWalk::complete() {
    // Counted before the images are moved to the owner.
    const std::size_t imageCount = images.size();
    owner.publish(generation, std::move(images), std::move(typeCounts), roots, true);
    if (isCurrent()) {
        // Stored only by a walk that finished and is still current; restore compares its roots
        // with this key.
        store.setRootsKey(rootsKey);
        owner.log(
            fmt::format("📚 Catalog: {} file · {} cartelle guardate, {} rielencate in {:.1f}s{}",
                        imageCount, foldersVisited, foldersRelisted, uptime() - walkStart,
                        governed ? " (governato)" : " (primo indice)"));
    }
    finish();
}

void CatalogWalk::stop() {
    // Finished listings are kept, so the next walk need not read those folders again. The empty
    // list removes nothing.
    writeRewritten({});
    flushCatalogIndexRows();
    finish();
}

void CatalogWalk::finish() {
    // Both complete and stop end here, so a slot still held is given back before the owner hears
    // that the walk is over.
    if (holdsSlot) {
        governor.releaseSlot();
        holdsSlot = false;
    }
    owner.finished(generation);
}

}  // namespace

CatalogWalker::CatalogWalker(Services services, Owner owner)
    : services_(std::move(services)), owner_(std::move(owner)) {}

// Runs the whole walk on the calling thread, sleeps included, and returns when it has completed or
// stopped.
void CatalogWalker::walk(std::vector<platform::URL> roots, std::string rootsKey,
                         std::int64_t generation, bool governed) const {
    CatalogWalk(services_, owner_, std::move(roots), std::move(rootsKey), generation, governed)
        .run();
}

std::optional<CatalogWalker::Restored> CatalogWalker::restore(CatalogStore& catalog,
                                                              const std::vector<std::string>& paths,
                                                              const std::string& rootsKey) {
    if (!catalog.db()) return std::nullopt;
    const auto stored = storedRootsKey(catalog);
    if (!stored) return std::nullopt;
    if (*stored != rootsKey) {
        const auto parts = splitRootsKey(*stored);
        // A different key is accepted when every wanted path was among the stored roots: "/a|/b"
        // still serves "/a", but not "/a" with "/c", whose files were not walked.
        const bool onlyRemoved = std::all_of(paths.begin(), paths.end(), [&](const auto& path) {
            return std::find(parts.begin(), parts.end(), path) != parts.end();
        });
        if (!onlyRemoved) return std::nullopt;
    }
    const auto entries = catalog.subtreeListing(paths);
    // An empty result counts as nothing to restore, not as an empty catalogue.
    if (entries.empty()) return std::nullopt;
    Restored restored;
    restored.images.reserve(entries.size());
    for (const auto& entry : entries) {
        restored.images.push_back(catalogImage(entry.path, entry.mtime, std::nullopt));
        ++restored.typeCounts[entry.bucket];
    }
    sortImagesByFileName(restored.images);
    return restored;
}

// Joins the paths in the order given, so the same roots in another order make another key: "/a|/b"
// and "/b|/a".
std::string CatalogWalker::rootsKeyOf(const std::vector<platform::URL>& roots) {
    std::string key;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (i > 0) key += '|';
        key += roots[i].path();
    }
    return key;
}

void CatalogWalker::sleepOnSharedClock(double seconds) {
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_lock lock(mutex);
    auto& clock = platform::Clock::shared();
    // The predicate stays false and nobody else can reach the local `wake`, so the wait ends at
    // its deadline on the shared clock.
    clock.waitUntil(lock, wake, clock.uptime() + seconds, [] { return false; });
}

}  // namespace quillmarsh
