#include "app/sync/LibrarySyncCore.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using Pending = librarykit::BTSyncStoreLite::Pending;
using ThumbTier = librarykit::BTSyncStoreLite::ThumbTier;
using platform::cloud::CloudError;

namespace {

int lanesTierBit(int edge) {
    switch (edge) {
        case 256:
            return ThumbTier::tier256;
        case 512:
            return ThumbTier::tier512;
        case 1024:
            return ThumbTier::tier1024;
        case 2048:
            return ThumbTier::tier2048;
        default:
            return 0;
    }
}

// What a folder scan hands to the delta application.
std::expected<ScanDelta, ScanFailure> scanOutcome(LibraryScanner::Result result) {
    if (result) return std::move(*result);
    const auto& failure = result.error();
    return std::unexpected(ScanFailure{
        .cancelled = std::holds_alternative<LibraryScanner::ScanError>(failure),
        .description = LibraryScanner::description(failure)});
}

std::string lastComponent(const std::string& path) {
    return fs::path(LibrarySyncSettings::normalPath(path)).filename().string();
}

template <class T>
std::optional<T> orNone(SyncStore::Result<std::optional<T>>&& r) {
    return r ? std::move(*r) : std::nullopt;
}

}  // namespace

bool LibrarySyncCore::Lane::push(const UUID& id) {
    if (!index.insert(id).second) return false;
    items.push_back(id);
    return true;
}

void LibrarySyncCore::Lane::pushFront(const UUID& id) {
    if (index.insert(id).second) items.push_front(id);
}

std::optional<platform::UUID> LibrarySyncCore::Lane::pop() {
    if (items.empty()) return std::nullopt;
    const auto id = items.front();
    items.pop_front();
    index.erase(id);
    return id;
}

void LibrarySyncCore::Lane::remove(const UUID& id) {
    if (index.erase(id) == 0) return;
    items.erase(std::ranges::find(items, id));
}

struct LibrarySyncCore::ActiveScan {
    std::mutex lock;
    std::shared_ptr<LibraryScanner::Cancellation> cancellation;
};

LibrarySyncCore::LibrarySyncCore() : LibrarySyncCore(Collaborators{}) {}

LibrarySyncCore::LibrarySyncCore(StorageEstimator::Inputs estimateInputs)
    : LibrarySyncCore([&] {
          Collaborators c;
          c.estimateInputs = std::move(estimateInputs);
          return c;
      }()) {}

LibrarySyncCore::LibrarySyncCore(Collaborators collaborators)
    : c_([&] {
          if (!collaborators.pipeline)
              collaborators.pipeline = std::make_shared<SyncRenderPipeline>();
          return std::move(collaborators);
      }()),
      staging_(c_.staging ? c_.staging : std::make_shared<SyncStagingTable>()),
      activeScan_(std::make_unique<ActiveScan>()),
      queue_("com.brambleton.sync.manager", platform::QoS::utility),
      notes_(notePorts()),
      mosaics_(mosaicPorts()),
      records_(recordPorts()),
      pendingRecount_(recountPorts()),
      digests_(std::make_unique<ScanDigests>()) {}

LibrarySyncCore::~LibrarySyncCore() = default;

bool LibrarySyncCore::isOpenInRawEditor(const std::string& path) {
    return cameraraw::RawEditorOpenFiles::isOpen(platform::URL::fileURL(path));
}

void LibrarySyncCore::setFolderPreview(
    std::function<std::optional<FolderPreview>(const std::string&)> lookup) {
    handOff([lookup = std::move(lookup)](LibrarySyncCore& core) { core.c_.folderPreview = lookup; });
}

void LibrarySyncCore::setIsReadOnlySharedFile(std::function<bool(const std::string&)> isReadOnly) {
    handOff([isReadOnly = std::move(isReadOnly)](LibrarySyncCore& core) {
        core.c_.isReadOnlySharedFile = isReadOnly;
    });
}

std::optional<fs::path> LibrarySyncCore::stageCopy(const fs::path& file, std::string_view part,
                                                   const UUID& id) {
    if (c_.stageCopy) return c_.stageCopy(file, part, id);
    using Kind = SyncRenderPipeline::Part::Kind;
    return c_.pipeline->stageFile(file, {part == "xmp" ? Kind::xmp : Kind::mask}, id);
}

void LibrarySyncCore::discardStaged(const std::vector<std::string>& parts, const UUID& id) {
    if (c_.discardStaged) return c_.discardStaged(parts, id);
    using Part = SyncRenderPipeline::Part;
    std::set<Part> staged;
    for (const auto& name : parts) {
        if (name == "thumbnails")
            staged.insert(SyncRenderPipeline::allThumbnailParts().begin(),
                          SyncRenderPipeline::allThumbnailParts().end());
        else if (name == "xmp")
            staged.insert({Part::Kind::xmp});
        else if (name == "mask")
            staged.insert({Part::Kind::mask});
        else if (name == "proxy")
            staged.insert({Part::Kind::proxy});
    }
    c_.pipeline->discardStaged(id, staged);
}

LibrarySyncCore& LibrarySyncCore::shared() {
    return platform::SharedInstance<LibrarySyncCore>::get();
}

std::shared_ptr<LibrarySyncCore> LibrarySyncCore::makeSharedInstance() {
    Collaborators c;
    c.staging = std::make_shared<SyncStagingTable>();
    c.engine = SyncEngineController::make(SyncStore::shared(), c.staging);
    c.pipeline = SyncRenderPipeline::shared();
    c.historyVersions = cameraraw::RawEditHistory::versionsForSync;
    auto core = std::make_shared<LibrarySyncCore>(std::move(c));
    core->installEngineCallbacks();
    return core;
}

SyncStore& LibrarySyncCore::store() const { return c_.store ? *c_.store : SyncStore::shared(); }

int LibrarySyncCore::liveMask() const {
    const int base = Pending::record | Pending::thumbnails | Pending::searchFields;
    return c_.uploadsProxies() ? base | Pending::proxy : base;
}

bool LibrarySyncCore::isOnUnpluggedVolumeNow(const std::string& path) {
    const auto root = platform::Volumes::externalVolumeRoot(path);
    return root && !platform::Volumes::shared().isMounted(*root);
}

LibraryScanner& LibrarySyncCore::scanner() const {
    return c_.scanner ? *c_.scanner : LibraryScanner::shared();
}

void LibrarySyncCore::handOff(std::function<void(LibrarySyncCore&)> body) {
    queue_.async([weak = weak_from_this(), body = std::move(body)] {
        if (const auto core = weak.lock()) body(*core);
    });
}

platform::WorkItem LibrarySyncCore::later(double seconds, std::function<void()> body) {
    platform::WorkItem item([weak = weak_from_this(), body = std::move(body)] {
        if (const auto core = weak.lock()) body();
    });
    queue_.asyncAfter(seconds, item);
    return item;
}

DiskChangeNotes::Ports LibrarySyncCore::notePorts() {
    return {
        .after = [this](double seconds,
                        std::function<void()> body) { return later(seconds, std::move(body)); },
        .photoOfMask = [this](const fs::path& mask) { return photoURL(mask); },
        .realign =
            [this](const fs::path& file) {
                DiskChangeNotes::Ports::Realigned outcome;
                const auto row = assetRow(file);
                if (!row) return outcome;
                outcome.rowChanged = realignRow(*row, file);
                const auto fresh = readAsset(row->assetID);
                outcome.promoted = fresh && (fresh->pendingMask & promotionMask) &&
                                   promoteToUserLane(fresh->assetID);
                return outcome;
            },
        .dispatch = [this] { dispatchOutboxes(); },
    };
}

FolderMosaics::Ports LibrarySyncCore::mosaicPorts() {
    return {
        .after = [this](double seconds,
                        std::function<void()> body) { return later(seconds, std::move(body)); },
        .folderAt = [this](const std::string& path) -> std::optional<Lite::FolderRow> {
            auto folders = store().allFolders();
            if (!folders) return std::nullopt;
            const auto found = std::ranges::find_if(*folders, [&](const Lite::FolderRow& f) {
                return LibrarySyncSettings::normalPath(f.macPath) == path;
            });
            if (found == folders->end()) return std::nullopt;
            return std::move(*found);
        },
        .isDormant =
            [this](const std::string& path) { return c_.dormantSnapshot().isDormant(path); },
        .preview = [this](const std::string& path) { return c_.folderPreview(path); },
        .folder =
            [this] {
                return c_.mosaicFolder
                           ? *c_.mosaicFolder
                           : fs::path(SyncStore::syncFolderURL().path()) / "folder-thumbs";
            },
        .record = [this](const Lite::FolderRow& row) { return folderRecord(row); },
        .send =
            [this](librarykit::BTFolderRecord record) {
                const auto folderID = record.id;
                staging_->stageFolder(std::move(record));
                folderOutbox_.push_back(folderID);
                dispatchOutboxes();
            },
    };
}

SyncAssetRecords::Ports LibrarySyncCore::recordPorts() {
    return {
        .isOnUnpluggedVolume =
            [this](const std::string& path) { return c_.isOnUnpluggedVolume(path); },
        .imageFacts = [this](const fs::path& file) { return c_.imageFacts(file); },
        .searchFields = [this](const std::string& path,
                               const std::string& host) { return c_.searchFields(path, host); },
        .sidecar = [this](const fs::path& file) { return scanner().xmpSidecarURL(file); },
        .stageCopy = [this](const fs::path& file, std::string_view part,
                            const UUID& id) { return stageCopy(file, part, id); },
        .deviceID = [this] { return deviceID(); },
    };
}

PendingRecount::Ports LibrarySyncCore::recountPorts() {
    return {
        .pendingRows = [this](int limit) -> std::optional<std::vector<Lite::AssetRow>> {
            auto rows = store().pendingAssets(limit);
            if (!rows) return std::nullopt;
            return std::move(*rows);
        },
        .workable = [this](const Lite::AssetRow& row) { return workable(row); },
    };
}

std::optional<librarykit::BTAssetRecord> LibrarySyncCore::makeAssetRecord(
    const Lite::AssetRow& row, const std::map<int, fs::path>& thumbTiers,
    std::optional<bool> hasProxy) {
    return records_.make(row, thumbTiers, hasProxy);
}

void LibrarySyncCore::noteDiskChange(const fs::path& file) {
    handOff([file](LibrarySyncCore& core) { core.notes_.note(file); });
}

void LibrarySyncCore::flushDiskNotes() {
    notes_.flush();
}

void LibrarySyncCore::requestFolderMosaic(const std::string& path) {
    handOff([path](LibrarySyncCore& core) { core.mosaics_.request(path); });
}

void LibrarySyncCore::queueFolderMosaic(const std::string& path) {
    mosaics_.queue(path);
}

void LibrarySyncCore::favoriteAdded(const std::string& path, const std::string& reason) {
    refreshFavoriteFlags(reason);
    handOff([path](LibrarySyncCore& core) { core.wakeDormantRoot(path); });
}

void LibrarySyncCore::favoriteRemoved(const std::string& path) {
    refreshFavoriteFlags("preferito tolto");
    handOff([path](LibrarySyncCore& core) { core.makeRootDormant(path); });
}

void LibrarySyncCore::scanFolder(const fs::path& folder, std::vector<ImageFile> listing) {
    auto cancellation = std::make_shared<LibraryScanner::Cancellation>();
    {
        std::lock_guard guard(activeScan_->lock);
        if (activeScan_->cancellation) activeScan_->cancellation->cancel();
        activeScan_->cancellation = cancellation;
    }
    scanner().scanAsync(
        folder, std::move(listing), false, std::move(cancellation),
        [weak = weak_from_this(), folder](LibraryScanner::Result result) {
            const auto core = weak.lock();
            if (!core) return;
            core->handOff([folder, outcome = scanOutcome(std::move(result))](LibrarySyncCore& alive) {
                alive.applyDelta(outcome, folder, false);
            });
        });
}

std::shared_ptr<FavoriteSyncEnrollment> LibrarySyncCore::favoriteEnroller() {
    std::lock_guard guard(lock_);
    if (!favoriteEnroller_) {
        auto ports = c_.favoriteEnrollment;
        if (!ports.store) ports.store = &store();
        if (!ports.isOnDetachedDisk) ports.isOnDetachedDisk = c_.isOnUnpluggedVolume;
        favoriteEnroller_ = FavoriteSyncEnrollment::make(
            [weak = weak_from_this()](const fs::path& folder, const std::vector<ImageFile>& images)
                -> std::optional<FavoriteFolderOutcome> {
                const auto core = weak.lock();
                if (!core) return std::nullopt;
                return core->enrollFavoriteFolder(folder, images);
            },
            std::move(ports));
    }
    return favoriteEnroller_;
}

void LibrarySyncCore::enrollFavorites(const std::vector<std::string>& paths,
                                      const std::string& reason) {
    favoriteEnroller()->requestEnrollment(paths.empty() ? std::nullopt : std::optional(paths),
                                          reason);
}

void LibrarySyncCore::enqueueSearchFields(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    handOff([paths](LibrarySyncCore& core) { core.queueSearchWords(paths); });
}

bool LibrarySyncCore::uploadsProxies() {
    static const bool uploads =
        platform::UserDefaults::standard().value(SyncDefaults::uploadsProxies);
    return uploads;
}

void LibrarySyncCore::refreshFavoriteFlags(const std::string& reason) {
    handOff([reason](LibrarySyncCore& core) { core.sendFavoriteFlags(reason); });
}

void LibrarySyncCore::estimateStorage(
    std::function<void(LibrarySyncManager::StorageEstimate)> completion) {
    queue_.async([weak = weak_from_this(), completion = std::move(completion)] {
        const auto core = weak.lock();
        if (!core) return;
        auto estimate = StorageEstimator::estimate(core->c_.estimateInputs);
        platform::DispatchQueue::main().async([completion, estimate] { completion(estimate); });
    });
}

void LibrarySyncCore::setOnQueueChanged(
    std::function<void(int, const std::optional<std::string>&)> callback) {
    queue_.async([weak = weak_from_this(), callback = std::move(callback)] {
        if (const auto core = weak.lock()) core->onQueueChanged_ = callback;
    });
}

void LibrarySyncCore::setMaintenanceSuspended(bool suspended) {
    std::lock_guard guard(maintenanceLock_);
    maintenanceSuspended_ = suspended;
}

// MARK: Lanes

void LibrarySyncCore::enqueue(const UUID& assetID) {
    if (userPriority_.contains(assetID))
        userOutbox_.push(assetID);
    else
        outbox_.push(assetID);
}

void LibrarySyncCore::enqueueHistory(const UUID& assetID) { historyOutbox_.push(assetID); }

void LibrarySyncCore::markUserPriority(const UUID& assetID) { userPriority_.insert(assetID); }

bool LibrarySyncCore::promoteToUserLane(const UUID& assetID) {
    userPriority_.insert(assetID);
    outbox_.remove(assetID);
    parked_.erase(assetID);
    givenUp_.erase(assetID);
    return userOutbox_.push(assetID);
}

void LibrarySyncCore::park(const UUID& id, std::string reason, std::optional<double> after) {
    parked_[id] = Parked{platform::Date::now().addingSeconds(after.value_or(parkSeconds)),
                         std::move(reason)};
}

void LibrarySyncCore::setRenderPause(std::optional<std::string> reason, bool probe) {
    renderPause_ = std::move(reason);
    renderProbe_ = probe;
}

void LibrarySyncCore::noteStructureInFlight(const UUID& assetID) {
    structureInFlight_.insert(assetID);
}

void LibrarySyncCore::noteProxyInFlight(const UUID& assetID) { proxyInFlight_.insert(assetID); }

LibrarySyncCore::Lanes LibrarySyncCore::lanes() const {
    Lanes l;
    l.outbox.assign(outbox_.items.begin(), outbox_.items.end());
    l.userOutbox.assign(userOutbox_.items.begin(), userOutbox_.items.end());
    l.structureOutbox.assign(structureOutbox_.items.begin(), structureOutbox_.items.end());
    l.searchOutbox.assign(searchOutbox_.items.begin(), searchOutbox_.items.end());
    l.historyOutbox.assign(historyOutbox_.items.begin(), historyOutbox_.items.end());
    l.folderOutbox = folderOutbox_;
    l.deleteOutbox = deleteOutbox_;
    l.rendering = rendering_;
    l.proxyInFlight = proxyInFlight_;
    l.structureInFlight = structureInFlight_;
    l.parked = parked_;
    l.lastBlockReason = lastBlockReason_;
    l.durablePending = pendingRecount_.count();
    l.startInFlight = startInFlight_;
    l.userPriority = userPriority_;
    l.givenUp = givenUp_;
    l.announcedProxy = marks_.announcedProxies();
    l.sentThumbMtime = marks_.thumbMtimes();
    l.sentProxyMtime = marks_.proxyMtimes();
    l.sentThumbTiers = marks_.thumbTiers();
    l.stagedXMPDigest = marks_.digests();
    l.pumpScheduled = pumpSchedule_.isScheduled();
    l.pumpStep = pumpSchedule_.step();
    l.refillExhausted = pumpSchedule_.refillExhausted();
    l.userLaneWakeScheduled = userLaneWakeScheduled_;
    l.nudgeInFlight = nudgeInFlight_;
    l.renderPause = renderPause_;
    l.renderProbe = renderProbe_;
    return l;
}

std::optional<librarykit::BTSyncStoreLite::AssetRow> LibrarySyncCore::readAsset(const UUID& id) {
    return orNone(store().asset(id));
}

std::optional<librarykit::BTSyncStoreLite::FolderRow> LibrarySyncCore::readFolder(const UUID& id) {
    return orNone(store().folder(id));
}

fs::path LibrarySyncCore::fileOf(const Lite::AssetRow& row) const {
    return fs::path(row.rootPath) / row.relativePath;
}

std::optional<std::string> LibrarySyncCore::deviceID() {
    if (cachedDeviceID_) return cachedDeviceID_;
    auto id = store().deviceUUID();
    if (!id) return std::nullopt;
    auto text = librarykit::uppercaseUUIDString(*id);
    cachedDeviceID_ = text;
    return text;
}

// MARK: Dispatch

void LibrarySyncCore::publishQueueCount(const std::optional<std::string>& note) {
    if (!onQueueChanged_) return;
    const int queued = static_cast<int>(outbox_.items.size() + staging_->assetCount());
    onQueueChanged_(std::max(queued, pendingRecount_.count()), note);
}

void LibrarySyncCore::dispatchOutboxes() {
    bool suspended;
    {
        std::lock_guard guard(maintenanceLock_);
        suspended = maintenanceSuspended_;
    }
    if (!LibrarySyncSettings::isSyncEnabled() || LibrarySyncSettings::isPaused() || suspended) {
        publishQueueCount(std::nullopt);
        return;
    }
    const auto engine = c_.engine;
    if (!engine) return;
    if (!engine->hasPrivateEngine()) {
        if (startInFlight_) return;
        startInFlight_ = true;
        engine->start([weak = weak_from_this()] {
            const auto core = weak.lock();
            if (!core) return;
            core->queue_.async([weak] {
                const auto core = weak.lock();
                if (!core) return;
                core->startInFlight_ = false;
                if (core->c_.engine->hasPrivateEngine()) core->dispatchOutboxes();
            });
        });
        return;
    }

    // A dispatch before the start-up run (a scan at launch while the account
    // is read) finds no zone table yet.
    if (!engine->knowsFolderZones()) loadFolderZones();
    const auto dormant = c_.dormantSnapshot();

    while (!folderOutbox_.empty()) {
        const auto folderID = folderOutbox_.front();
        folderOutbox_.erase(folderOutbox_.begin());
        const bool bypass = favoriteFlagBypass_.erase(folderID) > 0;
        if (!bypass && !dormant.empty()) {
            const auto row = orNone(store().folder(folderID));
            if (row && dormant.isDormant(row->macPath)) {
                staging_->removeFolder(folderID);
                continue;
            }
        }
        engine->queueFolderSave(folderID);
    }

    for (const auto& [assetID, folderID] : deleteOutbox_) engine->queueDelete(assetID, folderID);
    deleteOutbox_.clear();

    while (const auto id = historyOutbox_.pop()) {
        const auto row = readAsset(*id);
        if (!row || dormant.isDormant(row->rootPath)) continue;
        auto versions = c_.historyVersions(*id);
        if (versions.empty()) continue;
        staging_->stageHistory(librarykit::BTAssetHistoryRecord::make(*id, std::move(versions), 1));
        engine->queueHistorySave(*id, row->folderID);
    }

    Pass pass;
    const int staged = static_cast<int>(staging_->assetCount());
    const int userBudget = userStagingWindow - staged;
    int budget = userBudget;
    std::tie(pass.ready, pass.prepared) = runUserLane(budget, dormant);
    pass.remaining = stagingWindow - staged - (userBudget - budget);

    if (!structureOutbox_.items.empty()) {
        int structureBudget =
            std::max(0, outbox_.items.empty() ? pass.remaining : pass.remaining - bulkReserve);
        const int before = structureBudget;
        pass.ready += runStructureLane(structureBudget, dormant);
        pass.remaining -= before - structureBudget;
    }

    if (pass.remaining <= 0 && !outbox_.items.empty())
        pass.blockReason = "tavolo pieno (" + std::to_string(staging_->assetCount()) + "/" +
                           std::to_string(stagingWindow) + " record in attesa del motore)";

    while (pass.remaining >= 1) {
        if (outbox_.items.empty()) {
            pass.drained = true;
            break;
        }
        decideBulk(pass, dormant);
        if (pass.putBack) break;
    }
    if (pass.putBack) outbox_.pushFront(*pass.putBack);

    int searchSent = 0;
    if (pass.drained && outbox_.items.empty() && userOutbox_.items.empty() &&
        rendering_.empty() && !searchOutbox_.items.empty()) {
        const int limit = std::min(pass.remaining, searchWordsPerPass);
        while (searchSent < limit) {
            const auto id = searchOutbox_.pop();
            if (!id) break;
            const auto row = readAsset(*id);
            if (!row || !(row->pendingMask & Pending::searchFields) ||
                dormant.isDormant(row->rootPath))
                continue;
            // A record already staged carries the words, and its thumbnails
            // or proxy announcement must not be replaced by a bare one.
            if (staging_->asset(*id)) continue;
            auto record = makeAssetRecord(*row);
            if (!record) continue;
            stageAssetRecord(std::move(*record), *row);
            engine->queueAssetSave(*id, row->folderID);
            ++searchSent;
        }
        if (searchSent > 0)
            BufferedLogger::log("☁️ Sync ⇧ parole di ricerca: " + std::to_string(searchSent) +
                                " asset (" + std::to_string(searchOutbox_.items.size()) +
                                " in attesa) — nessuna miniatura rimandata");
    }

    if (pass.ready > 0 || pass.prepared > 0)
        BufferedLogger::log("☁️ Sync: " + std::to_string(pass.ready) +
                            " record di metadati pronti, " + std::to_string(pass.prepared) +
                            " foto in preparazione (" + std::to_string(outbox_.items.size()) +
                            " in attesa)");

    recountDurablePending();
    publishQueueCount(std::nullopt);
    if (pass.ready > 0 || pass.prepared > 0 || searchSent > 0) {
        pumpSchedule_.restart();
    }
    lastBlockReason_ = pass.blockReason;
    schedulePump();
}

void LibrarySyncCore::decideBulk(Pass& pass, const DormantSnapshot& dormant) {
    const auto id = *outbox_.pop();
    const auto row = readAsset(id);
    if (!row) {
        BufferedLogger::log("☁️ Sync: " + librarykit::uppercaseUUIDString(id) +
                            " esce dalla coda — non ha piu' una riga nello store");
        return;
    }
    if (!workable(*row) || dormant.isDormant(row->rootPath)) return;
    if (structureInFlight_.contains(id) || staging_->asset(id)) {
        park(id, "record di struttura in volo");
        return;
    }
    const bool offline = c_.isOnUnpluggedVolume(fileOf(*row).string());
    const bool shared =
        librarykit::BTSchema::isSharedFolderZoneName(c_.engine->zoneName(row->folderID));
    const bool proxies = c_.uploadsProxies();
    const int mask = row->pendingMask;
    const bool wantThumb = !offline && (mask & Pending::thumbnails);
    const bool wantProxy = !offline && proxies && !shared && (mask & Pending::proxy);
    if ((mask & Pending::proxy) && (!proxies || shared)) {
        store().performAsync([id](Lite& lite) {
            return syncstore_detail::fromLite(lite.clearPending(Pending::proxy, id));
        });
    }
    const bool owesMetadata = mask & (Pending::record | Pending::searchFields);
    const bool proxyLaneFree = static_cast<int>(proxyInFlight_.size()) < proxyLane;
    if (!wantThumb) {
        if (wantProxy && proxyLaneFree) {
            startPreparation(pass, *row, false, true);
        } else if (wantProxy) {
            const auto reason =
                "corsia dei proxy piena (" + std::to_string(proxyInFlight_.size()) + " in volo)";
            if (owesMetadata && !sendMetadata(pass, *row)) return;
            park(id, reason);
        } else if (owesMetadata) {
            sendMetadata(pass, *row);
        }
        return;
    }
    startPreparation(pass, *row, true, wantProxy && proxyLaneFree);
}

bool LibrarySyncCore::sendMetadata(Pass& pass, const Lite::AssetRow& row) {
    auto record = makeAssetRecord(row);
    if (!record) return false;
    stageAssetRecord(std::move(*record), row);
    c_.engine->queueAssetSave(row.assetID, row.folderID);
    ++pass.ready;
    --pass.remaining;
    return true;
}

void LibrarySyncCore::startPreparation(Pass& pass, const Lite::AssetRow& row, bool wantThumb,
                                       bool withProxy) {
    const auto id = row.assetID;
    if (rendering_.contains(id)) {
        BufferedLogger::log("☁️ Sync: " + logValue(row.relativePath) +
                            " saltata — preparazione gia' in corso");
        return;
    }
    if (renderPause_) {
        pass.putBack = id;
        pass.blockReason = "render rinviato (" + *renderPause_ + ")";
        return;
    }
    if (renderProbe_ && !rendering_.empty()) {
        pass.putBack = id;
        pass.blockReason = "una foto di prova in render dopo un rinvio";
        return;
    }
    const auto& pipeline = c_.pipeline;
    if (!pipeline->claimSlot(id)) {
        pass.putBack = id;
        pass.blockReason = "slot di render pieni (" + std::to_string(pipeline->heldSlots()) + "/" +
                           std::to_string(SyncRenderPipeline::slotCount) + ", " +
                           std::to_string(proxyInFlight_.size()) + " con un proxy in volo)";
        return;
    }
    rendering_.insert(id);
    if (withProxy) proxyInFlight_.insert(id);
    ++pass.prepared;
    --pass.remaining;
    startRenderJob(id, fileOf(row), wantThumb, withProxy);
}

void LibrarySyncCore::startRenderJob(const UUID& id, const fs::path& file, bool wantThumb,
                                     bool withProxy) {
    const auto& pipeline = c_.pipeline;
    pipeline->renderQueue().async([weak = weak_from_this(),
                                   weakPipeline = std::weak_ptr<SyncRenderPipeline>(pipeline), id,
                                   file, wantThumb, withProxy] {
        const auto renderer = weakPipeline.lock();
        if (!renderer) return;
        auto staged = renderer->prepare(id, file, wantThumb, withProxy);
        const auto core = weak.lock();
        if (!core) return;
        core->queue_.async([weak, staged = std::move(staged)] {
            if (const auto core = weak.lock()) core->finishPreparation(staged);
        });
    });
}

void LibrarySyncCore::recountDurablePending() {
    pendingRecount_.recount(c_.dormantSnapshot(), outbox_.items.empty());
}

// MARK: Scan deltas

librarykit::BTFolderRecord LibrarySyncCore::folderRecord(const Lite::FolderRow& row) {
    librarykit::BTFolderRecord record;
    record.id = row.folderID;
    record.displayName = fs::path(row.macPath).filename().string();
    record.displayPath = row.displayPath;
    record.macPath = row.macPath;
    record.rootName = row.rootName;
    record.deviceID = deviceID().value_or("");
    record.deviceName = LibraryScanner::systemHostName();
    record.photoCount = -1;
    record.totalBytes = -1;
    record.schemaVersion = 1;
    return record;
}

void LibrarySyncCore::applyDelta(const std::expected<ScanDelta, ScanFailure>& result, const fs::path& root,
                                 bool quiet) {
    const auto name = lastComponent(root.string());
    if (!result) {
        if (result.error().cancelled) return;
        const auto& description = result.error().description;
        BufferedLogger::log("☁️ Sync: scansione di " + name + " fallita — " +
                            logValue(description));
        publishQueueCount(description);
        return;
    }
    const auto& delta = *result;
    if (delta.rootUnavailable) {
        publishQueueCount(std::nullopt);
        return;
    }
    if (c_.dormantSnapshot().isDormant(root.string())) {
        BufferedLogger::log("☁️ Sync " + name + ": sotto una radice dormiente — scansione non "
                            "applicata");
        publishQueueCount(std::nullopt);
        return;
    }
    const auto tally = store().apply(delta);
    if (!tally) {
        const auto description = tally.error().description();
        BufferedLogger::log("☁️ Sync: delta di " + name + " non scritto — " +
                            logValue(description));
        publishQueueCount(description);
        return;
    }
    const auto summary = tally->text();
    BufferedLogger::log("☁️ Sync " + name + ": applicati " + summary +
                        (tally->folderIsNew ? " (cartella nuova)" : ""));
    platform::DispatchQueue::main().async([event = SyncDeltaApplied{name, summary}] {
        platform::NotificationCenter::defaultCenter().post(event);
    });

    inheritSharedZone(delta.folder);

    auto rows = store().assets(delta.folder);
    const std::size_t before = structureOutbox_.items.size();
    int announced = 0;
    int requeued = 0;
    const auto now = platform::Date::now();
    if (rows) {
        for (const auto& row : *rows) {
            const auto& id = row.assetID;
            if (!row.recordChangeTag && (row.pendingMask & Pending::record) &&
                !structureInFlight_.contains(id) && structureOutbox_.push(id))
                ++announced;
            const int bits = row.pendingMask & liveMask();
            if (bits == Pending::searchFields) {
                searchOutbox_.push(id);
            } else if ((row.pendingMask & Pending::sidecar) && row.xmpModifiedAt &&
                       now.secondsSince(*row.xmpModifiedAt) < 86'400.0) {
                promoteToUserLane(id);
                ++requeued;
            } else if (bits != 0 && !outbox_.index.contains(id)) {
                enqueue(id);
                ++requeued;
            }
        }
    }
    if (requeued > 0)
        BufferedLogger::log("☁️ Sync " + name + ": " + std::to_string(requeued) +
                            " foto ancora pendenti rimesse in coda dalla visita");
    if (announced > 0 && !quiet) {
        if (before > 0) {
            auto& items = structureOutbox_.items;
            std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(before),
                        items.end());
        }
        BufferedLogger::log("☁️ Sync: struttura — «" + name + "»: 1 cartella, " +
                            std::to_string(announced) + " foto annunciate (anteprime dopo)");
    }

    const bool changed = tally->added + tally->contentChanged + tally->moved +
                                 tally->sidecarChanged !=
                             0 ||
                         tally->deleted != 0 || tally->folderIsNew;
    if (changed) {
        staging_->stageFolder(folderRecord(delta.folder));
        folderOutbox_.push_back(delta.folder.folderID);
        for (const auto& deletion : delta.deleted)
            deleteOutbox_.emplace_back(deletion.assetID, delta.folder.folderID);
        for (const auto& entry : delta.entries) {
            if (!(entry.row.pendingMask & Pending::record) ||
                tally->superseded.contains(entry.row.assetID))
                continue;
            if (userPriority_.contains(entry.row.assetID))
                userOutbox_.push(entry.row.assetID);
            else
                outbox_.push(entry.row.assetID);
        }
        dispatchOutboxes();
    } else if (requeued > 0 || announced > 0) {
        dispatchOutboxes();
    } else {
        publishQueueCount(std::nullopt);
    }
}

std::optional<int> LibrarySyncCore::applyFirstScan(const std::string& path,
                                                   const ScanDelta& delta, const fs::path& root) {
    const auto existing = store().folder(std::string_view(path));
    if (existing && existing->has_value()) return std::nullopt;
    applyDelta(delta, root, true);
    return static_cast<int>(delta.entries.size());
}

void LibrarySyncCore::inheritSharedZone(const Lite::FolderRow& folder) {
    const auto ancestor = orNone(store().sharedAncestor(folder));
    if (!ancestor) return;
    const auto current = orNone(store().folder(folder.folderID));
    if (!current) return;
    if (current->zoneName == ancestor->zoneName ||
        librarykit::BTSchema::isSharedFolderZoneName(current->zoneName))
        return;
    if (const auto set = store().setZoneName(ancestor->zoneName, folder.folderID); !set) {
        BufferedLogger::log("⚠️ SHARE: zona condivisa non ereditata — " +
                            set.error().description());
        return;
    }
    if (c_.engine) c_.engine->noteFolderZone(ancestor->zoneName, folder.folderID);
    BufferedLogger::log("🤝 SHARE: “" + logValue(fs::path(folder.macPath).filename().string()) +
                        "” nasce dentro una cartella condivisa — i suoi record vanno in " +
                        logValue(ancestor->zoneName));
}

// MARK: Single rows

std::optional<librarykit::BTSyncStoreLite::AssetRow> LibrarySyncCore::assetRow(
    const fs::path& forFile) {
    std::error_code error;
    auto folder = fs::weakly_canonical(forFile.parent_path(), error);
    if (error) folder = forFile.parent_path().lexically_normal();
    const auto folderPath = LibrarySyncSettings::normalPath(folder.string());
    const auto row = orNone(store().folder(std::string_view(folderPath)));
    if (!row) return std::nullopt;
    const auto fileName = forFile.filename().string();
    return orNone(store().perform(
        [&](Lite& lite) { return lite.asset(std::string_view(folderPath), fileName); }));
}

std::optional<fs::path> LibrarySyncCore::photoURL(const fs::path& forMask) {
    static constexpr std::string_view suffix = ".mask.png";
    auto lowered = [](std::string text) {
        std::ranges::transform(text, text.begin(),
                               [](unsigned char ch) { return std::tolower(ch); });
        return text;
    };
    const auto maskName = forMask.filename().string();
    if (!lowered(maskName).ends_with(suffix)) return std::nullopt;
    auto images = syncedImagesNamed(forMask.parent_path(),
                                    maskName.substr(0, maskName.size() - suffix.size()), true);
    if (images.empty()) return std::nullopt;
    return std::move(images.front());
}

std::vector<fs::path> LibrarySyncCore::syncedImagesNamed(const fs::path& folder,
                                                         const std::string& base, bool first) {
    static constexpr std::string_view maskSuffix = ".mask.png";
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with('.')) continue;
        auto lower = name;
        std::ranges::transform(lower, lower.begin(),
                               [](unsigned char ch) { return std::tolower(ch); });
        if (lower.ends_with(maskSuffix)) continue;
        if (it->path().stem().string() != base) continue;
        if (!isBrowsableImageFile(platform::URL::fileURL(it->path().string()))) continue;
        if (!assetRow(it->path())) continue;
        found.push_back(it->path());
        if (first) break;
    }
    return found;
}

bool LibrarySyncCore::realignRow(const Lite::AssetRow& row, const fs::path& file) {
    auto copy = row;
    bool changed = false;
    if (const auto facts = fileSizeAndModificationDate(file)) {
        const bool same = facts->byteSize == row.byteSize &&
                          std::abs(facts->modifiedAt.secondsSince(row.fileModifiedAt)) < 0.001;
        if (!same) {
            copy.byteSize = facts->byteSize;
            copy.fileModifiedAt = facts->modifiedAt;
            copy.pendingMask |= Pending::record;
            changed = true;
            const auto fingerprint = contentFingerprint(file, facts->byteSize);
            if (fingerprint && *fingerprint != row.fingerprint) {
                copy.fingerprint = *fingerprint;
                copy.pendingMask |= c_.uploadsProxies() ? Pending::thumbnails | Pending::proxy
                                                        : Pending::thumbnails;
                copy.thumbTiersUploaded = 0;
            }
        }
    }
    // The sidecar and the mask are read afresh, past the scans' date caches.
    ScanDigests fresh;
    const auto sidecar = scanner().xmpSidecarURL(file);
    const auto sidecarState =
        sidecar ? fresh.sidecarState(*sidecar) : std::optional<SidecarState>{};
    if (applySidecarState(sidecarState, copy)) changed = true;
    if (!applyMaskState(fresh.maskState(file), copy) && !changed) return false;
    if (const auto written = store().upsertAsset(copy); !written) {
        BufferedLogger::log("☁️ Sync: riga non aggiornata (" + file.filename().string() + ") — " +
                            written.error().description());
        return false;
    }
    enqueue(copy.assetID);
    return true;
}

void LibrarySyncCore::queueSearchWords(const std::vector<std::string>& paths) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    int count = 0;
    for (const auto& path : paths) {
        if (c_.isReadOnlySharedFile(path)) continue;
        const auto row = assetRow(fs::path(path));
        if (!row) continue;
        store().performAsync([id = row->assetID](Lite& lite) {
            return syncstore_detail::fromLite(
                lite.addPending(Pending::searchFields, id, /*allEnvironments=*/true));
        });
        searchOutbox_.push(row->assetID);
        ++count;
    }
    if (count > 0) dispatchOutboxes();
}

// MARK: Favourites and dormant roots

void LibrarySyncCore::makeRootDormant(const std::string& path) {
    const auto p = LibrarySyncSettings::normalPath(path);
    if (!DormantRoots::add(p)) return;
    const int pending = pendingPhotoCount(p, c_.dormantSnapshot());
    BufferedLogger::log("☁️ Sync: radice dormiente " + p + " — " + std::to_string(pending) +
                        " foto pendenti non salgono finché non torna fra i preferiti");
    recountDurablePending();
    publishQueueCount(std::nullopt);
}

void LibrarySyncCore::wakeDormantRoot(const std::string& path) {
    const auto p = LibrarySyncSettings::normalPath(path);
    const auto roots = DormantRoots::roots();
    if (!std::ranges::any_of(roots, [&](const std::string& r) {
            return LibrarySyncSettings::isInside(p, r) || LibrarySyncSettings::isInside(r, p);
        }))
        return;
    DormantRoots::remove(p);
    const auto dormant = c_.dormantSnapshot();
    int resumed = 0;
    for (const auto& folder : store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
        const auto macPath = LibrarySyncSettings::normalPath(folder.macPath);
        if (!LibrarySyncSettings::isInside(macPath, p) || dormant.isDormant(macPath)) continue;
        for (const auto& row : store().assets(folder).value_or(std::vector<Lite::AssetRow>{})) {
            if (!workable(row)) continue;
            if ((row.pendingMask & liveMask()) == Lite::Pending::searchFields) {
                searchOutbox_.push(row.assetID);
                continue;
            }
            enqueue(row.assetID);
            ++resumed;
        }
    }
    BufferedLogger::log("☁️ Sync: " + p + " di nuovo fra i preferiti — " +
                        std::to_string(resumed) + " foto pendenti riprendono a salire");
    dispatchOutboxes();
}

void LibrarySyncCore::sendFavoriteFlags(const std::string& reason) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    const auto favorites = FavoriteSyncEnrollment::favoriteRootPaths(true);
    std::map<UUID, bool> sent;
    {
        std::lock_guard guard(FavoriteSyncEnrollment::favoriteFlagsLock());
        sent = FavoriteSyncEnrollment::favoriteFlagsSent();
    }
    int marks = 0;
    int clears = 0;
    for (const auto& folder : store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
        const auto p = LibrarySyncSettings::normalPath(folder.macPath);
        const bool wanted = favorites.contains(p) &&
                            !LibrarySyncSettings::isExcluded(platform::URL::fileURL(p, true));
        const auto found = sent.find(folder.folderID);
        if (found != sent.end() ? found->second == wanted : !wanted) continue;
        staging_->stageFolder(folderRecord(folder));
        if (std::ranges::find(folderOutbox_, folder.folderID) == folderOutbox_.end())
            folderOutbox_.push_back(folder.folderID);
        favoriteFlagBypass_.insert(folder.folderID);
        ++(wanted ? marks : clears);
    }
    if (marks + clears == 0) return;
    BufferedLogger::log("☁️ Sync: preferiti sul BTFolder — " + std::to_string(marks) +
                        " da segnare, " + std::to_string(clears) + " da togliere (" +
                        std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current())) +
                        ") [" + reason + "]");
    dispatchOutboxes();
}

LibrarySyncCore::FavoriteFolderOutcome LibrarySyncCore::enrollFavoriteFolder(
    const std::filesystem::path& folder, const std::vector<ImageFile>& files) {
    using Kind = FavoriteFolderOutcome::Kind;
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(folder, error);
    const auto path = (error ? folder.lexically_normal() : resolved).string();
    const auto known = store().folder(std::string_view(path));
    if (known && known->has_value()) return {Kind::alreadyKnown};
    const auto result = scanner().scan(folder, files, false);
    if (!result) {
        BufferedLogger::log("☁️ Sync: preferito, scansione di " +
                            std::filesystem::path(LibrarySyncSettings::normalPath(folder.string()))
                                .filename()
                                .string() +
                            " fallita — " + LibraryScanner::description(result.error()));
        return {Kind::failed};
    }
    if (result->rootUnavailable) return {Kind::failed};
    std::optional<int> photos;
    queue_.sync([&] { photos = applyFirstScan(path, *result, folder); });
    if (!photos) return {Kind::alreadyKnown};
    return {Kind::enrolled, *photos};
}

// MARK: Start-up and switch-off

void LibrarySyncCore::setStartupPorts(StartupPorts ports) {
    queue_.async([weak = weak_from_this(), ports = std::move(ports)] {
        if (const auto core = weak.lock()) core->startup_.setPorts(ports);
    });
}

void LibrarySyncCore::start() {
    refreshFavoriteFlags("avvio");
    handOff([](LibrarySyncCore& core) { core.runStartup(); });
}

struct LibrarySyncCore::StartupLanes final : SyncStartupRun::Lanes {
    explicit StartupLanes(LibrarySyncCore& core) : core(core) {}
    SyncStore& store() override { return core.store(); }
    DormantSnapshot dormantSnapshot() override { return core.c_.dormantSnapshot(); }
    int pendingPhotoCount(const std::string& root, const DormantSnapshot& snapshot) override {
        return core.pendingPhotoCount(root, snapshot);
    }
    int liveMask() override { return core.liveMask(); }
    bool uploadsProxies() override { return core.c_.uploadsProxies(); }
    bool isSharedFolder(const UUID& folderID) override {
        return core.c_.engine &&
               librarykit::BTSchema::isSharedFolderZoneName(core.c_.engine->zoneName(folderID));
    }
    bool isOnUnpluggedVolume(const std::string& path) override {
        return core.c_.isOnUnpluggedVolume(path);
    }
    std::optional<FolderPreview> folderPreview(const std::string& path) override {
        return core.c_.folderPreview(path);
    }
    void queueFolderMosaic(const std::string& path) override { core.queueFolderMosaic(path); }
    bool announce(const UUID& id) override {
        return !core.structureInFlight_.contains(id) && core.structureOutbox_.push(id);
    }
    void queueSearchWords(const UUID& id) override { core.searchOutbox_.push(id); }
    void enqueue(const UUID& id) override { core.enqueue(id); }
    void declareFolder(const Lite::FolderRow& folder) override {
        core.staging_->stageFolder(core.folderRecord(folder));
        core.folderOutbox_.push_back(folder.folderID);
    }
    void dispatch() override { core.dispatchOutboxes(); }

    LibrarySyncCore& core;
};

void LibrarySyncCore::runStartup() {
    StartupLanes lanes(*this);
    startup_.run(lanes);
}

void LibrarySyncCore::refreshFolderZones() {
    handOff([](LibrarySyncCore& core) { core.loadFolderZones(); });
}

void LibrarySyncCore::loadFolderZones() {
    if (!c_.engine) return;
    c_.engine->setFolderZoneNames(
        store().zoneNamesByFolderID().value_or(std::map<UUID, std::string>{}));
}

int LibrarySyncCore::pendingPhotoCount(const std::string& underDormantRoot,
                                       const DormantSnapshot& snapshot) {
    const auto root = LibrarySyncSettings::normalPath(underDormantRoot);
    int pending = 0;
    for (const auto& folder : store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
        const auto macPath = LibrarySyncSettings::normalPath(folder.macPath);
        if (!LibrarySyncSettings::isInside(macPath, root) || !snapshot.isDormant(macPath)) continue;
        for (const auto& row : store().assets(folder).value_or(std::vector<Lite::AssetRow>{}))
            if (workable(row)) ++pending;
    }
    return pending;
}

void LibrarySyncCore::resetPendingRenders() {
    c_.pipeline->resetPendingRenders();
}

void LibrarySyncCore::switchOff() {
    if (c_.engine) c_.engine->stop();
    staging_->removeAll();
    resetPendingRenders();
    handOff([](LibrarySyncCore& core) { core.resetQueues(); });
}

// MARK: Lanes that send photo records

void LibrarySyncCore::stageAssetRecord(librarykit::BTAssetRecord record,
                                       const Lite::AssetRow& row) {
    marks_.noteDigest(row.assetID, row.xmpDigest);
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
            if (const auto sidecar = records_.xmpSidecar(file)) {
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
            } else if (c_.pipeline->claimSlot(*id)) {
                rendering_.insert(*id);
                --budget;
                ++prepared;
                logLine("☁️ Sync: modifica utente — " + logValue(row->relativePath) +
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
            logLine("☁️ Sync: modifica utente — " + logValue(row->relativePath) +
                    " davanti alla coda (" + reason + ")");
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
    c_.pipeline->releaseSlot(id);
}

void LibrarySyncCore::finishPreparation(const SyncRenderPipeline::Staged& staged) {
    const auto& id = staged.assetID;
    // The render is over; its files stay staged until their records are sent.
    c_.pipeline->releaseSlot(id);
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
    const auto path = logValue(row->relativePath);  // for the lines below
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
        marks_.noteProxy(id, row->fileModifiedAt);
        hasProxy = true;
    }
    const auto why = [&](std::string otherwise) {
        return staged.emptyReason ? " (" + logValue(*staged.emptyReason) + ")" : otherwise;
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
                            (staged.emptyReason ? ": " + logValue(*staged.emptyReason) : ""));
        releaseAsset(id);
        marks_.dropProxy(id);
        proxyInFlight_.erase(id);
        givenUp_.insert(id);
        dispatchOutboxes();
        return;
    }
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
        BufferedLogger::log("☁️ Sync: " + path +
                            " — nessun byte preparato, mando i soli metadati" +
                            why(" (nessun byte era stato chiesto)"));
    checkRenderOutcome(staged, *row);
    dispatchOutboxes();
}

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
        structureOutbox_.items.empty() &&
        (pumpSchedule_.refillExhausted() || pendingRecount_.count() < 1) &&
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
        const bool stays = rendering_.contains(id) || staging_->asset(id) || staging_->proxy(id) ||
                           proxyInFlight_.contains(id) || entry.until.secondsSince(now) > 1.0;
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
    body += " · render: " +
            std::to_string(std::max(0, SyncRenderPipeline::slotCount - c_.pipeline->heldSlots())) +
            "/" + std::to_string(SyncRenderPipeline::slotCount) + " slot liberi, ";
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
    std::string key =
        std::to_string(returned) + std::to_string(refilled) + lastBlockReason_.value_or("") + "|";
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
        line +=
            ", " + std::to_string(announced) + " foto mai annunciate alla corsia della struttura";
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
    const double idle = now.secondsSince(state.lastSendEventAt);
    if (!(idle > engineIdleSeconds)) return;
    nudgeInFlight_ = true;
    BufferedLogger::log("☁️ Sync: il motore ha " + std::to_string(pending) +
                        " record in coda e nessun invio da " +
                        std::to_string(std::llround(std::floor(idle))) + " s — lo sveglio");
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
                                librarykit::shortUUIDName(id) +
                                (proxy ? " non mandato — " : " non mandata — ") +
                                logValue(error.description));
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
        BufferedLogger::log("☁️ Sync: cartella " + librarykit::shortUUIDName(id) +
                            " pubblicata");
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
    // A preparation begun since stages its parts in the same folder.
    if (!rendering_.contains(id)) discardStaged({"thumbnails", "xmp", "mask"}, id);
    if (sidecarChanged) {
        BufferedLogger::log("☁️ Sync: " + librarykit::shortUUIDName(id) +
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
    if (!rendering_.contains(id)) discardStaged({"thumbnails", "xmp", "mask"}, id);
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
        BufferedLogger::log(
            "☁️ Sync: database locale azzerato dopo l'uscita dall'account cloud");
    // The wipe gives the store a new device UUID; records made from here on
    // must carry it, not the one read before.
    cachedDeviceID_.reset();
    resetPendingRenders();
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
