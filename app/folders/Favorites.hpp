// The favourite folders, stored state: each favourite's path and bookmark in
// the settings, the access each holds through the security scope, and what
// disks coming and going change in the list. Loads both stored forms (records
// and bare bookmarks), saves, adds, removes. Main thread; it tells no other
// service (the folder manager does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/FolderDefaults.hpp"
#include "platform/Bookmark.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

class BTSecurityScope;

// A favourite row's drag text, "mgfolder:" and the row's offset; the offset
// back from such a text (none for anything else, a letter or nothing after it).
inline constexpr std::string_view favoriteDragPrefix = "mgfolder:";
std::string favoriteDragText(std::size_t offset);
std::optional<std::size_t> favoriteOffsetFromDragText(std::string_view text);

// One favourite folder (or single image file); `id` is fresh each run.
struct MappedFolder {
    platform::UUID id;
    platform::URL url;
    bool isPhoto = false;
    bool isAvailable = true;

    bool operator==(const MappedFolder&) const = default;
};

// True when `path` equals `root` or lies below it ("/" contains every path).
bool isPathInside(std::string_view path, std::string_view root);
// The standardized path without one trailing "/" (paths longer than "/").
std::string comparablePath(const platform::URL& url);
// `path` (inside `oldRoot`) moved below `newRoot`.
std::string rebasedPath(const std::string& path, const std::string& oldRoot,
                        const std::string& newRoot);
// The URL moved from the tree at `oldPath` to `newPath`; none when outside it.
std::optional<platform::URL> remapMovedURL(const platform::URL& url, const std::string& oldPath,
                                           const std::string& newPath);
// The URL lies on the disk mounted at `mountPath`.
bool isOnDisk(const platform::URL& url, const std::string& mountPath);

class Favorites {
public:
    static constexpr std::string_view storageKey = FolderDefaults::favorites.name;
    // A record's path as bytes, beside "path", when the path is not UTF-8.
    static constexpr std::string_view pathBytesKey = "pathBytes";

    using CreateBookmark =
        std::function<std::expected<platform::Data, platform::BookmarkError>(const platform::URL&)>;
    using ResolveBookmark =
        std::function<std::expected<platform::ResolvedBookmark, platform::BookmarkError>(
            std::span<const std::uint8_t>)>;

    struct Services {
        // All required.
        platform::UserDefaults* defaults = nullptr;
        BTSecurityScope* securityScope = nullptr;
        // Whether a volume is mounted at an external volume root.
        std::function<bool(const std::string&)> isMountedVolumeRoot;
        // How bookmarks are made and resolved (platform::Bookmark).
        CreateBookmark createBookmark;
        ResolveBookmark resolveBookmark;
        std::function<void(const std::string&)> log;
    };

    struct Flags {
        bool isPhoto = false;
        bool isAvailable = true;
    };

    explicit Favorites(Services services);
    Favorites(const Favorites&) = delete;
    Favorites& operator=(const Favorites&) = delete;

    // The favourites in the user's order; replaced whole.
    platform::Published<std::vector<MappedFolder>> list;

    // Loads the stored favourites (records or, in the old form, bookmarks);
    // saves again when a bookmark was stale.
    void load();
    // Drops favourites inside the program's own data folders.
    void removeInternal();
    void save();
    // Adds a favourite at `index` (clamped; none: last) and saves; false when
    // it is one already or one of the program's own folders.
    bool insert(const platform::URL& url, std::optional<std::ptrdiff_t> index);
    // Removes it, gives back the access it held and saves.
    void remove(const MappedFolder& folder);

    std::optional<MappedFolder> find(const platform::URL& url) const;
    bool contains(const platform::URL& url) const;
    std::vector<platform::URL> urls() const;
    std::vector<std::string> rootPaths() const;  // comparablePath of each
    // The URL is a favourite or lies inside one.
    bool covers(const platform::URL& url) const;
    std::vector<platform::URL> onDisk(const std::string& mountPath) const;

    // The probe: an existing non-directory is a photo; a missing item is
    // unavailable only on an external volume that is not mounted.
    Flags flags(const platform::URL& url) const;
    // The URL has an external volume root and nothing is mounted there.
    bool isOnUnpluggedDisk(const platform::URL& url) const;

    // The stored record of a favourite; the previous bookmark (by path) when
    // a new one cannot be made.
    platform::ValueMap record(const MappedFolder& folder,
                              const std::map<std::string, platform::Data>& previous) const;
    std::optional<MappedFolder> fromRecord(const platform::ValueMap& record,
                                           bool& bookmarkWasStale);
    std::optional<MappedFolder> fromBookmark(const platform::Data& bookmark);

    // The disk known at `oldPath` came back at `newPath`: its favourites move
    // there. True when one did (not saved).
    bool followRemount(const std::string& oldPath, const std::string& newPath);
    // Takes the access of the stored favourites on the disk mounted at
    // `mountPath` once more; nothing gives it back when the disk goes.
    void reacquireScopes(const std::string& mountPath);
    // The photo and availability flags probed again.
    void refreshAvailability();

    // The access each favourite holds, by favourite id: at most one.
    const std::map<platform::UUID, platform::URL>& scopeHolds() const { return scopeHolds_; }

private:
    void log(const std::string& line) const;
    // (path, bookmark) of every stored record that has both.
    std::vector<std::pair<std::string, platform::Data>> storedBookmarks() const;
    std::expected<platform::Data, platform::BookmarkError> createBookmark(
        const platform::URL& url) const;
    std::expected<platform::ResolvedBookmark, platform::BookmarkError> resolveBookmark(
        std::span<const std::uint8_t> bytes) const;
    void holdScope(const MappedFolder& folder, const platform::URL& url);
    void releaseScope(const platform::UUID& id);
    MappedFolder makeFavorite(const platform::URL& url) const;

    Services services_;
    std::map<platform::UUID, platform::URL> scopeHolds_;
};

}  // namespace quillmarsh
