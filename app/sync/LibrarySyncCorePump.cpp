// The pump that keeps the upload loop moving (parked photos returned, the
// bulk outbox refilled from the store, an idle engine woken, one status line)
// and what the core does with the engines' upload results.
#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using Pending = librarykit::BTSyncStoreLite::Pending;
using platform::cloud::CloudError;
using platform::cloud::CloudErrorCode;

namespace {

std::string pumpShortName(const platform::UUID& id) { return id.string().substr(0, 8); }

}  // namespace

// MARK: Pump

bool LibrarySyncCore::guardsHold() {
    if (!LibrarySyncSettings::isSyncEnabled() || LibrarySyncSettings::isPaused()) return true;
    {
        std::lock_guard guard(maintenanceLock_);
        if (maintenanceSuspended_) return true;
    }
    return !c_.engine || !c_.engine->hasPrivateEngine();
}

void LibrarySyncCore::schedulePump() {
    if (pumpSchedule_.isScheduled() || guardsHold()) return;
    if (outbox_.items.empty() && userOutbox_.items.empty() && parked_.empty() &&
        structureOutbox_.items.empty() && (pumpSchedule_.refillExhausted() || pendingRecount_.count() < 1) &&
        c_.engine->pendingSaveCount() < 1)
        return;
    const std::string reason = renderPause_ ? *renderPause_ : lastBlockReason_.value_or("");
    const double delay = pumpSchedule_.schedule(reason);
    queue_.asyncAfter(delay, [weak = weak_from_this(), delay] {
        if (const auto core = weak.lock()) core->pump(delay);
    });
}

void LibrarySyncCore::pump(double after) {
    pumpSchedule_.fired();
    if (guardsHold()) return;
    const auto now = platform::Date::now();
    if (renderPause_) {
        renderPause_.reset();
        renderProbe_ = true;
    }

    int returned = 0;
    std::map<std::string, int> stayed;
    for (const auto& [id, entry] : std::map(parked_)) {
        const bool stays = rendering_.contains(id) || staging_->asset(id) ||
                           staging_->proxy(id) || proxyInFlight_.contains(id) ||
                           entry.until.secondsSince(now) > 1.0;
        if (stays) {
            ++stayed[entry.reason];
            continue;
        }
        parked_.erase(id);
        enqueue(id);
        ++returned;
    }

    int refilled = 0;
    if (outbox_.items.empty() && rendering_.empty() && !pumpSchedule_.refillExhausted()) {
        refilled = refillFromStore();
        if (refilled == 0) pumpSchedule_.setRefillExhausted(true);
    }
    nudgeEngineIfIdle();

    std::string body;
    if (!userPriority_.empty())
        body += std::to_string(userPriority_.size()) + " modifiche utente davanti, ";
    if (!structureOutbox_.items.empty())
        body += std::to_string(structureOutbox_.items.size()) + " da annunciare (struttura), ";
    body += std::to_string(outbox_.items.size()) + " in coda, " + std::to_string(returned) +
            " rinviate tornate, " + std::to_string(refilled) + " riprese dallo store";
    if (c_.pipeline)
        body += " · render: " +
                std::to_string(std::max(0, SyncRenderPipeline::slotCount - c_.pipeline->heldSlots())) +
                "/" + std::to_string(SyncRenderPipeline::slotCount) + " slot liberi, ";
    else
        body += " · render: nessuna pipeline, ";
    body += std::to_string(proxyInFlight_.size()) + " proxy in volo · tavolo " +
            std::to_string(staging_->assetCount()) + "/" + std::to_string(stagingWindow);
    body += " · motore: " + std::to_string(c_.engine->pendingSaveCount()) + " record in coda";
    std::vector<std::string> reasons;
    if (!stayed.empty()) {
        body += " · rinviate ancora: ";
        bool first = true;
        for (const auto& [reason, count] : stayed) {
            if (!first) body += ", ";
            first = false;
            body += std::to_string(count) + " (" + reason + ")";
            reasons.push_back(reason);
        }
    }
    if (lastBlockReason_) body += " · fermo per: " + *lastBlockReason_;
    std::string key = std::to_string(returned) + std::to_string(refilled) +
                      lastBlockReason_.value_or("") + "|";
    for (std::size_t i = 0; i < reasons.size(); ++i) key += (i ? "," : "") + reasons[i];
    if (pumpSchedule_.lineDue(key, now))
        BufferedLogger::log("☁️ Sync: pompa (dopo " + std::to_string(std::lround(after)) +
                            " s) — " + body);
    dispatchOutboxes();
}

int LibrarySyncCore::refillFromStore() {
    const auto dormant = c_.dormantSnapshot();
    auto rows = store().pendingAssets(refillRead);
    const int live = liveMask();
    int queued = 0, searchOnly = 0, announced = 0, detached = 0, dormantCount = 0,
        notPreparable = 0;
    std::map<std::string, bool> offlineRoots;
    if (rows) {
        for (const auto& row : *rows) {
            const auto& id = row.assetID;
            const int bits = row.pendingMask & live;
            if (bits == 0) continue;
            if (dormant.isDormant(row.rootPath)) {
                ++dormantCount;
                continue;
            }
            if (!row.recordChangeTag && (row.pendingMask & Pending::record) &&
                !structureInFlight_.contains(id) && structureOutbox_.push(id))
                ++announced;
            if (queued >= refillCap) continue;
            if (givenUp_.contains(id)) {
                ++notPreparable;
                continue;
            }
            if (outbox_.index.contains(id) || parked_.contains(id) || rendering_.contains(id) ||
                proxyInFlight_.contains(id) || staging_->asset(id) || staging_->proxy(id))
                continue;
            if (!(row.pendingMask & (Pending::record | Pending::searchFields))) {
                auto [at, inserted] = offlineRoots.try_emplace(row.rootPath, false);
                if (inserted) at->second = c_.isOnUnpluggedVolume(row.rootPath);
                if (at->second) {
                    ++detached;
                    continue;
                }
            }
            if (bits == Pending::searchFields) {
                if (searchOutbox_.push(id)) ++searchOnly;
                continue;
            }
            enqueue(id);
            ++queued;
        }
    }
    std::string line = "☁️ Sync: coda vuota — la pompa riprende dallo store " +
                       std::to_string(queued) + " foto";
    if (searchOnly >= 1) line += " e " + std::to_string(searchOnly) + " solo-parole";
    line += " (saltate: " + std::to_string(detached) + " su dischi staccati, " +
            std::to_string(dormantCount) + " dormienti, " + std::to_string(notPreparable) +
            " non preparabili in questa sessione)";
    if (announced >= 1)
        line += ", " + std::to_string(announced) +
                " foto mai annunciate alla corsia della struttura";
    if (queued + searchOnly + announced == 0)
        line += " — niente di lavorabile, la pompa aspetta un evento";
    BufferedLogger::log(line);
    return queued + searchOnly + announced;
}

void LibrarySyncCore::nudgeEngineIfIdle() {
    if (nudgeInFlight_ || !c_.engine) return;
    const int pending = c_.engine->pendingSaveCount();
    if (pending < 1) return;
    const auto state = c_.engine->sendState();
    const auto now = platform::Date::now();
    if (state.retryNotBefore && *state.retryNotBefore > now) return;
    // An engine that never sent counts as idle since forever.
    const double idle = state.lastSendEventAt ? now.secondsSince(*state.lastSendEventAt)
                                              : std::numeric_limits<double>::infinity();
    if (!(idle > engineIdleSeconds)) return;
    nudgeInFlight_ = true;
    BufferedLogger::log("☁️ Sync: il motore ha " + std::to_string(pending) +
                        " record in coda e nessun invio " +
                        (std::isfinite(idle)
                             ? "da " + std::to_string(std::llround(std::floor(idle))) + " s"
                             : std::string("finora")) +
                        " — lo sveglio");
    c_.engine->sendChanges([weak = weak_from_this()] {
        const auto core = weak.lock();
        if (!core) return;
        core->queue_.async([weak] {
            if (const auto alive = weak.lock()) alive->nudgeInFlight_ = false;
        });
    });
}

void LibrarySyncCore::checkRenderOutcome(const SyncRenderPipeline::Staged& staged,
                                         const Lite::AssetRow& row) {
    const bool proxyMissing =
        c_.uploadsProxies() && !staged.proxy && !staged.proxyGaveUp &&
        (row.pendingMask & Pending::proxy) &&
        !librarykit::BTSchema::isSharedFolderZoneName(c_.engine->zoneName(row.folderID));
    const bool thumbMissing = !staged.thumb && (row.pendingMask & Pending::thumbnails);
    if (staged.deferralReason) {
        renderPause_ = staged.deferralReason;
        if (!proxyMissing && !thumbMissing) return;
        const bool governor = staged.deferralReason->find("governatore") != std::string::npos;
        park(staged.assetID, "render rinviato: " + *staged.deferralReason,
             governor ? std::optional(8.0) : std::nullopt);
        return;
    }
    renderProbe_ = false;
    if (proxyMissing)
        park(staged.assetID, "anteprima neutra ancora da fare");
    else if (thumbMissing)
        givenUp_.insert(staged.assetID);
}

// MARK: Upload results

std::string LibrarySyncCore::cloudErrorName(const CloudError& error) {
    return SyncEngineController::transientClassName(error.code);
}

bool LibrarySyncCore::isTransient(const CloudError& error) {
    return SyncEngineController::isTransient(error.code);
}

void LibrarySyncCore::installEngineCallbacks() {
    if (!c_.engine) return;
    const std::weak_ptr<LibrarySyncCore> weak = weak_from_this();
    // Runs `body` on the core's queue while the core lives.
    const auto hop = [weak](std::function<void(LibrarySyncCore&)> body) {
        if (const auto core = weak.lock()) core->handOff(std::move(body));
    };
    SyncEngineControlling::Callbacks callbacks;
    callbacks.assetSaved = [hop](const UUID& id, const std::optional<std::string>& tag) {
        hop([id, tag](LibrarySyncCore& core) { core.assetSaved(id, tag); });
    };
    // A failed save drops its staged value at once, on the engines' thread.
    const auto failed = [weak, hop](bool proxy) {
        return [weak, hop, proxy](const UUID& id, const CloudError& error) {
            const auto core = weak.lock();
            if (!core) return;
            if (proxy)
                core->staging_->removeProxy(id);
            else
                core->staging_->removeAsset(id);
            BufferedLogger::log((proxy ? "☁️ Sync: proxy di " : "☁️ Sync: foto ") +
                                pumpShortName(id) + (proxy ? " non mandato — " : " non mandata — ") +
                                error.description);
            hop([id, error, proxy](LibrarySyncCore& alive) {
                if (proxy)
                    alive.proxySaveFailed(id, error);
                else
                    alive.assetSaveFailed(id, error);
            });
        };
    };
    callbacks.assetSaveFailed = failed(false);
    callbacks.folderSaved = [](const UUID& id) {
        BufferedLogger::log("☁️ Sync: cartella " + pumpShortName(id) + " pubblicata");
    };
    callbacks.uploadVerificationFinished = [hop](const std::vector<UUID>& folders, int photos) {
        hop([folders, photos](LibrarySyncCore& core) {
            core.uploadVerificationFinished(folders, photos);
        });
    };
    callbacks.proxySaved = [hop](const UUID& id) {
        hop([id](LibrarySyncCore& core) { core.proxySaved(id); });
    };
    callbacks.proxySaveFailed = failed(true);
    callbacks.payloadMissing = [hop](const UUID& id) {
        hop([id](LibrarySyncCore& core) {
            core.enqueue(id);
            core.dispatchOutboxes();
        });
    };
    callbacks.accountSignedOut = [hop] {
        hop([](LibrarySyncCore& core) { core.resetAfterSignOut(); });
    };
    c_.engine->setCallbacks(std::move(callbacks));
}

void LibrarySyncCore::assetSaved(const UUID& id, const std::optional<std::string>& changeTag) {
    const auto sent = marks_.takeRecord(id);
    const auto sentThumb = sent.thumbMtime;
    const int sentTiers = sent.thumbTiers;
    const auto& sentDigest = sent.xmpDigest;
    const auto row = readAsset(id);
    const bool sidecarChanged = row && sentDigest && row->xmpDigest != *sentDigest;
    store().performAsync([=](Lite& lite) -> SyncStore::Result<void> {
        const int bits = sidecarChanged ? Pending::searchFields | Pending::mask
                                        : Pending::record | Pending::sidecar |
                                              Pending::searchFields | Pending::mask;
        if (auto cleared = lite.clearPending(bits, id); !cleared)
            return syncstore_detail::fromLite(std::move(cleared));
        if (auto tagged = lite.setRecordChangeTag(changeTag, id); !tagged)
            return syncstore_detail::fromLite(std::move(tagged));
        if (sidecarChanged || !sentThumb) return {};
        auto current = lite.asset(id);
        if (!current || !*current) return {};
        auto updated = **current;
        updated.thumbUploadedForMtime = sentThumb;
        updated.thumbTiersUploaded |= sentTiers;
        updated.pendingMask &= ~Pending::thumbnails;
        return syncstore_detail::fromLite(lite.upsertAsset(updated));
    });
    discardStaged({"thumbnails", "xmp", "mask"}, id);
    if (sidecarChanged) {
        BufferedLogger::log("☁️ Sync: " + pumpShortName(id) +
                            " — il sidecar e' cambiato mentre il record saliva: rimando l'ultima "
                            "versione");
        enqueue(id);
    }
    if (userPriority_.contains(id)) {
        parked_.erase(id);
        enqueue(id);
    } else if (structureInFlight_.erase(id) > 0) {
        if (parked_.erase(id) > 0) enqueue(id);
    }
    structureInFlight_.erase(id);
    dispatchOutboxes();
}

void LibrarySyncCore::assetSaveFailed(const UUID& id, const CloudError& error) {
    marks_.recordFailed(id);
    structureInFlight_.erase(id);
    discardStaged({"thumbnails", "xmp", "mask"}, id);
    if (isTransient(error))
        park(id, "errore transitorio del cloud (" + cloudErrorName(error) + ")",
             transientParkSeconds);
    dispatchOutboxes();
}

void LibrarySyncCore::proxySaved(const UUID& id) {
    const auto sentProxy = marks_.takeProxy(id);
    store().performAsync([id, sentProxy](Lite& lite) -> SyncStore::Result<void> {
        if (auto cleared = lite.clearPending(Pending::proxy, id); !cleared)
            return syncstore_detail::fromLite(std::move(cleared));
        if (!sentProxy) return {};
        auto current = lite.asset(id);
        if (!current || !*current) return {};
        auto updated = **current;
        updated.proxyUploadedForMtime = sentProxy;
        return syncstore_detail::fromLite(lite.upsertAsset(updated));
    });
    discardStaged({"proxy"}, id);
    proxyInFlight_.erase(id);
    if (!marks_.takeAnnouncement(id)) {
        store().performAsync([id](Lite& lite) {
            return syncstore_detail::fromLite(
                lite.addPending(Pending::record, id, /*allEnvironments=*/false));
        });
        enqueue(id);
    }
    dispatchOutboxes();
}

void LibrarySyncCore::proxySaveFailed(const UUID& id, const CloudError& error) {
    marks_.proxyFailed(id);
    discardStaged({"proxy"}, id);
    proxyInFlight_.erase(id);
    if (isTransient(error))
        park(id, "proxy: errore transitorio del cloud (" + cloudErrorName(error) + ")",
             transientParkSeconds);
    dispatchOutboxes();
}

void LibrarySyncCore::uploadVerificationFinished(const std::vector<UUID>& folderIDs,
                                                 int photoCount) {
    int folders = 0;
    for (const auto& folderID : folderIDs) {
        const auto row = readFolder(folderID);
        if (!row) continue;
        staging_->stageFolder(folderRecord(*row));
        folderOutbox_.push_back(folderID);
        ++folders;
    }
    if (folders == 0 && photoCount <= 0) return;
    BufferedLogger::log("☁️ Sync: dopo la riverifica — " + std::to_string(photoCount) +
                        " foto e " + std::to_string(folders) + " cartelle tornano in coda");
    pumpSchedule_.restart();
    if (outbox_.items.empty()) refillFromStore();
    recountDurablePending();
    dispatchOutboxes();
}

void LibrarySyncCore::resetAfterSignOut() {
    if (const auto wiped = store().removeAll(); !wiped)
        BufferedLogger::log("☁️ Sync: azzeramento fallito — " + wiped.error().description());
    else
        BufferedLogger::log("☁️ Sync: database locale azzerato dopo l'uscita dall'account cloud");
    // The wipe gives the store a new device UUID; records made from here on
    // must carry it, not the one read before.
    cachedDeviceID_.reset();
    resetQueues();
}

void LibrarySyncCore::resetQueues() {
    outbox_ = {};
    userPriority_.clear();
    userOutbox_ = {};
    structureOutbox_ = {};
    structureInFlight_.clear();
    folderOutbox_.clear();
    favoriteFlagBypass_.clear();
    deleteOutbox_.clear();
    rendering_.clear();
    parked_.clear();
    proxyInFlight_.clear();
    givenUp_.clear();
    marks_.clear();
    renderPause_.reset();
    lastBlockReason_.reset();
    renderProbe_ = false;
    pumpSchedule_.setRefillExhausted(false);
}

}  // namespace quillmarsh
