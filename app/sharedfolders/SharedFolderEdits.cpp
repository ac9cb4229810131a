#include "app/sharedfolders/SharedFolderEdits.hpp"

#include <algorithm>
#include <charconv>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderActivity.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTXMPDocument;
using Field = librarykit::BTSchema::AssetField;

std::string shortID(const platform::UUID& id) { return platform::Text::uppercased(id.string()).substr(0, 8); }

std::string errorText(const cloud::CloudError& error) {
    return error.description.empty() ? std::string(cloud::defaultDescription(error.code)) : error.description;
}

// " 4 " → 4, 7 → 5, -1 → 0; none for a text that is no integer.
std::optional<std::int64_t> ratingOf(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    std::int64_t value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [at, error] = std::from_chars(trimmed.data() + (trimmed.starts_with('+') ? 1 : 0), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return std::clamp<std::int64_t>(value, 0, 5);
}

}  // namespace

SharedFolderEdits::Ports SharedFolderEdits::Ports::live() {
    Ports ports;
    ports.deviceUUID = SharedFolderIntake::Ports::live().deviceUUID;
    ports.historyVersions = [](const platform::UUID& id) { return cameraraw::RawEditHistory::versionsForSync(id); };
    return ports;
}

void SharedFolderEdits::setPorts(Ports ports) {
    std::lock_guard guard(portsLock_);
    ports_ = std::move(ports);
}

SharedFolderEdits::Ports SharedFolderEdits::ports() const {
    std::lock_guard guard(portsLock_);
    return ports_;
}

void SharedFolderEdits::sendSidecarEdit(const platform::URL& imageURL) {
    service_.loadCatalog();
    const auto& catalog = service_.catalog();
    // IMG_0001.xmp, IMG_0001.CR3.xmp and IMG_0001.CR3 all name IMG_0001.
    const std::string baseName = SharedFolderPaths::baseName(imageURL.lastPathComponent());
    const auto found = service_.assetKey(baseName, imageURL.deletingLastPathComponent());
    if (!found) return;
    const auto& entry = catalog.folders[found->first];
    const auto& asset = entry.assets.at(found->second);
    const auto assetID = platform::UUID::parse(found->second);
    if (!assetID) return;
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!image) return;
    XMPSidecarManager sidecars;
    const platform::URL sidecar = sidecars.sidecarURL(*image).value_or(XMPWriter::defaultSidecarURL(*image));
    const auto text = BTXMPDocument::readPacket(std::filesystem::path(sidecar.path()));
    if (!text || BTXMPDocument::digest(*text) == asset.xmpDigest) return;
    if (!entry.canEdit) {
        BufferedLogger::log(
            logValue("🤝 Condivise: “" + asset.fileName +
                     "” e' cambiato ma la condivisione e' in SOLA LETTURA — "
                     "non lo mando su (e l'edit non sarebbe dovuto passare: v. XMPWriteGuard)"));
        SharedFolderActivity::post({platform::UUID::random(), platform::Date::now(),
                                    SharedFolderActivity::Kind::refused, asset.fileName, std::nullopt,
                                    entry.displayName, *image, false});
        return;
    }
    if (!uploading_.insert(*assetID).second) return;
    const cloud::RecordZoneID zone{entry.zoneName, entry.ownerName};
    const bool fromDevice = entry.isDeviceFolder();
    // A change noted while this upload runs stops at the set above; the
    // sidecar keeps it, and the next change noted sends it.
    service_.inBackground(platform::QoS::utility,
                          [this, id = *assetID, text = *text, zone, fromDevice] {
                              uploadSidecarEdit(id, text, zone, fromDevice);
                              service_.work().async([this, id] { uploading_.erase(id); });
                          });
}

cloud::Result<cloud::Record> SharedFolderEdits::saveSidecar(cloud::Database& database,
                                                            cloud::Record record,
                                                            const std::string& text) {
    record.set(std::string(Field::xmpContent), text);
    if (const auto date = BTXMPDocument::modifyDate(text))
        record.set(std::string(Field::xmpModifiedAt), *date);
    else
        record.remove(std::string(Field::xmpModifiedAt));
    const auto ports = this->ports();
    if (const auto device = ports.deviceUUID ? ports.deviceUUID() : std::nullopt)
        record.set(std::string(Field::xmpWriterDevice), platform::Text::uppercased(*device));
    else
        record.remove(std::string(Field::xmpWriterDevice));
    if (const auto rating = BTXMPDocument::attribute("xmp:Rating", text))
        if (const auto value = ratingOf(*rating)) record.set(std::string(Field::rating), *value);
    if (const auto label = BTXMPDocument::attribute("xmp:Label", text))
        record.set(std::string(Field::label), *label);
    else
        record.remove(std::string(Field::label));
    return database.saveRecord(record);
}

void SharedFolderEdits::uploadSidecarEdit(const platform::UUID& assetID, const std::string& text,
                                          const cloud::RecordZoneID& zoneID, bool fromDevice) {
    const auto cloudPortsNow = service_.cloudPorts();
    const auto container = cloudPortsNow.container ? cloudPortsNow.container() : nullptr;
    if (!container) return;
    cloud::Database& database = fromDevice ? container->privateCloudDatabase() : container->sharedCloudDatabase();
    const std::string digest = BTXMPDocument::digest(text);
    const auto failed = [&](const cloud::CloudError& error) {
        if (error.code == cloud::CloudErrorCode::permissionFailure) {
            BufferedLogger::log(logValue("🤝 Condivise: " + shortID(assetID) +
                                         " — iCloud ha rifiutato la scrittura (permesso di sola "
                                         "lettura). Rileggo i permessi."));
            service_.work().async([this, assetID] { noteRefusedEdit(assetID); });
            (void)service_.discoverSharedZones();
            return;
        }
        if (error.code == cloud::CloudErrorCode::serverRecordChanged) {
            // The record changed while this upload ran: its text is installed
            // and the user's goes aside; nothing is saved again.
            BufferedLogger::log(logValue("🤝 Condivise: " + shortID(assetID) +
                                         " — record cambiato sotto, riprovo"));
            const auto& server = error.serverRecord;
            const auto* serverText = server ? server->get<std::string>(Field::xmpContent) : nullptr;
            if (!serverText || serverText->empty()) return;
            service_.work().async(
                [this, text, assetID, theirs = *serverText, tag = server->recordChangeTag()] {
                    adoptTheirSidecar(text, assetID, theirs, tag, false);
                });
            return;
        }
        BufferedLogger::log(logValue("🤝 Condivise: edit di " + shortID(assetID) +
                                     " non mandato — " + errorText(error)));
    };

    const auto fetched = database.fetchRecord(cloud::RecordID{BTAssetID::assetRecordName(assetID), zoneID});
    if (!fetched) return failed(fetched.error());
    // The record's text against the user's: the newer wins.
    const auto* remote = fetched->get<std::string>(Field::xmpContent);
    if (remote && !remote->empty()) {
        switch (BTXMPDocument::resolve(text, *remote)) {
            case BTXMPDocument::Resolution::identical:
                service_.installs().adoptSidecarDigest(assetID, digest, fetched->recordChangeTag());
                return;
            case BTXMPDocument::Resolution::takeRemote:
                BufferedLogger::log(
                    logValue("🤝 Condivise: " + shortID(assetID) +
                             " — la versione dell'owner e' piu' recente, tengo la sua e "
                             "metto da parte la mia"));
                service_.work().async(
                    [this, text, assetID, theirs = *remote, tag = fetched->recordChangeTag()] {
                        adoptTheirSidecar(text, assetID, theirs, tag, true);
                    });
                return;
            case BTXMPDocument::Resolution::keepLocal:
                break;
        }
    }
    const auto saved = saveSidecar(database, *fetched, text);
    if (!saved) return failed(saved.error());
    service_.installs().adoptSidecarDigest(assetID, digest, saved->recordChangeTag());
    BufferedLogger::log(logValue(std::string(fromDevice ? "📱 Dal dispositivo: edit XMP di "
                                                        : "🤝 Condivise: edit XMP di ") +
                                 shortID(assetID) + " " +
                                 (fromDevice ? "rimandato al dispositivo " : "mandato all'owner ") +
                                 "(digest " + digest.substr(0, 12) + ")"));
}

void SharedFolderEdits::adoptTheirSidecar(const std::string& localText,
                                          const platform::UUID& assetID, const std::string& theirs,
                                          const std::optional<std::string>& changeTag,
                                          bool noteSuperseded) {
    service_.installs().setAsideConflictCopy(localText, assetID);
    if (noteSuperseded) service_.installs().noteSupersededEdit(localText, theirs, assetID);
    service_.installs().installSidecarText(theirs, assetID, changeTag);
    service_.saveCatalog();
}

void SharedFolderEdits::noteRefusedEdit(const platform::UUID& assetID) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return;
    const auto& entry = service_.catalog().folders[located->first];
    const auto& asset = entry.assets.at(located->second);
    SharedFolderActivity::post(
        {platform::UUID::random(), platform::Date::now(), SharedFolderActivity::Kind::refused,
         asset.fileName, std::nullopt, entry.displayName,
         SharedFolderParticipantService::localFileURL(entry, asset.localName), false});
}

void SharedFolderEdits::sendHistory(const platform::UUID& assetID) {
    service_.loadCatalog();
    const auto& catalog = service_.catalog();
    const auto located = service_.locateAsset(assetID);
    if (!located) return;
    const auto& entry = catalog.folders[located->first];
    if (!entry.canEdit) return;
    if (!uploadingHistory_.insert(assetID).second) return;
    const cloud::RecordZoneID zone{entry.zoneName, entry.ownerName};
    const bool fromDevice = entry.isDeviceFolder();
    service_.inBackground(platform::QoS::utility, [this, assetID, zone, fromDevice] {
        uploadHistory(assetID, zone, fromDevice);
        service_.work().async([this, assetID] { uploadingHistory_.erase(assetID); });
    });
}

void SharedFolderEdits::uploadHistory(const platform::UUID& assetID,
                                      const cloud::RecordZoneID& zoneID, bool fromDevice) {
    const auto cloudPortsNow = service_.cloudPorts();
    const auto container = cloudPortsNow.container ? cloudPortsNow.container() : nullptr;
    if (!container) return;
    cloud::Database& database = fromDevice ? container->privateCloudDatabase() : container->sharedCloudDatabase();
    const auto ports = this->ports();
    const auto versions = ports.historyVersions ? ports.historyVersions(assetID)
                                                : std::vector<librarykit::BTHistoryVersion>{};
    if (versions.empty()) return;
    const auto history = librarykit::BTAssetHistoryRecord::make(assetID, versions, 1);
    cloud::Record record = history.makeRecord(zoneID);
    if (auto fetched = database.fetchRecord(history.recordID(zoneID))) {
        if (const auto held = librarykit::BTAssetHistoryRecord::read(*fetched);
            held && !librarykit::BTAssetHistoryRecord::hasNewVersions(versions, held->versions))
            return;
        record = std::move(*fetched);
        history.write(record);
    }
    const auto saved = database.saveRecord(record);
    if (saved) {
        BufferedLogger::log(logValue("🤝 Condivise: history di " + shortID(assetID) +
                                     " mandata all'owner (" + std::to_string(versions.size()) +
                                     " versioni)"));
    } else if (saved.error().code == cloud::CloudErrorCode::permissionFailure) {
        BufferedLogger::log(logValue("🤝 Condivise: history di " + shortID(assetID) +
                                     " rifiutata (sola lettura)"));
    } else {
        BufferedLogger::log(logValue("🤝 Condivise: history di " + shortID(assetID) +
                                     " non mandata — " + errorText(saved.error())));
    }
}

}  // namespace quillmarsh
