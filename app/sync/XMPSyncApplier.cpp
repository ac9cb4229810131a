#include "app/sync/XMPSyncApplier.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchVision.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/IncomingSidecar.hpp"
#include "app/sync/ResetTombstones.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/NotificationCenter.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using librarykit::BTSyncStoreLite;
namespace SuiteDocsSchema = suitesyncdocuments::SuiteDocsSchema;

namespace {

// The longest remote path taken: the longest path the kernel takes.
constexpr std::size_t maximumRemotePathLength = 4096;

// A path a record names: no NUL, not over-long, no "." or ".." component.
bool isPlainRemotePath(std::string_view path) {
    if (path.empty() || path.size() > maximumRemotePathLength) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    for (const auto& part : fs::path(std::string(path)))
        if (part == "." || part == "..") return false;
    return true;
}

bool fileExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) && !fs::is_directory(file, error);
}

fs::path rowFile(const BTSyncStoreLite::AssetRow& row) {
    return fs::path(row.rootPath) / row.relativePath;
}

// Whether `path` is `folder` or lies below it, both standardised.
bool liesInside(const std::string& path, std::string folder) {
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// The list without its excluded entries, in order; none when nothing is excluded.
template <class T, class Excluded>
std::optional<std::vector<T>> withoutExcluded(const std::vector<T>& list, Excluded excluded) {
    if (std::none_of(list.begin(), list.end(), excluded)) return std::nullopt;
    std::vector<T> kept;
    for (const auto& item : list)
        if (!excluded(item)) kept.push_back(item);
    return kept;
}

}  // namespace

XMPSyncApplier::Services XMPSyncApplier::Services::program() {
    Services services;
    services.mergeHistory = [](const auto& versions, const platform::UUID& assetID) {
        return cameraraw::RawEditHistory::mergeReceived(versions, assetID);
    };
    services.refreshHistoryThumbnails = [](const platform::URL& imageURL) {
        cameraraw::RawEditHistory::scheduleThumbnailRefresh(imageURL);
    };
    services.adoptSearchFields = [](const SearchFieldList& fields) {
        return SearchVision::applyRemoteSearchFields(fields);
    };
    services.refreshImage = [](const platform::URL& imageURL) {
        MultiResolutionCache::shared().invalidateCache(imageURL, true, false);
    };
    services.isOpenInEditor = [](const platform::URL& imageURL) {
        return cameraraw::RawEditorOpenFiles::isOpen(imageURL);
    };
    services.participants = ParticipantEdits::Ports::program();
    return services;
}

XMPSyncApplier::XMPSyncApplier(SyncStore& store, Services services)
    : store_(store),
      services_(std::move(services)),
      sidecarManager_(std::make_unique<XMPSidecarManager>()),
      sidecars_(std::make_unique<IncomingSidecar>(*sidecarManager_, services_.isOpenInEditor,
                                                  services_.participants)),
      work_("com.brambleton.sync.applier", platform::QoS::utility) {}

XMPSyncApplier::~XMPSyncApplier() = default;

std::shared_ptr<XMPSyncApplier> XMPSyncApplier::make(SyncStore& store, Services services) {
    return std::shared_ptr<XMPSyncApplier>(new XMPSyncApplier(store, std::move(services)));
}

bool XMPSyncApplier::isExcludedZone(const platform::cloud::RecordZoneID& zone) {
    if (SuiteDocsSchema::isDocumentZoneName(zone.zoneName)) return true;
    return BTSchema::isZelkoLibraryZoneName(zone.zoneName) &&
           zone.ownerName != platform::cloud::currentUserDefaultName;
}

bool XMPSyncApplier::isExcluded(const Record& record) {
    const auto& type = record.recordType();
    return type == SuiteDocsSchema::RecordType::document ||
           type == SuiteDocsSchema::RecordType::bytes || isExcludedZone(record.recordID().zoneID);
}

void XMPSyncApplier::submit(std::function<void(XMPSyncApplier&)> body) {
    work_.async([weak = weak_from_this(), body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// --- fetched records ---------------------------------------------------------------

void XMPSyncApplier::applyModifications(const std::vector<Record>& records, Scope scope) {
    if (auto kept = withoutExcluded(records, isExcluded)) {
        if (!kept->empty()) applyModifications(*kept, scope);
        return;
    }

    if (scope == Scope::sharedDatabase) {
        if (services_.originalsIntake) services_.originalsIntake(records, scope);
        if (services_.sharedFolderApply) services_.sharedFolderApply(records);
        return;
    }

    std::vector<Record> remaining;
    const auto claimed = services_.sharedFolderClaims ? services_.sharedFolderClaims(records)
                                                      : std::unordered_set<RecordID>{};
    if (claimed.empty()) {
        remaining = records;
    } else {
        std::vector<Record> taken;
        for (const auto& record : records)
            (claimed.contains(record.recordID()) ? taken : remaining).push_back(record);
        if (services_.sharedFolderApply) services_.sharedFolderApply(taken);
    }
    if (remaining.empty()) return;

    if (services_.galleryIntake) services_.galleryIntake(remaining);
    if (services_.collectionIntake) services_.collectionIntake(remaining);
    if (services_.originalsIntake) services_.originalsIntake(remaining, scope);

    std::vector<std::pair<platform::UUID, std::vector<librarykit::BTHistoryVersion>>> histories;
    std::vector<SearchWords> words;
    std::vector<Incoming> sidecars;
    for (const auto& record : remaining) {
        if (auto history = librarykit::BTAssetHistoryRecord::read(record))
            histories.emplace_back(history->assetID, std::move(history->versions));
        auto asset = librarykit::BTAssetRecord::read(record);
        if (!asset) continue;
        if (asset->search)
            words.push_back({asset->id, asset->macRootPath, asset->relativePath,
                             asset->contentFingerprint, *asset->search});
        sidecars.push_back(incoming(record, std::move(*asset)));
    }
    if (!histories.empty())
        submit([histories = std::move(histories)](XMPSyncApplier& self) {
            self.mergeHistories(histories);
        });
    if (!words.empty())
        submit([words = std::move(words)](XMPSyncApplier& self) { self.adoptSearchWords(words); });
    if (!sidecars.empty())
        submit([sidecars = std::move(sidecars), scope](XMPSyncApplier& self) {
            self.applyIncoming(sidecars, scope);
        });
}

std::optional<XMPSyncApplier::Incoming> XMPSyncApplier::incoming(const Record& record) {
    auto asset = librarykit::BTAssetRecord::read(record);
    if (!asset) return std::nullopt;
    return incoming(record, std::move(*asset));
}

XMPSyncApplier::Incoming XMPSyncApplier::incoming(const Record& record,
                                                  librarykit::BTAssetRecord asset) {
    Incoming value;
    value.assetID = asset.id;
    value.macRootPath = std::move(asset.macRootPath);
    value.relativePath = std::move(asset.relativePath);
    value.fingerprint = std::move(asset.contentFingerprint);
    value.changeTag = record.recordChangeTag();
    value.writerDevice = std::move(asset.xmpWriterDevice);
    value.zoneName = record.recordID().zoneID.zoneName;
    if (const auto& user = record.lastModifiedUserRecordID()) value.modifiedBy = user->recordName;
    value.xml = std::move(asset.xmpContent);
    if (value.xml.empty()) value.xmpAsset = std::move(asset.xmpAsset);
    return value;
}

void XMPSyncApplier::mergeHistories(
    const std::vector<std::pair<platform::UUID, std::vector<librarykit::BTHistoryVersion>>>&
        histories) {
    for (const auto& [assetID, versions] : histories) {
        if (!services_.mergeHistory || !services_.mergeHistory(versions, assetID)) continue;
        const auto row = store_.asset(assetID);
        if (!row || !*row) continue;
        if (services_.refreshHistoryThumbnails)
            services_.refreshHistoryThumbnails(platform::URL::fileURL(rowFile(**row).string()));
    }
}

void XMPSyncApplier::adoptSearchWords(const std::vector<SearchWords>& words) {
    SearchFieldList located;
    int absent = 0;
    for (const auto& word : words) {
        const auto found = locate(
            {word.assetID, word.macRootPath, word.relativePath, word.fingerprint, std::nullopt});
        if (!found)
            ++absent;
        else
            located.emplace_back(found->imageURL.path(), word.fields);
    }
    if (located.empty() || !services_.adoptSearchFields) return;
    const auto counts = services_.adoptSearchFields(located);
    if (counts.vision <= 0 && counts.names < 1) return;
    auto line = "☁️ Sync ↓ parole di ricerca: " + std::to_string(counts.vision) +
                " foto prendono i tag di un altro dispositivo (" +
                std::to_string(static_cast<int>(located.size()) - counts.vision) +
                " avevano gia' un'analisi buona, " + std::to_string(absent) +
                " non sono su questo Mac) — Vision non ci ripassa";
    if (counts.names >= 1)
        line += "; " + std::to_string(counts.names) + " foto prendono un nome di persona";
    BufferedLogger::log(std::move(line));
}

// --- received sidecars -------------------------------------------------------------

void XMPSyncApplier::applyIncoming(const std::vector<Incoming>& list, Scope scope) {
    int written = 0, identical = 0, keptLocal = 0, skipped = 0;
    std::vector<std::pair<platform::URL, std::int64_t>> refreshed;
    for (const auto& one : list) {
        const auto outcome = apply(one);
        if (const auto* wrote = std::get_if<Wrote>(&outcome)) {
            ++written;
            refreshed.emplace_back(wrote->imageURL, wrote->rating);
            if (wrote->conflict)
                BufferedLogger::log(
                    "☁️ Sync ↓: " + logValue(wrote->imageURL.lastPathComponent()) +
                    " — la versione locale divergeva, " + "l'ho messa da parte come " +
                    logValue(wrote->conflict->lastPathComponent()));
            if (wrote->assetID && onNeedsUpload) onNeedsUpload(*wrote->assetID);
        } else if (const auto* kept = std::get_if<KeptLocal>(&outcome)) {
            ++keptLocal;
            if (kept->conflict)
                BufferedLogger::log("☁️ Sync ↓: " + logValue(kept->name) +
                                    " — la copia locale e' piu' recente, tengo quella; " +
                                    "il documento ricevuto e' salvo in " +
                                    logValue(kept->conflict->lastPathComponent()));
            else
                BufferedLogger::log("☁️ Sync ↓: " + logValue(kept->name) +
                                    " — tengo la copia locale");
        } else if (const auto* skip = std::get_if<Skipped>(&outcome)) {
            ++skipped;
            BufferedLogger::log("☁️ Sync ↓: record saltato — " + skip->reason);
        } else if (const auto* failed = std::get_if<Failed>(&outcome)) {
            ++skipped;
            BufferedLogger::log("☁️ Sync ↓: " + failed->reason);
        } else {
            ++identical;
        }
    }
    BufferedLogger::log(
        "☁️ Sync ↓: " + std::to_string(list.size()) + " record dal database " +
        (scope == Scope::sharedDatabase ? "condiviso" : "privato") + " — " +
        std::to_string(written) + " sidecar aggiornati, " + std::to_string(identical) +
        " gia' allineati, " + std::to_string(keptLocal) + " tenuti locali, " +
        std::to_string(skipped) + " saltati");
    for (const auto& [imageURL, rating] : refreshed) {
        XMPSidecarManager::forgetMemo(imageURL);
        if (services_.refreshImage) services_.refreshImage(imageURL);
        platform::DispatchQueue::main().async([imageURL, rating] {
            platform::NotificationCenter::defaultCenter().post(XMPRatingChanged{imageURL, rating});
        });
    }
}

namespace {
// The packet a record carries as a file: read only within the packet bound.
std::expected<std::string, std::string> packetOfAsset(const platform::cloud::Asset& asset) {
    using librarykit::BTXMPDocument;
    if (const auto content = asset.content(); content && content->size > BTXMPDocument::maximumPacketSize)
        return std::unexpected("il documento XMP del record supera " +
                               std::to_string(BTXMPDocument::maximumPacketSize >> 20) + " MB");
    const auto file = asset.fileURL();
    if (!file) return std::string();
    auto text = BTXMPDocument::readPacket(file->path());
    if (!text) return std::string();
    return std::move(*text);
}
}  // namespace

XMPSyncApplier::Outcome XMPSyncApplier::apply(const Incoming& received) {
    Incoming in = received;
    if (in.xml.empty() && in.xmpAsset) {
        auto packet = packetOfAsset(*in.xmpAsset);
        if (!packet) return Skipped{logValue(in.relativePath) + ": " + logValue(packet.error())};
        in.xml = std::move(*packet);
    }
    if (in.xml.empty())
        return Skipped{logValue(in.relativePath) + ": il record non porta nessun documento XMP"};
    const auto found =
        locate({in.assetID, in.macRootPath, in.relativePath, in.fingerprint, in.zoneName});
    if (!found) return Skipped{logValue(in.relativePath) + " non e' su questo Mac"};
    auto decided = store_.perform([&](BTSyncStoreLite& lite) {
        return sidecars_->decide(in, found->imageURL, found->row, lite);
    });
    if (!decided)
        return Failed{logValue(in.relativePath) + ": " + logValue(decided.error().description())};
    return std::move(*decided);
}

// --- locating a photo ---------------------------------------------------------------

bool XMPSyncApplier::candidateCounts(const fs::path& file,
                                     const std::optional<std::string>& zoneName) {
    if (!fileExists(file)) return false;
    if (!zoneName || !BTSchema::isSharedFolderZoneName(*zoneName)) return true;
    // A shared folder's record reaches only that folder's files, links resolved.
    const auto real = platform::URL::fileURL(file.string()).resolvingSymlinksInPath().path();
    const auto folders = store_.folders(*zoneName);
    if (!folders) return false;
    for (const auto& folder : *folders)
        if (liesInside(
                real,
                platform::URL::fileURL(folder.macPath, true).resolvingSymlinksInPath().path()))
            return true;
    return false;
}

std::optional<BTSyncStoreLite::AssetRow> XMPSyncApplier::assetRow(const platform::URL& imageURL) {
    const auto real = fs::path(imageURL.path());
    const auto folder = platform::URL::fileURL(real.parent_path().string(), true)
                            .standardized()
                            .resolvingSymlinksInPath()
                            .path();
    const auto name = real.filename().string();
    auto row = store_.perform([&](BTSyncStoreLite& lite) { return lite.asset(folder, name); });
    if (!row) return std::nullopt;
    return *row;
}

std::optional<XMPSyncApplier::Located> XMPSyncApplier::locate(const Location& location) {
    if (auto row = store_.asset(location.assetID); row && *row) {
        const auto file = rowFile(**row);
        if (candidateCounts(file, location.zoneName))
            return Located{platform::URL::fileURL(file.string()), std::move(*row)};
    }
    if (!location.macRootPath.empty() && !location.relativePath.empty() &&
        fs::path(location.macRootPath).is_absolute() && isPlainRemotePath(location.macRootPath) &&
        fs::path(location.relativePath).is_relative() && isPlainRemotePath(location.relativePath)) {
        const auto file = fs::path(location.macRootPath) / location.relativePath;
        // Two computers may hold different pictures at the same path: the place
        // counts only when the file has the record's content.
        const auto sameContent = [&] {
            if (location.fingerprint.empty()) return true;
            const auto facts = fileSizeAndModificationDate(file);
            return facts && contentFingerprint(file, facts->byteSize) == location.fingerprint;
        };
        if (candidateCounts(file, location.zoneName) && sameContent()) {
            const auto url = platform::URL::fileURL(file.string());
            return Located{url, assetRow(url)};
        }
    }
    if (!location.fingerprint.empty()) {
        const auto rows = store_.assetsWithFingerprint(location.fingerprint);
        if (rows)
            for (const auto& row : *rows) {
                const auto file = rowFile(row);
                if (candidateCounts(file, location.zoneName))
                    return Located{platform::URL::fileURL(file.string()), row};
            }
    }
    return std::nullopt;
}

// --- deletions -----------------------------------------------------------------------

void XMPSyncApplier::applyDeletions(const std::vector<RecordID>& recordIDs, Scope scope) {
    const auto excluded = [](const RecordID& id) { return isExcludedZone(id.zoneID); };
    if (auto kept = withoutExcluded(recordIDs, excluded)) {
        if (!kept->empty()) applyDeletions(*kept, scope);
        return;
    }

    if (services_.sharedFolderDeletions) services_.sharedFolderDeletions(recordIDs);
    if (scope == Scope::sharedDatabase) return;
    if (services_.galleryDeletions) services_.galleryDeletions(recordIDs);
    if (services_.collectionDeletions) services_.collectionDeletions(recordIDs);
    if (services_.originalsDeletions) services_.originalsDeletions(recordIDs);

    std::vector<platform::UUID> assetIDs, folderIDs;
    std::map<std::string, std::string> zones;
    for (const auto& id : recordIDs) {
        zones.emplace(id.recordName, id.zoneID.zoneName);
        if (auto asset = BTAssetID::assetUUID(id.recordName))
            assetIDs.push_back(*asset);
        else if (auto folder = BTAssetID::folderUUID(id.recordName))
            folderIDs.push_back(*folder);
    }
    if (assetIDs.empty() && folderIDs.empty()) return;
    submit([assetIDs = std::move(assetIDs), zones = std::move(zones),
            folderIDs = std::move(folderIDs)](XMPSyncApplier& self) {
        self.forgetDeleted(assetIDs, zones, folderIDs);
    });
}

bool XMPSyncApplier::deletionApplies(const std::optional<std::string>& zoneName,
                                     const std::optional<platform::UUID>& folderID) {
    if (!zoneName || !folderID) return true;
    const auto row = store_.folder(*folderID);
    if (!row || !*row) return true;
    const auto& rowZone = (*row)->zoneName;
    if (rowZone == *zoneName) return true;
    BufferedLogger::log("☁️ Sync ↓: cancellazione da " + logValue(*zoneName) +
                        " ignorata — quella cartella ora vive in " + logValue(rowZone) +
                        " (migrazione di zona, BT-MAC-021)");
    return false;
}

void XMPSyncApplier::forgetDeleted(const std::vector<platform::UUID>& assetIDs,
                                   const std::map<std::string, std::string>& zones,
                                   const std::vector<platform::UUID>& folderIDs) {
    const auto zoneOf = [&](const std::string& recordName) -> std::optional<std::string> {
        const auto found = zones.find(recordName);
        if (found == zones.end()) return std::nullopt;
        return found->second;
    };
    std::vector<platform::UUID> photos, folders;
    for (const auto& id : assetIDs) {
        const auto row = store_.asset(id);
        std::optional<platform::UUID> folderID;
        if (row && *row) folderID = (*row)->folderID;
        if (deletionApplies(zoneOf(BTAssetID::assetRecordName(id)), folderID)) photos.push_back(id);
    }
    for (const auto& id : folderIDs)
        if (deletionApplies(zoneOf(BTAssetID::folderRecordName(id)), id)) folders.push_back(id);
    if (photos.empty() && folders.empty()) return;

    for (const auto& id : photos)
        if (auto done = store_.perform([&](BTSyncStoreLite& lite) { return lite.deleteAsset(id); });
            !done)
            BufferedLogger::log("☁️ Sync ↓: riga " + librarykit::shortUUIDName(id) +
                                " non rimossa — " + done.error().description());
    for (const auto& id : folders)
        if (auto done =
                store_.perform([&](BTSyncStoreLite& lite) { return lite.deleteFolder(id); });
            !done)
            BufferedLogger::log("☁️ Sync ↓: cartella " + librarykit::shortUUIDName(id) +
                                " non rimossa — " + done.error().description());
    BufferedLogger::log("☁️ Sync ↓: " + std::to_string(photos.size()) + " foto e " +
                        std::to_string(folders.size()) +
                        " cartelle rimosse dal cloud — dimenticate dal database locale, i file "
                        "sul disco NON sono stati toccati");
}

// --- reset tombstones ----------------------------------------------------------------

void XMPSyncApplier::recordResetTombstone(const platform::URL& imageURL) {
    ResetTombstones::shared().record(imageURL);
}

std::optional<platform::Date> XMPSyncApplier::resetTombstone(const platform::URL& imageURL) {
    return ResetTombstones::shared().tombstone(imageURL);
}

void XMPSyncApplier::clearResetTombstone(const platform::URL& imageURL) {
    ResetTombstones::shared().clear(imageURL);
}

}  // namespace quillmarsh
