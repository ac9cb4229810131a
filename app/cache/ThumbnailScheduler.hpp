// Generates the missing grid levels of the open folder and paces background
// thumbnail work around it. One shared instance (replaceable in tests); its
// state is guarded by its own lock, so any thread may call it. Times are
// Clock::shared() uptime seconds.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class ThumbnailScheduler {
public:
    // Background generation waits this long after a folder starts opening.
    static constexpr double openingWindow = 30.0;

    // The walk of the open folder's images.
    struct FolderWalk {
        platform::URL folder;       // standardised
        std::size_t remaining = 0;  // images still to do
    };
    // One entry of the courtesy queue.
    struct Item {
        platform::URL url;
        std::vector<MultiResolutionCache::Resolution> resolutions;
        int generation = -1;  // the walk it belongs to; courtesy items -1
        bool isRaw = false;
    };

    ThumbnailScheduler() = default;
    virtual ~ThumbnailScheduler() = default;
    ThumbnailScheduler(const ThumbnailScheduler&) = delete;
    ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

    static ThumbnailScheduler& shared();
    static std::shared_ptr<ThumbnailScheduler> sharedPointer();

    virtual void folderOpening(const platform::URL& folder);
    // The folder's image URLs in grid order.
    virtual void folderListed(const platform::URL& folder, const std::vector<platform::URL>& urls);
    virtual void folderListedEmpty(const platform::URL& folder);
    virtual void abandonFolder(const std::string& folderPath);
    virtual bool isOpeningFolder() const;
    // Seconds to wait before the next background job; none: go now.
    virtual std::optional<double> backgroundPause() const;

    // Guards the fields below and the scheduler's own state; readers take it.
    mutable std::mutex stateLock;
    std::optional<FolderWalk> walk;  // stateLock: none until a walk is installed
    std::vector<Item> deferred;      // stateLock: oldest first

private:
    std::optional<std::string> openingFolder_;  // stateLock: standardised path
    double openingDeadline_ = 0;                // stateLock
};

}  // namespace quillmarsh
