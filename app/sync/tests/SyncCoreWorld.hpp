// The sync core's test world: a real sync store in a scratch folder, a fake
// engine controller that records every call, and a render pipeline that holds
// each preparation until the test lets it finish (or answers at once).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/folders/FolderDefaults.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh::synccoretest {

namespace fs = std::filesystem;
using librarykit::BTSyncStoreLite;
using platform::UUID;
using CorePending = BTSyncStoreLite::Pending;
using CoreScanResult = std::expected<ScanDelta, ScanFailure>;

// Records every call the core makes of the engine controller.
class CoreFakeSyncEngineController : public SyncEngineControlling {
public:
    // Answers hasPrivateEngine() as it stands. Starting does not change it, so a test that wants a
    // core without a running engine sets it to false itself.
    bool privateEngine = true;
    int starts = 0;
    // A start only parks its completion here, so the test decides when the engine counts as
    // started by calling it. A second start replaces a completion that was not called yet.
    std::function<void()> pendingStart;
    std::map<UUID, std::string> zones;
    // One line for each queueing call, in call order: a word for the kind, then the IDs. Saves
    // name the asset or folder alone, a deletion names the asset and then its folder.
    std::vector<std::string> calls;

    bool hasPrivateEngine() const override { return privateEngine; }
    void start(std::function<void()> finished) override {
        ++starts;
        pendingStart = std::move(finished);
    }
    std::string zoneName(const UUID& folderID) const override {
        // A folder without an entry answers the library zone, so a test fills the map only for
        // folders that live in another zone.
        const auto found = zones.find(folderID);
        return found == zones.end() ? "BrambletonLibrary" : found->second;
    }
    void noteFolderZone(std::string_view zone, const UUID& folderID) override {
        calls.push_back("zone " + std::string(zone) + " " + folderID.string());
    }
    void queueFolderSave(const UUID& folderID) override {
        calls.push_back("folder " + folderID.string());
    }
    void queueAssetSave(const UUID& assetID, const UUID&) override {
        calls.push_back("asset " + assetID.string());
    }
    void queueHistorySave(const UUID& assetID, const UUID&) override {
        calls.push_back("history " + assetID.string());
    }
    void queueDelete(const UUID& assetID, const UUID& folderID) override {
        calls.push_back("delete " + assetID.string() + " " + folderID.string());
    }
    void queueProxySave(const UUID& assetID, const UUID&) override {
        calls.push_back("proxy " + assetID.string());
    }
    // Written by the test: the queueing calls above do not raise it, so a backlog has to be set by
    // hand.
    int pendingSaves = 0;
    SendState send;
    int sends = 0;
    std::function<void()> pendingSend;
    // Kept so that a test can play the engine's side, for instance by reporting a save as done.
    Callbacks callbacks;
    int pendingSaveCount() const override { return pendingSaves; }
    SendState sendState() const override { return send; }
    // The send stays open until the test calls pendingSend, which makes it possible to look at the
    // core while a send is under way.
    void sendChanges(std::function<void()> finished) override {
        ++sends;
        pendingSend = std::move(finished);
    }
    void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
    // A retry date far ahead: the pump never wakes this engine.
    void holdRetries() { send.retryNotBefore = platform::Date::now().addingSeconds(1e6); }
    // Goes by the first word of each recorded line, space included; folder, history, delete, proxy
    // and zone lines begin differently and are left out.
    int assetSaves() const {
        return static_cast<int>(std::ranges::count_if(
            calls, [](const std::string& c) { return c.starts_with("asset "); }));
    }
};

// Holds every preparation until the test lets it finish.
class CoreFakeRenderPipeline : public SyncRenderPipeline {
public:
    // A promise can be fulfilled once only, and CoreWorld's destructor fulfils this one. A test
    // running on a CoreWorld must therefore not set it itself.
    std::promise<void> release;
    // Shared because each held preparation waits on it. Once released it stays ready, and later
    // preparations pass straight through.
    std::shared_future<void> released = release.get_future().share();
    // Set: every preparation answers at once with what it gives.
    std::function<Staged(const UUID&, bool wantThumb, bool withProxy)> answer;
    std::vector<std::string> prepared;  // "<id> thumb=<0|1> proxy=<0|1>"
    // The request is noted before the wait, so a test can already see a preparation that is still
    // held. Without an answer the calling thread blocks until the release and then returns a
    // result that carries the asset ID and nothing else.
    Staged prepare(const UUID& assetID, const fs::path&, bool wantThumb, bool withProxy) override {
        prepared.push_back(assetID.string() + " thumb=" + std::to_string(wantThumb) +
                           " proxy=" + std::to_string(withProxy));
        if (answer) return answer(assetID, wantThumb, withProxy);
        released.wait();
        Staged staged;
        staged.assetID = assetID;
        return staged;
    }
};

// Wires a real LibrarySyncCore to the fakes. The collaborators reach back into this object, and
// the members declared below core are destroyed before it, so no work may be left on the queues
// when the members go; the destructor sees to that.
struct CoreWorld {
    // Declared first, so the test clock is in place before the store, the scanner and the core are
    // built, and is the last to go.
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("synccore");
    fs::path photos = scratch / "photos";
    SyncStore store{scratch / "sync", BTSyncStoreLite::Environment::production};
    std::shared_ptr<LibraryScanner> scanner = LibraryScanner::make(store, [] {
        LibraryScanner::Ports ports;
        // A constant device ID, so that a run does not depend on the computer it happens on.
        ports.deviceUUID = [] {
            return std::expected<UUID, SyncStoreError>(
                *UUID::parse("5A1C0B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D"));
        };
        return ports;
    }());
    std::shared_ptr<CoreFakeSyncEngineController> engine =
        std::make_shared<CoreFakeSyncEngineController>();
    std::shared_ptr<CoreFakeRenderPipeline> pipeline = std::make_shared<CoreFakeRenderPipeline>();
    // This and the sets and maps below are read by the collaborators at each call, so a test can
    // change them after the core was built.
    bool proxies = true;
    std::set<std::string> offline;
    std::set<std::string> readOnly;
    // In use only when realDormant is false.
    LibrarySyncCore::DormantSnapshot dormant;
    std::map<UUID, std::vector<librarykit::BTHistoryVersion>> histories;
    std::shared_ptr<LibrarySyncCore> core;
    UUID folderID = UUID::random();
    // Seconds added to the next row's file date: the first row gets 1,700,000,000, the second
    // 1,700,000,001, and so no two rows made by addRow() share a date.
    double nextDate = 0;
    // Makes a staging copy answer nothing, as a failed copy does. It has no effect with
    // pipelineStaging, where stageCopy is not installed.
    bool stageCopyFails = false;
    std::vector<std::string> discarded;  // "<part> <id>"
    std::set<std::string> openInEditor;
    std::map<std::string, LibrarySyncCore::FolderPreview> previews;

    // realDormant: the core reads the stored dormant roots and the favourites;
    // pipelineStaging: sidecars and masks are staged and discarded by the pipeline.
    explicit CoreWorld(bool withEngine = true, bool realDormant = false,
                       bool pipelineStaging = false) {
        fs::create_directories(photos);
        auto& defaults = platform::UserDefaults::standard();
        // The switches live in the process-wide defaults. They are set before the core exists and
        // removed by the destructor, so that the next test does not inherit them.
        defaults.set(SyncDefaults::enabled.key(), true);
        defaults.set(SyncDefaults::paused.key(), false);
        LibrarySyncCore::Collaborators c;
        c.store = &store;
        c.scanner = scanner.get();
        if (withEngine) c.engine = engine;
        c.pipeline = pipeline;
        c.uploadsProxies = [this] { return proxies; };
        c.isOnUnpluggedVolume = [this](const std::string& p) { return offline.contains(p); };
        c.isReadOnlySharedFile = [this](const std::string& p) { return readOnly.contains(p); };
        if (!realDormant) c.dormantSnapshot = [this] { return dormant; };
        c.historyVersions = [this](const UUID& id) {
            const auto found = histories.find(id);
            return found == histories.end() ? std::vector<librarykit::BTHistoryVersion>{}
                                            : found->second;
        };
        c.searchFields = [](const std::string&, const std::string&) {
            return std::optional<librarykit::BTAssetSearchFields>{};
        };
        c.isOpenInEditor = [this](const std::string& p) { return openInEditor.contains(p); };
        if (!pipelineStaging) {
            c.stageCopy = [this](const fs::path& file, std::string_view part,
                                 const UUID& id) -> std::optional<fs::path> {
                if (stageCopyFails) return std::nullopt;
                const auto folder = scratch / "staging" / id.string();
                fs::create_directories(folder);
                // The name comes from the part alone, so staging the same part of the same photo
                // again replaces the earlier copy.
                const auto copy = folder / (part == "xmp" ? "xmp.xmp" : "mask.png");
                fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
                return copy;
            };
            c.discardStaged = [this](const std::vector<std::string>& parts, const UUID& id) {
                for (const auto& part : parts) discarded.push_back(part + " " + id.string());
            };
        }
        c.folderPreview = [this](const std::string& path) {
            const auto found = previews.find(path);
            return found == previews.end() ? std::optional<LibrarySyncCore::FolderPreview>{}
                                           : std::optional(found->second);
        };
        c.mosaicFolder = scratch / "folder-thumbs";
        core = std::make_shared<LibrarySyncCore>(std::move(c));
        core->installEngineCallbacks();
    }
    ~CoreWorld() {
        // Held preparations are let go first, since draining the render queue would otherwise wait
        // for them forever. The core's queue is drained after it, so that what a finished
        // preparation posted to the core has run as well.
        pipeline->release.set_value();
        pipeline->renderQueue().sync([] {});
        core->queue().sync([] {});
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::enabled.key());
        defaults.removeObject(SyncDefaults::paused.key());
    }

    // Stores a photo row with the given pending mask and makes a small file for it. A file that is
    // already there is kept, so a test can write its own content first. The returned row carries
    // the random asset ID.
    BTSyncStoreLite::AssetRow addRow(const std::string& name, int mask) {
        BTSyncStoreLite::AssetRow row;
        row.assetID = UUID::random();
        row.folderID = folderID;
        row.rootPath = photos.string();
        row.relativePath = name;
        row.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.0 + nextDate++);
        row.pendingMask = mask;
        EXPECT_TRUE(store.upsertAsset(row));
        fs::create_directories((photos / name).parent_path());
        if (!fs::exists(photos / name)) std::ofstream(photos / name) << "image";
        return row;
    }
    // Moves the test clock and runs what came due on the core's queue.
    void advance(double seconds) {
        core->queue().sync([] {});  // deadlines start before the clock moves
        time.clock().advance(seconds);
        core->queue().sync([] {});
    }
    // A failed write ends this helper only, not the test that called it, as with any ASSERT in a
    // function of its own.
    void putFolder() {
        ASSERT_TRUE(store.perform([&](SyncStore::Lite& l) {
            return l.upsertFolder({folderID, photos.string(), "photos", "photos", ""});
        }));
    }
    template <class F>
    void onCore(F&& body) {
        core->queue().sync(std::forward<F>(body));
    }
    LibrarySyncCore::Lanes lanes() {
        // The lanes are read on the core's queue and copied out, so the test can look at them
        // without racing the core.
        LibrarySyncCore::Lanes l;
        onCore([&] { l = core->lanes(); });
        return l;
    }
    int storedMask(const UUID& id) {
        // Lets writes already queued on the store finish before the mask is read. The photo must
        // have a row.
        store.queue().sync([] {});
        return (*store.asset(id))->pendingMask;
    }
    std::string logged(const std::function<void()>& body) { return testing::capturedLog(body); }
};

}  // namespace quillmarsh::synccoretest
