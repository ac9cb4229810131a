#include "app/sharedfolders/SharedFolderDiscovery.hpp"

#include <mutex>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

namespace cloud = platform::cloud;
using librarykit::BTSchema;

std::string errorText(const cloud::CloudError& error) {
    return error.description.empty() ? std::string(cloud::defaultDescription(error.code)) : error.description;
}

}  // namespace

SharedFolderDiscovery::ZonesByName SharedFolderDiscovery::discover() {
    const auto ports = service_.cloudPorts();
    const auto container = ports.container ? ports.container() : nullptr;
    if (!container) return {};
    auto& database = container->sharedCloudDatabase();
    const auto listed = database.allRecordZones();
    if (!listed) {
        BufferedLogger::log(
            logValue("🤝 Condivise: elenco zone non leggibile — " + errorText(listed.error())));
        return {};
    }
    ZonesByName zones;
    std::map<std::string, ZoneShareInfo> infos;
    for (const auto& zone : *listed) {
        const std::string& name = zone.zoneID.zoneName;
        if (!BTSchema::isSharedFolderZoneName(name)) continue;
        zones[name] = zone.zoneID;
        if (!zone.share || zone.share->recordID.recordName.empty()) {
            infos[name] = ZoneShareInfo{};
            continue;
        }
        const auto record = database.fetchRecord(zone.share->recordID);
        if (!record) {
            BufferedLogger::log(logValue("🤝 Condivise: share di " + name + " non leggibile — " +
                                         errorText(record.error())));
            continue;
        }
        const cloud::ShareData* share = record->share();
        if (!share) continue;
        service_.people().learnNames(*share, name);
        ZoneShareInfo info;
        if (ports.personName) info.ownerName = ports.personName(share->owner);
        info.canEdit = share->currentUserParticipant &&
                       share->currentUserParticipant->permission == cloud::ParticipantPermission::readWrite;
        info.shareRecordName = record->recordID().recordName;
        infos[name] = std::move(info);
    }
    BufferedLogger::log(logValue("🤝 Condivise: " + std::to_string(infos.size()) +
                                 " zone condivise con noi nel database condiviso"));
    service_.work().async([this, zones, infos = std::move(infos)] { reconcile(zones, infos); });
    return zones;
}

void SharedFolderDiscovery::reconcile(const ZonesByName& zones,
                                      const std::map<std::string, ZoneShareInfo>& infos) {
    service_.loadCatalog();
    auto& catalog = service_.catalog();
    for (const auto& [name, zoneID] : zones) {
        std::size_t entries = 0, previews = 0;
        for (const auto& entry : catalog.folders) {
            if (entry.zoneName != name) continue;
            ++entries;
            for (const auto& [key, asset] : entry.assets)
                if (asset.proxyDownloaded) ++previews;
        }
        if (entries > 0 && previews > 0) continue;
        if (!resyncedZones_.insert(name).second) continue;
        const std::string reason = entries == 0 ? "zona mai vista in catalogo"
                                                : std::to_string(entries) +
                                                      " cartelle in catalogo, nessuna foto materializzata";
        service_.inBackground(platform::QoS::defaultQoS,
                              [this, zoneID, reason] { resyncZone(zoneID, reason); });
    }
    for (const auto& [name, info] : infos)
        if (info.ownerName) service_.rememberOwnerName(*info.ownerName, name);
    bool changed = false;
    for (auto& entry : catalog.folders) {
        const auto info = infos.find(entry.zoneName);
        if (info == infos.end()) continue;
        const bool couldEdit = entry.canEdit, wasKnown = entry.permissionKnown;
        const auto owner = entry.ownerDisplayName;
        const auto shareRecord = entry.shareRecordName;
        entry.canEdit = info->second.canEdit;
        entry.permissionKnown = true;
        if (info->second.ownerName) entry.ownerDisplayName = info->second.ownerName;
        entry.shareRecordName = info->second.shareRecordName;
        if (entry.canEdit == couldEdit && entry.ownerDisplayName == owner) {
            // Readers need the share's record to leave it: publish what is new
            // even when nothing worth a line changed.
            if (!wasKnown || entry.shareRecordName != shareRecord) changed = true;
            continue;
        }
        BufferedLogger::log(logValue(
            "🤝 Condivise: “" + entry.displayName + "”" +
            (info->second.ownerName ? " — da " + *info->second.ownerName
                                    : std::string(" — non so da chi (iCloud non da' il nome)")) +
            " — permesso " + (entry.canEdit ? "lettura e scrittura" : "SOLA LETTURA")));
        service_.writeMarker(entry);
        changed = true;
    }
    if (!changed) return;
    service_.saveCatalog();
    service_.registerReadOnlyRoots();
    SharedFolderParticipantService::postChange();
}

void SharedFolderDiscovery::resyncZone(const cloud::RecordZoneID& zoneID,
                                       const std::string& reason) {
    const auto ports = service_.cloudPorts();
    const auto container = ports.container ? ports.container() : nullptr;
    const std::string& name = zoneID.zoneName;
    if (!container) {
        BufferedLogger::log(
            logValue("🤝 Condivise: " + name +
                     " non riletta — nessun container CloudKit (entitlement assente?)"));
        return;
    }
    BufferedLogger::log(logValue("🤝 Condivise: rileggo " + name + " da capo — " + reason));
    // The zone's read runs at user-initiated priority, whatever the caller's.
    std::optional<std::expected<IncomingBatch, cloud::CloudError>> read;
    platform::Semaphore readDone;
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([&] {
        read.emplace(fetchWholeZone(zoneID, container->sharedCloudDatabase()));
        readDone.signal();
    });
    readDone.wait();
    auto& batch = *read;
    if (!batch) {
        BufferedLogger::log(
            logValue("⚠️ Condivise: " + name + " non riletta — " + errorText(batch.error())));
        return;
    }
    std::size_t withThumb = 0;
    for (const auto& asset : batch->assets)
        if (asset.thumb) ++withThumb;
    BufferedLogger::log(logValue(
        "🤝 Condivise: " + name + " — dal server " + std::to_string(batch->folders.size()) +
        " cartelle, " + std::to_string(batch->assets.size()) + " foto (" +
        std::to_string(withThumb) + " con miniatura), " + std::to_string(batch->proxies.size()) +
        " proxy, " + std::to_string(batch->histories.size()) + " history"));
    service_.applyIncomingBatch(std::move(*batch));
}

std::expected<IncomingBatch, cloud::CloudError> SharedFolderDiscovery::fetchWholeZone(
    const cloud::RecordZoneID& zoneID, cloud::Database& database) {
    BatchCollector collector;
    cloud::FetchRecordZoneChangesCallbacks callbacks;
    callbacks.recordWasChanged = [&](const cloud::RecordID&,
                                     const cloud::Result<cloud::Record>& record) {
        if (record) collector.append(service_.makeIncomingBatch({*record}, {}));
    };
    std::mutex lock;
    std::optional<cloud::CloudError> zoneError;
    callbacks.zoneFetchCompleted = [&](const cloud::RecordZoneID&, const cloud::Result<cloud::ServerChangeToken>& end,
                                       bool) {
        if (!end) {
            std::lock_guard guard(lock);
            zoneError = end.error();
        }
    };
    const auto fetched = database.fetchRecordZoneChanges({{zoneID, cloud::ZoneConfiguration{}}}, callbacks, true);
    std::lock_guard guard(lock);
    if (zoneError) return std::unexpected(*zoneError);
    if (!fetched) return std::unexpected(fetched.error());
    return collector.take();
}

}  // namespace quillmarsh
