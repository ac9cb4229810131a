#include "app/sync/FavoriteSyncEnrollment.hpp"

#include <optional>

#include "app/folders/Favorites.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/Clock.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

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
        roots.insert(path);
        roots.insert(comparablePath(
            platform::URL::fileURL(path, true).standardized().resolvingSymlinksInPath()));
    }
    return roots;
}

std::set<std::string> FavoriteSyncEnrollment::favoriteRootPaths(bool refresh) {
    const double now = platform::Clock::shared().uptime();
    if (!refresh) {
        std::lock_guard guard(favoriteRootsLock());
        auto& cache = favoriteRootsCache();
        if (cache.roots && now - cache.cachedAt < favoriteRootsLifetime) return *cache.roots;
    }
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

void FavoriteSyncEnrollment::resetForTesting() {
    std::lock_guard guard(favoriteRootsLock());
    favoriteRootsCache() = {};
}

}  // namespace quillmarsh
