// The favourite enrolment: passes on its own serial queue that walk the
// favourite folders, plan every folder below them with photos (parent first,
// siblings by path) and hand them one by one to the library sync core, giving
// way to browsing and to the governor's background slot and stopping at the
// next check once sync is off. Requests come from any thread and merge into
// the next pass; the favourites whose last pass had no failure are kept in
// "BTFavoritesSyncEnrolled". Waits are seconds on Clock::shared().
// Static, process-wide state that the rest of library sync reads without an
// enrolment: the favourite root paths (each favourite and its
// symlink-resolved path) cached for 2 s, and per cloud environment the
// favourite flags the database confirmed, under
// "BTFavoriteFlagsSent@<environment>"; the flag calls run while the caller
// holds favoriteFlagsLock().
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class BTBackgroundGovernor;
class SyncStore;

// What the library sync core made of one planned folder.
struct FavoriteFolderOutcome {
    enum class Kind { enrolled, alreadyKnown, failed };
    Kind kind = Kind::failed;
    int photos = 0;  // enrolled
    bool operator==(const FavoriteFolderOutcome&) const = default;
};

class FavoriteSyncEnrollment : public std::enable_shared_from_this<FavoriteSyncEnrollment> {
public:
    static constexpr std::string_view queueLabel = "com.brambleton.sync.favorites";
    static constexpr std::string_view lane = "FavoriteSyncEnrollment";
    static constexpr std::string_view enrolledKey = "BTFavoritesSyncEnrolled";
    static constexpr double idleBrowsingWait = 1.0;  // seconds
    static constexpr double slotRefusedWait = 0.5;
    static constexpr double shortestDelay = 0.05;
    static constexpr double longestDelay = 2.0;
    // Directories that look like one document; planning never enters them.
    static constexpr std::array<std::string_view, 26> skippedBundleExtensions{
        "zelkolib",     "photoslibrary", "app",           "lrcat",
        "lrdata",       "lrlibrary",     "aplibrary",     "migratedphotolibrary",
        "photolibrary", "fcpbundle",     "imovielibrary", "tvlibrary",
        "musiclibrary", "bundle",        "framework",     "xcodeproj",
        "xcworkspace",  "xcassets",      "mlpackage",     "mlmodelc",
        "sparsebundle", "dmg",           "pkg",           "plugin",
        "kext",         "appex"};

    // One folder chosen for enrolment and the photos directly inside it.
    struct Planned {
        platform::URL url;
        std::vector<ImageFile> images;
    };
    // What enrolling one favourite produced; all 0 when interrupted.
    struct FavoriteTally {
        int enrolledFolders = 0;
        int alreadyKnown = 0;
        int failed = 0;
        int photos = 0;
        bool interrupted = false;
        bool operator==(const FavoriteTally&) const = default;
    };
    enum class PlanOutcome { empty, withPhotos, aborted };

    // Hands one planned folder to the core and blocks until it is done;
    // none once the core is gone.
    using EnrollFolder = std::function<std::optional<FavoriteFolderOutcome>(
        const std::filesystem::path&, const std::vector<ImageFile>&)>;
    // What a pass reads; an empty member takes the program's own.
    struct Ports {
        SyncStore* store = nullptr;                // SyncStore::shared()
        BTBackgroundGovernor* governor = nullptr;  // BTBackgroundGovernor::shared()
        std::function<bool()> isSyncEnabled;       // LibrarySyncSettings::isSyncEnabled
        std::function<std::vector<std::string>()> favoritePaths;  // the mapped folders
        // The path lies on an external volume that is not mounted.
        std::function<bool(const std::string&)> isOnDetachedDisk;
        // The open folder's thumbnails or the viewer's image have work.
        std::function<bool()> isBrowsingBusy;
        std::function<void(double)> sleep;  // a wait on Clock::shared()
    };

    static std::shared_ptr<FavoriteSyncEnrollment> make(EnrollFolder enroll, Ports ports);

    // Merges the request into the next pass and starts a worker when none
    // runs; never waits. `paths` none: every favourite. Any thread.
    void requestEnrollment(std::optional<std::vector<std::string>> paths,
                           const std::string& reason);

    const platform::DispatchQueue& queue() const { return queue_; }

    // --- On the queue: the pass itself. ---
    void runPass(const std::vector<std::string>& paths, const std::string& reasons);
    FavoriteTally enrollFavorite(const platform::URL& favorite);
    // Depth first: the folder, then its subfolders in ascending path order;
    // folders below the favourite without photos in their subtree are left out.
    PlanOutcome plan(const platform::URL& folder, bool isRoot, std::vector<Planned>& into);
    // False once sync is off (checked each second while browsing is busy).
    bool waitUntilBrowsingIsIdle();
    static void markEnrolled(const std::string& path);
    static std::vector<std::string> enrolledPaths();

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

private:
    FavoriteSyncEnrollment(EnrollFolder enroll, Ports ports);
    struct Request {
        std::vector<std::string> paths;
        std::string reasons;
    };
    void drainRequests();
    std::optional<Request> takeRequest();
    bool syncEnabled() const;
    std::vector<std::string> favoritePaths() const;
    BTBackgroundGovernor& governor() const;
    void sleep(double seconds) const;
    // Waits for the background slot; false once sync is off.
    bool acquireSlot();

    EnrollFolder enroll_;
    Ports ports_;
    platform::DispatchQueue queue_;
    std::mutex lock_;
    bool wantsAll_ = false;                 // lock_
    std::vector<std::string> wantedPaths_;  // lock_, in request order
    std::vector<std::string> reasons_;      // lock_
    bool running_ = false;                  // lock_
    bool ownerGone_ = false;                // the queue
};

}  // namespace quillmarsh
