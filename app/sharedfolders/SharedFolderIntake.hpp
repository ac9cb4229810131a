// The intake of received records: which private-database records belong to
// the mirrored trees, a delivery read into an IncomingBatch (its files set
// aside in "Shared/.incoming" while the records are in hand), and the batch
// applied to the catalogue on the participant service's work queue: folders
// by depth, photos, previews under the replacement rules, one save, one log
// line, one change notice. Batches are built on the caller's thread; every
// change of the catalogue runs on the service's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

enum class IncomingBytesKind { mask, thumb, proxy };
std::string_view incomingBytesKindName(IncomingBytesKind kind);

// One received photo record with its files set aside.
struct IncomingAsset {
    librarykit::BTAssetRecord record;
    platform::cloud::RecordZoneID zoneID;
    std::optional<std::string> changeTag;
    std::string xml;  // the sidecar packet; empty when none came
    std::optional<platform::URL> thumb;
    std::optional<platform::URL> mask;
};

struct IncomingBatch {
    struct Folder {
        librarykit::BTFolderRecord record;
        platform::cloud::RecordZoneID zone;
        // The record's device path; none in zones others share.
        std::optional<std::string> devicePath;
    };
    struct Proxy {
        platform::UUID assetID;
        platform::URL file;  // set aside
        platform::cloud::RecordZoneID zone;
    };
    std::vector<Folder> folders;
    std::vector<IncomingAsset> assets;
    std::vector<Proxy> proxies;
    std::vector<librarykit::BTAssetHistoryRecord> histories;
    std::set<std::string> zoneNames;  // zones others share that the delivery came from

    bool empty() const {
        return folders.empty() && assets.empty() && proxies.empty() && histories.empty();
    }
};

// Gathers the one-record batches that a server read delivers on its own
// threads into one batch. Any thread.
class BatchCollector {
public:
    void append(IncomingBatch one);
    IncomingBatch take();

private:
    std::mutex lock_;
    IncomingBatch storage_;  // lock_
};

enum class IncomingAssetOutcome { written, awaitingBytes, notCounted };

class SharedFolderIntake {
public:
    // Received files larger than these are skipped before they are fetched.
    static constexpr std::uint64_t maxThumbnailBytes = 32ull << 20;
    static constexpr std::uint64_t maxMaskBytes = 64ull << 20;
    static constexpr std::uint64_t maxPacketBytes = 4ull << 20;

    // What the intake needs of the sync store, the image cache and the edit
    // history; the service fills them with the real ones, tests with recorders.
    struct Ports {
        std::function<std::optional<std::string>()> deviceUUID;  // none when the store fails
        std::function<std::optional<std::set<platform::UUID>>()> ownFolderIDs;
        std::function<void(const platform::URL&)> invalidateCache;
        std::function<void(const platform::URL&)> adoptPreviewIntoCache;
        std::function<bool(const std::vector<librarykit::BTHistoryVersion>&, const platform::UUID&)>
            mergeHistory;
        std::function<void(const platform::URL&)> scheduleHistoryThumbnails;
        std::function<void()> discoverSharedZones;
        // Copies a received folder mosaic into the mosaic store.
        std::function<void(const platform::UUID&, const platform::cloud::Asset&)> installMosaic;
        static Ports live();
    };

    SharedFolderIntake(SharedFolderParticipantService& service, Ports ports);
    void setPorts(Ports ports) { ports_ = std::move(ports); }

    // --- On the caller's thread ---
    std::set<platform::cloud::RecordID> recordIDsForDeviceFolders(
        const std::vector<platform::cloud::Record>& records,
        const std::set<platform::UUID>& knownAssetIDs) const;
    IncomingBatch makeIncomingBatch(const std::vector<platform::cloud::Record>& records,
                                    const std::set<platform::UUID>& knownAssetIDs) const;
    IncomingAsset makeIncomingAsset(const librarykit::BTAssetRecord& asset,
                                    const platform::cloud::Record& record) const;
    static platform::URL setAsideURL(const platform::UUID& assetID, IncomingBytesKind kind);
    // Checks the received file's size against its kind's bound, then copies it
    // to its set-aside place; none on any failure (logged).
    std::optional<platform::URL> setAsideBytes(const platform::cloud::Asset& asset,
                                               const platform::UUID& assetID,
                                               IncomingBytesKind kind) const;
    // Schedules the batch on the service's queue and returns at once.
    void applyIncomingBatch(IncomingBatch batch);

    // --- On the service's queue ---
    void applyFoldersAndPhotos(const IncomingBatch& batch);
    void applyFolderRecord(const librarykit::BTFolderRecord& record,
                           const platform::cloud::RecordZoneID& zone,
                           const std::optional<std::string>& devicePath);
    IncomingAssetOutcome applyIncomingAsset(const IncomingAsset& asset);
    std::string chooseLocalName(const librarykit::BTAssetRecord& record, std::size_t folderIndex) const;
    bool installSetAsidePreview(const platform::UUID& assetID);
    bool installReceivedBytes(const platform::UUID& assetID, const platform::URL& from,
                              IncomingBytesKind kind,
                              const std::optional<platform::cloud::RecordZoneID>& zone);
    void applyReceivedHistories(const std::vector<librarykit::BTAssetHistoryRecord>& histories);

    // Runs inside each photo's application, before its preview: the sidecar
    // and mask installs of the service.
    struct InstallSteps {
        std::function<void(const IncomingAsset&, std::size_t folderIndex, const std::string& key)>
            sidecar;
        std::function<void(const platform::UUID& assetID)> mask;
    };
    void setInstallSteps(InstallSteps steps) { installSteps_ = std::move(steps); }

private:
    SharedFolderParticipantService& service_;
    Ports ports_;
    InstallSteps installSteps_;
};

}  // namespace quillmarsh
