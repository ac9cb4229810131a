#include "app/sharedfolders/SharedFolderEdits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/log/BufferedLogger.hpp"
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

void SharedFolderEdits::startPass(std::vector<platform::URL> images) {
    passStep(std::make_shared<const std::vector<platform::URL>>(std::move(images)), 0);
}

void SharedFolderEdits::passStep(std::shared_ptr<const std::vector<platform::URL>> images,
                                 std::size_t next) {
    // A work item looks at this many photos at most, so other work interleaves.
    constexpr std::size_t looksPerItem = 100;
    const std::size_t end = std::min(images->size(), next + looksPerItem);
    for (; next < end; ++next) {
        if (!sendSidecarEdit((*images)[next])) continue;
        if (next + 1 >= images->size()) return;
        service_.onWorkAfter(startPassPace, [this, images, next] { passStep(images, next + 1); });
        return;
    }
    if (next < images->size())
        service_.work().async([this, images, next] { passStep(images, next); });
}

void SharedFolderEdits::retryLater(const platform::UUID& assetID, const platform::URL& imageURL) {
    const int failures = ++failedUploads_[assetID];
    const double delay = std::min(longestEditRetryDelay, firstEditRetryDelay * std::pow(2.0, failures - 1));
    service_.onWorkAfter(delay, [this, imageURL] { (void)sendSidecarEdit(imageURL); });
}

bool SharedFolderEdits::sendSidecarEdit(const platform::URL& imageURL) {
    service_.loadCatalog();
    const auto& catalog = service_.catalog();
    // IMG_0001.xmp, IMG_0001.CR3.xmp and IMG_0001.CR3 all name IMG_0001.
    const std::string baseName = SharedFolderPaths::baseName(imageURL.lastPathComponent());
    const auto found = service_.assetKey(baseName, imageURL.deletingLastPathComponent());
    if (!found) return false;
    const auto& entry = catalog.folders[found->first];
    const auto& asset = entry.assets.at(found->second);
    const auto assetID = platform::UUID::parse(found->second);
    if (!assetID) return false;
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!image) return false;
    XMPSidecarManager sidecars;
    const platform::URL sidecar = sidecars.sidecarURL(*image).value_or(XMPWriter::defaultSidecarURL(*image));
    const auto text = BTXMPDocument::readPacket(std::filesystem::path(sidecar.path()));
    if (!text || BTXMPDocument::digest(*text) == asset.xmpDigest) {
        failedUploads_.erase(*assetID);
        return false;
    }
    if (!entry.canEdit) {
        BufferedLogger::log("🤝 Condivise: “" + asset.fileName +
                            "” e' cambiato ma la condivisione e' in SOLA LETTURA — "
                            "non lo mando su (e l'edit non sarebbe dovuto passare: v. XMPWriteGuard)");
        SharedFolderActivity::post({platform::UUID::random(), platform::Date::now(),
                                    SharedFolderActivity::Kind::refused, asset.fileName, std::nullopt,
                                    entry.displayName, *image, false});
        return true;
    }
    if (!uploading_.insert(*assetID).second) return true;
    const cloud::RecordZoneID zone{entry.zoneName, entry.ownerName};
    const bool fromDevice = entry.isDeviceFolder();
    service_.inBackground(platform::QoS::utility,
                          [this, id = *assetID, text = *text, zone, fromDevice, imageURL] {
                              const auto outcome = uploadSidecarEdit(id, text, zone, fromDevice);
                              service_.work().async([this, id, outcome, imageURL] {
                                  uploading_.erase(id);
                                  switch (outcome) {
                                      case UploadOutcome::settled:
                                          // A change noted while this upload ran was dropped at the
                                          // set above: look once more (free when the digest
                                          // matches).
                                          failedUploads_.erase(id);
                                          (void)sendSidecarEdit(imageURL);
                                          break;
                                      case UploadOutcome::failed:
                                          retryLater(id, imageURL);
                                          break;
                                      case UploadOutcome::refused:
                                          break;
                                  }
                              });
                          });
    return true;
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

SharedFolderEdits::UploadOutcome SharedFolderEdits::uploadSidecarEdit(
    const platform::UUID& assetID, const std::string& text, const cloud::RecordZoneID& zoneID,
    bool fromDevice) {
    const auto cloudPortsNow = service_.cloudPorts();
    const auto container = cloudPortsNow.container ? cloudPortsNow.container() : nullptr;
    if (!container) return UploadOutcome::failed;
    cloud::Database& database = fromDevice ? container->privateCloudDatabase() : container->sharedCloudDatabase();
    const std::string digest = BTXMPDocument::digest(text);
    const auto adopted = [&](const cloud::Record& saved) {
        service_.installs().adoptSidecarDigest(assetID, digest, saved.recordChangeTag());
        BufferedLogger::log(std::string(fromDevice ? "📱 Dal dispositivo: edit XMP di " : "🤝 Condivise: edit XMP di ") +
                            shortID(assetID) + " " + (fromDevice ? "rimandato al dispositivo " : "mandato all'owner ") +
                            "(digest " + digest.substr(0, 12) + ")");
        return UploadOutcome::settled;
    };
    // The record's text against the user's: the newer wins.
    const auto decide = [&](const cloud::Record& record, bool whileFetched) -> std::optional<UploadOutcome> {
        const auto* remote = record.get<std::string>(Field::xmpContent);
        if (!remote || remote->empty()) return std::nullopt;
        switch (BTXMPDocument::resolve(text, *remote)) {
            case BTXMPDocument::Resolution::identical:
                service_.installs().adoptSidecarDigest(assetID, digest, record.recordChangeTag());
                return UploadOutcome::settled;
            case BTXMPDocument::Resolution::takeRemote:
                if (whileFetched)
                    BufferedLogger::log("🤝 Condivise: " + shortID(assetID) +
                                        " — la versione dell'owner e' piu' recente, tengo la sua e metto da parte la mia");
                service_.work().async([this, text, assetID, theirs = *remote,
                                       tag = record.recordChangeTag(), whileFetched] {
                    adoptTheirSidecar(text, assetID, theirs, tag, whileFetched);
                });
                return UploadOutcome::settled;
            case BTXMPDocument::Resolution::keepLocal:
                return std::nullopt;
        }
        return std::nullopt;
    };
    const auto failed = [&](const cloud::CloudError& error) {
        if (error.code == cloud::CloudErrorCode::permissionFailure) {
            BufferedLogger::log("🤝 Condivise: " + shortID(assetID) +
                                " — iCloud ha rifiutato la scrittura (permesso di sola lettura). Rileggo i permessi.");
            service_.work().async([this, assetID] { noteRefusedEdit(assetID); });
            (void)service_.discoverSharedZones();
            return UploadOutcome::refused;
        }
        BufferedLogger::log("🤝 Condivise: edit di " + shortID(assetID) + " non mandato — " + errorText(error));
        return UploadOutcome::failed;
    };

    const auto fetched = database.fetchRecord(cloud::RecordID{BTAssetID::assetRecordName(assetID), zoneID});
    if (!fetched) return failed(fetched.error());
    if (const auto decided = decide(*fetched, true)) return *decided;
    auto saved = saveSidecar(database, *fetched, text);
    if (saved) return adopted(*saved);
    if (saved.error().code != cloud::CloudErrorCode::serverRecordChanged) return failed(saved.error());
    BufferedLogger::log("🤝 Condivise: " + shortID(assetID) + " — record cambiato sotto, riprovo");
    const auto server = saved.error().serverRecord;
    const auto* serverText = server ? server->get<std::string>(Field::xmpContent) : nullptr;
    if (!serverText || serverText->empty()) return UploadOutcome::failed;
    // The record changed while this upload ran: the same rule against its
    // text, and the user's newer text saved once more over its tag.
    if (const auto decided = decide(*server, false)) return *decided;
    saved = saveSidecar(database, *server, text);
    if (saved) return adopted(*saved);
    return failed(saved.error());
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
        BufferedLogger::log("🤝 Condivise: history di " + shortID(assetID) + " mandata all'owner (" +
                            std::to_string(versions.size()) + " versioni)");
    } else if (saved.error().code == cloud::CloudErrorCode::permissionFailure) {
        BufferedLogger::log("🤝 Condivise: history di " + shortID(assetID) + " rifiutata (sola lettura)");
    } else {
        BufferedLogger::log("🤝 Condivise: history di " + shortID(assetID) + " non mandata — " +
                            errorText(saved.error()));
    }
}

}  // namespace quillmarsh
