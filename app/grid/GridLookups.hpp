// What the grid's cells show that is too slow to find while the items are
// built: a sidecar not read with the listing, a subfolder's count, public web
// membership (which may need the photo's library asset identifier), uploads in
// progress, mirrored files that are only previews and remote placeholders
// that have arrived. Answers come from memo tables; a miss is looked up on one
// of three serial utility queues and the answer patches its one cell, or has
// the folder listed again when many cells may change. Made, called and torn
// down on the main thread; the queues receive their inputs by value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/grid/GridIDIndex.hpp"
#include "app/grid/MGGridItem.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class GridController;
class MirroredFolders;

class GridLookups {
public:
    // Lists above this many items are built without per-item file-system
    // work, and then no asset identifiers are looked up.
    static constexpr std::size_t lazyDetailsAbove = detailedListingLimit;
    static constexpr std::size_t memoLimit = 8192;
    static constexpr double assetIDBatchDelay = 0.25;
    static constexpr double mirrorRescanDelay = 1.0;
    static constexpr double blinkInterval = 0.4;

    struct Services {
        // The mirrored trees of shared folders; none while they are absent.
        const MirroredFolders* mirrored = nullptr;
        // For a mirrored folder: lower-cased file name -> (shown name, only a
        // preview is here). Absent: no presentations.
        std::function<std::unordered_map<std::string, std::pair<std::string, bool>>(
            const platform::URL& folder)>
            presentations;
        // Whether a standardised path lies on an unplugged disk; absent: never.
        std::function<bool(const std::string& path)> isOffline;
        // Whether a file (or a link) is at the path; absent: the file system.
        std::function<bool(const std::string& path)> fileExists;
        std::function<std::optional<platform::URL>()> openFolder;
        // Lists the open folder again (the items come back through the builder).
        std::function<void()> refreshFolder;
        // Any thread; absent: RawEditHistory::assetID.
        std::function<std::optional<platform::UUID>(const platform::URL&)> assetID;
        // Any thread; absent: a sidecar manager of the lookups' own.
        std::function<std::optional<XMPMetadata>(const platform::URL&)> readXMP;
    };

    GridLookups(GridController& grid, Services services);
    const Services& services() const { return services_; }
    ~GridLookups();
    GridLookups(const GridLookups&) = delete;
    GridLookups& operator=(const GridLookups&) = delete;

    // --- Item building ---
    // A new listing, which must stay in place until the next: empties the
    // lazily read records, indexes the items by identifier and decides
    // whether details are read lazily.
    void beginListing(const std::vector<BrowserItem>& items);
    // The listing's item of that identifier, else null.
    const BrowserItem* listedItem(const std::string& itemID) const;
    bool lazyDetails() const { return lazyDetails_; }
    // Adds what the memo tables know to a cell made by makeGridItem and asks
    // for what they miss; the first call starts the publication watch.
    void decorate(MGGridItem& cell, const BrowserItem& item);

    // --- Publication ---
    void startPublishWatch();
    bool isWebPublished(const platform::URL& url);
    bool isWebUploading(const platform::URL& url) const;
    bool blinks() const { return blinkTimer_ != nullptr; }

    // --- Lazy sidecars ---
    void requestLazyXMP(const platform::URL& url, const std::string& itemID);
    // The entry read for the path: null when not read yet; an entry without
    // a record when the file has no sidecar.
    const std::optional<XMPMetadata>* lazyXMP(const std::string& path) const;
    void forgetLazyXMP(const std::string& path) { lazyXMP_.erase(path); }
    // After a rename: which file an alias points at is looked up again.
    void forgetAliasOrigins() { aliasOriginMemo_.clear(); }
    // For a thumbnail request: reads the sidecar of an image of a lazy
    // listing whose record has not come with the listing nor been read.
    void requestedThumbnail(const MGGridItem& cell);

    // --- Folder counts ---
    // A folder keeps its count while its modification time stays: each
    // listing shown checks it once and counts it again when it changed. A
    // request while one runs is dropped.
    void requestFolderCount(const platform::URL& folder, const std::string& itemID);
    std::optional<std::int64_t> folderCount(const platform::URL& folder) const;

    // --- Mirrored folders ---
    bool isInMirroredTree(const platform::URL& url) const;
    // Listed as announced by a shared folder; missing: its file has not come.
    bool isRemotePlaceholder(const MGGridItem& cell) const;
    bool isMissingRemotePlaceholder(const MGGridItem& cell) const;
    void noteRemotePlaceholder(const std::string& path) { remotePlaceholderPaths_.insert(path); }
    const std::unordered_set<std::string>& remotePlaceholderPaths() const {
        return remotePlaceholderPaths_;
    }
    // "BTSharedFoldersChanged".
    void sharedFoldersChanged();

    // --- Follow-ups of an update ---
    // Only the last offset published before the main queue runs reaches `write`.
    void publishScrollOffset(double points, std::function<void(double)> write);
    double lastBindingScroll() const { return lastBindingScroll_; }
    // The binding's offset to hand to the view: none when it is the offset
    // last exchanged, or while a published offset has not come back (the
    // binding showing that offset ends the wait).
    std::optional<double> offsetFromBinding(double binding);
    // A new list: an offset still on its way is dropped, unwritten.
    void dropPublishedScroll() { publishedScroll_.reset(); }

private:
    void refreshWebPublished();
    void uploadingPathsChanged(std::set<std::string> paths);
    void updateBlinkTimer();
    void scheduleAssetIDResolve(const platform::URL& url);
    void resolvePendingAssetIDs();
    void applyResolvedAssetIDs(const std::vector<std::pair<std::string, std::string>>& pairs);
    void applyLazyXMP(std::optional<XMPMetadata> record, const std::string& path,
                      const std::string& itemID, std::uint64_t listing);
    void applyFolderCount(std::int64_t count, std::optional<std::int64_t> stamp,
                          const platform::URL& folder, const std::string& itemID);
    void scheduleMirrorRescan();
    // `mayBeLink` false where the file's entry was just seen to be no link.
    std::optional<std::string> aliasOrigin(const std::string& path, bool mayBeLink);

    // Whether a file (or a link) is at the path, looked up from an open
    // handle of its folder: a listing's files share a few folders, whose
    // paths are then resolved once. Reopened for every listing.
    class FolderProbe {
    public:
        FolderProbe() = default;
        FolderProbe(const FolderProbe&) = delete;
        FolderProbe& operator=(const FolderProbe&) = delete;
        ~FolderProbe() { reset(); }
        // What one look at a path's entry (links not followed) tells.
        struct Entry {
            bool exists = false;
            bool mayBeLink = true;  // false when seen to be something else
        };
        void reset();
        Entry look(const std::string& path);

    private:
        std::optional<std::string> folder_;
        int fd_ = -1;
        bool absent_ = false;  // no folder there, so nothing in it
    };

    GridController& grid_;
    Services services_;
    bool probesFiles_ = false;  // no fileExists given: the probe answers for decorate
    FolderProbe probe_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued results check it

    BTPublishedGalleryRecord::Match webPublished_;
    std::optional<platform::Subscription> publishStoreCancellable_;
    std::optional<platform::Subscription> uploadActivityCancellable_;
    bool publishWatchStarted_ = false;
    std::set<std::string> uploadingPaths_;
    std::unique_ptr<platform::Timer> blinkTimer_;
    bool blinkPhase_ = false;

    std::unordered_map<std::string, std::string> assetIDCache_;
    std::set<platform::URL> assetIDPending_;
    bool assetIDResolveScheduled_ = false;
    bool lazyDetails_ = false;

    // By path; the paths read without a sidecar share one empty entry, since
    // a record is large and most images have none.
    std::unordered_map<std::string, std::shared_ptr<const std::optional<XMPMetadata>>> lazyXMP_;
    // A read belongs to the listing that asked for it (counted by
    // beginListing). A read asked for by an earlier listing may have read a
    // sidecar that has changed since, so its answer is dropped and the
    // listing shown asks again.
    struct LazyRead {
        platform::URL url;
        std::string itemID;
        std::uint64_t listing = 0;
    };
    std::uint64_t lazyXMPListing_ = 0;
    std::unordered_map<std::string, std::uint64_t> lazyXMPInFlight_;  // path → listing
    std::vector<LazyRead> lazyXMPBatch_;                              // not yet handed on
    const ImageFile* listedImage(const std::string& path) const;
    const BrowserItem* listedItem(std::uint64_t kind, std::string_view text) const;

    const std::vector<BrowserItem>* listing_ = nullptr;
    // Into *listing_ by kind and path; a repeated identifier finds its first.
    GridIDIndex listingIndex_;
    std::unordered_map<std::string, std::optional<std::string>> aliasOriginMemo_;

    struct FolderCount {
        std::int64_t count = 0;
        std::optional<std::int64_t> stamp;  // gridFolderStamp when counted
    };
    std::unordered_map<std::string, FolderCount> folderCounts_;
    std::unordered_set<std::string> folderCountsInFlight_;
    std::unordered_set<std::string> folderCountsChecked_;  // for the listing shown

    bool showsMirrorItems_ = false;
    std::unordered_set<std::string> remotePlaceholderPaths_;
    bool mirrorRescanScheduled_ = false;
    std::optional<std::string> mirrorListingSignature_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::pair<std::string, bool>>>
        presentationMemo_;  // by folder path, for one listing

    double lastBindingScroll_ = 0;
    std::optional<double> publishedScroll_;
};

}  // namespace quillmarsh
