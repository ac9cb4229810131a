// Process-wide state of the favourite enrolment that other parts of library
// sync read without an enrolment: the favourite root paths (each favourite
// and its symlink-resolved path) cached for 2 s of Clock::shared() uptime,
// and per cloud environment the favourite flags the database confirmed, in
// the defaults under "BTFavoriteFlagsSent@<environment>". Any thread; the
// flag calls run while the caller holds favoriteFlagsLock().
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class FavoriteSyncEnrollment {
public:
    static constexpr double favoriteRootsLifetime = 2.0;  // seconds
    static constexpr std::string_view flagsSentKeyPrefix = "BTFavoriteFlagsSent@";

    // The cached set unless `refresh` or older than the lifetime; a new set
    // is computed outside the lock and stored with the time taken before.
    static std::set<std::string> favoriteRootPaths(bool refresh);
    // Never cached: every favourite's standardized path and its resolved one.
    static std::set<std::string> computeFavoriteRootPaths();
    // The standardized `path` is in `roots` and not excluded from sync.
    static bool isFavoriteRoot(std::string_view path, const std::set<std::string>& roots);

    static std::mutex& favoriteRootsLock();
    static std::mutex& favoriteFlagsLock();

    // Folder ID → flag recorded for the environment; an entry that is not a
    // dictionary of booleans reads as empty, keys that are no UUID are dropped.
    static std::map<platform::UUID, bool> favoriteFlagsSent(
        CloudKitEnvironment::Environment environment = CloudKitEnvironment::current());
    // Records what a saved folder record carried; writes only on a change.
    static void noteFavoriteFlagSent(
        bool isFavorite, const platform::UUID& folderID,
        CloudKitEnvironment::Environment environment = CloudKitEnvironment::current());

    static std::string flagsSentKey(CloudKitEnvironment::Environment environment);
    // Forgets the cached root set.
    static void resetForTesting();
};

}  // namespace quillmarsh
