// What the preferences' cloud pane and the inspector's Library Sync tab read
// of library sync, over the library sync manager and its sync store. Main
// thread, except the store reads the inspector makes on its global queue.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/inspector/PublishQueueRows.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/preferences/LibrarySyncPreferences.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStore.hpp"

namespace quillmarsh {

class PublishedGalleryStore;
class WebPublishActivity;

class ManagerSyncPreferences final : public LibrarySyncPreferences {
public:
    // `readAccount` asks for the account each time the pane appears (the
    // program's container by default); later the manager's readings other
    // than undetermined replace it.
    explicit ManagerSyncPreferences(LibrarySyncManager& manager,
                                    AccountStatusSource readAccount = standardAccountStatusSource());

    bool isSyncEnabled() const override;
    void pause() override;
    void resume() override;
    SyncStatusPresentation status() const override;
    bool isIdle() const override;
    platform::Subscription observeChanges(std::function<void()> changed) override;
    std::optional<std::string> lastError() const override;
    std::optional<std::string> accountText() const override;
    bool accountAvailable() const override;
    bool hasLibraryDatabase() const override;
    void estimateStorage(std::function<void(LibraryStorageEstimate)> done) override;
    std::vector<std::string> excludedFolders() const override;
    bool isExcluded(const platform::URL& folder) const override;
    void addExcludedFolder(const platform::URL& folder) override;
    void removeExcludedFolder(const std::string& path) override;
    void enrollBrowsedFolder(const platform::URL& folder,
                             const std::vector<ImageFile>& images) override;

private:
    LibrarySyncManager& manager_;
    AccountStatusSource readAccount_;
    // The account the pane shows, with why it could not be determined;
    // none until the first answer.
    std::shared_ptr<std::optional<AccountReading>> account_;
    platform::Subscription accountFollower_;
};

// The originals' requests and busy marks, and the decisions on them, are
// the originals exchange's shared instance, looked up on each call.
class ManagerSyncActivityFeed final : public SyncActivityFeed {
public:
    ManagerSyncActivityFeed(LibrarySyncManager& manager, SyncStore& store);

    SyncActivityStatus status() const override;
    bool accountAvailable() const override;
    std::optional<platform::Date> lastSyncDate() const override;
    std::vector<SyncOriginalRequest> pendingOriginalRequests() const override;
    std::set<std::string> busyAssetIDs() const override;
    void approveAll() override;
    void approve(const SyncOriginalRequest& request) override;
    void deny(const SyncOriginalRequest& request) override;
    std::optional<platform::URL> assetFile(const std::string& assetID) const override;
    void estimateStorage(std::function<void(SyncStorageEstimate)> done) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const override;
    std::optional<std::vector<SyncPendingAsset>> pendingAssets(std::size_t limit) const override;
    std::optional<std::string> lastError() const override;
    std::optional<std::vector<SyncPendingAsset>> folderAssets(
        const std::string& folderPath) const override;
    platform::Subscription observe(std::function<void()> changed) override;

private:
    LibrarySyncManager& manager_;
    SyncStore& store_;
};

// The Publish tab's feed: the web publication's rows and the published
// galleries' list.
class PublishingQueueFeed final : public PublishQueueFeed {
public:
    PublishingQueueFeed(WebPublishActivity& activity, PublishedGalleryStore& galleries)
        : activity_(activity), galleries_(galleries) {}

    std::vector<PublishQueueRow> rows() const override;
    std::vector<PublishQueueGallery> galleries() const override;
    platform::Subscription observe(std::function<void()> changed) override;

private:
    WebPublishActivity& activity_;
    PublishedGalleryStore& galleries_;
};

// Installs the Publish tab's feed over the shared publishing activity and
// gallery list. Main thread, at launch.
void installPublishQueueFeed();

// The inspector's store reads (any thread; none when the store fails):
// thumbnails sent and photos, the oldest pending rows.
std::optional<std::pair<std::int64_t, std::int64_t>> syncThumbnailCounts(SyncStore& store);
std::optional<std::vector<SyncPendingAsset>> syncPendingAssets(SyncStore& store, std::size_t limit);

// A folder's composed favourite preview in the preview store's folder and the
// counts it was made from (-1 each without its record); none without a picture.
std::optional<LibrarySyncCore::FolderPreview> favoriteFolderPreview(
    const std::filesystem::path& previewFolder, const std::string& folderPath);

// Published status and account changes as one subscription.
platform::Subscription observeManagerChanges(LibrarySyncManager& manager,
                                             std::function<void()> changed);

}  // namespace quillmarsh
