// The Library Sync tab's state: the sync service's status and account, the
// upload queue (pending rows, the head photo and its thumbnail, thumbnails
// sent), the storage estimate and the last applied change set. Library sync
// fills a SyncActivityFeed; the model reads it on the global utility queue
// every 3 s (the estimate every fifth tick) and keeps the results on the main
// queue. Thumbnail counts are recounted only when the store's write counter
// moved. It tells its onChange when the feed's status, account or requests
// changed. Main thread, except the reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/folders/SyncDeltaApplied.hpp"
#include "platform/Date.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct SyncActivityStatus {
    enum class Kind { scanning, uploading, error, disabled, idle, paused };
    Kind kind = Kind::idle;
    std::string text;  // scanning: what is scanned; error: the message
};

struct SyncPendingAsset {
    std::string rootPath;
    std::string relativePath;
    std::int64_t pendingMask = 0;  // 1 metadata, 2 thumb, 4 preview
};

// A share participant's request for an original.
struct SyncOriginalRequest {
    std::string assetID;
    std::string requesterDeviceID;
    std::optional<std::string> requesterName;
    std::string fileName;
    platform::Date requestedAt;
    std::string folderName;
    bool operator==(const SyncOriginalRequest&) const = default;
};

struct SyncStorageEstimate {
    std::int64_t estimatedCloudBytes = 0;
    std::int64_t predictedCloudBytes = 0;
};

// Library sync's side. The store reads run on the caller's thread (the model
// calls them on a global queue; the feed hops to its store queue) and fail
// with an empty answer.
class SyncActivityFeed {
public:
    virtual ~SyncActivityFeed() = default;
    // Main thread.
    virtual SyncActivityStatus status() const = 0;
    virtual bool accountAvailable() const = 0;
    virtual std::optional<platform::Date> lastSyncDate() const = 0;
    virtual std::vector<SyncOriginalRequest> pendingOriginalRequests() const = 0;
    // Main thread: the assets whose originals are being served now.
    virtual std::set<std::string> busyAssetIDs() const = 0;
    // Main thread: the exchange service decides; every request it holds now
    // for Approve All.
    virtual void approveAll() = 0;
    virtual void approve(const SyncOriginalRequest& request) = 0;
    virtual void deny(const SyncOriginalRequest& request) = 0;
    // Any thread: the file of a synced asset; none when unknown.
    virtual std::optional<platform::URL> assetFile(const std::string& assetID) const = 0;
    // `done` runs on the main thread; never when the service is gone.
    virtual void estimateStorage(std::function<void(SyncStorageEstimate)> done) = 0;
    // Any thread: thumbnails sent and assets, none when the store fails.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const = 0;
    // Any thread: at most `limit` pending rows, oldest first; none when the
    // store fails.
    virtual std::optional<std::vector<SyncPendingAsset>> pendingAssets(std::size_t limit) const = 0;
    // Main thread: the last sync error, none or empty when there is none.
    virtual std::optional<std::string> lastError() const = 0;
    // Any thread: the asset rows of the synced folder at `folderPath` (by
    // relative path); none when the folder is unknown or the store fails.
    virtual std::optional<std::vector<SyncPendingAsset>> folderAssets(
        const std::string& folderPath) const = 0;
    // Main thread: `changed` after the status, account or requests changed.
    [[nodiscard]] virtual platform::Subscription observe(std::function<void()> changed) = 0;

    // The installed feed; a disabled one until library sync installs its own.
    static std::shared_ptr<SyncActivityFeed> installed();
    static void install(std::shared_ptr<SyncActivityFeed> feed);
    // Whether a feed other than the disabled one is installed.
    static bool hasInstalledFeed();
};

// The requester's trimmed name, "un partecipante" when it has none.
std::string syncRequesterName(const SyncOriginalRequest& request);
// "1 pending request" or "N pending requests".
std::string syncPendingRequestsText(std::size_t count);

struct SyncPendingEntry {
    std::string name;
    std::string parts;  // "metadata+preview"
    bool operator==(const SyncPendingEntry&) const = default;
};
std::string syncPendingParts(std::int64_t mask);
SyncPendingEntry syncPendingEntry(const SyncPendingAsset& asset);

// What the store knows of one photo: whether its metadata (bits 1, 8) and its
// preview proxy (bits 2, 4) still wait for upload.
struct SyncPhotoState {
    bool known = false;
    bool metaPending = false;
    bool proxyPending = false;
    bool operator==(const SyncPhotoState&) const = default;
};
// The photo's row among its folder's rows: by full path, else by name.
SyncPhotoState syncPhotoState(const platform::URL& photo,
                              const std::vector<SyncPendingAsset>& rows);

enum class SyncDot { green, orange, red, gray };
struct SyncStatusLine {
    SyncDot dot = SyncDot::gray;
    std::string text;
    bool operator==(const SyncStatusLine&) const = default;
};
// "Uploading · N photos" counts the pane's own pending rows.
SyncStatusLine syncStatusLine(const SyncActivityStatus& status, std::int64_t pendingPhotoCount);
// What is still to upload: never below 0.
std::int64_t syncBytesToUpload(const SyncStorageEstimate& estimate);
// The pending list under the head: the entries after the first, at most 150,
// and how many are left out (0: no summary line).
struct SyncPendingListShown {
    std::size_t rows = 0;
    std::size_t more = 0;
    bool operator==(const SyncPendingListShown&) const = default;
};
SyncPendingListShown syncPendingListShown(std::size_t entries);

class SyncActivityModel : public std::enable_shared_from_this<SyncActivityModel> {
public:
    static constexpr double tickInterval = 3.0;
    static constexpr std::size_t pendingLimit = 500;
    static constexpr std::size_t listedRows = 150;

    using Thumbnailer = std::function<void(const platform::URL& file,
                                           std::function<void(std::optional<BitmapImage>)> done)>;
    static void thumbnailFromCache(const platform::URL& file,
                                   std::function<void(std::optional<BitmapImage>)> done);

    // Over the installed feed while it is the disabled one, the model takes
    // the feed library sync installs later. A new model shows the session's
    // last change set, kept while library sync's feed is installed.
    static std::shared_ptr<SyncActivityModel> make(std::shared_ptr<SyncActivityFeed> feed,
                                                   Thumbnailer thumbnailer = thumbnailFromCache);

    // `selected`: the selected image, whose state is looked up with the queue.
    void refreshOnAppear(std::optional<platform::URL> selected = std::nullopt);
    void tick(std::optional<platform::URL> selected = std::nullopt);
    void deltaApplied(const SyncDeltaApplied& delta);

    SyncActivityFeed& feed() const { return *feed_; }
    std::int64_t pendingPhotoCount() const { return pendingPhotoCount_; }
    const std::vector<SyncPendingEntry>& pendingList() const { return pendingList_; }
    const std::optional<platform::URL>& pendingHead() const { return pendingHead_; }
    const std::optional<BitmapImage>& pendingThumb() const { return pendingThumb_; }
    const std::optional<std::pair<std::int64_t, std::int64_t>>& sentCounts() const {
        return sentCounts_;
    }
    const std::optional<SyncStorageEstimate>& storage() const { return storage_; }
    struct Delta {
        std::string folder;
        std::string summary;
        platform::Date date;
    };
    const std::optional<Delta>& lastDelta() const { return lastDelta_; }
    int thumbnailRequests() const { return thumbnailRequests_; }
    // The state of `photoStateURL()`, shown only while that is the selection.
    const std::optional<SyncPhotoState>& photoState() const { return photoState_; }
    const std::optional<platform::URL>& photoStateURL() const { return photoStateURL_; }
    // A requested original's small picture, loading it once when missing.
    const BitmapImage* requestThumb(const std::string& assetID);

    std::function<void()> onChange;

private:
    SyncActivityModel(std::shared_ptr<SyncActivityFeed> feed, Thumbnailer thumbnailer)
        : feed_(std::move(feed)), thumbnailer_(std::move(thumbnailer)) {}
    void observeFeed();
    void adopt(std::shared_ptr<SyncActivityFeed> feed);
    void refreshQueue();
    void loadPhotoState(const std::optional<platform::URL>& selected);
    void estimate();
    void changed() const {
        if (onChange) onChange();
    }

    struct QueueSnapshot {
        std::optional<std::pair<std::int64_t, std::int64_t>> sentCounts;
        std::int64_t pendingCount = 0;
        std::vector<SyncPendingEntry> pendingList;
        std::optional<platform::URL> head;
    };
    void apply(QueueSnapshot snapshot);

    std::shared_ptr<SyncActivityFeed> feed_;
    Thumbnailer thumbnailer_;
    std::int64_t pendingPhotoCount_ = 0;
    std::vector<SyncPendingEntry> pendingList_;
    std::optional<platform::URL> pendingHead_;
    std::optional<BitmapImage> pendingThumb_;
    std::optional<std::pair<std::int64_t, std::int64_t>> sentCounts_;
    std::optional<SyncStorageEstimate> storage_;
    std::optional<Delta> lastDelta_;
    std::int64_t storageTick_ = 0;
    int thumbnailRequests_ = 0;
    std::optional<SyncPhotoState> photoState_;
    std::optional<platform::URL> photoStateURL_;
    std::map<std::string, BitmapImage> requestThumbs_;
    std::set<std::string> requestThumbsLoading_;
    platform::Subscription feedObservation_;
    platform::Subscription installation_;
};

}  // namespace quillmarsh
