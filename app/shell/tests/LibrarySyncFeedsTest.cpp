/*
 * Checks the adapters that let the sync settings pane, the inspector and the Publish tab read the
 * library sync and publishing objects. Most sync tests build a FeedsWorld, which holds a real
 * store and manager around a core that only records its favourite-flag refreshes; they set values
 * on the manager and read them back through the pane or the feed. The storage test builds its own
 * core from made-up inputs, and the publishing test replaces the shared instances before
 * installing the feed. Changes are delivered through the main loop, so the tests run it until idle
 * before checking them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/log/BufferedLogger.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/StorageEstimator.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::cloud::AccountStatus;
using FeedsStatus = LibrarySyncManager::Status;

// A core that only counts the favourite-flag refreshes.
class FeedsFlagCore : public LibrarySyncCore {
public:
    using LibrarySyncCore::LibrarySyncCore;
    // Kept in call order, so a test can check both how often the flags were refreshed and why.
    std::vector<std::string> reasons;
    void refreshFavoriteFlags(const std::string& reason) override { reasons.push_back(reason); }
};

// Members are destroyed in reverse order, so the store outlives the core that points to it, and
// the test time outlives everything that may still have work on the loop.
struct FeedsWorld {
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("syncfeeds");
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    std::shared_ptr<FeedsFlagCore> core;
    std::unique_ptr<LibrarySyncManager> manager;
    AccountStatus paneAccount = AccountStatus::noAccount;

    FeedsWorld() {
        // Written before the manager is built, so the manager starts with sync enabled. The
        // standard defaults are shared by the process, which is why the destructor removes the key
        // again.
        platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), true);
        LibrarySyncCore::Collaborators c;
        c.store = &store;
        core = std::make_shared<FeedsFlagCore>(std::move(c));
        LibrarySyncManager::Collaborators m;
        m.core = core;
        manager = std::make_unique<LibrarySyncManager>(std::move(m));
    }
    ~FeedsWorld() {
        // The order matters: once the manager is gone, the empty block on the core's queue waits
        // for work queued earlier, which may still use the store. Only then are the settings
        // removed, including the exclusions a test may have added.
        manager.reset();
        core->queue().sync([] {});
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::enabled.key());
        defaults.removeObject(SyncDefaults::excludedFolders.key());
    }
    // Reads paneAccount at the moment it is called, not when the source is made. It captures this,
    // so the pane using it must not outlive the world.
    AccountStatusSource paneSource() {
        return [this] { return platform::cloud::Result<AccountStatus>(paneAccount); };
    }
};

TEST(LibrarySyncFeeds, ThePaneAsksForTheAccountAndKeepsItThroughUndeterminedReadings) {
    FeedsWorld w;
    ManagerSyncPreferences pane(*w.manager, w.paneSource());
    EXPECT_EQ(pane.accountText(), "Checking…");
    int changes = 0;
    // The account is asked for only once somebody observes the pane; until then the text stays at
    // Checking. The returned handle is kept in a variable so that the observation lasts to the end
    // of the test.
    auto shown = pane.observeChanges([&] { ++changes; });
    w.time.runUntilIdle();
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(pane.accountText()->starts_with("Not signed in"));
    EXPECT_FALSE(pane.accountAvailable());

    w.manager->accountStatus.set(AccountStatus::available);
    w.time.runUntilIdle();
    EXPECT_EQ(pane.accountText(), "Signed in");
    // An undetermined reading is no news about the account, so the last determined one, Signed in,
    // must remain, and the account must stay available.
    w.manager->accountStatus.set(AccountStatus::couldNotDetermine);
    w.time.runUntilIdle();
    EXPECT_EQ(pane.accountText(), "Signed in");
    EXPECT_TRUE(pane.accountAvailable());
}

// Settings the program cannot use leave the account undetermined, and the
// pane and the log say why: a folder `cloudctl init` did not make (no
// container is made there), a file others may read, a share address that is
// no link base.
TEST(LibrarySyncFeeds, SettingsThatCannotBeUsedLeaveTheAccountUndeterminedAndSayWhy) {
    FeedsWorld w;
    const auto folder = w.scratch / "Documents";
    fs::create_directories(folder);
    const auto settings = platform::cloud::CloudSettings::defaultPath();
    fs::create_directories(settings.parent_path());
    // Only the middle of a JSON object. The loop puts the version in front, then adds each case's
    // extra field and the closing brace.
    const std::string sqlite =
        R"("backend":"sqlite","sqlite":{"container":")" + folder.string() + R"(","user":"_u"})";
    // Each case breaks one condition and keeps the others: the first has correct permissions but
    // no container in the folder, the second differs only in its mode, and the third only in the
    // scheme of the share address.
    const struct {
        const char* name;
        std::string extra;
        mode_t mode;
        std::string reason;
    } cases[] = {
        {"no container", "", 0600, "There is no cloud container"},
        {"readable by others", "", 0644, "cloud.json: permissions too open — cloud sync off"},
        {"share address", R"(,"shareBaseURL":"ftp://example.org")", 0600,
         "cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the pane reads it. Rewriting an existing file keeps its old mode, so the mode must be
        // set again in each round, or the third case would inherit 0644 from the second.
        std::ofstream(settings) << R"({"version":1,)" << sqlite << c.extra << "}";
        ::chmod(settings.c_str(), c.mode);
        // No account source is passed, so the pane uses its default one, which goes through the
        // settings file just written.
        ManagerSyncPreferences pane(*w.manager);
        // Lines still buffered from earlier work are written out before the capture starts. The
        // second flush, before the capture is read, brings in the lines of this case, which could
        // otherwise be missing from it.
        BufferedLogger::shared().flushSynchronously();
        ::testing::internal::CaptureStdout();
        auto shown = pane.observeChanges([] {});
        w.time.runUntilIdle();
        BufferedLogger::shared().flushSynchronously();
        const std::string log = ::testing::internal::GetCapturedStdout();
        const auto text = pane.accountText().value_or("");
        EXPECT_TRUE(text.starts_with("Could not be determined \u2014 ")) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(log.find("account cloud non determinabile \u2014 " + c.reason), std::string::npos)
            << log;
        EXPECT_FALSE(pane.accountAvailable());
    }
    fs::remove(settings);
    // Asking for the account must not create a container as a side effect, so the folder is still
    // without one after all three cases.
    EXPECT_FALSE(fs::exists(folder / "container.sqlite"));
}

TEST(LibrarySyncFeeds, ThePaneReadsTheManagersStatusAndExcludesThroughIt) {
    FeedsWorld w;
    ManagerSyncPreferences pane(*w.manager, w.paneSource());
    // Busy and idle are not opposites: paused and error are neither, so code that waits for idle
    // cannot simply test for not busy.
    const struct {
        FeedsStatus status;
        const char* title;
        bool busy, idle;
    } cases[] = {
        {FeedsStatus::idle(), "Synced", false, true},
        {FeedsStatus::uploading(12), "12 left", true, false},
        {FeedsStatus::scanning("Mare"), "Scanning Mare", true, false},
        {FeedsStatus::paused(), "Paused", false, false},
        {FeedsStatus::error("quota"), "Sync error", false, false},
    };
    for (const auto& c : cases) {
        w.manager->status.set(c.status);
        EXPECT_EQ(pane.status().title, c.title);
        EXPECT_EQ(pane.status().isBusy, c.busy) << c.title;
        EXPECT_EQ(pane.isIdle(), c.idle) << c.title;
    }
    // An empty message counts as no error, so the pane gives nullopt rather than a blank line.
    w.manager->lastError.set(std::string());
    EXPECT_EQ(pane.lastError(), std::nullopt);
    w.manager->lastError.set(std::string("quota"));
    EXPECT_EQ(pane.lastError(), "quota");

    // Excluding a folder covers what lies below it, so Privato/2024 is excluded too. It is added
    // as a URL but removed by its plain path, and both must lead to the same entry.
    pane.addExcludedFolder(platform::URL::fileURL("/home/u/Privato", true));
    EXPECT_TRUE(pane.isExcluded(platform::URL::fileURL("/home/u/Privato/2024", true)));
    pane.removeExcludedFolder("/home/u/Privato");
    EXPECT_TRUE(pane.excludedFolders().empty());
    // Each change of the exclusions refreshes the favourite flags once, with its own reason;
    // asking isExcluded adds none.
    EXPECT_EQ(w.core->reasons, (std::vector<std::string>{"esclusione aggiunta", "esclusione tolta"}));

    // Pausing must reach two places, the stored setting and the manager's visible status. Resuming
    // clears the setting again, which also keeps the pause from reaching later tests.
    pane.pause();
    EXPECT_TRUE(LibrarySyncSettings::isPaused());
    EXPECT_EQ(w.manager->status.get(), FeedsStatus::paused());
    pane.resume();
    EXPECT_FALSE(LibrarySyncSettings::isPaused());
    w.time.runUntilIdle();
}

TEST(LibrarySyncFeeds, TheInspectorReadsTheStoreAndTheManager) {
    FeedsWorld w;
    librarykit::BTSyncStoreLite::FolderRow folder;
    folder.folderID = platform::UUID::random();
    folder.macPath = (w.scratch / "Foto").string();
    folder.displayPath = folder.macPath;
    ASSERT_TRUE(w.store.perform([&](librarykit::BTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
    // The asset refers to its folder by id and repeats the folder's path as its root, so the
    // folder row is stored first.
    librarykit::BTSyncStoreLite::AssetRow row;
    row.assetID = platform::UUID::random();
    row.folderID = folder.folderID;
    row.rootPath = folder.macPath;
    row.relativePath = "a.jpg";
    row.pendingMask = 2;
    ASSERT_TRUE(w.store.upsertAsset(row));

    ManagerSyncActivityFeed feed(*w.manager, w.store);
    // The feed passes the error's message on as the status text, where the pane shows the fixed
    // title Sync error for the same status.
    w.manager->status.set(FeedsStatus::error("quota"));
    EXPECT_EQ(feed.status().kind, SyncActivityStatus::Kind::error);
    EXPECT_EQ(feed.status().text, "quota");
    // The store holds one photo and none of its thumbnails are up, hence 0 and 1.
    EXPECT_EQ(feed.thumbnailCounts(), (std::pair<std::int64_t, std::int64_t>{0, 1}));
    ASSERT_TRUE(feed.pendingAssets(10));
    EXPECT_EQ(feed.pendingAssets(10)->size(), 1u);
    // The folder is found with or without a trailing slash. A path the store does not know gives
    // nullopt, which differs from a known folder without assets.
    ASSERT_TRUE(feed.folderAssets(folder.macPath + "/"));
    EXPECT_EQ(feed.folderAssets(folder.macPath)->front().relativePath, "a.jpg");
    EXPECT_EQ(feed.folderAssets("/nowhere"), std::nullopt);
    // The file is the asset's root path joined with its relative path. An id that does not parse
    // as a UUID gives nullopt instead of an error.
    EXPECT_EQ(feed.assetFile(row.assetID.string())->path(), folder.macPath + "/a.jpg");
    EXPECT_EQ(feed.assetFile("not a uuid"), std::nullopt);
}

// The inspector's "to upload" is what the library takes once every photo is
// up less what is up already; what waits in the queue does not enter it.
TEST(LibrarySyncFeeds, TheInspectorsBytesToUploadAreThePredictedLessTheConfirmed) {
    platform::testing::TestTimeScope time;
    const fs::path scratch = platform::testing::makeScratchFolder("syncfeedsestimate");
    StorageEstimator::FolderRow folder;
    folder.folderID = platform::UUID::random();
    // The inputs below capture these rows by reference, so changing a row later in the test
    // changes the next estimate without rebuilding anything.
    std::vector<StorageEstimator::AssetRow> rows(2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].assetID = platform::UUID::random();
        rows[i].folderID = folder.folderID;
        rows[i].rootPath = "/home/u/Foto";
        rows[i].relativePath = i == 0 ? "up.jpg" : "new.jpg";
        rows[i].byteSize = 5'000'000;
    }
    rows[0].thumbUploadedForMtime = platform::Date{1};
    rows[1].pendingMask = librarykit::BTSyncStoreLite::Pending::thumbnails;
    const fs::path tiny = scratch / "tiny";
    std::ofstream(tiny) << std::string(20'000, 'x');
    StorageEstimator::Inputs inputs;
    inputs.allFolders =
        [&]() -> std::expected<std::vector<StorageEstimator::FolderRow>, SyncStoreError> {
        return std::vector{folder};
    };
    inputs.assetsInFolder = [&](const platform::UUID&)
        -> std::expected<std::vector<StorageEstimator::AssetRow>, SyncStoreError> { return rows; };
    inputs.syncFolderURL = [&] { return platform::URL::fileURL(scratch.string(), true); };
    // Only new.jpg has a level on disk, the 20'000 byte file above, so its tiny tier is measured.
    // Levels with no file count with fixed sizes, and therefore the tiny tier of up.jpg counts as
    // 25'000.
    inputs.cachedLevelURLs = [&](const platform::URL& image, const std::vector<CacheLevel>&) {
        CacheLevelURLs levels;
        if (image.lastPathComponent() == "new.jpg")
            levels[CacheLevel::tiny] = platform::URL::fileURL(tiny.string());
        return levels;
    };
    // With proxies off only the thumbnail tiers count, so the 5'000'000 bytes of each original do
    // not appear in the totals.
    inputs.uploadsProxies = [] { return false; };
    auto core = std::make_shared<LibrarySyncCore>(inputs);
    LibrarySyncManager::Collaborators collaborators;
    collaborators.core = core;
    LibrarySyncManager manager(std::move(collaborators));
    // Nothing is written to this store. The feed needs one, but the figures checked here come from
    // the inputs given to the core.
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    ManagerSyncActivityFeed feed(manager, store);
    // Waits in two steps: first for the core's queue, where the estimate is made, then for the
    // main loop, which delivers it. Both must finish before returning, as the callback writes to a
    // local variable. If it never came, the result would be -1 and the checks would fail.
    const auto shown = [&] {
        std::optional<SyncStorageEstimate> estimate;
        feed.estimateStorage([&](SyncStorageEstimate e) { estimate = e; });
        core->queue().sync([] {});
        time.runUntilIdle();
        return estimate.value_or(SyncStorageEstimate{-1, -1});
    };
    // Four tiers each, the new photo's tiny level measured, no proxies.
    const std::int64_t predicted =
        (25'000 + 140'000 + 450'000 + 1'400'000) + (20'000 + 140'000 + 450'000 + 1'400'000);
    // Only up.jpg is confirmed, counted as 140'000. The prediction is 2'015'000 for up.jpg plus
    // 2'010'000 for new.jpg, so 4'025'000 in all, which leaves 3'885'000 to upload.
    EXPECT_EQ(shown().estimatedCloudBytes, 140'000);
    EXPECT_EQ(shown().predictedCloudBytes, predicted);
    EXPECT_EQ(syncBytesToUpload(shown()), predicted - 140'000);
    // Taking the photo out of the queue uploads nothing, so the amount must stay at 3'885'000.
    rows[1].pendingMask = 0;
    EXPECT_EQ(syncBytesToUpload(shown()), predicted - 140'000);
    // Its tiny and small tiers up: the larger ones, not made yet, still count.
    rows[1].thumbUploadedForMtime = platform::Date{1};
    rows[1].thumbTiersUploaded = 3;
    // The two tiers now up take off their 20'000 and 140'000, leaving 3'725'000. The prediction
    // itself does not move as uploads proceed.
    EXPECT_EQ(syncBytesToUpload(shown()), predicted - 140'000 - 20'000 - 140'000);
    EXPECT_EQ(shown().predictedCloudBytes, predicted);
}

TEST(LibrarySyncFeeds, AFolderPreviewIsItsComposedPictureWithTheCountsItWasMadeFrom) {
    struct Case {
        const char* name;
        bool picture;
        const char* record;  // the preview's JSON companion, if any
        std::optional<std::pair<std::int64_t, std::int64_t>> counts;  // none: no preview
    };
    // The picture decides whether there is a preview at all, and the record only adds numbers. A
    // number that is missing or cannot be read becomes -1, so it cannot be mistaken for a true
    // zero.
    const Case cases[] = {
        {"picture and counts", true, R"({"count":12,"bytes":3400})", std::pair{12, 3400}},
        {"picture, count only", true, R"({"count":5})", std::pair{5, -1}},
        {"picture, no record", true, nullptr, std::pair{-1, -1}},
        {"picture, damaged record", true, "{", std::pair{-1, -1}},
        {"record without a picture", false, R"({"count":3,"bytes":9})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto previews = platform::testing::makeScratchFolder("syncfeedspreviews");
        // This folder is never created; only its path matters, since the preview's file name is
        // derived from the canonical path.
        const std::string folder = (previews / "Trips" / "Alps").string();
        const auto base = FavoriteThumbnailStore::previewFileURL(
            previews, FavoriteThumbnailStore::canonicalPath(platform::URL::fileURL(folder, true)));
        if (c.picture) std::ofstream(fs::path(base).replace_extension("png")) << "png";
        if (c.record) std::ofstream(fs::path(base).replace_extension("json")) << c.record;
        // The path is found however the request spells the folder.
        const auto preview = favoriteFolderPreview(previews, folder + "/");
        // Checked before the continue below, so a preview missing where one is expected stops the
        // test instead of being skipped.
        ASSERT_EQ(preview.has_value(), c.counts.has_value());
        if (!preview) continue;
        EXPECT_EQ(preview->file, fs::path(base).replace_extension("png"));
        EXPECT_EQ(preview->photoCount, c.counts->first);
        EXPECT_EQ(preview->totalBytes, c.counts->second);
    }
}

// The Publish tab reads the publishing activity's rows and the gallery list
// of the shared instances through the installed feed.
TEST(LibrarySyncFeeds, ThePublishTabReadsThePublishingActivityAndTheGalleries) {
    platform::testing::TestTimeScope time;
    const fs::path scratch = platform::testing::makeScratchFolder("publishfeed");
    auto activity = std::make_shared<WebPublishActivity>();
    auto store = std::make_shared<PublishedGalleryStore>(scratch / "published-galleries.json");
    // The shared instances are replaced before the feed is installed, so that the feed finds these
    // two and not the program's own.
    platform::SharedInstance<WebPublishActivity>::replace(activity);
    platform::SharedInstance<PublishedGalleryStore>::replace(store);
    installPublishQueueFeed();
    auto feed = PublishQueueFeed::installed();
    int changes = 0;
    auto observed = feed->observe([&] { ++changes; });

    const auto a = platform::URL::fileURL("/photos/a.jpg");
    const auto b = platform::URL::fileURL("/photos/b.jpg");
    // Both photos enter the activity together, and the rows come back in this order, which the
    // checks by index rely on.
    activity->begin({a, b});
    activity->update(a, PublishPhase::uploading(0.5));
    activity->update(b, PublishPhase::failed("too large"));
    PublishedGalleryEntry gallery;
    gallery.id = "g1";
    gallery.title = "Summer";
    gallery.photoCount = 2;
    gallery.kind = PublishedGalleryKind::publicWeb;
    gallery.link = *platform::URL::fromString("https://example.org/?g=g1");
    gallery.sourcePaths = std::vector<std::string>{"/photos/a.jpg", "/photos/b.jpg"};
    store->upsert(gallery);
    time.runUntilIdle();
    // A lower bound, because several changes may be reported as one. At least two are expected, as
    // the activity and the gallery list both changed.
    EXPECT_GE(changes, 2);

    const auto rows = feed->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, "/photos/a.jpg");
    // The feed translates the publishing phases into its own type, keeping the fraction of an
    // upload and the message of a failure.
    EXPECT_EQ(rows[0].phase.kind, PublishQueuePhase::Kind::uploading);
    EXPECT_EQ(rows[0].phase.fraction, 0.5);
    EXPECT_EQ(rows[1].phase.kind, PublishQueuePhase::Kind::failed);
    EXPECT_EQ(rows[1].phase.message, "too large");
    const auto galleries = feed->galleries();
    ASSERT_EQ(galleries.size(), 1u);
    EXPECT_EQ(galleries[0].id, "g1");
    EXPECT_EQ(galleries[0].title, "Summer");
    EXPECT_EQ(galleries[0].photoCount, 2);
    EXPECT_EQ(galleries[0].kind, PublishedGalleryKindShown::publicWeb);
    EXPECT_EQ(galleries[0].link, gallery.link);
    EXPECT_EQ(galleries[0].sourcePaths, gallery.sourcePaths);

    // The observation ends before the feed is taken out, and the last run of the loop lets
    // anything still queued finish while the objects of this test exist.
    observed.cancel();
    PublishQueueFeed::install(nullptr);
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
