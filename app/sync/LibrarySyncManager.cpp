#include "app/sync/LibrarySyncManager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "app/browser/FileMonitor.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/CloudAccountWatch.hpp"
#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/CloudSettings.hpp"

namespace quillmarsh {

using Pending = librarykit::BTSyncStoreLite::Pending;
using Kind = LibrarySyncStatus::Kind;
using platform::cloud::AccountStatus;

namespace {

// Zone and record names and the server's texts: each line stays one.
void syncLog(const std::string& line) {
    BufferedLogger::log(logValue(line));
}

void call(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

LibrarySyncManager& LibrarySyncManager::shared() {
    return platform::SharedInstance<LibrarySyncManager>::get();
}

LibrarySyncManager::LibrarySyncManager() : LibrarySyncManager(Collaborators{}) {}

LibrarySyncManager::LibrarySyncManager(Collaborators collaborators)
    : c_(std::move(collaborators)),
      core_(c_.core ? c_.core : platform::SharedInstance<LibrarySyncCore>::pointer()),
      self_(std::make_shared<LibrarySyncManager*>(this)) {
    if (c_.build.empty()) c_.build = kApplicationVersion;
    std::weak_ptr<LibrarySyncManager*> weak = self_;

    // The reports of the core and of the engines reach the manager on main.
    core_->setOnQueueChanged([weak](int count, const std::optional<std::string>& note) {
        platform::DispatchQueue::main().async([weak, count, note] {
            if (const auto self = weak.lock()) (*self)->applyQueueReport(count, note);
        });
    });
    if (const auto engine = this->engine()) {
        engine->setOnActivity([weak](const SyncEngineActivity& activity) {
            platform::DispatchQueue::main().async([weak, activity] {
                if (const auto self = weak.lock()) (*self)->applyActivity(activity);
            });
        });
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.observe<ApplicationDidBecomeActive>(
        [weak](const ApplicationDidBecomeActive&) {
            if (const auto self = weak.lock()) (*self)->pollNow();
        },
        platform::DispatchQueue::main()));
    for (auto& subscription : LibrarySyncSettings::observeSwitches(
             [weak] {
                 if (const auto self = weak.lock()) (*self)->preferencesDidChange();
             },
             platform::DispatchQueue::main()))
        observers_.push_back(std::move(subscription));
    // Files the monitor saw change (reported on the main queue): a mirrored
    // copy's sidecar goes to its owner, the library's to the disk notes.
    const auto monitor = c_.fileMonitor ? c_.fileMonitor : platform::SharedInstance<FileMonitor>::pointer();
    monitor->addChangeHandler("LibrarySync", [weak](const platform::URL& url) {
        if (const auto self = weak.lock()) (*self)->imageMetadataDidChange(url);
    });
    observers_.push_back(center.observe<XMPOrientationChanged>(
        [weak](const XMPOrientationChanged& changed) {
            if (const auto self = weak.lock()) (*self)->imageMetadataDidChange(changed.imageURL);
        },
        platform::DispatchQueue::main()));
    // The program's own rating and label writes pass the monitor by: those
    // of a mirrored copy go to its owner here.
    const auto mirroredWrite = [weak](const platform::URL& url) {
        const auto self = weak.lock();
        if (!self) return;
        const Neighbours& n = (*self)->n_;
        if (n.isMirroredURL && n.isMirroredURL(url) && n.mirroredSidecarDidChange)
            n.mirroredSidecarDidChange(url);
    };
    observers_.push_back(center.observe<XMPRatingChanged>(
        [mirroredWrite](const XMPRatingChanged& changed) { mirroredWrite(changed.imageURL); },
        platform::DispatchQueue::main()));
    observers_.push_back(center.observe<XMPLabelChanged>(
        [mirroredWrite](const XMPLabelChanged& changed) { mirroredWrite(changed.imageURL); },
        platform::DispatchQueue::main()));

    if (!LibrarySyncSettings::isSyncEnabled())
        setStatus(Status::disabled());
    else
        setStatus(pausedSetting() ? Status::paused() : Status::idle());
}

LibrarySyncManager::~LibrarySyncManager() = default;

void LibrarySyncManager::setNeighbours(Neighbours neighbours) {
    n_ = std::move(neighbours);
    auto services = XMPSyncApplier::Services::program();
    if (n_.applierServices) n_.applierServices(services);
    applier_ = XMPSyncApplier::make(core_->syncStore(), std::move(services));
    // What the engines fetch, and the folders of a first sync, go to the applier.
    if (const auto engine = this->engine()) engine->setDownstream(applier_);
    LibraryBootstrap::shared().setDeliver(
        [weak = std::weak_ptr(applier_)](const std::vector<platform::cloud::Record>& records,
                                         platform::cloud::DatabaseScope scope) {
            if (const auto applier = weak.lock()) applier->applyModifications(records, scope);
        });
    // A photo the applier changed on disk goes up again.
    applier_->onNeedsUpload = [core = std::weak_ptr(core_)](const platform::UUID& assetID) {
        const auto held = core.lock();
        if (!held) return;
        held->queue().async([core, assetID] {
            if (const auto held = core.lock()) {
                held->enqueue(assetID);
                held->dispatchOutboxes();
            }
        });
    };
}

std::shared_ptr<SyncEngineControlling> LibrarySyncManager::engine() const {
    return c_.engine ? c_.engine : core_->engine();
}

bool LibrarySyncManager::isSyncEnabled() const { return LibrarySyncSettings::isSyncEnabled(); }

bool LibrarySyncManager::pausedSetting() const { return LibrarySyncSettings::isPaused(); }

void LibrarySyncManager::setStatus(Status next) {
    ++statusGeneration_;
    status.set(std::move(next));
}

LibrarySyncStatus LibrarySyncManager::queueStatus(std::int64_t count) const {
    if (pausedSetting()) return Status::paused();
    return count < 1 ? Status::idle() : Status::uploading(count);
}

void LibrarySyncManager::readAccountThen(std::function<void(AccountStatus)> done) {
    std::function<AccountStatus()> read = c_.readAccount;
    if (!read) {
        if (auto engine = this->engine()) {
            read = [engine] { return engine->accountStatus(); };
        } else {
            read = [source = standardAccountStatusSource()] {
                const auto answer = source();
                return answer ? *answer : AccountStatus::couldNotDetermine;
            };
        }
    }
    std::weak_ptr<LibrarySyncManager*> weak = self_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, read = std::move(read), done = std::move(done)] {
            const auto answer = read();
            platform::DispatchQueue::main().async([weak, answer, done] {
                const auto self = weak.lock();
                if (!self) return;
                (*self)->accountStatus.set(answer);
                done(answer);
            });
        });
}

std::string LibrarySyncManager::accountLogText(AccountStatus status) {
    switch (status) {
        case AccountStatus::couldNotDetermine:
            return "stato indeterminato — di solito il contenitore cloud non e' configurato per "
                   "questo programma";
        case AccountStatus::available:
            return "disponibile";
        case AccountStatus::restricted:
            return "account limitato (restrizioni)";
        case AccountStatus::noAccount:
            return "nessun account cloud su questo computer";
        case AccountStatus::temporarilyUnavailable:
            return "account cloud temporaneamente non disponibile";
    }
    return "stato sconosciuto (" + std::to_string(static_cast<int>(status)) + ")";
}

// MARK: Launch and start

void LibrarySyncManager::startAtLaunch() {
    auto deferred = c_.takeDeferredResends ? c_.takeDeferredResends() : SchemaFieldGate::takeDeferred();
    if (!deferred.assets.empty()) {
        std::vector<std::string> keys;
        for (const auto& field : deferred.fields) keys.push_back(field.name);
        std::ranges::sort(keys);
        syncLog(fmt::format("☁️ Sync: {} foto erano partite senza {} — le rimando adesso che lo "
                            "schema puo' averle accettate",
                            deferred.assets.size(), fmt::join(keys, ", ")));
        auto* store = &core_->syncStore();
        store->performAsync([ids = deferred.assets, bits = deferred.pendingBits](
                                librarykit::BTSyncStoreLite& lite) -> SyncStore::Result<void> {
            for (const auto& id : ids) {
                if (auto marked = lite.addPending(bits, id, false); !marked)
                    return std::unexpected(
                        SyncStoreError{SyncStoreError::Kind::database, marked.error().description()});
            }
            return {};
        });
    }
    call(n_.startSharedFolders);
    readAccountThen([this](AccountStatus answer) {
        LibrarySyncSettings::setAccountAvailable(answer == AccountStatus::available);
        start();
    });
    std::weak_ptr<LibrarySyncManager*> weak = self_;
    auto changed = [weak] {
        platform::DispatchQueue::main().async([weak] {
            if (const auto self = weak.lock()) (*self)->accountDidChange();
        });
    };
    accountObserver_ = c_.observeAccountChanges
                           ? c_.observeAccountChanges(std::move(changed))
                           : watchCloudAccountSettings(platform::cloud::CloudSettings::defaultPath(),
                                                       std::move(changed));
}

void LibrarySyncManager::start() {
    if (!isSyncEnabled()) {
        const bool userSet =
            platform::UserDefaults::standard().object(SyncDefaults::enabled.key()).has_value();
        const std::string reason = userSet ? "spenta dall'utente"
                                           : "account cloud: " + accountLogText(accountStatus.get());
        syncLog("☁️ Sync: disattivata (" + reason + ")");
        setStatus(Status::disabled());
        return;
    }
    syncLog("☁️ Sync: attiva — accendo il motore");
    syncLog(std::string("🎞 proxy neutro: ") +
            (LibrarySyncCore::uploadsProxies() ? "ON" : "OFF (BTUploadsProxies)") + " (build " +
            c_.build + ")");
    core_->resetPendingRenders();
    // On the core's queue, so the start-up run queued below finds the table.
    core_->refreshFolderZones();
    call(n_.startPublishedGalleries);
    call(n_.startCollections);
    call(n_.startBootstrap);
    call(n_.startOriginals);
    startEngine();
    core_->start();
}

void LibrarySyncManager::startEngine(std::function<void()> done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (!isSyncEnabled()) {
        finish();
        return;
    }
    const auto engine = this->engine();
    std::weak_ptr<LibrarySyncManager*> weak = self_;
    auto afterStart = [weak, finish] {
        platform::DispatchQueue::main().async([weak, finish] {
            const auto self = weak.lock();
            if (!self) return;
            (*self)->readAccountThen([weak, finish](AccountStatus answer) {
                const auto self = weak.lock();
                if (!self) return;
                auto& manager = **self;
                if (answer == AccountStatus::available) {
                    manager.startPollTimer();
                    call(manager.n_.startSuiteCatalog);
                    if (!manager.didRequestFavoriteEnrollment_) {
                        manager.didRequestFavoriteEnrollment_ = true;
                        manager.core_->enrollFavorites({}, "avvio");
                    }
                } else {
                    manager.stopPollTimer();
                }
                finish();
            });
        });
    };
    if (engine)
        engine->start(std::move(afterStart));
    else
        afterStart();
}

// MARK: Switch, account, pause

void LibrarySyncManager::preferencesDidChange() {
    const bool enabled = isSyncEnabled();
    const bool paused = pausedSetting();
    const auto current = status.get();
    if (enabled && current.kind == Kind::disabled) {
        syncLog("☁️ Sync: accesa dalle preferenze");
        didLogDisabled_ = false;
        setStatus(paused ? Status::paused() : Status::idle());
        startEngine();
        core_->start();
    } else if (enabled) {
        if (paused && (current.kind == Kind::error || current.kind == Kind::idle))
            setStatus(Status::paused());
        else if (!paused && current.kind == Kind::paused)
            setStatus(Status::idle());
    } else if (current.kind != Kind::disabled) {
        syncLog("☁️ Sync: spenta dalle preferenze — motore fermo, niente traffico");
        stopPollTimer();
        core_->switchOff();
        call(n_.stopSuiteCatalog);
        didRequestFavoriteEnrollment_ = false;
        setStatus(Status::disabled());
    }
}

void LibrarySyncManager::accountDidChange() {
    const bool wasAvailable = accountStatus.get() == AccountStatus::available;
    readAccountThen([this, wasAvailable](AccountStatus answer) {
        const bool before = isSyncEnabled();
        LibrarySyncSettings::setAccountAvailable(answer == AccountStatus::available);
        const bool after = isSyncEnabled();
        // The user's own choice of the switch keeps before and after equal;
        // with it on, an account that became available starts the engines and
        // the core, which had nothing to send to without one.
        if (before == after) {
            if (after && !wasAvailable && answer == AccountStatus::available) {
                startEngine();
                core_->start();
            }
            return;
        }
        syncLog(std::string("☁️ Sync: l'account cloud e' cambiato — la sync ora e' ") +
                (after ? "ATTIVA" : "spenta"));
        if (after) {
            start();
        } else {
            stopPollTimer();
            setStatus(Status::disabled());
            call(n_.stopSuiteCatalog);
        }
    });
}

void LibrarySyncManager::pauseUploads() {
    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), true);
    setStatus(Status::paused());
    syncLog("☁️ Sync: invii sospesi");
}

void LibrarySyncManager::resumeUploads() {
    platform::UserDefaults::standard().set(SyncDefaults::paused.key(), false);
    setStatus(Status::idle());
    syncLog("☁️ Sync: invii ripresi");
    core_->start();
    startEngine([engine = engine()] {
        if (engine) engine->sendChanges([] {});
    });
}

// MARK: Maintenance

void LibrarySyncManager::refreshSharedZoneFolders() {
    core_->refreshFolderZones();
}

void LibrarySyncManager::beginMaintenance(const std::vector<std::string>& zoneNames) {
    if (maintenanceDepth_++ > 0) return;
    core_->setMaintenanceSuspended(true);
    if (const auto engine = this->engine()) {
        for (const auto& zone : zoneNames) engine->dropPendingChanges(zone);
        engine->stop();
    }
    setStatus(Status::paused());
    syncLog("☁️ Sync: motore fermo per una migrazione di zona");
}

void LibrarySyncManager::endMaintenance() {
    const int before = maintenanceDepth_;
    maintenanceDepth_ = std::max(0, maintenanceDepth_ - 1);
    if (before >= 2) return;
    core_->setMaintenanceSuspended(false);
    syncLog("☁️ Sync: migrazione finita — riaccendo il motore");
    if (!isSyncEnabled()) {
        setStatus(Status::disabled());
        return;
    }
    core_->start();
    startEngine([engine = engine()] {
        if (engine) engine->sendChanges([] {});
    });
}

// MARK: Poll

void LibrarySyncManager::startPollTimer() {
    if (pollTimer_) return;
    std::weak_ptr<LibrarySyncManager*> weak = self_;
    pollTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak] {
        if (const auto self = weak.lock()) (*self)->pollNow();
    });
    pollTimer_->schedule(pollInterval, pollInterval, pollTolerance);
    pollTimer_->resume();
    syncLog("☁️ Sync: controllo periodico ogni 20 s (niente push su questo computer)");
}

void LibrarySyncManager::stopPollTimer() {
    if (!pollTimer_) return;
    pollTimer_->cancel();
    pollTimer_.reset();
}

void LibrarySyncManager::pollNow() {
    if (!isSyncEnabled()) {
        stopPollTimer();
        return;
    }
    if (maintenanceDepth_ != 0) return;
    if (const auto engine = this->engine())
        platform::DispatchQueue::global(platform::QoS::userInitiated).async([engine] {
            engine->pollForChanges();
        });
    call(n_.pollOriginals);
}

// MARK: Reports

void LibrarySyncManager::applyActivity(const SyncEngineActivity& activity) {
    using A = SyncEngineActivity::Kind;
    if (!isSyncEnabled()) {
        setStatus(Status::disabled());
        return;
    }
    // Idle only when nothing is left to upload, the photos the store still
    // owes (their thumbnails among them) included. The staged records and
    // the durable count live on the core's queue; a count that comes back
    // after a later status is dropped.
    const auto fromQueues = [this] {
        std::weak_ptr<LibrarySyncManager*> weak = self_;
        core_->queue().async([weak, core = std::weak_ptr(core_), engine = engine(),
                              generation = ++statusGeneration_] {
            const auto held = core.lock();
            if (!held) return;
            const int queued = static_cast<int>(held->staging().assetCount()) +
                               (engine ? engine->pendingSaveCount() : 0);
            const int count = std::max(queued, held->lanes().durablePending);
            platform::DispatchQueue::main().async([weak, count, generation] {
                const auto self = weak.lock();
                if (self && (*self)->statusGeneration_ == generation)
                    (*self)->status.set((*self)->queueStatus(count));
            });
        });
    };
    switch (activity.kind) {
        case A::sending:
            if (activity.count < 1)
                fromQueues();
            else
                setStatus(Status::uploading(activity.count));
            break;
        case A::idle:
            lastSyncDate.set(activity.lastSync);
            lastError.set(std::nullopt);
            fromQueues();
            break;
        case A::failed:
            lastError.set(activity.text);
            setStatus(Status::error(activity.text));
            break;
        case A::stopped:
            setStatus(Status::idle());
            break;
        case A::waitingForAccount:
            lastError.set(std::string("Nessun account cloud"));
            setStatus(Status::error("Accedi al tuo account cloud per sincronizzare"));
            break;
        case A::fetching:
            break;
    }
}

void LibrarySyncManager::applyQueueReport(int count, const std::optional<std::string>& note) {
    if (note) {
        lastError.set(*note);
        setStatus(Status::error(*note));
    } else if (isSyncEnabled()) {
        setStatus(queueStatus(count));
    } else {
        setStatus(Status::disabled());
    }
}

// MARK: Sharing, search words, metadata

void LibrarySyncManager::refreshAfterShareAccepted() {
    refreshSharedFolders();
    if (isSyncEnabled()) {
        if (const auto engine = this->engine())
            platform::DispatchQueue::global(platform::QoS::userInitiated).async([engine] {
                engine->fetchChangesNow();
            });
    }
    call(n_.refreshSuiteCatalog);
}

void LibrarySyncManager::refreshSharedFolders() { call(n_.refreshSharedZones); }

void LibrarySyncManager::searchWordsDidChange(const std::vector<std::string>& paths) {
    if (isSyncEnabled()) core_->enqueueSearchFields(paths);
}

void LibrarySyncManager::imageMetadataDidChange(const platform::URL& imageURL) {
    if (imageURL.path().empty()) return;
    if (n_.isMirroredURL && n_.isMirroredURL(imageURL)) {
        if (n_.mirroredSidecarDidChange) n_.mirroredSidecarDidChange(imageURL);
    } else if (isSyncEnabled() && n_.noteDiskChange) {
        n_.noteDiskChange(imageURL);
    }
}

// MARK: Folders

void LibrarySyncManager::excludeFolder(const platform::URL& folder) {
    if (const auto stored =
            LibrarySyncSettings::setExcludedFolders(LibrarySyncSettings::addingExclusion(folder));
        !stored) {
        const std::string text =
            "Cartella non esclusa: il suo percorso non e' UTF-8 (" + stored.error() + ")";
        syncLog("☁️ Sync: " + text);
        lastError.set(text);
        return;
    }
    core_->refreshFavoriteFlags("esclusione aggiunta");
}

void LibrarySyncManager::includeFolder(const std::string& path) {
    // The stored list is UTF-8 throughout, so what is left of it always is.
    (void)LibrarySyncSettings::setExcludedFolders(LibrarySyncSettings::removingExclusion(path));
    core_->refreshFavoriteFlags("esclusione tolta");
}

void LibrarySyncManager::enrollBrowsedFolder(const platform::URL& folder,
                                             const std::vector<ImageFile>& images) {
    if (!isSyncEnabled()) {
        if (!didLogDisabled_) {
            didLogDisabled_ = true;
            syncLog("☁️ Sync: disattivata — le cartelle sfogliate non vengono iscritte");
        }
        return;
    }
    if (LibrarySyncSettings::isExcluded(folder)) {
        syncLog(fmt::format("☁️ Sync: {} e' fra le cartelle escluse — salto",
                            folder.lastPathComponent()));
        return;
    }
    const auto current = status.get().kind;
    if (current != Kind::scanning && current != Kind::uploading)
        setStatus(Status::scanning(folder.lastPathComponent()));
    startEngine();
    core_->scanFolder(folder.path(), images);
    if (n_.requestFolderPreview) n_.requestFolderPreview(folder);
}

void LibrarySyncManager::favoriteAdded(const platform::URL& favorite) {
    const std::string path = favorite.standardized().path();
    const std::string reason = "preferito aggiunto";
    core_->favoriteAdded(path, reason);
    if (isSyncEnabled()) core_->enrollFavorites({path}, reason);
}

void LibrarySyncManager::favoriteRemoved(const platform::URL& favorite) {
    core_->favoriteRemoved(favorite.path());
}

void LibrarySyncManager::diskConnected(const std::string& mountPath) {
    if (!isSyncEnabled()) return;
    const auto mount = LibrarySyncSettings::standardizedPath(mountPath);
    // In the favourites' own order.
    std::vector<std::string> onDisk;
    for (const auto& favorite : LibrarySyncSettings::mappedFolderPaths()) {
        if (LibrarySyncSettings::isInside(favorite, mount)) onDisk.push_back(favorite);
    }
    if (!onDisk.empty()) core_->enrollFavorites(onDisk, "disco collegato");
}

}  // namespace quillmarsh
