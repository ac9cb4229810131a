// The lanes that send photo records: the structure lane (never-confirmed photos without previews), the user-edit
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

// An edge outside the four sizes gives 0, which leaves the mask unchanged when finishPreparation
// ORs the bits together. Files for edges 256 and 1024 yield tier256 | tier1024.
int lanesTierBit(int edge) {
    switch (edge) {
        case 256: return ThumbTier::tier256;
        case 512: return ThumbTier::tier512;
        case 1024: return ThumbTier::tier1024;
        case 2048: return ThumbTier::tier2048;
        default: return 0;
    }
}

}  // namespace

// Row must be the one the record was built from, since its XMP digest is noted as the digest being
// sent. Staging does not send anything: the caller must still queue the save with the engine.
void LibrarySyncCore::stageAssetRecord(librarykit::BTAssetRecord record,
                                       const Lite::AssetRow& row) {
    marks_.noteDigest(row.assetID, row.xmpDigest);
    staging_->stageAsset(std::move(record));
}

// MARK: Structure lane

int LibrarySyncCore::runStructureLane(int& budget, const DormantSnapshot& dormant) {
    int queued = 0;
    std::map<UUID, int> folders;
    // Budget pays for queued saves, not for pops. With a budget of 2 and three ids skipped first,
    // five ids leave the outbox in one call. The caller sees what is left through the reference.
    while (budget > 0) {
        const auto id = structureOutbox_.pop();
        if (!id) break;
        const auto row = readAsset(*id);
        // The outbox can lag behind the store, so the row is read again and must still owe its
        // record and carry no change tag.
        if (!row || row->recordChangeTag || !(row->pendingMask & Pending::record) ||
            dormant.isDormant(row->rootPath))
            continue;
        // A skipped id is not put back in this outbox. If a render is running, finishPreparation
        // takes charge of the photo's record.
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
    structureLog_.note(folders, queued, structureOutbox_.items.size(),
                       [this](const UUID& folderID) -> std::optional<std::string> {
                           const auto row = readFolder(folderID);
                           if (!row) return std::nullopt;
                           return row->macPath;
                       });
    return queued;
}

// MARK: User-edit lane

void LibrarySyncCore::scheduleUserLaneWake(double after) {
    // One wake at a time: while one is pending, further requests are absorbed by it, whatever
    // delay they ask for.
    if (userLaneWakeScheduled_) return;
    userLaneWakeScheduled_ = true;
    // The timer holds a weak reference, so a pending wake does not keep the core alive. A delay of
    // 0.02 is raised to 0.1.
    queue_.asyncAfter(std::max(0.1, after), [weak = weak_from_this()] {
        const auto core = weak.lock();
        if (!core) return;
        // Cleared before dispatching, so that the run started here can schedule the next wake for
        // a sidecar that is still settling.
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
    // Both kinds of send share this cap. Eight photos give five lines, then a closing "+3".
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
        // With the volume unplugged or the photo given up, no preview is attempted. Owed metadata
        // still goes on below with wantPreview false; otherwise the photo leaves this lane,
        // through enqueue if it owes anything live.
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
            // Metadata or thumbnails are owed at this point, so a photo owing metadata alone is
            // sent without a render.
            wantPreview = (mask & Pending::thumbnails) || !owesMetadata;
        }
        // Set aside instead of pushed back at once, because the loop would pop the same id again
        // without spending budget.
        if (staging_->asset(*id) || rendering_.contains(*id)) {
            deferred.push_back(*id);
            continue;
        }
        if (owesMetadata) {
            if (const auto sidecar = records_.xmpSidecar(file)) {
                if (const auto facts = fileSizeAndModificationDate(*sidecar)) {
                    // A date ahead of the clock (another computer's clock, a
                    // card's local time) tells nothing of a write just made:
                    // waiting for it to pass would hold the edit for as long.
                    const double age = platform::Date::now().secondsSince(facts->modifiedAt);
                    // For instance, if settleSeconds were 3 and the sidecar 1 second old, the
                    // photo would wait the remaining 2 seconds. An age equal to settleSeconds goes
                    // through.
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
                // The slot claimed here is held until finishPreparation releases it. Metadata is
                // not staged on this path: the record built after the render carries it together
                // with the preview, so the two travel in one save.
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
        // Reached without a render. Owed metadata goes now instead of waiting for the preview,
        // which is parked below; a photo owing just the preview is parked without spending budget.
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
    // Pushing in reverse keeps the order: A, B, C are pushed as C, B, A and come out again as A,
    // B, C, ahead of the rest.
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

// Takes a finished render to its saves. Each exit ends in dispatchOutboxes, so the slot freed at
// the top can be taken by waiting work.
void LibrarySyncCore::finishPreparation(const SyncRenderPipeline::Staged& staged) {
    const auto& id = staged.assetID;
    // The render is over; its files stay staged until their records are sent.
    if (c_.pipeline) c_.pipeline->releaseSlot(id);
    rendering_.erase(id);
    // When a proxy was made, its in-flight mark stays, because its save is still to come.
    if (!staged.proxy) proxyInFlight_.erase(id);
    // The row is read afresh because the photo may have disappeared, or its root gone dormant,
    // while the render ran.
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
    // True for a proxy uploaded earlier as well as for one made now, so a thumbnails-only render
    // does not make the asset record deny an existing proxy.
    bool hasProxy = row->proxyUploadedForMtime.has_value();
    // The proxy travels in its own record with its own save, queued before the asset record is
    // attempted.
    if (staged.proxy) {
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = id;
        proxy.proxy = librarykit::BTAssetRecord::Asset(*staged.proxy);
        proxy.longEdge = staged.proxyLongEdge;
        proxy.isHDR = staged.proxyIsHDR;
        proxy.schemaVersion = 1;
        staging_->stageProxy(std::move(proxy));
        c_.engine->queueProxySave(id, row->folderID);
        marks_.noteProxy(id, row->fileModifiedAt);
        hasProxy = true;
    }
    const auto why = [&](std::string otherwise) {
        return staged.emptyReason ? " (" + *staged.emptyReason + ")" : otherwise;
    };
    // Nothing was rendered and no metadata is owed, so a save would carry nothing new. If metadata
    // is owed, the flow continues and sends it without previews.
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
        // The proxy mark noted above is withdrawn, since no asset record will go out to announce
        // it.
        marks_.dropProxy(id);
        proxyInFlight_.erase(id);
        // From now on runUserLane attempts no preview for this photo, though it still tries
        // metadata that is owed.
        givenUp_.insert(id);
        dispatchOutboxes();
        return;
    }
    // Marks are noted after the record has been built, so a failed build leaves no thumbnail or
    // tier marked as sent. The file's modification date ties the mark to the version in the row.
    if (staged.thumb) marks_.noteThumb(id, row->fileModifiedAt);
    if (!staged.thumbTiers.empty()) {
        int bits = 0;
        for (const auto& [edge, file] : staged.thumbTiers) bits |= lanesTierBit(edge);
        marks_.noteTiers(id, bits);
    }
    if (staged.proxy) marks_.announceProxy(id);
    stageAssetRecord(std::move(*record), *row);
    c_.engine->queueAssetSave(id, row->folderID);
    if (!staged.thumb && !staged.proxy)
        BufferedLogger::log("☁️ Sync: " + path + " — nessun byte preparato, mando i soli metadati" +
                            why(" (nessun byte era stato chiesto)"));
    checkRenderOutcome(staged, *row);
    dispatchOutboxes();
}

}  // namespace quillmarsh
