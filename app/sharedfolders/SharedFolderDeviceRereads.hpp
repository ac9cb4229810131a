// Device folders that reached the catalogue without their photos (or with
// fewer than their record declares) are read again from the user's private
// database: the folder record, the photos that point at it (by a query, or by
// listing the zone once the server refuses the query) and their previews,
// applied as one batch. One folder at a time behind the open folder's
// thumbnail work; each folder once per process unless its read fails. Owns
// what it remembers of the reads, under its own lock; any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/sharedfolders/SharedFolderCatalog.hpp"
#include "app/sharedfolders/SharedFolderIntake.hpp"
#include "app/sharedfolders/SharedFolderPeople.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SharedFolderDeviceRereads {
public:
    // What the rereads ask of the participant service.
    struct Ports {
        std::function<std::shared_ptr<const std::vector<SharedFolderEntry>>()> snapshot;
        std::function<SharedFolderCloudPorts()> cloud;
        // Runs the block on a global queue; the service's destruction waits for it.
        std::function<void(platform::QoS, std::function<void()>)> inBackground;
        // Runs the block on a global queue after `seconds` of the clock,
        // unless the service is gone by then.
        std::function<void(double seconds, std::function<void()>)> later;
        std::function<IncomingBatch(const std::vector<platform::cloud::Record>&,
                                    const std::set<platform::UUID>&)>
            makeBatch;
        std::function<void(IncomingBatch)> apply;
        // Whether the open folder's thumbnail work is pending.
        std::function<bool()> browsingBusy;
    };

    explicit SharedFolderDeviceRereads(Ports ports) : ports_(std::move(ports)) {}

    void setBrowsingBusy(std::function<bool()> busy);
    // Once per launch while library sync is on: the device folders without
    // photos, one at a time, each only while the open folder's thumbnails
    // are not being made (checked every second of the clock). Returns at once.
    void refetchIncomplete();
    // Blocking: the folder record, its photos and their previews, handed to
    // the intake; once per folder and process unless it fails.
    void refetch(const platform::UUID& folderID, const std::string& reason);
    // No photo listed yet, or fewer than the folder's record declares.
    static bool lacksPhotos(const SharedFolderEntry& entry);

private:
    // One step of the start pass over `folders`.
    void step(std::vector<platform::UUID> folders, std::size_t next);
    // Fetches in chunks of 100, one after another; missing records are no failure.
    static platform::cloud::Result<void> fetchRecords(
        const std::vector<platform::cloud::RecordID>& ids, platform::cloud::Database& database,
        const std::function<void(const platform::cloud::Record&)>& onRecord);
    // The zone's photo records by folder, listed once per zone and process.
    platform::cloud::Result<std::vector<platform::cloud::RecordID>> assetRecordIDs(
        const platform::UUID& folderID, const platform::cloud::RecordZoneID& zoneID,
        platform::cloud::Database& database);

    Ports ports_;  // browsingBusy under lock_
    std::mutex lock_;
    std::set<platform::UUID> refetched_;  // lock_
    bool folderRefQueryRefused_ = false;  // lock_
    std::map<std::string, std::map<platform::UUID, std::vector<platform::cloud::RecordID>>>
        zoneAssetIndex_;  // lock_
};

}  // namespace quillmarsh
