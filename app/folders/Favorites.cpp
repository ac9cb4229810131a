/*
 * Keeps the user's list of favourite folders and photos, and stores it in the defaults as an array
 * of records, each with a path and, where one could be made, a bookmark. Loading turns the records
 * back into favourites and takes security-scoped access for those whose bookmark resolves. That
 * access is tracked by favourite id apart from the list, so an entry's hold must be given back
 * before the entry is dropped or gets a new id. Edits work on a copy of the list, set it back
 * whole and then save, because saving writes from the list. The free functions at the top supply
 * the path comparison and rebasing used when a disk is mounted elsewhere.
 */
#include "app/folders/Favorites.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::string favoriteDragText(std::size_t offset) {
    return std::string(favoriteDragPrefix) + std::to_string(offset);
}

// Reads back what favoriteDragText wrote. The whole remainder after the prefix must be digits:
// "12" gives 12, while "12x" fails because parsing stops before the end. An empty remainder, a
// minus sign or a number too large for size_t gives nothing as well.
std::optional<std::size_t> favoriteOffsetFromDragText(std::string_view text) {
    if (!text.starts_with(favoriteDragPrefix)) return std::nullopt;
    text.remove_prefix(favoriteDragPrefix.size());
    std::size_t offset = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return offset;
}

// Needs a path equal to or inside oldRoot, since only the length of oldRoot is cut off and a
// shorter path would make substr throw. Moving "/Volumes/A/x" from "/Volumes/A" to "/Volumes/B"
// leaves "/x" and gives "/Volumes/B/x". The root "/" is handled apart at both ends because its
// slash already belongs to the rest; otherwise the result would lose a slash or start with two.
std::string rebasedPath(const std::string& path, const std::string& oldRoot,
                        const std::string& newRoot) {
    if (path == oldRoot) return newRoot;
    const std::string rest = oldRoot == "/" ? path : path.substr(oldRoot.size());
    return newRoot == "/" ? rest : newRoot + rest;
}

bool isOnDisk(const platform::URL& url, const std::string& mountPath) {
    return isPathInside(comparablePath(url), mountPath);
}

// The character after the root must be a slash, so that siblings sharing a prefix don't match:
// "/a/bc" starts with "/a/b" but has "c" at index 4. The root itself counts as inside. Both
// arguments are compared as plain text, so they should come in the form comparablePath gives,
// without a trailing slash.
bool isPathInside(std::string_view path, std::string_view root) {
    if (root == "/") return path.starts_with("/");
    return path == root ||
           (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// Makes "/a/b/" and "/a/b" compare equal; the size check keeps "/" from becoming an empty string.
std::string comparablePath(const platform::URL& url) {
    std::string path = url.standardized().path();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Gives nothing for a URL outside oldPath, which also guarantees what rebasedPath needs. The
// directory flag is carried over from the original URL.
std::optional<platform::URL> remapMovedURL(const platform::URL& url, const std::string& oldPath,
                                           const std::string& newPath) {
    const std::string path = comparablePath(url);
    if (!isPathInside(path, oldPath)) return std::nullopt;
    return platform::URL::fileURL(rebasedPath(path, oldPath, newPath), url.hasDirectoryPath());
}

Favorites::Favorites(Services services) : services_(std::move(services)) {}

void Favorites::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

std::expected<platform::Data, platform::BookmarkError> Favorites::createBookmark(
    const platform::URL& url) const {
    return services_.createBookmark(url);
}

std::expected<platform::ResolvedBookmark, platform::BookmarkError> Favorites::resolveBookmark(
    std::span<const std::uint8_t> bytes) const {
    return services_.resolveBookmark(bytes);
}

// Remembers the very URL that was acquired, so that the release is made with the same one even if
// it differs from the folder's. There is one entry per id: a second hold under the same id would
// overwrite the first URL and leave its access without a release.
void Favorites::holdScope(const MappedFolder& folder, const platform::URL& url) {
    services_.securityScope->acquire(url);
    scopeHolds_[folder.id] = url;
}

// Does nothing for a favourite that holds no access, so callers need not check first. The URL is
// copied out because erasing the entry destroys it.
void Favorites::releaseScope(const platform::UUID& id) {
    auto it = scopeHolds_.find(id);
    if (it == scopeHolds_.end()) return;
    const platform::URL url = it->second;
    scopeHolds_.erase(it);
    services_.securityScope->release(url);
}

// Each call draws a new random id, even for the same URL, so a favourite rebuilt this way has no
// link to access held under its former id.
MappedFolder Favorites::makeFavorite(const platform::URL& url) const {
    const auto flags = this->flags(url);
    return MappedFolder{platform::UUID::random(), url, flags.isPhoto, flags.isAvailable};
}

// False for a URL that belongs to no external volume root; true only when there is such a root and
// no volume is mounted there.
bool Favorites::isOnUnpluggedDisk(const platform::URL& url) const {
    auto root = isOnMountedVolume(url);
    if (!root) return false;
    return !services_.isMountedVolumeRoot(*root);
}

// Whatever exists and is not a directory counts as a photo. When stat fails, the item is marked
// unavailable only if its disk is unplugged; on a disk that is present it stays available.
Favorites::Flags Favorites::flags(const platform::URL& url) const {
    if (auto info = platform::FileSystem::stat(url.path())) {
        return {info->type != platform::FileType::directory, true};
    }
    return {false, !isOnUnpluggedDisk(url)};
}

platform::ValueMap Favorites::record(const MappedFolder& folder,
                                     const std::map<std::string, platform::Data>& previous) const {
    const std::string path = folder.url.path();
    platform::ValueMap record{{"path", path}};
    // The settings file holds UTF-8 text; any other path also goes as bytes.
    if (!platform::Text::isValidUTF8(path)) {
        record[std::string(pathBytesKey)] = platform::Data(path.begin(), path.end());
    }
    // A bookmark that can't be made now, for instance while the disk is away, must not cost the
    // one already saved, so the earlier one is written again. It is looked up by the exact path
    // text, and without a match the record holds the path alone.
    if (auto bookmark = createBookmark(folder.url)) {
        record["bookmark"] = std::move(*bookmark);
    } else if (auto it = previous.find(path); it != previous.end()) {
        record["bookmark"] = it->second;
        log("💾 favourites: bookmark non rifatto per " + logValue(path) +
            " — tenuto quello salvato");
    } else {
        log("⚠️ favourites: bookmark failed for " + logValue(path) + " — kept by path");
    }
    return record;
}

// Records without both a text path and a bookmark are passed over, as are entries that are bare
// bookmarks rather than records.
std::vector<std::pair<std::string, platform::Data>> Favorites::storedBookmarks() const {
    std::vector<std::pair<std::string, platform::Data>> bookmarks;
    auto stored = services_.defaults->arrayForKey(std::string(storageKey));
    if (!stored) return bookmarks;
    for (const auto& value : *stored) {
        const auto* record = value.get<platform::ValueMap>();
        if (!record) continue;
        auto path = record->find("path");
        auto bookmark = record->find("bookmark");
        if (path == record->end() || bookmark == record->end()) continue;
        const auto* text = path->second.get<std::string>();
        const auto* data = bookmark->second.get<platform::Data>();
        if (text && data) bookmarks.emplace_back(*text, *data);
    }
    return bookmarks;
}

void Favorites::save() {
    // The old bookmarks have to be read before the set below replaces them, as record() falls back
    // on them.
    std::map<std::string, platform::Data> previous;
    for (auto& [path, bookmark] : storedBookmarks()) previous[path] = std::move(bookmark);
    platform::ValueArray records;
    for (const auto& folder : list.get()) records.emplace_back(record(folder, previous));
    services_.defaults->set(std::string(storageKey), std::move(records));
}

// Tries the bookmark first and takes access when it resolves; otherwise it falls back on the path,
// and that favourite holds no access. The stale flag is only ever raised, so one variable can
// gather the answer over a whole list.
std::optional<MappedFolder> Favorites::fromRecord(const platform::ValueMap& record,
                                                  bool& bookmarkWasStale) {
    std::optional<std::string> path;
    if (auto it = record.find("path"); it != record.end()) {
        if (const auto* text = it->second.get<std::string>()) path = *text;
    }
    // The raw bytes, when there are any, win over the text, which can't carry a path that isn't
    // valid UTF-8.
    if (auto it = record.find(std::string(pathBytesKey)); it != record.end()) {
        if (const auto* bytes = it->second.get<platform::Data>()) {
            path = std::string(bytes->begin(), bytes->end());
        }
    }
    if (auto it = record.find("bookmark"); it != record.end()) {
        if (const auto* data = it->second.get<platform::Data>()) {
            if (auto resolved = resolveBookmark(*data)) {
                const MappedFolder favorite = makeFavorite(resolved->url);
                holdScope(favorite, resolved->url);
                if (resolved->isStale) bookmarkWasStale = true;
                return favorite;
            }
        }
    }
    // From here on the path alone decides. An item that stat finds is kept, and so is one that
    // can't be reached because its disk is unplugged or the app is sandboxed; any other is left
    // out of the list.
    if (!path || path->empty()) return std::nullopt;
    const platform::URL url = platform::URL::fileURL(*path);
    if (platform::FileSystem::stat(url.path())) return makeFavorite(url);
    if (isOnUnpluggedDisk(url)) {
        log("💾 preferito su disco non collegato, tenuto in lista: " + logValue(*path));
        return makeFavorite(url);
    }
    if (isSandboxed()) {
        log("🔒 preferito senza permesso, tenuto in lista: " + logValue(*path));
        return makeFavorite(url);
    }
    return std::nullopt;
}

// Handles an entry that is only a bookmark, with no path beside it. If it doesn't resolve, the
// path carried by the error is the one clue left, and the favourite is kept only when that path
// lies on an unplugged disk.
std::optional<MappedFolder> Favorites::fromBookmark(const platform::Data& bookmark) {
    auto resolved = resolveBookmark(bookmark);
    if (resolved) {
        const MappedFolder favorite = makeFavorite(resolved->url);
        holdScope(favorite, resolved->url);
        return favorite;
    }
    const std::string& path = resolved.error().path;
    if (path.empty()) return std::nullopt;
    const platform::URL url = platform::URL::fileURL(path);
    if (!isOnUnpluggedDisk(url)) return std::nullopt;
    log("💾 preferito su disco non collegato, tenuto in lista: " + logValue(path));
    return makeFavorite(url);
}

void Favorites::load() {
    auto stored = services_.defaults->object(std::string(storageKey));
    if (!stored) return;
    const auto* values = stored->get<platform::ValueArray>();
    if (!values) return;
    // An empty array passes both tests and takes the records branch, which sets an empty list. An
    // array mixing records and bare bookmarks passes neither, and the list is left as it was.
    const bool records = std::all_of(values->begin(), values->end(), [](const platform::Value& v) {
        return v.is<platform::ValueMap>();
    });
    const bool blobs = std::all_of(values->begin(), values->end(),
                                   [](const platform::Value& v) { return v.is<platform::Data>(); });
    std::vector<MappedFolder> loaded;
    if (records) {
        bool stale = false;
        for (const auto& value : *values) {
            if (auto favorite = fromRecord(*value.get<platform::ValueMap>(), stale))
                loaded.push_back(std::move(*favorite));
        }
        list.set(std::move(loaded));
        // Saving makes new bookmarks in place of the stale ones. It must follow the set above,
        // since it writes from the list.
        if (stale) save();
    } else if (blobs) {
        for (const auto& value : *values) {
            if (auto favorite = fromBookmark(*value.get<platform::Data>()))
                loaded.push_back(std::move(*favorite));
        }
        const std::size_t count = loaded.size();
        list.set(std::move(loaded));
        std::printf("📚 Loaded %zu folders from bookmarks\n", count);
    }
}

void Favorites::removeInternal() {
    auto folders = list.get();
    std::vector<MappedFolder> internal;
    for (const auto& folder : folders)
        if (isOwnDataFolder(folder.url)) internal.push_back(folder);
    // With nothing to remove, the list and the stored settings stay untouched.
    if (internal.empty()) return;
    std::string names;
    for (const auto& folder : internal) {
        releaseScope(folder.id);
        std::erase_if(folders, [&](const MappedFolder& f) { return f.id == folder.id; });
        names += (names.empty() ? "" : ", ") + logValue(folder.url.lastPathComponent());
    }
    list.set(std::move(folders));
    save();
    log("💾 preferiti: tolte " + std::to_string(internal.size()) + " cartelle interne dell'app (" +
        names + ")");
}

// False means nothing changed: no access taken, nothing saved. Both refusals come before holdScope
// for that reason.
bool Favorites::insert(const platform::URL& url, std::optional<std::ptrdiff_t> index) {
    if (isOwnDataFolder(url)) {
        log("💾 preferiti: " + logValue(url.path()) +
            " è una cartella interna dell'app — non diventa un preferito");
        return false;
    }
    // Compared as given: the same folder written another way ("a/.") is added again.
    if (std::ranges::any_of(list.get(), [&](const MappedFolder& f) { return f.url == url; }))
        return false;
    auto folders = list.get();
    const MappedFolder favorite = makeFavorite(url);
    holdScope(favorite, url);
    if (index) {
        // An index out of range lands at the nearest end: in a list of three, 7 becomes 3 and
        // appends, and -1 becomes 0.
        const auto at =
            std::clamp<std::ptrdiff_t>(*index, 0, static_cast<std::ptrdiff_t>(folders.size()));
        folders.insert(folders.begin() + at, favorite);
    } else {
        folders.push_back(favorite);
    }
    list.set(std::move(folders));
    save();
    return true;
}

void Favorites::remove(const MappedFolder& folder) {
    // Only what this favourite acquired is given back: one kept by its path
    // alone holds nothing, and the same folder may be held by others.
    releaseScope(folder.id);
    auto folders = list.get();
    std::erase_if(folders, [&](const MappedFolder& f) { return f.id == folder.id; });
    list.set(std::move(folders));
    save();
}

// Compares standardised paths, unlike the exact URL comparison in insert, and returns the first
// match if two entries name the same folder.
std::optional<MappedFolder> Favorites::find(const platform::URL& url) const {
    const std::string path = comparablePath(url);
    for (const auto& folder : list.get())
        if (comparablePath(folder.url) == path) return folder;
    return std::nullopt;
}

bool Favorites::contains(const platform::URL& url) const {
    return find(url).has_value();
}

std::vector<platform::URL> Favorites::urls() const {
    std::vector<platform::URL> urls;
    for (const auto& folder : list.get()) urls.push_back(folder.url);
    return urls;
}

std::vector<std::string> Favorites::rootPaths() const {
    std::vector<std::string> paths;
    for (const auto& favorite : list.get()) paths.push_back(comparablePath(favorite.url));
    return paths;
}

// Also true for anything below a favourite, whereas contains asks for the favourite itself.
bool Favorites::covers(const platform::URL& url) const {
    const std::string path = comparablePath(url);
    for (const auto& root : rootPaths()) {
        if (isPathInside(path, root)) return true;
    }
    return false;
}

std::vector<platform::URL> Favorites::onDisk(const std::string& mountPath) const {
    std::vector<platform::URL> urls;
    for (const auto& folder : list.get())
        if (isOnDisk(folder.url, mountPath)) urls.push_back(folder.url);
    return urls;
}

// Moved entries get new ids from makeFavorite, so access must be released under the old id first
// or it could no longer be found. The change is made in memory only and not saved here; the result
// tells the caller whether there was one.
bool Favorites::followRemount(const std::string& oldPath, const std::string& newPath) {
    auto folders = list.get();
    bool changed = false;
    for (std::size_t i = 0, count = folders.size(); i < count; ++i) {
        const std::string path = comparablePath(folders[i].url);
        if (!isPathInside(path, oldPath)) continue;
        // The access held under the old mount point is given back; the
        // reacquisition that follows takes it again at the new one.
        releaseScope(folders[i].id);
        folders[i] =
            makeFavorite(platform::URL::fileURL(rebasedPath(path, oldPath, newPath), true));
        changed = true;
    }
    if (changed) list.set(folders);
    return changed;
}

void Favorites::reacquireScopes(const std::string& mountPath) {
    const auto folders = list.get();
    // Works from the bookmarks in the settings, so paths are matched as they were last saved, and
    // favourites stored without a bookmark are passed over.
    for (const auto& [text, data] : storedBookmarks()) {
        const platform::URL storedURL = platform::URL::fileURL(text);
        if (!isOnDisk(storedURL, mountPath)) continue;
        auto resolved = resolveBookmark(data);
        if (!resolved) continue;
        // One more access at every mount. A favourite that holds none yet
        // (loaded while its disk was away) keeps this one to give back when it
        // is removed; the others stay until the program ends.
        const std::string storedPath = comparablePath(storedURL);
        auto favorite = std::find_if(folders.begin(), folders.end(), [&](const MappedFolder& f) {
            return comparablePath(f.url) == storedPath;
        });
        if (favorite != folders.end() && !scopeHolds_.contains(favorite->id)) {
            holdScope(*favorite, resolved->url);
        } else {
            services_.securityScope->acquire(resolved->url);
        }
    }
}

// Edits the flags in place instead of rebuilding the favourites, so ids and the access tied to
// them survive. The list is set only after a real change, and nothing is saved because the records
// don't contain these flags.
void Favorites::refreshAvailability() {
    auto folders = list.get();
    bool changed = false;
    for (auto& folder : folders) {
        const auto probed = flags(folder.url);
        if (folder.isPhoto != probed.isPhoto) {
            folder.isPhoto = probed.isPhoto;
            changed = true;
        }
        if (folder.isAvailable != probed.isAvailable) {
            folder.isAvailable = probed.isAvailable;
            changed = true;
        }
    }
    if (changed) list.set(std::move(folders));
}

}  // namespace quillmarsh
