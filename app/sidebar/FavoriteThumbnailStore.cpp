/*
 * Builds a small picture, a photo count and a byte total for favourite folders, publishes them and
 * keeps them on disk. A request runs on queue_, where build scans the folder and asks for tiles,
 * and finish composes them; publish then updates previews on the main queue and writes files on
 * persistQueue_. The maps entries_, epochs_ and inFlight_ are touched only on queue_, while sizes_
 * and index_ are read from outside and need lock_. Queued work holds weak pointers, so the store
 * must be owned by a shared_ptr.
 */
#include "app/sidebar/FavoriteThumbnailStore.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/CacheNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/Favorites.hpp"
#include "app/sidebar/PreviewTiles.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// One lookup function for the whole process, shared by the static setters and getters; the mutex
// covers replacing it while another thread copies it.
struct LookupSlot {
    std::mutex mutex;
    FavoriteThumbnailStore::FolderSizeLookup lookup;
};

LookupSlot& lookupSlot() {
    return platform::SharedInstance<LookupSlot>::get();
}

std::string lowercase(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isVectorExtension(const std::string& extension) {
    return MultiResolutionCache::isVectorExtension(extension);
}

// Counted and listed, but never a source or a count: masks and vector documents.
bool countsAsPhoto(const std::filesystem::path& path) {
    // Lowercased first, so IMG.MASK.PNG is refused just like img.mask.png.
    const std::string name = lowercase(path.filename().string());
    if (name.ends_with(".mask.png")) return false;
    const auto url = platform::URL::fileURL(path.string());
    if (isVectorExtension(platform::FileFacts::lowercasedExtension(url))) return false;
    return isBrowsableImageFile(url);
}

std::optional<platform::Date> modificationDate(const std::filesystem::path& path) {
    auto info = platform::FileSystem::stat(path);
    if (!info) return std::nullopt;
    return info->modificationDate;
}

// Photos below the top level, the whole tree walked.
std::pair<std::int64_t, std::int64_t> walkBelowTopLevel(const std::filesystem::path& root) {
    std::int64_t count = 0, bytes = 0;
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    // Folders that may not be read are skipped instead of ending the walk. Any other error while
    // advancing stops the loop, and the totals gathered so far are returned.
    std::filesystem::recursive_directory_iterator it(root, options, error), end;
    for (; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with('.')) {
            // A hidden folder is left out with its whole content, not just by its own name.
            if (it->is_directory(error)) it.disable_recursion_pending();
            // The loop condition tests this same variable, so a failed directory check on one
            // hidden entry must not end the walk.
            error.clear();
            continue;
        }
        // Files directly in the root are counted by scanFavorite and would be counted twice here.
        // For root/a.jpg and root/trip/b.jpg only b.jpg is added; the folder trip is skipped as an
        // entry but still descended into.
        if (it.depth() == 0) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || !countsAsPhoto(it->path())) continue;
        ++count;
        const auto size = it->file_size(kind);
        // A photo whose size cannot be read still counts as a photo and adds no bytes.
        if (!kind) bytes += static_cast<std::int64_t>(size);
    }
    return {count, bytes};
}

}  // namespace

// State of one picture while its tiles load, shared by all tile callbacks. The lists sources,
// dates and slots run in parallel: slot i receives the tile of source i. When pending reaches zero
// the build is finished.
struct FavoriteThumbnailStore::Build {
    std::string path;
    std::uint64_t epoch = 0;
    std::vector<platform::URL> sources;
    std::vector<platform::Date> dates;
    std::optional<platform::Date> folderDate;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::vector<std::optional<BitmapImage>> slots;
    std::size_t pending = 0;
};

// An empty function removes the lookup, after which scans walk the folder tree for their totals.
void FavoriteThumbnailStore::setFolderSizeLookup(FolderSizeLookup lookup) {
    std::lock_guard guard(lookupSlot().mutex);
    lookupSlot().lookup = std::move(lookup);
}

bool FavoriteThumbnailStore::hasFolderSizeLookup() {
    std::lock_guard guard(lookupSlot().mutex);
    return static_cast<bool>(lookupSlot().lookup);
}

// Returns a copy, so callers run the lookup without holding the mutex and a slow one does not
// block the setter.
FavoriteThumbnailStore::FolderSizeLookup FavoriteThumbnailStore::folderSizeLookup() {
    std::lock_guard guard(lookupSlot().mutex);
    return lookupSlot().lookup;
}

FavoriteThumbnailStore::FavoriteThumbnailStore() : FavoriteThumbnailStore(Collaborators{}) {}

FavoriteThumbnailStore::FavoriteThumbnailStore(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      queue_("com.mossgardener.favoriteThumbs", platform::QoS::utility),
      persistQueue_("com.mossgardener.favoriteThumbs.persist", platform::QoS::utility) {
    // Missing collaborators are filled in here once, so the rest of the class calls them without
    // checking.
    if (!collaborators_.loadTile) collaborators_.loadTile = loadPreviewTile;
    if (!collaborators_.prewarmFolder) collaborators_.prewarmFolder = prewarmPreviewFolder;
    if (collaborators_.folder.empty()) collaborators_.folder = defaultFolder();
    if (!collaborators_.center)
        collaborators_.center = &platform::NotificationCenter::defaultCenter();
    // Has to come after the centre is filled in, because it registers there at once.
    observeCacheInvalidations();
}

FavoriteThumbnailStore& FavoriteThumbnailStore::shared() {
    return platform::SharedInstance<FavoriteThumbnailStore>::get();
}

std::shared_ptr<FavoriteThumbnailStore> FavoriteThumbnailStore::sharedPointer() {
    return platform::SharedInstance<FavoriteThumbnailStore>::pointer();
}

std::filesystem::path FavoriteThumbnailStore::defaultFolder() {
    return platform::Paths::applicationSupport() / "FavoritePreviews";
}

// The key for the tables and for the file names. Trailing slashes are dropped, so /a/b/ and /a/b
// are one favourite, while the root path keeps its single slash.
std::string FavoriteThumbnailStore::canonicalPath(const platform::URL& url) {
    std::string path = url.standardized().path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FavoriteThumbnailStore::previewBaseName(std::string_view canonicalPath) {
    // Each byte is XORed in and then multiplied through, so the order of bytes matters. These
    // constants decide the names of files already on disk: changing either one would leave stored
    // previews unfound.
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    for (unsigned char byte : canonicalPath) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    // Sixteen hex digits, zero-padded, plus the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::filesystem::path FavoriteThumbnailStore::previewFileURL(const std::filesystem::path& folder,
                                                             std::string_view canonicalPath) {
    // Has no extension yet. Callers add json or png, so the two files of a folder share one base
    // name.
    return folder / previewBaseName(canonicalPath);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FavoriteThumbnailStore::persistedCounts(
    const std::filesystem::path& folder, std::string_view canonicalPath) {
    auto base = previewFileURL(folder, canonicalPath);
    auto text = platform::FileSystem::readUTF8(base.replace_extension("json"));
    if (!text) return std::nullopt;
    // Parsing without exceptions: broken text gives a discarded value, which is not an object and
    // so ends in nullopt like a missing file.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("count") || !json["count"].is_number_integer())
        return std::nullopt;
    // A record without a byte total still gives its count; -1 marks the total as unknown.
    std::int64_t bytes = -1;
    if (json.contains("bytes") && json["bytes"].is_number())
        bytes = json["bytes"].get<std::int64_t>();
    return std::pair{json["count"].get<std::int64_t>(), bytes};
}

void FavoriteThumbnailStore::observeCacheInvalidations() {
    // Captures this because the constructor calls this method, and weak_from_this yields nothing
    // until a shared_ptr owns the object.
    invalidationObserver_ = collaborators_.center->observe<CacheInvalidated>(
        [this](const CacheInvalidated& e) {
            // Forced, because rewriting an image in place usually leaves the folder's modification
            // date alone, and an unforced request would then take the old picture as current.
            requestPreview(
                platform::URL::fileURL(e.imageURL.deletingLastPathComponent().path(), true), true);
        },
        platform::DispatchQueue::main());
}

void FavoriteThumbnailStore::requestPreview(const platform::URL& favorite, bool force) {
    // The path is made canonical before queueing, while the URL as given is passed on too, since
    // the scan and the lookup use it.
    queue_.async([weak = weak_from_this(), path = canonicalPath(favorite), favorite, force] {
        if (auto self = weak.lock()) self->build(path, favorite, force);
    });
}

void FavoriteThumbnailStore::requestPreviews(const std::vector<platform::URL>& folders,
                                             bool force) {
    for (const auto& folder : folders) requestPreview(folder, force);
}

void FavoriteThumbnailStore::forgetPreview(const platform::URL& favorite) {
    queue_.async([weak = weak_from_this(), path = canonicalPath(favorite)] {
        auto self = weak.lock();
        if (!self) return;
        self->entries_.erase(path);
        // Tells a build still loading its tiles that its result is stale: finish compares this
        // number with the one the build started from.
        ++self->epochs_[path];
        {
            std::lock_guard guard(self->lock_);
            self->index_.erase(path);
            self->sizes_.erase(path);
        }
        // A publish queued earlier by this store reaches the main queue first, so erasing here
        // also removes what it put in the table.
        platform::DispatchQueue::main().async([weak, path] {
            auto self = weak.lock();
            if (!self) return;
            auto table = self->previews.get();
            // The table is set again only if something was removed.
            if (table.erase(path)) self->previews.set(std::move(table));
        });
    });
}

FavoriteScan FavoriteThumbnailStore::scanFavorite(const platform::URL& target, int limit,
                                                  const FolderSizeLookup& lookup) {
    FavoriteScan scan;
    const std::filesystem::path root = target.path();
    std::error_code error;
    const auto status = std::filesystem::status(root, error);
    // A favourite may be a single file. It is its own only source with a count of 1, and neither
    // the lookup nor the tree walk is used.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        if (!countsAsPhoto(root)) return scan;
        auto info = platform::FileSystem::stat(root);
        scan.sources.push_back({target, info ? info->modificationDate : platform::Date::now()});
        scan.photoCount = 1;
        scan.totalBytes = info ? static_cast<std::int64_t>(info->size) : 0;
        return scan;
    }

    std::vector<std::pair<platform::URL, platform::Date>> candidates;
    std::int64_t bytes = 0;
    std::filesystem::directory_iterator it(root, error), end;
    // An unreadable or missing folder gives a scan without sources; build then decides whether the
    // volume is merely unplugged.
    if (error) return scan;
    for (; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        // The tests on the name come before stat, so files that cannot count cost no further disk
        // access.
        if (path.filename().string().starts_with('.') || !countsAsPhoto(path)) continue;
        auto info = platform::FileSystem::stat(path);
        if (!info || info->type != platform::FileType::file) continue;
        candidates.push_back({platform::URL::fileURL(path.string()), info->modificationDate});
        bytes += static_cast<std::int64_t>(info->size);
    }
    // Newest first, so the picture shows the latest photos. Being stable, the sort leaves equal
    // dates in directory order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second.secondsSinceReferenceDate > b.second.secondsSinceReferenceDate;
    });
    scan.sources.assign(candidates.begin(),
                        candidates.begin() + std::min<std::size_t>(candidates.size(), limit));

    if (lookup) {
        // The lookup's totals replace the tree walk. If it has no answer yet, only the top level
        // is reported and the counts are marked incomplete, so build knows not to trust a lower
        // number.
        if (auto totals = lookup(target)) {
            scan.photoCount = totals->photoCount;
            scan.totalBytes = totals->totalBytes;
            scan.countsFromLookup = true;
        } else {
            scan.photoCount = static_cast<std::int64_t>(candidates.size());
            scan.totalBytes = bytes;
            scan.countsComplete = false;
        }
        return scan;
    }
    auto [below, belowBytes] = walkBelowTopLevel(root);
    scan.photoCount = static_cast<std::int64_t>(candidates.size()) + below;
    scan.totalBytes = bytes + belowBytes;
    return scan;
}

void FavoriteThumbnailStore::build(const std::string& path, const platform::URL& given,
                                   bool force) {
    // One build per path at a time. While tiles are loading, further requests for the same path,
    // forced ones included, end here.
    if (inFlight_.contains(path)) return;
    const platform::Date now = platform::Clock::shared().now();
    auto found = entries_.find(path);
    Entry* entry = found == entries_.end() ? nullptr : &found->second;

    // Two shortcuts for unforced requests: nothing is done within the freshness interval, and
    // after it an unchanged folder date only renews the scan time. The second needs an existing
    // picture, so folders without one are scanned again.
    if (!force && entry) {
        if (now.secondsSince(entry->lastScan) < freshnessInterval) return;
        if (entry->hasImage && entry->folderDate) {
            auto date = modificationDate(given.path());
            if (date && *date == *entry->folderDate) {
                entry->lastScan = now;
                return;
            }
        }
    }

    const auto folderDate = modificationDate(given.path());
    const auto lookup = folderSizeLookup();
    FavoriteScan scan = scanFavorite(given, sourcesPerFolder, lookup);
    std::int64_t count = scan.photoCount, bytes = scan.totalBytes;
    // An incomplete count may not lower a known one. If the entry says 120 photos and the top
    // level alone has 30, 120 and its byte total are kept until the lookup answers.
    if (!scan.countsComplete && entry && scan.photoCount < entry->photoCount) {
        count = entry->photoCount;
        bytes = entry->totalBytes;
    }
    {
        std::lock_guard guard(lock_);
        index_.insert(path);
        // Only totals from the lookup go into sizes_; walked or partial ones stay in the entry.
        if (scan.countsFromLookup) sizes_[path] = {count, bytes};
    }

    const bool countsChanged = !entry || entry->photoCount != count || entry->totalBytes != bytes;
    if (scan.sources.empty()) {
        // No sources on an absent volume does not mean the folder is empty. The old entry and its
        // picture stay, and nothing is published over them.
        if (isOnUnpluggedVolume(given.path())) {
            if (entry) entry->lastScan = now;
            return;
        }
        // An empty folder is published when it is new, when it just lost its picture or when its
        // counts changed, so repeated scans of it stay quiet.
        const bool publishIt = !entry || entry->hasImage || countsChanged;
        entries_[path] = Entry{{}, {}, folderDate, now, false, count, bytes, std::nullopt};
        if (publishIt) publish(path, std::nullopt, count, bytes, false);
        return;
    }

    auto job = std::make_shared<Build>();
    job->path = path;
    job->epoch = epochs_[path];
    job->folderDate = folderDate;
    job->count = count;
    job->bytes = bytes;
    for (const auto& [url, date] : scan.sources) {
        job->sources.push_back(url);
        job->dates.push_back(date);
    }
    // Same files, in the same order, with the same dates: the picture would come out equal, so it
    // is reused and no tile is loaded. The new folder date is still recorded, which lets the next
    // request take the shortcut.
    if (entry && entry->hasImage && entry->sources == job->sources &&
        entry->sourceDates == job->dates) {
        auto image = entry->image;
        entries_[path] =
            Entry{job->sources, job->dates, folderDate, now, true, count, bytes, image};
        if (countsChanged) publish(path, image, count, bytes, false);
        return;
    }

    // Marked before any tile is requested and removed in finish, which runs once all slots have
    // reported.
    inFlight_.insert(path);
    collaborators_.prewarmFolder(given, prewarmCount);
    // Slots and pending are set in full before the first load, since the callbacks index the one
    // and count down the other.
    job->slots.resize(job->sources.size());
    job->pending = job->sources.size();
    for (std::size_t i = 0; i < job->sources.size(); ++i) {
        const platform::URL& source = job->sources[i];
        auto store = [weak = weak_from_this(), job, i](std::optional<BitmapImage> image) {
            auto self = weak.lock();
            if (!self) return;
            // Always hops to queue_, even when the loader answers at once. This keeps the count of
            // pending tiles on one queue, and finish cannot run inside this loop.
            self->queue_.async([weak, job, i, image = std::move(image)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                job->slots[i] = std::move(image);
                if (--job->pending == 0) self->finish(job);
            });
        };
        // These sources get no load, but their slot must still be reported empty, or pending would
        // never reach zero and the path would stay in flight.
        if (isOnUnpluggedVolume(source.path()) ||
            platform::FileFacts::lowercasedExtension(source) == "x3f") {
            store(std::nullopt);
        } else {
            collaborators_.loadTile(source, std::move(store));
        }
    }
}

void FavoriteThumbnailStore::finish(const std::shared_ptr<Build>& job) {
    // Removed before the epoch check, so a path forgotten during its build can be requested again.
    inFlight_.erase(job->path);
    // Forgotten while it was built: its result must not bring the folder back.
    if (epochs_[job->path] != job->epoch) return;
    std::vector<BitmapImage> images;
    // Failed tiles are dropped and the rest close up: with four sources and one failure, the
    // three-picture layout is used.
    for (auto& slot : job->slots)
        if (slot && !slot->isEmpty()) images.push_back(*slot);
    const platform::Date now = platform::Clock::shared().now();
    std::optional<BitmapImage> picture;
    if (!images.empty()) picture = composePreview(images);
    if (picture) {
        entries_[job->path] = Entry{job->sources, job->dates, job->folderDate, now,
                                    true,         job->count, job->bytes,      picture};
    } else {
        // Without a picture no sources and no folder date are kept, so neither shortcut in build
        // can take this result for a finished one.
        entries_[job->path] = Entry{{}, {}, std::nullopt, now, false, job->count, job->bytes, {}};
    }
    publish(job->path, picture, job->count, job->bytes, false);
}

// Shows the result on the main queue and stores it on persistQueue_. With countsOnly the stored
// picture file is left as it is; the table entry is replaced in either case, so the caller must
// pass the current image along.
void FavoriteThumbnailStore::publish(const std::string& path, std::optional<BitmapImage> image,
                                     std::int64_t count, std::int64_t bytes, bool countsOnly) {
    platform::DispatchQueue::main().async([weak = weak_from_this(), path, image, count, bytes] {
        auto self = weak.lock();
        if (!self) return;
        // The table is copied, changed and set as a whole. All such changes run on the main queue,
        // so none overwrites another.
        auto table = self->previews.get();
        table[path] = FavoritePreview{image, count, bytes};
        self->previews.set(std::move(table));
    });
    // One serial queue: a later record never loses to an earlier one.
    persistQueue_.async([weak = weak_from_this(), path, image, count, bytes, countsOnly] {
        if (auto self = weak.lock()) self->persist(path, image, count, bytes, countsOnly);
    });
}

void FavoriteThumbnailStore::persist(const std::string& path,
                                     const std::optional<BitmapImage>& image, std::int64_t count,
                                     std::int64_t bytes, bool countsOnly) const {
    std::error_code error;
    (void)platform::FileSystem::createDirectories(collaborators_.folder);
    auto base = previewFileURL(collaborators_.folder, path);
    nlohmann::json record = {{"count", count}, {"bytes", bytes}};
    // JSON holds UTF-8 text; any other path also goes as bytes, as the favourites keep it.
    platform::pathjson::put(record, "path", path);
    // The record names the folder: the user's alone, as is its picture.
    const auto json = std::filesystem::path(base).replace_extension("json");
    (void)platform::FileSystem::writeAtomically(json, platform::pathjson::dump(record), 0600);
    platform::FileSystem::restrictToOwner(json);
    // Before the PNG is touched: a change of counts must neither rewrite the picture nor announce
    // it again.
    if (countsOnly) return;
    const auto png = std::filesystem::path(base).replace_extension("png");
    if (!image) {
        // An old picture must go when the folder has none now, or storedPreview would pair it with
        // the new counts at the next load.
        std::filesystem::remove(png, error);
        return;
    }
    const platform::ImageThumbnail pixels{image->width, image->height, *image->pixels};
    const bool written = platform::ImageDestination::writePNG(pixels, png).has_value();
    platform::FileSystem::restrictToOwner(png);
    // Posted only after the file was written, so listeners find the new picture on disk.
    if (written) collaborators_.center->post(FolderPreviewDidPersist{path});
}

void FavoriteThumbnailStore::loadStoredPreviews(const std::vector<platform::URL>& favorites) {
    if (favorites.empty()) return;
    // Reading and decoding happen on a background queue; only the finished previews are taken to
    // the main queue.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak = weak_from_this(), favorites, folder = collaborators_.folder] {
            std::map<std::string, FavoritePreview> found;
            for (const auto& favorite : favorites) {
                const std::string path = canonicalPath(favorite);
                if (auto stored = storedPreview(folder, path))
                    found.emplace(path, std::move(*stored));
            }
            if (found.empty()) return;
            platform::DispatchQueue::main().async([weak, found = std::move(found)] {
                auto self = weak.lock();
                if (!self) return;
                // A preview already published (a build finished first) stays.
                auto table = self->previews.get();
                for (const auto& [path, preview] : found) table.try_emplace(path, preview);
                self->previews.set(std::move(table));
            });
        });
}

std::optional<FavoritePreview> FavoriteThumbnailStore::storedPreview(
    const std::filesystem::path& folder, std::string_view canonicalPath) {
    auto counts = persistedCounts(folder, canonicalPath);
    // The JSON record decides: without readable counts the PNG is not even looked for.
    if (!counts) return std::nullopt;
    // An unknown byte total, stored as -1, is shown as 0.
    FavoritePreview preview{std::nullopt, counts->first, std::max<std::int64_t>(counts->second, 0)};
    const auto png = previewFileURL(folder, canonicalPath).replace_extension("png");
    std::error_code error;
    // A missing or undecodable picture still gives a preview with its counts.
    if (std::filesystem::is_regular_file(png, error)) {
        if (auto decoded = platform::ImageSource::decode(png))
            preview.image = bitmapFrom(std::move(*decoded));
    }
    return preview;
}

// Updates counts without scanning or composing. It does nothing without a lookup, and it passes
// over favourites that have no entry yet or for which the lookup has no answer.
void FavoriteThumbnailStore::refreshSizes(const std::vector<platform::URL>& favorites) {
    auto lookup = folderSizeLookup();
    if (!lookup || favorites.empty()) return;
    queue_.async([weak = weak_from_this(), favorites, lookup = std::move(lookup)] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& favorite : favorites) {
            const std::string path = canonicalPath(favorite);
            auto it = self->entries_.find(path);
            if (it == self->entries_.end()) continue;
            auto totals = lookup(favorite);
            if (!totals) continue;
            {
                // The lock covers just this write, as readers come from other threads; entries_
                // needs none because this runs on queue_.
                std::lock_guard guard(self->lock_);
                self->sizes_[path] = *totals;
            }
            Entry& entry = it->second;
            if (entry.photoCount == totals->photoCount && entry.totalBytes == totals->totalBytes)
                continue;
            entry.photoCount = totals->photoCount;
            entry.totalBytes = totals->totalBytes;
            // Counts only: the existing image is passed on for the table, and the PNG on disk is
            // not written again.
            self->publish(path, entry.image, entry.photoCount, entry.totalBytes, true);
        }
    });
}

std::optional<FavoriteThumbnailStore::SizeTotals> FavoriteThumbnailStore::sizeTotals(
    const platform::URL& favorite) const {
    std::lock_guard guard(lock_);
    auto it = sizes_.find(canonicalPath(favorite));
    if (it == sizes_.end()) return std::nullopt;
    return it->second;
}

std::set<std::string> FavoriteThumbnailStore::indexedPaths() const {
    std::lock_guard guard(lock_);
    return index_;
}

std::optional<FavoritePreview> FavoriteThumbnailStore::preview(
    const platform::URL& favorite) const {
    auto table = previews.get();
    auto it = table.find(canonicalPath(favorite));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Never returns more tiles than pictures: one fills the canvas, two stand side by side, three are
// a tall one and two stacked, and four or more use a two-by-two grid. composePreview relies on
// this when it indexes images by tile.
std::vector<FavoriteThumbnailStore::Tile> FavoriteThumbnailStore::previewLayout(std::size_t n) {
    constexpr int full = canvasSize, t = tileSize, o = tileOffset;
    switch (n) {
        case 0:
            return {};
        case 1:
            return {{0, 0, full, full}};
        case 2:
            return {{0, 0, t, full}, {o, 0, t, full}};
        case 3:
            return {{0, 0, t, full}, {o, 0, t, t}, {o, o, t, t}};
        default:
            return {{0, 0, t, t}, {o, 0, t, t}, {0, o, t, t}, {o, o, t, t}};
    }
}

std::optional<BitmapImage> FavoriteThumbnailStore::composePreview(
    const std::vector<BitmapImage>& images) {
    constexpr int side = canvasSize;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t p = 0; p < canvas.size(); p += 4) {
        canvas[p] = 26;  // RGB 0.1, 0.1, 0.11
        canvas[p + 1] = 26;
        canvas[p + 2] = 28;
        canvas[p + 3] = 255;
    }
    const auto tiles = previewLayout(images.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const BitmapImage& image = images[k];
        // A picture with no size or too few bytes for four channels per pixel is skipped, and its
        // tile keeps the background colour.
        if (image.isEmpty() || image.pixels->size() < std::size_t(image.width) * image.height * 4)
            continue;
        const Tile& tile = tiles[k];
        // The larger ratio makes the picture cover the tile, and the excess is cropped. For a 600
        // by 400 picture in a 100 by 100 tile, the scale is max(0.167, 0.25) = 0.25 and it is
        // drawn at 150 by 100.
        const double scale =
            std::max(double(tile.width) / image.width, double(tile.height) / image.height);
        const int drawnWidth = std::max(1, int(image.width * scale + 0.5));
        const int drawnHeight = std::max(1, int(image.height * scale + 0.5));
        platform::ImageThumbnail source{image.width, image.height, *image.pixels};
        auto drawn = platform::ImageSource::scaled(source, drawnWidth, drawnHeight);
        if (!drawn) continue;
        // Half the excess is cut from each side. In the same example left is 25 and top is 0, so
        // tile column 0 shows source column 25.
        const int left = (drawnWidth - tile.width) / 2, top = (drawnHeight - tile.height) / 2;
        for (int y = 0; y < tile.height; ++y) {
            const int sy = y + top;
            // Guards against a scaled picture that is smaller than asked for; pixels without a
            // source keep the background.
            if (sy < 0 || sy >= drawn->height) continue;
            for (int x = 0; x < tile.width; ++x) {
                const int sx = x + left;
                if (sx < 0 || sx >= drawn->width) continue;
                const std::uint8_t* from = &drawn->rgba[(std::size_t(sy) * drawn->width + sx) * 4];
                std::uint8_t* to = &canvas[(std::size_t(tile.y + y) * side + tile.x + x) * 4];
                // Blends over the background by the source's alpha, with 127 added so that the
                // division rounds to nearest. A value of 200 at alpha 128 over 26 gives (25600 +
                // 3302 + 127) / 255 = 113; alpha 255 copies the source and 0 leaves the
                // background.
                const unsigned alpha = from[3];
                for (int c = 0; c < 3; ++c)
                    to[c] = std::uint8_t((from[c] * alpha + to[c] * (255 - alpha) + 127) / 255);
                to[3] = 255;
            }
        }
    }
    return bitmapFrom(platform::ImageThumbnail{side, side, std::move(canvas)});
}

}  // namespace quillmarsh
