// The walk of the catalogue of every image under the favourites: it relists
// only the folders that changed since the folder-listing store saw them, in
// priority order and, once the catalogue has images, at the background
// governor's pace; it tells its owner its progress and result. A walk runs on
// the caller's queue (a catalogue queue) and holds no state between walks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class BTBackgroundGovernor;
class CatalogStore;
class MultiResolutionCache;
class SearchIndexer;
class ThumbnailScheduler;

// The folders the catalogue walk ranks apart when relisting: the home folder,
// the program's data folder (ranked with system and cache folders) and an
// optional cloud-drive folder (ranked like a folder of the home folder).
// Paths are standardised, without a trailing "/".
struct CatalogRelistPaths {
    std::string home;
    std::string library;
    std::optional<std::string> cloudDrive;

    // The user's home folder and the program's data folder, no cloud drive;
    // computed once per process.
    static const CatalogRelistPaths& standard();
};

// The folders of one catalogue root waiting to be relisted, by priority key:
// the smallest key first, the last queued first within a key. Keys fall into
// classes of 4096: under the open folder, the same inside the library folder,
// other user folders, other library folders; shallower folders first.
class CatalogRelistQueue {
public:
    struct Pending {
        std::string path;
        double mtime = 0;  // seconds since 1970
    };

    static constexpr std::int64_t classSize = 4096;
    static constexpr std::int64_t libraryOffset = 4096;
    static constexpr std::int64_t outsideFocusOffset = 8192;

    static std::int64_t relistPriority(std::string_view path,
                                       const std::optional<std::string>& focus,
                                       const CatalogRelistPaths& paths);

    void enqueue(Pending pending, const std::optional<std::string>& focus,
                 const CatalogRelistPaths& paths);
    // Re-keys every queued folder for `focus`; gives how many now rank under it.
    std::size_t refocus(const std::optional<std::string>& focus, const CatalogRelistPaths& paths);
    std::optional<Pending> takeNext();
    // Queued folders per class 0 to 3.
    std::array<std::size_t, 4> classCounts() const;
    bool empty() const { return byKey_.empty(); }
    void clear() { byKey_.clear(); }

private:
    std::map<std::int64_t, std::vector<Pending>> byKey_;
};

class CatalogWalker {
public:
    // Catalogue bucket (file type) -> files.
    using TypeCounts = std::unordered_map<std::string, std::int64_t>;

    // A wait on Clock::shared(), which a TestClock ends only when advanced.
    static void sleepOnSharedClock(double seconds);

    // What a walk reads and feeds; all must outlive the walker.
    struct Services {
        CatalogStore* store = nullptr;
        BTBackgroundGovernor* governor = nullptr;
        MultiResolutionCache* cache = nullptr;
        ThumbnailScheduler* scheduler = nullptr;
        SearchIndexer* indexer = nullptr;
        CatalogRelistPaths relistPaths;
        // How the walk sleeps (Clock seconds); the program's is sleepOnSharedClock.
        std::function<void(double)> sleep;
        // Whether a volume is mounted at an external volume root.
        std::function<bool(const std::string&)> isMountedVolumeRoot;
    };
    // What the walk asks and tells its owner, from the walk's thread.
    struct Owner {
        std::function<bool(std::int64_t generation)> isCurrent;
        // The open folder, whose folders are relisted first.
        std::function<std::optional<std::string>()> focus;
        std::function<void(const std::string&)> log;
        // A progress (isFinal false) or the final result of `generation`.
        std::function<void(std::int64_t generation, std::vector<ImageFile> images,
                           TypeCounts typeCounts, std::vector<platform::URL> roots, bool isFinal)>
            publish;
        // The walk let go of the background slot.
        std::function<void(std::int64_t generation)> finished;
    };

    // The catalogue as the store last saw it.
    struct Restored {
        std::vector<ImageFile> images;  // sorted by file name
        TypeCounts typeCounts;
    };

    CatalogWalker(Services services, Owner owner);

    // The walk of `generation` over the favourites `roots` (their key `rootsKey`);
    // `governed` paces it at the background governor's rhythm.
    void walk(std::vector<platform::URL> roots, std::string rootsKey, std::int64_t generation,
              bool governed) const;

    // The stored catalogue under `paths` when the store was written for
    // `rootsKey` or for more roots than these; none otherwise. Any thread.
    static std::optional<Restored> restore(CatalogStore& store,
                                           const std::vector<std::string>& paths,
                                           const std::string& rootsKey);
    // The roots' paths joined with "|".
    static std::string rootsKeyOf(const std::vector<platform::URL>& roots);

private:
    Services services_;
    Owner owner_;
};

}  // namespace quillmarsh
