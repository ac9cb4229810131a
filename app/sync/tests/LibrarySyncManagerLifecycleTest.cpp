#include <gtest/gtest.h>

#include "app/browser/FileMonitor.hpp"

#include <fstream>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using platform::cloud::AccountStatus;
using ManagerStatus = LibrarySyncManager::Status;
using Activity = SyncEngineActivity;

// Records what the manager asks of the engines; any thread.
class ManagerFakeEngine : public SyncEngineControlling {
public:
    mutable std::mutex lock;
    std::vector<std::string> calls;
    AccountStatus account = AccountStatus::available;
    int pending = 0;
    std::function<void(const Activity&)> onActivity;

    void note(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
    int count(const std::string& call) {
        std::lock_guard guard(lock);
        return static_cast<int>(std::ranges::count(calls, call));
    }

    bool hasPrivateEngine() const override { return true; }
    void start(std::function<void()> finished) override {
        note("start");
        finished();
    }
    std::string zoneName(const platform::UUID&) const override { return "BrambletonLibrary"; }
    void noteFolderZone(std::string_view, const platform::UUID&) override {}
    void queueFolderSave(const platform::UUID&) override {}
    void queueAssetSave(const platform::UUID&, const platform::UUID&) override {}
    void queueHistorySave(const platform::UUID&, const platform::UUID&) override {}
    void queueDelete(const platform::UUID&, const platform::UUID&) override {}
    AccountStatus accountStatus() override { return account; }
    void setOnActivity(std::function<void(const Activity&)> callback) override {
        onActivity = std::move(callback);
    }
    void stop() override { note("stop"); }
    void setFolderZoneNames(std::map<platform::UUID, std::string> table) override {
        note("zones " + std::to_string(table.size()));
    }
    void dropPendingChanges(std::string_view zone) override { note("drop " + std::string(zone)); }
    void pollForChanges() override { note("poll"); }
    void fetchChangesNow() override { note("fetch"); }
    int pendingSaveCount() const override { return pending; }
    void sendChanges(std::function<void()> finished) override {
        note("send");
        finished();
    }
};

// A core whose start-up, switch-off and enrolment are only counted.
class ManagerCountingCore : public LibrarySyncCore {
public:
    using LibrarySyncCore::LibrarySyncCore;
    std::atomic<int> starts = 0, switchOffs = 0;
    std::vector<std::string> enrolments;  // main thread
    void start() override { ++starts; }
    void switchOff() override { ++switchOffs; }
    void enrollFavorites(const std::vector<std::string>& paths,
                         const std::string& reason) override {
        enrolments.push_back(reason + ":" + std::to_string(paths.size()));
    }
};

struct ManagerWorld {
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("syncmanager");
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    std::shared_ptr<ManagerFakeEngine> engine = std::make_shared<ManagerFakeEngine>();
    std::shared_ptr<ManagerCountingCore> core;
    std::unique_ptr<LibrarySyncManager> manager;
    std::vector<std::string> services;  // main thread
    std::vector<std::string> mirrored;
    std::shared_ptr<FileMonitor> monitor = FileMonitor::create();
    std::function<void()> accountChanged;  // the observer startAtLaunch installs

    explicit ManagerWorld(std::optional<bool> enabled = true, int deferredAssets = 0) {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::paused.key());
        if (enabled)
            defaults.set(SyncDefaults::enabled.key(), *enabled);
        else
            defaults.removeObject(SyncDefaults::enabled.key());
        LibrarySyncSettings::setAccountAvailable(std::nullopt);
        LibrarySyncCore::Collaborators cc;
        cc.store = &store;
        cc.engine = engine;
        core = std::make_shared<ManagerCountingCore>(std::move(cc));
        LibrarySyncManager::Collaborators mc;
        mc.core = core;
        mc.build = "77";
        mc.fileMonitor = monitor;
        mc.observeAccountChanges = [this](std::function<void()> changed) {
            accountChanged = std::move(changed);
            return platform::Subscription([this] { accountChanged = nullptr; });
        };
        mc.takeDeferredResends = [deferredAssets] {
            SchemaFieldGate::Deferred deferred;
            for (int i = 0; i < deferredAssets; ++i) deferred.assets.push_back(platform::UUID::random());
            deferred.fields = {{"BTAsset", "ocrText"}, {std::nullopt, "maskDigest"}};
            deferred.pendingBits = 1;
            return deferred;
        };
        manager = std::make_unique<LibrarySyncManager>(std::move(mc));
        LibrarySyncManager::Neighbours n;
        const auto record = [this](std::string name) {
            return [this, name] { services.push_back(name); };
        };
        n.startSharedFolders = record("shared folders");
        n.startPublishedGalleries = record("galleries");
        n.startCollections = record("collections");
        n.startBootstrap = record("bootstrap");
        n.startOriginals = record("originals");
        n.pollOriginals = record("poll originals");
        n.startSuiteCatalog = record("suite start");
        n.stopSuiteCatalog = record("suite stop");
        n.refreshSuiteCatalog = record("suite refresh");
        n.refreshSharedZones = record("shared zones");
        n.isMirroredURL = [](const URL& url) { return url.path().starts_with("/mirror/"); };
        n.mirroredSidecarDidChange = [this](const URL& url) { mirrored.push_back("shared " + url.path()); };
        n.noteDiskChange = [this](const URL& url) { mirrored.push_back("note " + url.path()); };
        manager->setNeighbours(std::move(n));
    }
    ~ManagerWorld() {
        manager.reset();
        core->queue().sync([] {});
        store.queue().sync([] {});
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::enabled.key());
        defaults.removeObject(SyncDefaults::paused.key());
        LibrarySyncSettings::setAccountAvailable(std::nullopt);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            time.runUntilIdle();
            core->queue().sync([] {});
        }
        time.runUntilIdle();
    }
    std::string logged(const std::function<void()>& body) {
        return testing::capturedLog([&] {
            body();
            settle();
        });
    }
};

TEST(LibrarySyncManagerStatus, ActivitiesAndQueueReportsGiveTheStatusTable) {
    struct Case {
        const char* name;
        Activity activity;
        bool paused = false;
        int staged = 0, pendingSaves = 0, durable = 0;
        ManagerStatus expected;
        std::optional<std::string> error = std::nullopt;
    };
    const Case cases[] = {
        {"sending none", Activity::sending(0), false, 0, 0, 0, ManagerStatus::idle()},
        // "Synced" says nothing is left to upload: not while photos owe
        // their thumbnails.
        {"sending none, thumbnails owed", Activity::sending(0), false, 0, 0, 4,
         ManagerStatus::uploading(4)},
        // The engines stopping read idle at once, owed or not.
        {"stopped, thumbnails owed", Activity::of(Activity::Kind::stopped), false, 0, 0, 4,
         ManagerStatus::idle()},
        {"sending five while paused", Activity::sending(5), true, 0, 0, 0,
         ManagerStatus::uploading(5)},
        {"idle, durable count wins", Activity::idle(platform::Date::fromUnixTime(10)), false, 3, 2,
         10, ManagerStatus::uploading(10)},
        {"idle, queued count wins", Activity::idle(std::nullopt), false, 3, 2, 1,
         ManagerStatus::uploading(5)},
        {"idle while paused", Activity::idle(std::nullopt), true, 3, 2, 10,
         ManagerStatus::paused()},
        {"idle, nothing", Activity::idle(std::nullopt), false, 0, 0, 0, ManagerStatus::idle()},
        {"stopped", Activity::of(Activity::Kind::stopped), false, 0, 0, 0, ManagerStatus::idle()},
        {"failed", Activity::failed("quota"), false, 0, 0, 0, ManagerStatus::error("quota"),
         "quota"},
        {"no account", Activity::of(Activity::Kind::waitingForAccount), false, 0, 0, 0,
         ManagerStatus::error("Accedi al tuo account cloud per sincronizzare"),
         "Nessun account cloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld w;
        platform::UserDefaults::standard().set(SyncDefaults::paused.key(), c.paused);
        w.engine->pending = c.pendingSaves;
        for (int i = 0; i < c.staged; ++i) {
            librarykit::BTAssetRecord record;
            record.id = platform::UUID::random();
            w.core->staging().stageAsset(record);
        }
        for (int i = 0; i < c.durable; ++i) {
            librarykit::BTSyncStoreLite::AssetRow row;
            row.assetID = platform::UUID::random();
            row.folderID = platform::UUID::random();
            row.rootPath = w.scratch.string();
            row.relativePath = "p" + std::to_string(i) + ".jpg";
            row.pendingMask = 2;
            ASSERT_TRUE(w.store.upsertAsset(row));
        }
        w.core->queue().sync([&] { w.core->recountDurablePending(); });
        w.settle();
        w.manager->status.set(ManagerStatus::scanning("x"));
        w.manager->applyActivity(c.activity);
        w.settle();
        EXPECT_EQ(w.manager->status.get(), c.expected);
        if (c.error) {
            EXPECT_EQ(w.manager->lastError.get(), c.error);
        }
        if (c.activity.kind == Activity::Kind::idle) {
            EXPECT_EQ(w.manager->lastSyncDate.get(), c.activity.lastSync);
            EXPECT_EQ(w.manager->lastError.get(), std::nullopt);
        }
    }

    // Fetching changes nothing; with sync off every activity reads disabled,
    // while a queue report's note is an error even then.
    ManagerWorld w;
    w.manager->status.set(ManagerStatus::uploading(4));
    w.manager->applyActivity(Activity::of(Activity::Kind::fetching));
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::uploading(4));
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    w.manager->applyActivity(Activity::sending(3));
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::disabled());
    w.manager->applyQueueReport(3, std::string("scansione fallita"));
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::error("scansione fallita"));
    w.manager->applyQueueReport(3, std::nullopt);
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::disabled());
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
    w.manager->applyQueueReport(3, std::nullopt);
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::uploading(3));
}

TEST(LibrarySyncManagerStatus, ALaterActivityIsNotOverwrittenByAnEarlierOnesQueuedCount) {
    const auto noAccount = ManagerStatus::error("Accedi al tuo account cloud per sincronizzare");
    struct Case {
        const char* name;
        Activity first, then;
        ManagerStatus expected;
    };
    const Case cases[] = {
        {"stopped, then no account", Activity::of(Activity::Kind::stopped),
         Activity::of(Activity::Kind::waitingForAccount), noAccount},
        {"sending none, then no account", Activity::sending(0),
         Activity::of(Activity::Kind::waitingForAccount), noAccount},
        {"stopped, then failed", Activity::of(Activity::Kind::stopped), Activity::failed("quota"),
         ManagerStatus::error("quota")},
        {"sending none, then failed", Activity::sending(0), Activity::failed("quota"),
         ManagerStatus::error("quota")},
        {"idle, then failed", Activity::idle(std::nullopt), Activity::failed("quota"),
         ManagerStatus::error("quota")},
        {"sending none, then sending two", Activity::sending(0), Activity::sending(2),
         ManagerStatus::uploading(2)},
        {"sending none, then fetching", Activity::sending(0),
         Activity::of(Activity::Kind::fetching), ManagerStatus::uploading(4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld w;
        w.engine->pending = 4;
        w.manager->applyActivity(c.first);
        w.manager->applyActivity(c.then);
        w.settle();
        EXPECT_EQ(w.manager->status.get(), c.expected);
    }
}

TEST(LibrarySyncManagerStart, LaunchStartsTheServicesInOrderWhenSyncIsOn) {
    ManagerWorld w(true, 2);
    const auto log = w.logged([&] { w.manager->startAtLaunch(); });
    EXPECT_NE(log.find("☁️ Sync: 2 foto erano partite senza maskDigest, ocrText — le rimando "
                       "adesso che lo schema puo' averle accettate"),
              std::string::npos);
    EXPECT_NE(log.find("☁️ Sync: attiva — accendo il motore"), std::string::npos);
    EXPECT_NE(log.find("🎞 proxy neutro: ON (build 77)"), std::string::npos);
    EXPECT_EQ(w.services, (std::vector<std::string>{"shared folders", "galleries", "collections",
                                                    "bootstrap", "originals", "suite start"}));
    EXPECT_EQ(w.manager->accountStatus.get(), AccountStatus::available);
    EXPECT_EQ(w.core->starts, 1);
    EXPECT_EQ(w.core->enrolments, std::vector<std::string>{"avvio:0"});
    EXPECT_TRUE(w.manager->hasPollTimer());
    const auto calls = w.engine->taken();
    EXPECT_EQ(std::ranges::count(calls, "start"), 1);
    // The store's folder-zone table, handed once.
    EXPECT_EQ(std::ranges::count(calls, "zones 0"), 1);

    // The favourites are enrolled once per period in which sync is on.
    w.manager->startEngine();
    w.settle();
    EXPECT_EQ(w.core->enrolments.size(), 1u);
}

TEST(LibrarySyncManagerStart, SyncOffLogsWhyAndStartsNothing) {
    struct Case {
        std::optional<bool> key;
        AccountStatus account;
        const char* reason;
    };
    const Case cases[] = {
        {std::nullopt, AccountStatus::noAccount,
         "☁️ Sync: disattivata (account cloud: nessun account cloud su questo computer)"},
        {false, AccountStatus::available, "☁️ Sync: disattivata (spenta dall'utente)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ManagerWorld w(c.key);
        w.engine->account = c.account;
        const auto log = w.logged([&] { w.manager->startAtLaunch(); });
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(w.manager->status.get(), ManagerStatus::disabled());
        EXPECT_EQ(w.services, std::vector<std::string>{"shared folders"});
        EXPECT_EQ(w.engine->count("start"), 0);
        EXPECT_EQ(w.core->starts, 0);
        EXPECT_FALSE(w.manager->hasPollTimer());
    }
}

TEST(LibrarySyncManagerStart, AnAccountChangeStartsOrStopsOnlyWhenTheUserNeverChose) {
    ManagerWorld w(std::nullopt);
    w.engine->account = AccountStatus::noAccount;
    w.manager->startAtLaunch();
    w.settle();
    ASSERT_EQ(w.manager->status.get(), ManagerStatus::disabled());
    w.services.clear();

    // The observer startAtLaunch installed tells of the sign-in.
    ASSERT_TRUE(w.accountChanged);
    w.engine->account = AccountStatus::available;
    auto log = w.logged([&] { w.accountChanged(); });
    EXPECT_NE(log.find("la sync ora e' ATTIVA"), std::string::npos);
    EXPECT_EQ(w.core->starts, 1);
    EXPECT_TRUE(w.manager->hasPollTimer());

    w.engine->account = AccountStatus::temporarilyUnavailable;
    log = w.logged([&] { w.manager->accountDidChange(); });
    EXPECT_NE(log.find("la sync ora e' spenta"), std::string::npos);
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::disabled());
    EXPECT_FALSE(w.manager->hasPollTimer());
    EXPECT_EQ(w.services.back(), "suite stop");
    EXPECT_EQ(w.core->switchOffs, 0);

    // Once the user chose, the account only updates what is shown.
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    w.settle();
    const int starts = w.core->starts;
    w.engine->account = AccountStatus::available;
    log = w.logged([&] { w.manager->accountDidChange(); });
    EXPECT_EQ(log.find("account cloud e' cambiato"), std::string::npos);
    EXPECT_EQ(w.manager->accountStatus.get(), AccountStatus::available);
    EXPECT_EQ(w.core->starts, starts);
}

// With the switch turned on by the user, sync stays on whatever the account:
// a sign-in starts the engines, the poll and the core that launch could not
// start without an account, and logs no change of the switch.
TEST(LibrarySyncManagerStart, ASignInWhileTheSwitchIsOnStartsTheEnginesAndTheCore) {
    ManagerWorld w(true);
    w.engine->account = AccountStatus::noAccount;
    w.manager->startAtLaunch();
    w.settle();
    EXPECT_FALSE(w.manager->hasPollTimer());
    const int starts = w.core->starts;
    const int engineStarts = w.engine->count("start");

    w.engine->account = AccountStatus::available;
    const auto log = w.logged([&] { w.accountChanged(); });
    EXPECT_EQ(log.find("account cloud e' cambiato"), std::string::npos) << log;
    EXPECT_EQ(w.manager->accountStatus.get(), AccountStatus::available);
    EXPECT_EQ(w.engine->count("start"), engineStarts + 1);
    EXPECT_EQ(w.core->starts, starts + 1);
    EXPECT_TRUE(w.manager->hasPollTimer());

    // Another notice while the account stays available starts nothing again.
    w.accountChanged();
    w.settle();
    EXPECT_EQ(w.engine->count("start"), engineStarts + 1);
    EXPECT_EQ(w.core->starts, starts + 1);
}

TEST(LibrarySyncManagerPreferences, TheSwitchAndThePauseFollowTheDefaults) {
    ManagerWorld w(false);
    ASSERT_EQ(w.manager->status.get(), ManagerStatus::disabled());
    auto& defaults = platform::UserDefaults::standard();

    // Switched on after a launch with sync off: the engines and the core only.
    auto log = w.logged([&] { defaults.set(SyncDefaults::enabled.key(), true); });
    EXPECT_NE(log.find("☁️ Sync: accesa dalle preferenze"), std::string::npos);
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::idle());
    EXPECT_EQ(w.core->starts, 1);
    EXPECT_EQ(w.engine->count("start"), 1);
    EXPECT_EQ(w.services, std::vector<std::string>{"suite start"});
    EXPECT_EQ(log.find("proxy neutro"), std::string::npos);

    // A pause set in the defaults alone leaves uploading, and turns an error into paused.
    w.manager->status.set(ManagerStatus::uploading(4));
    defaults.set(SyncDefaults::paused.key(), true);
    w.settle();
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::uploading(4));
    defaults.set(SyncDefaults::paused.key(), false);
    w.settle();
    w.manager->status.set(ManagerStatus::error("x"));
    defaults.set(SyncDefaults::paused.key(), true);
    w.settle();
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::paused());
    defaults.set(SyncDefaults::paused.key(), false);
    w.settle();
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::idle());

    log = w.logged([&] { defaults.set(SyncDefaults::enabled.key(), false); });
    EXPECT_NE(log.find("☁️ Sync: spenta dalle preferenze — motore fermo, niente traffico"),
              std::string::npos);
    EXPECT_EQ(w.core->switchOffs, 1);
    EXPECT_FALSE(w.manager->hasPollTimer());
    EXPECT_EQ(w.services.back(), "suite stop");
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::disabled());

    // Back on: the favourites are enrolled again.
    defaults.set(SyncDefaults::enabled.key(), true);
    w.settle();
    EXPECT_EQ(w.core->enrolments.size(), 2u);
}

TEST(LibrarySyncManagerPreferences, PauseAndResumeWriteTheKeyAndResumeSends) {
    ManagerWorld w;
    w.manager->pauseUploads();
    w.settle();
    EXPECT_TRUE(LibrarySyncSettings::isPaused());
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::paused());
    w.manager->resumeUploads();
    w.settle();
    EXPECT_FALSE(LibrarySyncSettings::isPaused());
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::idle());
    EXPECT_EQ(w.core->starts, 1);
    EXPECT_EQ(w.engine->taken(), (std::vector<std::string>{"start", "send"}));
}

TEST(LibrarySyncManagerMaintenance, NestedMigrationsStopOnceAndTheLastEndRestarts) {
    ManagerWorld w;
    w.manager->beginMaintenance({"Shared-A", "Shared-B"});
    w.manager->beginMaintenance({"Shared-C"});
    w.settle();
    EXPECT_EQ(w.engine->taken(), (std::vector<std::string>{"drop Shared-A", "drop Shared-B", "stop"}));
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::paused());
    EXPECT_EQ(w.manager->maintenanceDepth(), 2);

    w.manager->pollNow();
    w.manager->endMaintenance();
    w.settle();
    EXPECT_EQ(w.manager->maintenanceDepth(), 1);
    EXPECT_TRUE(w.engine->taken().empty());
    EXPECT_EQ(w.core->starts, 0);

    w.manager->endMaintenance();
    w.settle();
    EXPECT_EQ(w.manager->maintenanceDepth(), 0);
    EXPECT_EQ(w.engine->taken(), (std::vector<std::string>{"start", "send"}));
    EXPECT_EQ(w.core->starts, 1);

    // An end without a begin restarts too and stays at 0.
    w.manager->endMaintenance();
    w.settle();
    EXPECT_EQ(w.manager->maintenanceDepth(), 0);
    EXPECT_EQ(w.core->starts, 2);
}

TEST(LibrarySyncManagerPoll, TheTimerPollsEveryTwentySecondsWhileSyncIsOn) {
    ManagerWorld w;
    auto log = w.logged([&] {
        w.manager->startPollTimer();
        w.manager->startPollTimer();
    });
    EXPECT_EQ(log.find("controllo periodico ogni 20 s"), log.rfind("controllo periodico ogni 20 s"));
    EXPECT_NE(log.find("controllo periodico ogni 20 s"), std::string::npos);

    w.time.advanceAndRun(19.0);
    w.settle();
    EXPECT_EQ(w.engine->count("poll"), 0);
    w.time.advanceAndRun(1.0);
    w.settle();
    EXPECT_EQ(w.engine->count("poll"), 1);
    EXPECT_EQ(w.services, std::vector<std::string>{"poll originals"});
    // Coming to the front polls too.
    platform::NotificationCenter::defaultCenter().post(ApplicationDidBecomeActive{});
    w.settle();
    EXPECT_EQ(w.engine->count("poll"), 2);

    // The first poll after sync went off removes the timer.
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    w.manager->pollNow();
    EXPECT_FALSE(w.manager->hasPollTimer());
    w.time.advanceAndRun(40.0);
    w.settle();
    EXPECT_EQ(w.engine->count("poll"), 2);
}

// The program's own rating and label writes are not seen by the file
// monitor; a mirrored copy's still go to its owner.
TEST(LibrarySyncManagerNeighbours, RatingsAndLabelsWrittenInAMirroredCopyGoToItsOwner) {
    ManagerWorld w(false);
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
    w.settle();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(XMPRatingChanged{URL::fileURL("/mirror/f.jpg"), 4});
    center.post(XMPLabelChanged{URL::fileURL("/mirror/g.jpg"), "Red"});
    center.post(XMPRatingChanged{URL::fileURL("/home/u/h.jpg"), 2});
    w.settle();
    EXPECT_EQ(w.mirrored, (std::vector<std::string>{"shared /mirror/f.jpg", "shared /mirror/g.jpg"}));
}

TEST(LibrarySyncManagerNeighbours, ChangedImagesAndAcceptedSharesGoWhereTheyBelong) {
    ManagerWorld w(false);
    w.manager->imageMetadataDidChange(URL::fileURL("/mirror/a.jpg"));
    w.manager->imageMetadataDidChange(URL::fileURL("/home/u/b.jpg"));
    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
    w.settle();
    w.manager->imageMetadataDidChange(URL::fileURL("/home/u/b.jpg"));
    w.manager->imageMetadataDidChange(URL{});
    platform::NotificationCenter::defaultCenter().post(
        XMPOrientationChanged{URL::fileURL("/home/u/c.jpg"), 6, 1});
    w.settle();
    // What the file monitor sees change takes the same ways.
    w.monitor->notifyChange(URL::fileURL("/mirror/d.xmp"));
    w.monitor->notifyChange(URL::fileURL("/home/u/e.xmp"));
    w.settle();
    EXPECT_EQ(w.mirrored, (std::vector<std::string>{"shared /mirror/a.jpg", "note /home/u/b.jpg",
                                                    "note /home/u/c.jpg", "shared /mirror/d.xmp",
                                                    "note /home/u/e.xmp"}));

    w.services.clear();
    w.engine->taken();
    w.manager->refreshAfterShareAccepted();
    w.settle();
    EXPECT_EQ(w.services, (std::vector<std::string>{"shared zones", "suite refresh"}));
    EXPECT_EQ(w.engine->taken(), std::vector<std::string>{"fetch"});
}

TEST(LibrarySyncManagerNeighbours, TheApplierTakesTheNeighboursIntakesAndSendsChangedPhotosUp) {
    ManagerWorld w;
    std::vector<std::string> taken;
    LibrarySyncManager::Neighbours n;
    n.applierServices = [&](XMPSyncApplier::Services& services) {
        EXPECT_TRUE(services.mergeHistory);  // the program's own services are there
        services.collectionIntake = [&](const std::vector<platform::cloud::Record>& records) {
            taken.push_back("collections " + std::to_string(records.size()));
        };
    };
    w.manager->setNeighbours(std::move(n));
    ASSERT_TRUE(w.manager->applier());
    platform::cloud::RecordID collectionID;
    collectionID.recordName = "c1";
    collectionID.zoneID.zoneName = "BrambletonLibrary";
    platform::cloud::Record collection("BTCollection", collectionID);
    w.manager->applier()->applyModifications({collection}, platform::cloud::DatabaseScope::privateDatabase);
    w.settle();
    EXPECT_EQ(taken, std::vector<std::string>{"collections 1"});

    librarykit::BTSyncStoreLite::AssetRow row;
    row.assetID = platform::UUID::random();
    row.folderID = platform::UUID::random();
    row.rootPath = w.scratch.string();
    row.relativePath = "changed.jpg";
    row.pendingMask = librarykit::BTSyncStoreLite::Pending::record;
    std::ofstream(w.scratch / "changed.jpg") << "jpeg";  // a record is made only for a file that is there
    ASSERT_TRUE(w.store.upsertAsset(row));
    w.manager->applier()->onNeedsUpload(row.assetID);
    w.settle();
    EXPECT_TRUE(w.core->staging().asset(row.assetID));
}

TEST(LibrarySyncManagerNeighbours, ABrowsedFolderShowsScanningUnlessUploading) {
    ManagerWorld w;
    w.manager->enrollBrowsedFolder(URL::fileURL("/home/u/Foto", true), {});
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::scanning("Foto"));
    w.manager->status.set(ManagerStatus::uploading(3));
    w.manager->enrollBrowsedFolder(URL::fileURL("/home/u/Mare", true), {});
    EXPECT_EQ(w.manager->status.get(), ManagerStatus::uploading(3));
    w.settle();
}

}  // namespace
}  // namespace quillmarsh
