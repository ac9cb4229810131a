// The lanes that send photo records: the record builder every lane shares,
// the structure lane (never-confirmed photos without previews), the user-edit
// lane, and what the core does with a finished preparation.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/search/SearchVision.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using Pending = librarykit::BTSyncStoreLite::Pending;
using ThumbTier = librarykit::BTSyncStoreLite::ThumbTier;

namespace {

std::optional<std::int64_t> lanesDecimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc{} || at != end) return std::nullopt;
    return value;
}

int lanesTierBit(int edge) {
    switch (edge) {
        case 256: return ThumbTier::tier256;
        case 512: return ThumbTier::tier512;
        case 1024: return ThumbTier::tier1024;
        case 2048: return ThumbTier::tier2048;
        default: return 0;
    }
}

std::string lanesFileName(const std::string& relativePath) {
    return fs::path(relativePath).filename().string();
}

}  // namespace

// MARK: Record assembly

LibrarySyncCore::ImageFacts LibrarySyncCore::readImageFacts(const fs::path& file) {
    ImageFacts facts;
    const auto properties = platform::ImageSourceProperties::read(file);
    if (!properties) return facts;
    std::tie(facts.pixelWidth, facts.pixelHeight) =
        orientedPixelSize(*properties, platform::URL::fileURL(file.string()));
    if (properties->exif) {
        const auto& exif = *properties->exif;
        const auto& text = exif.dateTimeOriginal ? exif.dateTimeOriginal : exif.dateTimeDigitized;
        if (text) facts.captureDate = parseEXIFDate(*text);
    }
    if (!facts.captureDate && properties->tiff && properties->tiff->dateTime)
        facts.captureDate = parseEXIFDate(*properties->tiff->dateTime);
    return facts;
}

std::optional<librarykit::BTAssetSearchFields> LibrarySyncCore::indexedSearchFields(
    const std::string& path, const std::string& host) {
    return SearchVision::searchFields(path, host);
}

std::optional<fs::path> LibrarySyncCore::xmpSidecarURL(const fs::path& file) {
    auto sidecar = scanner().xmpSidecarURL(file);
    if (!sidecar) return std::nullopt;
    auto extension = sidecar->extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
    if (extension != ".xmp") return std::nullopt;
    return sidecar;
}

std::optional<librarykit::BTAssetRecord> LibrarySyncCore::makeAssetRecord(
    const Lite::AssetRow& row, const std::map<int, fs::path>& thumbTiers,
    std::optional<bool> hasProxy) {
    using Asset = librarykit::BTAssetRecord::Asset;
    const auto file = fileOf(row);
    const bool unplugged = c_.isOnUnpluggedVolume(file.string());
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (!exists && !unplugged) return std::nullopt;
    const auto image = exists ? c_.imageFacts(file) : ImageFacts{};
    const auto name = lanesFileName(row.relativePath);

    librarykit::BTAssetRecord record;
    record.id = row.assetID;
    record.folderID = row.folderID;
    record.fileName = file.filename().string();
    record.relativePath = row.relativePath;
    record.macRootPath = row.rootPath;
    const auto device = deviceID();
    record.deviceID = device.value_or("");
    record.byteSize = row.byteSize;
    record.fileModifiedAt = row.fileModifiedAt;
    record.contentFingerprint = row.fingerprint;
    record.pixelWidth = image.pixelWidth;
    record.pixelHeight = image.pixelHeight;
    record.captureDate = image.captureDate;

    if (const auto sidecar = xmpSidecarURL(file)) {
        if (const auto packet = librarykit::BTXMPDocument::readPacket(*sidecar)) {
            record.rating =
                lanesDecimal(librarykit::BTXMPDocument::attribute("xmp:Rating", *packet))
                    .value_or(0);
            record.label = librarykit::BTXMPDocument::attribute("xmp:Label", *packet);
            const auto bytes = packet->size();
            if (bytes <= librarykit::BTSchema::maxInlineXMPBytes) {
                record.xmpContent = *packet;
            } else if (const auto copy = stageCopy(*sidecar, "xmp", row.assetID)) {
                record.xmpAsset = Asset(*copy);
                BufferedLogger::log("☁️ Sync: sidecar di " + name + " oltre il limite inline (" +
                                    std::to_string(bytes) + " byte) — va in xmpAsset");
            } else {
                BufferedLogger::log("☁️ Sync: sidecar di " + name + " oltre il limite inline (" +
                                    std::to_string(bytes) +
                                    " byte) e non copiabile in staging — mando il resto");
            }
        }
    }
    record.xmpModifiedAt = row.xmpModifiedAt;
    record.xmpWriterDevice = device;

    if (row.pendingMask & Pending::mask) {
        const auto mask = file.parent_path() / (file.stem().string() + ".mask.png");
        const auto facts = fileSizeAndModificationDate(mask);
        const auto copy = facts ? stageCopy(mask, "mask", row.assetID) : std::nullopt;
        if (copy) {
            record.maskAsset = Asset(*copy);
            record.maskModifiedAt = facts->modifiedAt;
        } else {
            record.clearsMask = true;
        }
    }

    const auto tier = [&](int edge) -> std::optional<Asset> {
        const auto found = thumbTiers.find(edge);
        if (found == thumbTiers.end()) return std::nullopt;
        return Asset(found->second);
    };
    record.thumb = tier(512);
    record.thumb256 = tier(256);
    record.thumb1024 = tier(1024);
    record.thumb2048 = tier(2048);
    record.clearsMissingThumbs = !thumbTiers.empty() && row.thumbTiersUploaded == 0;
    record.pixelSizeIsUnknown = !exists;
    record.hasProxy = hasProxy.value_or(row.proxyUploadedForMtime.has_value());
    record.search = c_.searchFields(file.string(), LibraryScanner::systemHostName());
    return record;
}

void LibrarySyncCore::stageAssetRecord(librarykit::BTAssetRecord record,
                                       const Lite::AssetRow& row) {
    stagedXMPDigest_[row.assetID] = row.xmpDigest;
    staging_->stageAsset(std::move(record));
}

// MARK: Structure lane

int LibrarySyncCore::runStructureLane(int& budget, const DormantSnapshot& dormant) {
    int queued = 0;
    std::map<UUID, int> folders;
    while (budget > 0) {
        const auto id = structureOutbox_.pop();
        if (!id) break;
        const auto row = readAsset(*id);
        if (!row || row->recordChangeTag || !(row->pendingMask & Pending::record) ||
            dormant.isDormant(row->rootPath))
            continue;
        if (staging_->asset(*id) || rendering_.contains(*id)) continue;
        auto record = makeAssetRecord(*row);
        if (!record) continue;
        stageAssetRecord(std::move(*record), *row);
        c_.engine->queueAssetSave(*id, row->folderID);
        structureInFlight_.insert(*id);
        --budget;
        ++queued;
        ++folders[row->folderID];
    }
    logStructureLane(folders, queued);
    return queued;
}

void LibrarySyncCore::logStructureLane(const std::map<UUID, int>& folders, int sent) {
    structureSentSinceLog_ += sent;
    for (const auto& [folderID, count] : folders) {
        const auto found = std::ranges::find(structureFoldersSinceLog_, folderID,
                                             &std::pair<UUID, int>::first);
        if (found == structureFoldersSinceLog_.end())
            structureFoldersSinceLog_.emplace_back(folderID, count);
        else
            found->second += count;
    }
    const auto now = platform::Date::now();
    const bool due = structureOutbox_.items.empty() || !structureLastLog_ ||
                     now.secondsSince(*structureLastLog_) >= 10.0;
    if (structureSentSinceLog_ < 1 || !due) return;
    std::string names;
    int named = 0;
    for (const auto& [folderID, count] : structureFoldersSinceLog_) {
        if (named == 3) break;
        ++named;
        const auto row = readFolder(folderID);  // a failed read leaves the name out
        if (!row) continue;
        if (!names.empty()) names += ", ";
        names += "«" + fs::path(LibrarySyncSettings::normalPath(row->macPath)).filename().string() + "»";
    }
    if (structureFoldersSinceLog_.size() >= 4) names += " …";
    BufferedLogger::log("☁️ Sync ⇧ struttura: " + std::to_string(structureSentSinceLog_) +
                        " foto annunciate senza anteprima in " +
                        std::to_string(structureFoldersSinceLog_.size()) + " cartelle (" + names +
                        "), " + std::to_string(structureOutbox_.items.size()) +
                        " ancora da annunciare — anteprime dopo, col backfill");
    structureSentSinceLog_ = 0;
    structureFoldersSinceLog_.clear();
    structureLastLog_ = now;
}

// MARK: User-edit lane

void LibrarySyncCore::scheduleUserLaneWake(double after) {
    if (userLaneWakeScheduled_) return;
    userLaneWakeScheduled_ = true;
    queue_.asyncAfter(std::max(0.1, after), [weak = weak_from_this()] {
        const auto core = weak.lock();
        if (!core) return;
        core->userLaneWakeScheduled_ = false;
        core->dispatchOutboxes();
    });
}

std::pair<int, int> LibrarySyncCore::runUserLane(int& budget, const DormantSnapshot& dormant) {
    int ready = 0;
    int prepared = 0;
    int logged = 0;
    int unlogged = 0;
    std::vector<UUID> deferred;
    const auto logLine = [&](const std::string& line) {
        if (logged < 5) {
            ++logged;
            BufferedLogger::log(line);
        } else {
            ++unlogged;
        }
    };
    const int live = liveMask();
    while (budget > 0) {
        const auto id = userOutbox_.pop();
        if (!id) break;
        const auto row = readAsset(*id);
        if (!row || dormant.isDormant(row->rootPath)) {
            userPriority_.erase(*id);
            continue;
        }
        const auto file = fileOf(*row);
        const int mask = row->pendingMask;
        const bool owesMetadata = mask & metadataMask;
        bool wantPreview = false;
        if (c_.isOnUnpluggedVolume(file.string()) || givenUp_.contains(*id)) {
            if (!owesMetadata) {
                userPriority_.erase(*id);
                if (mask & live) enqueue(*id);
                continue;
            }
        } else if (!(mask & (metadataMask | Pending::thumbnails))) {
            userPriority_.erase(*id);
            if (mask & live) enqueue(*id);
            continue;
        } else {
            wantPreview = (mask & Pending::thumbnails) || !owesMetadata;
        }
        if (staging_->asset(*id) || rendering_.contains(*id)) {
            deferred.push_back(*id);
            continue;
        }
        if (owesMetadata) {
            if (const auto sidecar = xmpSidecarURL(file)) {
                if (const auto facts = fileSizeAndModificationDate(*sidecar)) {
                    // A date ahead of the clock (another computer's clock, a
                    // card's local time) tells nothing of a write just made:
                    // waiting for it to pass would hold the edit for as long.
                    const double age = platform::Date::now().secondsSince(facts->modifiedAt);
                    if (age >= 0 && age < settleSeconds) {
                        deferred.push_back(*id);
                        scheduleUserLaneWake(settleSeconds - age);
                        continue;
                    }
                }
            }
        }
        std::string reason = "solo XMP";
        if (wantPreview) {
            if (c_.isOpenInEditor(LibrarySyncSettings::normalPath(file.string()))) {
                reason = "solo XMP — anteprima alla chiusura dell'editor";
            } else if (c_.pipeline && c_.pipeline->claimSlot(*id)) {
                rendering_.insert(*id);
                --budget;
                ++prepared;
                logLine("☁️ Sync: modifica utente — " + row->relativePath +
                        " davanti alla coda (XMP + anteprima)");
                startRenderJob(*id, file, true, false);
                continue;
            } else {
                reason = "solo XMP — anteprima appena si libera uno slot di render";
            }
        }
        if (owesMetadata) {
            auto record = makeAssetRecord(*row);
            if (!record) {
                userPriority_.erase(*id);
                continue;
            }
            stageAssetRecord(std::move(*record), *row);
            c_.engine->queueAssetSave(*id, row->folderID);
            --budget;
            ++ready;
            logLine("☁️ Sync: modifica utente — " + row->relativePath + " davanti alla coda (" +
                    reason + ")");
        }
        if (wantPreview) park(*id, "modifica utente: anteprima in attesa di uno slot");
    }
    for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) userOutbox_.pushFront(*it);
    if (unlogged > 0)
        BufferedLogger::log("☁️ Sync: modifica utente — +" + std::to_string(unlogged) +
                            " altre foto davanti alla coda");
    return {ready, prepared};
}

// MARK: Preparation results

void LibrarySyncCore::releaseAsset(const UUID& id) {
    discardStaged({"thumbnails", "xmp", "mask", "proxy"}, id);
    if (c_.pipeline) c_.pipeline->releaseSlot(id);
}

void LibrarySyncCore::finishPreparation(const SyncRenderPipeline::Staged& staged) {
    const auto& id = staged.assetID;
    // The render is over; its files stay staged until their records are sent.
    if (c_.pipeline) c_.pipeline->releaseSlot(id);
    rendering_.erase(id);
    if (!staged.proxy) proxyInFlight_.erase(id);
    const auto row = readAsset(id);
    if (!row) {
        releaseAsset(id);
        dispatchOutboxes();
        return;
    }
    if (c_.dormantSnapshot().isDormant(row->rootPath)) {
        releaseAsset(id);
        proxyInFlight_.erase(id);
        dispatchOutboxes();
        return;
    }
    const auto& path = row->relativePath;
    if (staged.proxyGaveUp) {
        store().performAsync([id](Lite& lite) {
            return syncstore_detail::fromLite(lite.clearPending(Pending::proxy, id));
        });
        BufferedLogger::log("☁️ Sync: " + path +
                            " resta SENZA base neutra — bit proxy saldato per questa build (v. "
                            "quarantena); metadati e miniature proseguono");
    }
    bool hasProxy = row->proxyUploadedForMtime.has_value();
    if (staged.proxy) {
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = id;
        proxy.proxy = librarykit::BTAssetRecord::Asset(*staged.proxy);
        proxy.longEdge = staged.proxyLongEdge;
        proxy.isHDR = staged.proxyIsHDR;
        proxy.schemaVersion = 1;
        staging_->stageProxy(std::move(proxy));
        c_.engine->queueProxySave(id, row->folderID);
        sentProxyMtime_[id] = row->fileModifiedAt;
        hasProxy = true;
    }
    const auto why = [&](std::string otherwise) {
        return staged.emptyReason ? " (" + *staged.emptyReason + ")" : otherwise;
    };
    if (!staged.thumb && staged.thumbTiers.empty() && !staged.proxy &&
        !(row->pendingMask & metadataMask)) {
        BufferedLogger::log("☁️ Sync: " + path +
                            " — nessun byte preparato e metadati gia' lassu': non rimando il "
                            "record" +
                            why(""));
        releaseAsset(id);
        checkRenderOutcome(staged, *row);
        dispatchOutboxes();
        return;
    }
    auto record = makeAssetRecord(*row, staged.thumbTiers, hasProxy);
    if (!record) {
        BufferedLogger::log("☁️ Sync: " + path +
                            " non preparabile (file illeggibile) — resta pendente, si riprova "
                            "alla prossima visita della cartella o al prossimo avvio" +
                            (staged.emptyReason ? ": " + *staged.emptyReason : ""));
        // A proxy queued above still names its staged file; its own save
        // result discards it, so only the rest of the staging folder goes.
        if (staged.proxy) {
            discardStaged({"thumbnails", "xmp", "mask"}, id);
        } else {
            releaseAsset(id);
        }
        sentProxyMtime_.erase(id);
        proxyInFlight_.erase(id);
        givenUp_.insert(id);
        dispatchOutboxes();
        return;
    }
    if (staged.thumb) sentThumbMtime_[id] = row->fileModifiedAt;
    if (!staged.thumbTiers.empty()) {
        int bits = 0;
        for (const auto& [edge, file] : staged.thumbTiers) bits |= lanesTierBit(edge);
        sentThumbTiers_[id] = bits;
    }
    if (staged.proxy) announcedProxy_.insert(id);
    stageAssetRecord(std::move(*record), *row);
    c_.engine->queueAssetSave(id, row->folderID);
    if (!staged.thumb && !staged.proxy)
        BufferedLogger::log("☁️ Sync: " + path + " — nessun byte preparato, mando i soli metadati" +
                            why(" (nessun byte era stato chiesto)"));
    checkRenderOutcome(staged, *row);
    dispatchOutboxes();
}

}  // namespace quillmarsh
