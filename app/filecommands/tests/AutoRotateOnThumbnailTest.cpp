/*
 * These tests drive the automatic turning of photos with a scripted model and callbacks backed by
 * the fixture's fields, so no real picture is decoded for classification. A test sets those
 * fields, hands in thumbnails or a catalogue, and then runs the test loop until it is idle;
 * delayed work runs only when the test advances the time. Results are read from three places: the
 * memo's database row, the recorded turns and generated thumbnails, and the model's call count.
 * Each service built by the fixture gets a memo file of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/FileCommandsDefaults.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using Result = AutoRotateOnThumbnail::Result;

// Answers, per file name, the turn it finds and how sure it is.
struct ScriptedModel : OrientationModel {
    // Guards the call count and the scripted answer while predict runs. Tests change the answer
    // between runs of the loop.
    std::mutex lock;
    int calls = 0;
    int degrees = 90;
    double confidence = 0.95;
    std::expected<std::vector<float>, std::string> predict(const BitmapImage&) override {
        std::lock_guard guard(lock);
        ++calls;
        // The logits are logarithms of probabilities that add up to 1, so the softmax gives the
        // scripted confidence back. With 0.7 the other three classes get 0.1 each; with 0.25 all
        // four are equal; with 1.0 the others are minus infinity, whose exponential is 0.
        std::vector<float> logits(4, static_cast<float>(std::log((1 - confidence) / 3)));
        logits[degrees / 90] = static_cast<float>(std::log(confidence));
        return logits;
    }
};

// The model ignores the content, but the size matters: with fewer than 256 bytes classify would
// give up before calling the model.
BitmapImage grey() {
    return {8, 8, std::make_shared<const std::vector<std::uint8_t>>(8 * 8 * 4, 128)};
}

// Holds the scripted world of one service. By default the foreground is idle, the model answers 90
// degrees with 0.95, and turns succeed.
class AutoRotateTest : public ::testing::Test {
protected:
    // Both settings are removed before the service is built, so that a test starts from the
    // defaults whatever ran before it.
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("autorotate");
        platform::UserDefaults::standard().removeObject(
            FileCommandsDefaults::autoRotateOnThumbnails.key());
        platform::UserDefaults::standard().removeObject(
            FileCommandsDefaults::autoRotateConfidenceThreshold.key());
        make();
    }
    void TearDown() override {
        // Pending work is finished first, because the service's callbacks read and write the
        // fixture's fields.
        time.runUntilIdle();
        platform::UserDefaults::standard().removeObject(
            FileCommandsDefaults::autoRotateOnThumbnails.key());
        platform::UserDefaults::standard().removeObject(
            FileCommandsDefaults::autoRotateConfidenceThreshold.key());
    }
    // Can be called again within a test to replace the service. The raised generation number gives
    // the new memo an empty file, so earlier rows do not count.
    void make(bool withModel = true) {
        memo = std::make_shared<AutoRotateSeenStore>(
            folder / ("memo" + std::to_string(++generation) + ".sqlite"));
        auto detection = std::make_shared<OrientationDetectionService>(
            [this, withModel] {
                // Without a model the result carries no error either, which the detection service
                // treats as a lasting failure to load.
                return OrientationDetectionService::LoadResult{withModel ? model : nullptr, {}};
            },
            [this](const URL& url) -> std::optional<BitmapImage> {
                // Matched by file name alone, so photos of the same name in different folders
                // would share one answer.
                if (cached.contains(url.lastPathComponent())) return grey();
                return std::nullopt;
            });
        AutoRotateOnThumbnail::Services services;
        services.foregroundIdle = [this] { return idle.load(); };
        services.hasSidecarOrientation = [this](const URL& url) {
            return sidecarOriented.contains(url.lastPathComponent());
        };
        services.generateThumbnail = [this](const URL& url) -> std::optional<BitmapImage> {
            std::lock_guard guard(callsLock);
            // Recorded before the check for undecodable names, so failed attempts appear in the
            // list too.
            generated.push_back(url.lastPathComponent());
            if (undecodable.contains(url.lastPathComponent())) return std::nullopt;
            return grey();
        };
        services.applyOrientationTurn =
            [this](const URL& url, int q, std::shared_ptr<SidecarUndoTransaction> tx,
                   std::function<void(std::optional<std::string>)> done) {
                // Checked for each turn the service asks for: an automatic turn must carry the
                // silent kind of undo transaction.
                EXPECT_NE(dynamic_cast<SilentUndoTransaction*>(tx.get()), nullptr);
                turns.push_back(url.lastPathComponent() + " " + std::to_string(q));
                // Answers before returning, so a refusal reaches the service within the same call.
                done(failTurns ? std::optional<std::string>("refused") : std::nullopt);
            };
        services.isShownInGrid = [](const URL&) { return true; };
        services.catalogue = [this](const std::vector<std::string>&) { return catalogue; };
        services.cacheFolderNames = [this] { return cacheFolders; };
        services.hasLargeCachedLevel = [](const std::string&) { return true; };
        services.isMounted = [](const std::string&) { return false; };
        rotation = std::make_shared<AutoRotateOnThumbnail>(std::move(services), detection, memo);
    }
    // The file's content is just its name. It is written only on first use, so later calls leave
    // its modification time alone and the service sees an unchanged file.
    URL photo(const std::string& name) {
        if (!fs::exists(folder / name)) testing::writeFile(folder / name, name);
        return URL::fileURL((folder / name).string());
    }
    // Gives an empty string both when the path has no row and when the row's outcome is null. It
    // reads the memo of the latest generation.
    std::string outcome(const std::string& name) {
        // The memo answers whether the file was looked at; the test reads the row.
        sqlite3* db = nullptr;
        sqlite3_open((folder / ("memo" + std::to_string(generation) + ".sqlite")).c_str(), &db);
        SQLiteConnection connection(db);
        SQLiteStatement statement(db, "SELECT outcome FROM seen WHERE path = ?1");
        statement.bind(1, photo(name).path());
        return statement.step() == SQLITE_ROW ? statement.text(0).value_or("") : "";
    }

    // Declared first and therefore destroyed last, after the service and the memo below it.
    platform::testing::TestTimeScope time;
    fs::path folder;
    int generation = 0;
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::shared_ptr<AutoRotateSeenStore> memo;
    std::shared_ptr<AutoRotateOnThumbnail> rotation;
    // Set to false to hold the worker back while a test fills the queue.
    std::atomic<bool> idle{true};
    std::set<std::string> sidecarOriented, cached, undecodable, cacheFolders;
    std::vector<CatalogStore::Entry> catalogue;
    // Guards the list of generated names, which the thumbnail callback appends to.
    std::mutex callsLock;
    std::vector<std::string> generated;
    // One entry for each turn asked for, as the file name and the quarter turns: "at.jpg 1".
    std::vector<std::string> turns;
    bool failTurns = false;
};

TEST_F(AutoRotateTest, AConfidentTurnIsWrittenOnceAndLessSureOnesAreOnlyRemembered) {
    struct Case {
        const char* name;
        int degrees;
        double confidence;
        std::optional<double> threshold;
        const char* outcome;
        bool turned;
    };
    // The threshold is inclusive: 0.5 against 0.5 turns the photo. Without a setting 0.9 turns and
    // 0.8999 does not. A negative setting does not let everything through, since 0.85 stays
    // uncertain under -1.0. A straight answer is remembered as such even at a confidence of 0.25.
    const Case cases[] = {
        {"at.jpg", 90, 0.9, {}, "rotated", true},
        {"below.jpg", 90, 0.8999, {}, "uncertain", false},
        {"straight.jpg", 0, 0.3, {}, "straight", false},
        {"faceless.jpg", 0, 0.25, {}, "straight", false},  // four equal logits
        {"zero.jpg", 180, 0.9, 0.0, "rotated", true},
        {"negative.jpg", 270, 0.85, -1.0, "uncertain", false},
        {"half.jpg", 270, 0.5, 0.5, "rotated", true},
        {"Doc.PDF", 90, 1.0, {}, "skipped", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = platform::UserDefaults::standard();
        const std::string key = FileCommandsDefaults::autoRotateConfidenceThreshold.key();
        // Removing the key matters as much as setting it, or the threshold of the previous case
        // would still apply.
        c.threshold ? defaults.set(key, *c.threshold) : defaults.removeObject(key);
        model->degrees = c.degrees;
        model->confidence = c.confidence;
        turns.clear();
        rotation->thumbnailRendered(photo(c.name), grey());
        time.runUntilIdle();
        EXPECT_EQ(outcome(c.name), c.outcome);
        EXPECT_EQ(turns.size(), c.turned ? 1u : 0u);
        if (c.turned) {
            // The degrees become quarter turns: 270 / 90 = 3 for half.jpg.
            EXPECT_EQ(turns[0], std::string(c.name) + " " + std::to_string(c.degrees / 90));
        }
    }
    const int classified = model->calls;
    // Eight cases but seven calls, because the PDF is skipped before the model is asked.
    EXPECT_EQ(classified, 7);
    rotation->thumbnailRendered(photo("at.jpg"), grey());  // unchanged since
    time.runUntilIdle();
    EXPECT_EQ(model->calls, classified);
    EXPECT_EQ(rotation->queuedCount(), 0u);
}

TEST_F(AutoRotateTest, ASidecarOrientationIsNeverOverriddenAndAFailedTurnIsUndoneOnTheGrid) {
    sidecarOriented.insert("own.jpg");
    rotation->thumbnailRendered(photo("own.jpg"), grey());
    time.runUntilIdle();
    EXPECT_EQ(outcome("own.jpg"), "sidecar");
    // The sidecar is looked at before the model runs, so a photo with an orientation of its own
    // costs no classification.
    EXPECT_EQ(model->calls, 0);

    std::vector<std::int64_t> requested;
    // The subscription is kept in a variable so that it lasts until the end of the test.
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observe<ImageRotationRequested>(
            [&](const ImageRotationRequested& e) { requested.push_back(e.quarterTurns); });
    failTurns = true;
    model->degrees = 180;
    rotation->thumbnailRendered(photo("upside.jpg"), grey());
    time.runUntilIdle();
    // 180 degrees is announced as 2 quarter turns, and the refusal is followed by -2, which brings
    // the grid back to where it was.
    EXPECT_EQ(requested, (std::vector<std::int64_t>{2, -2}));
    EXPECT_EQ(outcome("upside.jpg"), "rotated");  // the row stays
}

TEST_F(AutoRotateTest, AnAutomaticTurnGoesThroughTheImageCache) {
    // The cache's turn marks the sidecar write as its own, so that the file
    // watch does not throw the freshly turned levels away.
    MultiResolutionCache::Collaborators c;
    // The cache directory lies in the scratch folder, so the test's real cache writes nothing
    // among the user's levels.
    c.cacheDirectory = folder / ".cache";
    c.pauseBackground = [](double) {};
    auto cache = std::make_shared<MultiResolutionCache>(std::move(c));
    const URL url = photo("tilted.jpg");
    std::vector<std::string> changed;
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observe<ImageRotationChanged>(
            [&](const ImageRotationChanged& e) {
                changed.push_back(e.imageURL.lastPathComponent());
            });
    // The outer optional tells whether the callback ran at all, the inner one whether it brought
    // an error.
    std::optional<std::optional<std::string>> answer;
    AutoRotateOnThumbnail::turnThroughCache(cache)(
        url, 1, std::make_shared<SilentUndoTransaction>(),
        [&](std::optional<std::string> error) { answer = error; });
    time.runUntilIdle();
    ASSERT_TRUE(answer.has_value());
    // An empty inner value means that the turn succeeded.
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(XMPOrientationService::shared().sidecarOrientation(url).has_value());
    EXPECT_TRUE(cache->isInternalInvalidation(url));
    EXPECT_EQ(changed, (std::vector<std::string>{"tilted.jpg"}));

    cache.reset();
    // Cleared so that the first answer cannot stand in for one that never comes.
    answer.reset();
    // With the cache gone the turn cannot be made, yet the callback must still run and bring an
    // error; otherwise the caller would wait for ever.
    AutoRotateOnThumbnail::turnThroughCache(std::weak_ptr<MultiResolutionCache>())(
        url, 1, nullptr, [&](std::optional<std::string> error) { answer = error; });
    time.runUntilIdle();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->has_value());
}

TEST_F(AutoRotateTest, ItWaitsOnlyForTheForegroundNotForBackgroundCacheWork) {
    // Reports three queued and two running background jobs throughout, so the priority flag is the
    // only thing that changes between the two checks.
    struct BusyCache : MultiResolutionCache {
        using MultiResolutionCache::MultiResolutionCache;
        bool priority = false;
        WorkQueueLoad workQueueLoad() const override { return {.queued = 3, .inFlight = 2}; }
        bool hasPendingPriorityWork() const override { return priority; }
    };
    MultiResolutionCache::Collaborators c;
    c.cacheDirectory = folder / ".cache";
    c.pauseBackground = [](double) {};
    BusyCache cache(std::move(c));
    const ThumbnailScheduler scheduler;
    // Idle in spite of the five background jobs.
    EXPECT_TRUE(AutoRotateOnThumbnail::foregroundIsIdle(scheduler, cache));
    cache.priority = true;
    EXPECT_FALSE(AutoRotateOnThumbnail::foregroundIsIdle(scheduler, cache));
}

TEST_F(AutoRotateTest, WithoutAModelTheServiceSwitchesOffForTheSession) {
    make(false);
    idle = false;  // the worker waits while thumbnails arrive
    rotation->thumbnailRendered(photo("a.jpg"), grey());
    rotation->thumbnailRendered(photo("b.jpg"), grey());
    rotation->thumbnailRendered(photo("a.jpg"), grey());
    // Three thumbnails arrived but a.jpg came twice, and a photo already waiting is not queued
    // again.
    EXPECT_EQ(rotation->queuedCount(), 2u);
    // The worker's first round has put itself off to the next poll.
    time.runUntilIdle();
    idle = true;
    // The worker looks at the foreground again only after the poll interval, so setting the flag
    // alone would not wake it.
    time.advanceAndRun(AutoRotateOnThumbnail::foregroundPollInterval);
    time.runUntilIdle();
    EXPECT_TRUE(rotation->isDisabledForSession());
    // Finding no model empties the queue, and the thumbnail that follows is not accepted either.
    EXPECT_EQ(rotation->queuedCount(), 0u);
    rotation->thumbnailRendered(photo("c.jpg"), grey());
    EXPECT_EQ(rotation->queuedCount(), 0u);
    // No row is written for a photo that was never classified, so the memo does not claim that it
    // was looked at.
    EXPECT_EQ(outcome("b.jpg"), "");
}

TEST_F(AutoRotateTest, OffMeansNothingIsQueuedOrRemembered) {
    platform::UserDefaults::standard().set(FileCommandsDefaults::autoRotateOnThumbnails.key(),
                                           false);
    // The setting is checked when a thumbnail arrives, so switching it off takes effect on a
    // service that already exists.
    rotation->thumbnailRendered(photo("a.jpg"), grey());
    time.runUntilIdle();
    EXPECT_EQ(outcome("a.jpg"), "");
    platform::UserDefaults::standard().set(FileCommandsDefaults::autoRotateOnThumbnails.key(),
                                           "yes");
    EXPECT_TRUE(AutoRotateOnThumbnail::isEnabled());  // not a Boolean: on
}

TEST_F(AutoRotateTest, AtMost48RenderedImagesAreHeld) {
    // With the worker held back, all 49 photos (p0 to p48) are waiting at once, which is what
    // brings the limit into play.
    idle = false;
    for (int i = 0; i < 49; ++i)
        rotation->thumbnailRendered(photo("p" + std::to_string(i) + ".jpg"), grey());
    time.runUntilIdle();
    idle = true;
    time.advanceAndRun(AutoRotateOnThumbnail::foregroundPollInterval);
    time.runUntilIdle();
    EXPECT_EQ(model->calls, 48);        // the 49th had no picture of its own
    EXPECT_EQ(outcome("p48.jpg"), "");  // and none in the cache
    // p47 is the 48th photo and the last one whose picture was kept.
    EXPECT_EQ(outcome("p47.jpg"), "rotated");
}

TEST_F(AutoRotateTest, BackfillQueuesWhatTheMemoDoesNotKnowAndGeneratesWhatTheCacheLacks) {
    // Seconds with the nanoseconds as a fraction. The memo row and the catalogue entry get the
    // same value, which is what makes known.jpg count as unchanged.
    const auto stamp = [&](const std::string& name) {
        const auto mtime = testing::modificationTime(folder / name);
        return static_cast<double>(mtime.tv_sec) + mtime.tv_nsec / 1e9;
    };
    for (const char* name :
         {"known.jpg", "level.jpg", "lost.jpg", "none.jpg", "bad.jpg", "vector.svg"})
        photo(name);
    // The row exists before the scan, so this photo must be passed over.
    memo->record(photo("known.jpg").path(), stamp("known.jpg"), 1, "straight", 0, 0.9);
    // Both photos have a cache folder, but only level.jpg has a picture to read from it. That
    // makes lost.jpg fall back on generating one.
    cacheFolders = {AutoRotateOnThumbnail::cacheFolderName(photo("level.jpg").path()),
                    AutoRotateOnThumbnail::cacheFolderName(photo("lost.jpg").path())};
    cached = {"level.jpg"};  // lost.jpg's level is gone when its turn comes
    undecodable = {"bad.jpg"};
    for (const char* name :
         {"known.jpg", "level.jpg", "lost.jpg", "none.jpg", "bad.jpg", "vector.svg"})
        catalogue.push_back({photo(name).path(), stamp(name), ""});
    // Lies outside the root being scanned, so it must cause no work.
    catalogue.push_back({"/media/nobody/Gone/x.jpg", 1, ""});

    rotation->rootsChanged({folder.string()});
    time.runUntilIdle();
    EXPECT_TRUE(generated.empty());  // the launch pass waits
    time.advanceAndRun(AutoRotateOnThumbnail::launchScanDelay);
    time.runUntilIdle();
    // Sorted so that the check does not depend on the order of generation.
    std::sort(generated.begin(), generated.end());
    // bad.jpg appears twice for its first attempt and its single retry. known.jpg is absent
    // because of its row, level.jpg because its picture came from the cache, and vector.svg is
    // never generated.
    EXPECT_EQ(generated, (std::vector<std::string>{"bad.jpg", "bad.jpg", "lost.jpg", "none.jpg"}));
    for (const char* name : {"level.jpg", "lost.jpg", "none.jpg"}) {
        EXPECT_EQ(outcome(name), "rotated") << name;
    }
    EXPECT_EQ(outcome("bad.jpg"), "");  // retried once, then left
    // The photo that failed for good must not stay in the queue or keep the worker going.
    EXPECT_EQ(rotation->queuedCount(), 0u);
    EXPECT_FALSE(rotation->isDraining());

    // A root seen before schedules nothing; a new one is scanned at once.
    generated.clear();
    rotation->rootsChanged({folder.string()});
    time.runUntilIdle();
    EXPECT_TRUE(generated.empty());
}

TEST_F(AutoRotateTest, TheFolderOnScreenIsStraightenedFirst) {
    fs::create_directories(folder / "shown");
    fs::create_directories(folder / "other");
    // The two folders alternate in the catalogue, so an order that puts one folder first can only
    // come from the focus.
    for (const char* name : {"other/b1.jpg", "shown/a1.jpg", "other/b2.jpg", "shown/a2.jpg"})
        catalogue.push_back({photo(name).path(), 1, ""});
    rotation->focusChanged(folder.string() + "/shown");
    // Called directly, so the scan runs without the delay of the launch pass.
    rotation->backfill({folder.string()}, std::nullopt);
    time.runUntilIdle();
    // The shown folder comes first, and within each folder the catalogue's order is kept.
    EXPECT_EQ(generated, (std::vector<std::string>{"a1.jpg", "a2.jpg", "b1.jpg", "b2.jpg"}));
}

TEST(AutoRotateFIFO, CompactsOnlyAfterMoreThan1024Taken) {
    AutoRotateOnThumbnail::FIFO<int> fifo;
    for (int i = 0; i < 3000; ++i) fifo.push(i);
    for (int i = 0; i < 1025; ++i) EXPECT_EQ(fifo.pop(), i);
    // 1025 taken is more than 1024, but 2 * 1025 = 2050 is not more than 3000, so nothing is moved
    // yet.
    EXPECT_EQ(fifo.head, 1025u);  // 3000 stored is not fewer than twice the head
    for (int i = 1025; i < 1600; ++i) EXPECT_EQ(fifo.pop(), i);
    // At 1501 taken, 3000 is fewer than 2 * 1501 = 3002, so the taken items are dropped and 3000 -
    // 1501 = 1499 remain.
    EXPECT_EQ(fifo.storage.size(), 1499u);  // compacted when the 1501st was taken
    // 99 more were taken after the compaction: 1499 - 99 = 1400 are left to take.
    EXPECT_EQ(fifo.size(), 1400u);
    // The order survives the compaction: after 0 to 1599 the next value is 1600.
    EXPECT_EQ(fifo.pop(), 1600);
}

}  // namespace
}  // namespace quillmarsh
