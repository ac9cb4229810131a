// Sharing one's own folder end to end: the refusals, the explicit-content
// gate, the zone-maintenance bracket, the share zone with its zone-wide
// share, the move of the folder's and its subfolders' records, the sync
// store's zone names, and stopping and reading the state of a share. Every
// call blocks on the cloud and the store, so it runs off the main thread
// (never while the main thread waits for it): the bracket opens on the main
// queue before any record moves and is waited for; its end, the hand-over
// of zone names and the badge refresh are posted to the main queue. Two
// operations on one share zone never run at once.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sharing/BTFolderShareCore.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SyncStore;

using platform::cloud::programCloudContainer;
// The folder "From My Devices" or a folder below it.
bool isFromMyDevicesFolder(const platform::URL& folder);

struct FolderShareServicePorts {
    using RecordZoneID = platform::cloud::RecordZoneID;

    SyncStore* store = nullptr;
    // The private database of the program's container; none: sync unavailable.
    std::function<platform::cloud::Database*()> privateDatabase;
    // A folder in the mirrored copies, and whether it is "From My Devices" or below it.
    std::function<bool(const platform::URL&)> isMirrored;
    std::function<bool(const platform::URL&)> isFromMyDevices;
    // The content gate; blocks until the user decided.
    std::function<std::expected<void, FolderShareError>(const platform::URL&, const std::string&)>
        checkContent;
    // Main queue: the sync engines pause for these zones until the end.
    std::function<void(const std::vector<RecordZoneID>&)> beginZoneMaintenance;
    std::function<void()> endZoneMaintenance;
    std::function<void()> refreshSharedZoneFolders;
    std::function<void()> refreshBadges;
    // Keeps the names of a share's people for the zone, so that who changed
    // a photo can be named without asking the cloud.
    std::function<void(const platform::cloud::ShareData&, const std::string& zoneName)>
        rememberNames;
    // PNG of 256 × 256 pixels for the share; none: the share has no thumbnail.
    std::function<std::optional<platform::cloud::Bytes>(const platform::URL&)> thumbnail;
    // The link as the logs write it.
    std::function<std::string(const std::string&)> markedLink;
    // The cloud environment and how it was decided, as the share's line ends
    // with it: "Production: …"; unset leaves it out.
    std::function<std::string()> environment;
    std::function<void(const std::string&)> log;

    // The program's store, container, mirrored trees, content gate, the
    // library sync manager's maintenance bracket and its hand-over of zone
    // names, the folder's preview as the share's thumbnail, badges, the
    // environment and log.
    static FolderShareServicePorts standard();
};

// A cloud call's own error, passed on unchanged, or the user's error.
struct FolderShareFailure {
    std::optional<platform::cloud::CloudError> cloud;
    FolderShareError error;
    std::string description() const;
};

class FolderShareService {
public:
    using FolderRow = librarykit::BTSyncStoreLite::FolderRow;
    using Progress = std::function<void(int processed, int total)>;
    using Record = platform::cloud::Record;

    explicit FolderShareService(FolderShareServicePorts ports);
    FolderShareService() : FolderShareService(FolderShareServicePorts::standard()) {}
    FolderShareService(const FolderShareService&) = delete;
    FolderShareService& operator=(const FolderShareService&) = delete;

    // Made on first use, never destroyed.
    static FolderShareService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The share's thumbnail: the folder's favourite preview in `previews`,
    // stretched to 256 × 256 pixels, as PNG; none without a readable preview.
    static std::optional<platform::cloud::Bytes> shareThumbnail(
        const platform::URL& folder, const std::filesystem::path& previews);

    // The folder's row by its standardised path; none when absent or unreadable.
    std::optional<FolderRow> folderRow(const platform::URL& folder) const;

    // Moves the folder (and its subfolders that belong to no other share)
    // into a zone of its own covered by one share, which it returns.
    std::expected<Record, FolderShareError> share(const platform::URL& folder,
                                                  const Progress& progress);
    // Brings every folder of the folder's share zone back into the library
    // zone (the folder's own row last) after deleting the share, then deletes
    // the zone.
    std::expected<void, FolderShareError> stopSharing(const platform::URL& folder,
                                                      const Progress& progress);
    // The folder's sharing state; repairs a share root's missing share, or
    // clears the marks of a zone that no longer exists. Fails only notEnrolled.
    std::expected<BTFolderShareState, FolderShareError> state(const platform::URL& folder);

    // The share of a folder that is the root of one, repaired when its zone
    // lost it: notShared for a folder inside another's share or without a row.
    std::expected<Record, FolderShareFailure> folderShare(const platform::URL& folder);
    // Gives the share's first participant with that person's id (never the
    // owner) the permission, or takes them out of the share; nobody matching
    // changes nothing.
    std::expected<void, FolderShareFailure> setPermission(
        platform::cloud::ParticipantPermission permission, const std::string& personID,
        const platform::URL& folder);
    std::expected<void, FolderShareFailure> removeParticipant(const std::string& personID,
                                                              const platform::URL& folder);

    // The records of the rows, in order, from one zone to the other; each
    // completed folder's row takes the target zone's name.
    // A record that could not be copied fails the move (its folder stays).
    BTFolderShareCore::Result<void> moveRecords(const std::vector<FolderRow>& rows,
                                                const platform::cloud::RecordZoneID& from,
                                                const platform::cloud::RecordZoneID& to,
                                                platform::cloud::Database& database,
                                                const Progress& progress);

private:
    // Claims the zone for one operation; false when another holds it.
    bool claim(const std::string& zone);
    void release(const std::string& zone);
    void onMain(std::function<void()> block) const;
    void log(const std::string& line) const;
    std::string folderName(const FolderRow& row) const;
    // Whether every record of a leftover zone is also in the library zone, so
    // deleting the zone loses nothing.
    BTFolderShareCore::Result<bool> leftoverZoneIsCopy(const platform::cloud::RecordZoneID& zone,
                                                       platform::cloud::Database& database);
    std::expected<std::optional<Record>, FolderShareFailure> repairedShare(
        const FolderRow& row, platform::cloud::Database& database);
    void clearShareMark(const FolderRow& row);
    void clearChangeTags(const std::vector<platform::UUID>& assetIDs);
    std::string linkText(const Record& share) const;

    FolderShareServicePorts ports_;
    mutable std::mutex mutex_;
    std::set<std::string> zonesUnderWay_;  // mutex_
};

}  // namespace quillmarsh
