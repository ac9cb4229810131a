// The front of library sync: the one object the views observe (its status,
// last error, last exchange and account, published on the main queue) and the
// one the shell, the folder manager, the preferences, the search indexer and
// the sharing side call. It owns the sync core, decides when sync may run (the
// switch and the account, the user's pause, zone migrations), starts every
// library-sync service in a fixed order, switches the engines off when the
// user turns sync off, and polls every 20 s since no push reaches this
// computer. The services above library sync (shared folders, published
// galleries, collections, originals, the suite's catalogue) plug in through
// Neighbours, installed by the shell at launch. One shared instance; main
// thread, except where a call says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sync/LibrarySyncStatus.hpp"
#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncEngineControlling.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "platform/Date.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace platform {
class Timer;
}

namespace quillmarsh {

class FileMonitor;

class LibrarySyncCore;

class LibrarySyncManager : public FavoriteSync {
public:
    using Status = LibrarySyncStatus;
    using AccountStatus = platform::cloud::AccountStatus;

    static constexpr double pollInterval = 20.0;
    static constexpr double pollTolerance = 5.0;

    // What the library occupies in the cloud now and once every photo is up,
    // what waits in the queue to go up now, the originals' bytes and the sync
    // store file's size.
    struct StorageEstimate {
        int folders = 0;
        int assets = 0;
        int uploadedThumbs = 0;
        int uploadedProxies = 0;
        int uploadedTiers = 0;
        std::int64_t originalsBytes = 0;
        std::int64_t estimatedCloudBytes = 0;
        std::int64_t predictedCloudBytes = 0;
        std::int64_t localStoreBytes = 0;
        bool operator==(const StorageEstimate&) const = default;
    };

    // The services around library sync that it starts and asks; an empty
    // function is a service this build does not have. Main thread.
    struct Neighbours {
        // Shared folders of other users.
        std::function<void()> startSharedFolders;
        std::function<void()> refreshSharedZones;
        std::function<bool(const platform::URL&)> isMirroredURL;
        std::function<void(const platform::URL&)> mirroredSidecarDidChange;
        // Started in this order by start().
        std::function<void()> startPublishedGalleries;
        std::function<void()> startCollections;
        std::function<void()> startBootstrap;  // arms it and replays the folders once
        std::function<void()> startOriginals;
        std::function<void()> pollOriginals;
        // The suite's document catalogue, while the account is available.
        std::function<void()> startSuiteCatalog;
        std::function<void()> stopSuiteCatalog;
        std::function<void()> refreshSuiteCatalog;
        // The sidebar's preview of a browsed folder.
        std::function<void(const platform::URL&)> requestFolderPreview;
        // The core's disk-change note for a changed image.
        std::function<void(const platform::URL&)> noteDiskChange;
        // Adds the intakes above library sync to the applier's services.
        std::function<void(XMPSyncApplier::Services&)> applierServices;
    };

    // What the manager works with; a null or empty member takes the program's own.
    struct Collaborators {
        std::shared_ptr<LibrarySyncCore> core;  // the shared core
        // The engines; none: the core's.
        std::shared_ptr<SyncEngineControlling> engine;
        // Blocking account read; none: the engines' when there are any, else
        // the program's container.
        std::function<AccountStatus()> readAccount;
        // The photos the schema gate held back; none: the gate's own.
        std::function<SchemaFieldGate::Deferred()> takeDeferredResends;
        std::string build;  // none: this build's version
        // Whose reports of changed files it follows; none: the shared monitor.
        std::shared_ptr<FileMonitor> fileMonitor;
        // Calls its argument, on any thread, when the account may have
        // changed; none: the watch of the cloud account settings file.
        std::function<platform::Subscription(std::function<void()>)> observeAccountChanges;
    };

    LibrarySyncManager();
    explicit LibrarySyncManager(Collaborators collaborators);
    ~LibrarySyncManager() override;
    LibrarySyncManager(const LibrarySyncManager&) = delete;
    LibrarySyncManager& operator=(const LibrarySyncManager&) = delete;

    static LibrarySyncManager& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Installed once by the shell before startAtLaunch; makes the applier of
    // fetched records with this program's services and the neighbours' intakes.
    void setNeighbours(Neighbours neighbours);
    const Neighbours& neighbours() const { return n_; }
    // The downstream end the engines hand fetched records to; none before setNeighbours.
    std::shared_ptr<XMPSyncApplier> applier() const { return applier_; }

    // Published on the main queue.
    platform::Published<Status> status{Status::disabled()};
    platform::Published<std::optional<std::string>> lastError;
    platform::Published<std::optional<platform::Date>> lastSyncDate;
    platform::Published<AccountStatus> accountStatus{AccountStatus::couldNotDetermine};

    LibrarySyncCore& core() const { return *core_; }
    const std::shared_ptr<LibrarySyncCore>& corePointer() const { return core_; }
    bool isSyncEnabled() const;
    int maintenanceDepth() const { return maintenanceDepth_; }
    bool hasPollTimer() const { return pollTimer_ != nullptr; }

    // Once at launch: sends again what the schema gate held back, starts the
    // shared folders, reads the account and starts sync, and follows account
    // changes from then on.
    void startAtLaunch();
    // Starts every library-sync service when sync is on; logs why not otherwise.
    void start();
    // Starts the engines, then what needs an available account (poll timer,
    // suite catalogue, favourite enrolment); `done` on the main queue.
    void startEngine(std::function<void()> done = {});
    // Follows the switch and the pause (the defaults observer).
    void preferencesDidChange();
    // Re-reads the account; starts or stops sync when that changes whether it
    // runs, and starts the engines when an account appears while it runs.
    void accountDidChange();
    void pauseUploads();
    void resumeUploads();
    // Zone migrations of shared folders, nested: the first stops the engines,
    // the last end restarts them.
    void beginMaintenance(const std::vector<std::string>& zoneNames);
    void endMaintenance();
    // Hands the engines the zone of every folder outside the library zone,
    // as the sync store holds them, on the core's queue.
    void refreshSharedZoneFolders();
    // Asks the engines and the originals exchange for changes.
    void pollNow();
    void startPollTimer();
    // The engines' and the core's reports, on the main queue.
    void applyActivity(const SyncEngineActivity& activity);
    void applyQueueReport(int count, const std::optional<std::string>& note);
    // After an accepted share: shared zones, a fetch, the suite catalogue.
    void refreshAfterShareAccepted();
    void refreshSharedFolders();
    // The indexer's changed search words: queued for upload while sync is on.
    void searchWordsDidChange(const std::vector<std::string>& paths);
    // An image's orientation changed or its sidecar was reset.
    void imageMetadataDidChange(const platform::URL& imageURL);

    // Adds the folder to the excluded folders, then has the core refresh the
    // folders' favourite flags ("esclusione aggiunta").
    void excludeFolder(const platform::URL& folder);
    // Removes the exact entry of the path (an enclosing entry still excludes
    // it), then has the core refresh the favourite flags ("esclusione tolta").
    void includeFolder(const std::string& path);

    // `images` without remote placeholders: the sync core scans them. Logs
    // and stops when sync is off or the folder is excluded.
    virtual void enrollBrowsedFolder(const platform::URL& folder,
                                     const std::vector<ImageFile>& images);
    // Hands the new favourite to the sync core with the reason "preferito aggiunto".
    void favoriteAdded(const platform::URL& favorite) override;
    // Tells the sync core the favourite's path is no longer a favourite.
    void favoriteRemoved(const platform::URL& favorite) override;
    // Hands the stored favourites on the disk mounted at `mountPath` to the
    // favourite enrolment with the reason "disco collegato".
    void diskConnected(const std::string& mountPath) override;

    // The account sentence of the disabled line ("disponibile", …).
    static std::string accountLogText(AccountStatus status);

private:
    template <class F>
    void onMain(F&& body);
    std::shared_ptr<SyncEngineControlling> engine() const;
    void readAccountThen(std::function<void(AccountStatus)> done);
    void stopPollTimer();
    bool pausedSetting() const;
    Status queueStatus(std::int64_t count) const;
    void setStatus(Status next);

    Collaborators c_;
    Neighbours n_;
    std::shared_ptr<LibrarySyncCore> core_;
    std::shared_ptr<XMPSyncApplier> applier_;
    const std::shared_ptr<LibrarySyncManager*> self_;  // weak handle for queued work
    std::vector<platform::Subscription> observers_;
    platform::Subscription accountObserver_;
    std::unique_ptr<platform::Timer> pollTimer_;
    bool didRequestFavoriteEnrollment_ = false;
    bool didLogDisabled_ = false;
    int maintenanceDepth_ = 0;
    // Raised by each status set; a queued count read for an older one is dropped.
    std::uint64_t statusGeneration_ = 0;
};

}  // namespace quillmarsh
