// The catalogue of every image under the favourites as the browser keeps it:
// its images, which favourites it was last walked over and when, the walk in
// flight, the walk generation and the open folder a walk relists first. It
// runs each walk (CatalogWalker) on its own catalogue queues and reads the
// stored catalogue on a global queue; results reach its owner on the main
// queue. Main thread, except the generation (generations_, with its own lock)
// and the focus (focusLock_), which the walks read on their queues.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/CatalogWalker.hpp"
#include "app/folders/Favorites.hpp"
#include "app/folders/GridList.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderCatalog : public std::enable_shared_from_this<FolderCatalog> {
public:
    using TypeCounts = CatalogWalker::TypeCounts;

    // What the walks use; the shared services are kept alive while a walk runs.
    struct Services {
        CatalogStore* store = nullptr;
        SearchIndexer* indexer = nullptr;
        std::shared_ptr<BTBackgroundGovernor> governor;
        std::shared_ptr<MultiResolutionCache> cache;
        std::shared_ptr<ThumbnailScheduler> scheduler;
        CatalogRelistPaths relistPaths;
        std::function<void(double)> sleep;
        std::function<bool(const std::string&)> isMountedVolumeRoot;
        std::function<void(const std::string&)> log;
    };
    // What the owner is told, on the main queue.
    struct Owner {
        // A walk's progress (isFinal false) or final result.
        std::function<void(std::int64_t generation, std::vector<ImageFile> images,
                           TypeCounts typeCounts, std::vector<platform::URL> roots, bool isFinal)>
            walked;
        // The stored catalogue was taken as the images; its type counts.
        std::function<void(TypeCounts typeCounts)> restored;
    };

    static std::shared_ptr<FolderCatalog> create(Services services);
    explicit FolderCatalog(Services services);
    FolderCatalog(const FolderCatalog&) = delete;
    FolderCatalog& operator=(const FolderCatalog&) = delete;
    // Before the first walk or restore.
    void connect(Owner owner) { owner_ = std::move(owner); }

    // ---- Main thread ----
    const std::vector<ImageFile>& images() const { return *images_; }
    // The same list, for a reader on another queue; never null.
    std::shared_ptr<const std::vector<ImageFile>> sharedImages() const { return images_; }
    void setImages(std::vector<ImageFile> images) {
        images_ = std::make_shared<const std::vector<ImageFile>>(std::move(images));
    }
    bool isWalkInFlight() const { return walkInFlight_.has_value(); }
    bool isRebuilding() const { return rebuilding_; }
    // Runs `change` with isRebuilding() true.
    void duringRebuild(const std::function<void()>& change);
    // Walks the favourites again unless, without `force`, they are the ones
    // last walked and that walk is recent (20 s, 15 min once there are
    // images) or still running.
    void rebuild(const std::vector<MappedFolder>& favorites, bool force);
    // Reads the stored catalogue of the favourites; taken only while the
    // catalogue has no images.
    void restore(const std::vector<MappedFolder>& favorites);
    // Takes a walk's progress or result as the images; false, nothing taken,
    // when `generation` is stale or a progress comes after there are images.
    bool accept(std::int64_t generation, std::vector<ImageFile> images, bool isFinal);

    // ---- Any thread ----
    // The walk of `generation` over the favourites `roots`, on the caller's thread.
    void walk(std::vector<platform::URL> roots, std::string rootsKey, std::int64_t generation,
              bool governed);
    // After the walk let go of the background slot: ends the walk in flight
    // on the main queue while it names `generation`.
    void finishWalk(std::int64_t generation);
    std::int64_t currentGeneration() const;
    std::int64_t beginGeneration();
    std::optional<std::string> focus() const;
    void setFocus(std::optional<std::string> focus);

    // The favourites' paths joined with "|".
    static std::string rootsKeyOf(const std::vector<MappedFolder>& favorites);
    // Whether the images `listed` directly in `folder` (comparable paths)
    // differ from those `catalogue` holds there; false for a folder outside
    // the favourites' `roots`, which the catalogue never holds. Any thread.
    static bool holdsOtherwise(const std::vector<ImageFile>& catalogue,
                               const std::vector<std::string>& roots, const std::string& folder,
                               const std::vector<std::string>& listed);

private:
    Services services_;
    Owner owner_;
    std::shared_ptr<const std::vector<ImageFile>> images_ =
        std::make_shared<const std::vector<ImageFile>>();
    bool rebuilding_ = false;
    platform::Date lastBuild_ = platform::Date::fromReference(-63'113'904'000.0);  // distant past
    std::string rootsKey_;
    std::optional<std::int64_t> walkInFlight_;
    GridListGenerations generations_;  // its own lock
    mutable std::mutex focusLock_;
    std::optional<std::string> focus_;  // focusLock_
    platform::DispatchQueue queue_{"com.mossgardener.catalog", platform::QoS::background};
    platform::DispatchQueue rewalkQueue_{"quillmarsh.catalog.rewalk", platform::QoS::background};
};

}  // namespace quillmarsh
