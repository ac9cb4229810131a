// The shared zones on the server: listing the shared database's shared-folder
// zones with their shares, writing owners and permissions into the
// catalogue, and reading a zone again from scratch when the catalogue never
// saw it or holds no preview of it. Server calls block on global queues, one
// at a time within a run; what discovery learnt and the zones read again
// live on the service's queue `work`.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/sharedfolders/SharedFolderIntake.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

class SharedFolderDiscovery {
public:
    // What discovery learns of one shared zone's share.
    struct ZoneShareInfo {
        std::optional<std::string> ownerName;
        bool canEdit = false;  // the user's participant may write
        std::optional<std::string> shareRecordName;
    };
    using ZonesByName = std::map<std::string, platform::cloud::RecordZoneID>;

    explicit SharedFolderDiscovery(SharedFolderParticipantService& service) : service_(service) {}

    // Blocking (global queues only): lists the zones and reads their shares,
    // then schedules the reconciliation on `work`; the zones listed (empty
    // without a container or on failure).
    ZonesByName discover();
    // Blocking: reads one zone from scratch and hands its records to the intake.
    void resyncZone(const platform::cloud::RecordZoneID& zoneID, const std::string& reason);

    // --- On `work` ---
    // Zones read again from the server since launch.
    std::set<std::string>& resyncedZones() { return resyncedZones_; }

private:
    // Writes what discovery learnt into the catalogue and re-reads the zones
    // it never saw or holds no preview of.
    void reconcile(const ZonesByName& zones, const std::map<std::string, ZoneShareInfo>& infos);
    // Every record of one zone, read as the intake reads a delivery.
    std::expected<IncomingBatch, platform::cloud::CloudError> fetchWholeZone(
        const platform::cloud::RecordZoneID& zoneID, platform::cloud::Database& database);

    SharedFolderParticipantService& service_;
    std::set<std::string> resyncedZones_;  // work
};

}  // namespace quillmarsh
