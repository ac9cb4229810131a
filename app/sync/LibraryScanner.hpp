// Compares one synced folder on disk with the upload-state store and
// describes the difference as a ScanDelta: new, changed, moved and deleted
// photos, changed sidecars and masks, preview tiers still to upload. Writes
// nothing. The caller lists the folder's image files; sidecars and masks are
// looked up beside each image. scan() runs on the caller's thread;
// scanAsync() runs scans one after another on the scanner's own queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/ScanDelta.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

class LibraryScanner : public std::enable_shared_from_this<LibraryScanner> {
public:
    // One token per scan; once cancelled it stays cancelled. Any thread.
    class Cancellation {
    public:
        void cancel();
        bool isCancelled() const;

    private:
        std::atomic<bool> cancelled_ = false;
    };

    enum class ScanError { cancelled };
    static std::string description(ScanError error);

    // A cancelled scan, or the store's error unchanged.
    using Failure = std::variant<ScanError, SyncStoreError>;
    static std::string description(const Failure& failure);
    using Result = std::expected<ScanDelta, Failure>;
    using Completion = std::function<void(Result)>;

    using Fingerprinter =
        std::function<std::optional<std::string>(const std::filesystem::path&, std::int64_t)>;

    // What the scanner takes from the program around it.
    struct Ports {
        // The preview tiers the image cache holds for an image (ThumbTier bits).
        std::function<int(const std::filesystem::path&)> cachedThumbTiers = noCachedThumbTiers;
        // This installation's device UUID, for folders not on a removable volume.
        std::function<std::expected<platform::UUID, SyncStoreError>()> deviceUUID = noDeviceUUID;
        Fingerprinter contentFingerprint = quillmarsh::contentFingerprint;
        // Whether a changed photo also owes its neutral proxy.
        std::function<bool()> uploadsProxies = uploadsProxiesSetting;
        std::function<std::string()> hostName = systemHostName;
        // Null: Volumes::shared().
        platform::Volumes* volumes = nullptr;
    };

    static int noCachedThumbTiers(const std::filesystem::path&) { return 0; }
    static std::expected<platform::UUID, SyncStoreError> noDeviceUUID();
    // The sync core's proxy setting.
    static bool uploadsProxiesSetting();
    static std::string systemHostName();

    static std::shared_ptr<LibraryScanner> make(SyncStore& store);
    static std::shared_ptr<LibraryScanner> make(SyncStore& store, Ports ports);
    // Made on first use over SyncStore::shared().
    static LibraryScanner& shared();

    Result scan(const std::filesystem::path& root, const std::vector<ImageFile>& files,
                bool includeSubfolders, const std::shared_ptr<Cancellation>& cancellation = {});
    // The completion runs on the scanner's queue, and never once the scanner
    // is gone before the scan starts.
    void scanAsync(std::filesystem::path root, std::vector<ImageFile> files, bool includeSubfolders,
                   std::shared_ptr<Cancellation> cancellation, Completion completion);

    // The file's path below the root, components joined with "/"; none for
    // the root itself or a file elsewhere. Both are made absolute and normal;
    // the links of the root and of the file's folder are resolved.
    static std::optional<std::string> relativePath(const std::filesystem::path& file,
                                                   const std::filesystem::path& root);
    // A directory that can be examined: one below an external volume's mount
    // point only while a volume is mounted there.
    bool isReachableFolder(const std::filesystem::path& folder) const;
    // The image's ".xmp" sidecar, none for another kind of sidecar.
    std::optional<std::filesystem::path> xmpSidecarURL(const std::filesystem::path& image);
    // The identifier of a new folder row: from its path below a removable
    // volume and that volume's file-system UUID, elsewhere from its whole path
    // and this device's UUID.
    std::expected<platform::UUID, SyncStoreError> folderID(std::string_view rootPath) const;

    // An image's ".xmp" sidecar as a folder listing found it.
    struct FoundSidecar {
        std::string path;
        FileSizeAndDate facts;
    };

    const platform::DispatchQueue& queue() const { return queue_; }
    ScanDigests& digests() { return digests_; }

private:
    LibraryScanner(SyncStore& store, Ports ports);
    struct ScanState;
    struct FolderContext;

    platform::Volumes& volumes() const;
    std::expected<librarykit::BTSyncStoreLite::FolderRow, SyncStoreError> newFolderRow(
        std::string_view rootPath) const;
    // By the image's folder (as the scan's folder key) and file name: its
    // stamped ".xmp" sidecar through one listing of the folder per scan.
    std::optional<FoundSidecar> folderXMPSidecar(FolderContext& context, const std::string& folder,
                                                 std::string_view name) const;
    // The folder's sidecars and mask names, read on first need.
    static const XMPSidecarManager::FolderSidecars& folderSidecars(FolderContext& context,
                                                                   const std::string& folder);
    bool mayMask(FolderContext& context, const std::string& folder, std::string_view name) const;
    bool sameFileUnderAnotherCase(const std::filesystem::path& oldPath,
                                  const std::filesystem::path& file) const;
    // `folder` and `name` split the path (normal and absolute) at its last
    // "/"; `atPlace` is the stored row at the relative path, if unclaimed.
    std::expected<std::optional<ScanEntry>, SyncStoreError> entry(
        ScanState& scan, FolderContext& context, std::string_view path, const std::string& folder,
        std::string_view name, const std::string& relative, std::optional<std::size_t> atPlace,
        const FileSizeAndDate& facts);
    ScanEntry movedEntry(ScanState& scan, const librarykit::BTSyncStoreLite::AssetRow& stored,
                         const std::filesystem::path& url, const std::string& relative,
                         const FileSizeAndDate& facts,
                         const std::optional<std::string>* takenFingerprint,
                         const std::optional<std::filesystem::path>& sidecar,
                         const std::optional<SidecarState>& sidecarState,
                         const std::optional<MaskState>& maskState, std::string_view logWord);
    bool stillAtRecordedPlace(ScanState& scan, const librarykit::BTSyncStoreLite::AssetRow& row,
                              const std::filesystem::path& url, const std::string& relative) const;
    bool candidateVacated(const librarykit::BTSyncStoreLite::AssetRow& row,
                          const std::filesystem::path& url) const;
    // False when the cached previews cannot change what the row owes.
    static bool mayNeedTierCheck(const librarykit::BTSyncStoreLite::AssetRow& row);
    bool tierCheck(const std::filesystem::path& url, librarykit::BTSyncStoreLite::AssetRow& row) const;
    void computeDeletions(ScanState& scan, ScanDelta& delta) const;
    int pendingForChange() const;

    platform::DispatchQueue queue_;
    SyncStore& store_;
    XMPSidecarManager sidecarManager_;
    ScanDigests digests_;
    Ports ports_;
};

}  // namespace quillmarsh
