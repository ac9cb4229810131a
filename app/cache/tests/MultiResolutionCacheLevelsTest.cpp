/*
 * Drives the multi-resolution cache from outside: requests for single levels and batches, turns,
 * invalidations and clears go in, and the answers, the files and records on disk, the log lines
 * and the notifications are checked. Work is queued and delays run on the fixture's clock, so a
 * case typically makes a request, calls runUntilIdle, and then reads the variables its callbacks
 * filled. Validity rests on a level file plus a record that agrees with the source's size and
 * date, so dates are set by hand and changes made one at a time. Where order matters, a develop
 * engine that blocks on a promise keeps the queue from moving until the case has filled it.
 * Sidecars written directly by a case need forgetMemo before the new state is read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cache/CacheGenerationTally.hpp"
#include "app/cache/CacheStatScope.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/cache/tests/CacheFixture.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/BlackPNG.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace {

using namespace cachetest;
using MultiResolutionCacheLevelsTest = CacheFixture;

// The first cache writes the files and is destroyed; a second one with nothing in memory must then
// answer from the disk alone. The sizes come from scaling 3000 x 2000 to 2048 x 1365 and then
// halving with truncation: 682 from 682.5, 341, and 170 from 170.5.
TEST_F(MultiResolutionCacheLevelsTest, AllLevelsOfAJPEGAreMadeOnceAndStayValidAfterARestart) {
    const URL url = photo("IMG_1.jpg", 3000, 2000);
    auto cache = makeCache();
    const auto levels = generateAll(*cache, url);
    ASSERT_EQ(levels.size(), 4u);
    struct Expected {
        R level;
        const char* name;
        int width, height;
    };
    // The folder is named after the image and the files after their size alone, since this photo
    // has no settings that would add a fingerprint to the name.
    const std::string folder = MultiResolutionCache::cacheDirectoryName(url);
    for (Expected e :
         {Expected{R::large, "2048.heic", 2048, 1365}, Expected{R::medium, "1024.heic", 1024, 682},
          Expected{R::small, "512.heic", 512, 341}, Expected{R::tiny, "256.heic", 256, 170}}) {
        EXPECT_EQ(levels.at(e.level).path(), (root / folder / e.name).string());
        auto size = platform::ImageSource::pixelSize(levels.at(e.level).path());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, e.width) << e.name;
        EXPECT_EQ(size->height, e.height) << e.name;
    }
    EXPECT_TRUE(fs::exists(root / folder / "metadata.json"));
    EXPECT_TRUE(fs::exists(root / ".metadata_never_index"));
    // Destroyed before the second cache is made, so the answers below cannot come from anything
    // the first one remembered.
    cache.reset();

    auto restarted = makeCache();
    std::optional<MultiResolutionCache::LevelURLs> answer;
    // The empty list of levels stands for the full set: the answer is compared with all four
    // levels made above.
    restarted->requestLevels(url, {}, Lane::visible, 0, true,
                             [&](MultiResolutionCache::LevelURLs l) { answer = l; });
    ASSERT_TRUE(answer);  // answered on the caller's thread, nothing queued
    EXPECT_EQ(*answer, levels);
    EXPECT_EQ(restarted->completedCount(), 0u);

    std::optional<std::string> fingerprint;
    std::optional<BitmapImage> image;
    restarted->requestLevel(url, R::small, Lane::visible, 0, false,
                            [&](std::optional<BitmapImage> i, std::optional<std::string> f) {
                                image = i;
                                fingerprint = f;
                            });
    time.runUntilIdle();  // a visible request decodes on the level-decode queue
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 512);
    // An empty fingerprint is the answer for a state without settings. It differs from an absent
    // one, which goes with an answer that has no picture.
    EXPECT_EQ(fingerprint, "");
    EXPECT_EQ(restarted->completedCount(), 0u);
}

// A level is valid when its file is there and its record can be read, has the expected format, and
// agrees with the source. The table breaks one of these at a time. The date counts in one
// direction: a later one makes the level invalid, an older one with the same size does not.
TEST_F(MultiResolutionCacheLevelsTest, ValidityFollowsTheSourceVersionTheStateAndTheRecord) {
    const URL url = photo("IMG_2.jpg", 800, 600);
    const fs::path source = url.path();
    auto cache = makeCache();
    const XMPTransformState state = cache->xmpTransform(url);
    const fs::path record = cache->recordPath(url, state);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool valid;
    };
    const Case cases[] = {
        {"as written", [] {}, true},
        {"source modified later", [&] { setModificationTime(source, pastUnixTime + 86400 * 300); },
         false},
        {"same size, older date", [&] { setModificationTime(source, pastUnixTime - 86400); }, true},
        {"source grew", [&] { std::ofstream(source, std::ios::app) << "tail"; }, false},
        {"record without byte size",
         [&] {
             // The record is decoded, changed in one field and written back, so everything else in
             // it still agrees with the source. A record that cannot confirm the size is refused
             // instead of being accepted on its date.
             auto decoded = CacheMetadata::decode(*platform::FileSystem::readUTF8(record));
             decoded->sourceByteSize.reset();
             ASSERT_TRUE(platform::FileSystem::writeAtomically(record, decoded->encoded()));
         },
         false},
        {"vector version",
         [&] {
             // The size and date stay right here; the different format version by itself has to be
             // enough to refuse the record.
             auto decoded = CacheMetadata::decode(*platform::FileSystem::readUTF8(record));
             decoded->formatVersion = 4004;
             ASSERT_TRUE(platform::FileSystem::writeAtomically(record, decoded->encoded()));
         },
         false},
        {"garbage record",
         [&] { ASSERT_TRUE(platform::FileSystem::writeAtomically(record, std::string("{"))); },
         false},
        {"level file deleted", [&] { fs::remove(cache->levelURL(url, R::tiny, state).path()); },
         false},
    };
    // Each round starts over: the date is reset, the folder removed and two levels generated, so
    // damage from the case before does not reach this one. The bytes appended by the growing case
    // stay in the source, which does no harm because the next record is made from the longer file.
    for (const Case& c : cases) {
        setModificationTime(source, pastUnixTime);
        fs::remove_all(root / MultiResolutionCache::cacheDirectoryName(url));
        generateAll(*cache, url, {R::tiny, R::small});
        // Checked before the change as well; otherwise a level that was never valid would pass the
        // cases that expect false.
        ASSERT_TRUE(cache->isCacheValid(url, R::tiny, state)) << c.name;
        c.change();
        EXPECT_EQ(cache->isCacheValid(url, R::tiny, state), c.valid) << c.name;
        // Several levels looked up at once are each decided as alone.
        const auto levels = cache->cachedLevelURLs(url, {R::tiny, R::small, R::medium});
        EXPECT_EQ(levels.contains(R::tiny), c.valid) << c.name;
        EXPECT_EQ(levels.contains(R::small), cache->isCacheValid(url, R::small, state)) << c.name;
        // The medium level was not generated, so it must stay out of the answer even where the
        // shared record is in order.
        EXPECT_FALSE(levels.contains(R::medium)) << c.name;
    }
    // With a suffix override (an unplugged disk) only the version counts.
    setModificationTime(source, pastUnixTime + 86400 * 300);
    cache->setCacheSuffixOverrideProvider(
        [](const URL&) { return std::optional<std::string>(""); });
    EXPECT_TRUE(cache->isCacheValid(url, R::small, state));
}

// A look at an image folder is reused while the folder keeps its stamp and its
// date had settled: every change of its files then answers as a cache that
// never looked before, and a folder changed within the settling time is
// looked at afresh even when its date is put back.
TEST_F(MultiResolutionCacheLevelsTest, ARememberedFolderLookAnswersEveryChangeAsAFreshLook) {
    const URL url = photo("IMG_5.jpg", 800, 600);
    const fs::path source = url.path();
    auto cache = makeCache();
    const XMPTransformState state = cache->xmpTransform(url);
    const fs::path folder = root / MultiResolutionCache::cacheDirectoryName(url);
    const fs::path record = cache->recordPath(url, state);
    // Writes the record back as a replacement for the old file. The case that rewrites it in place
    // goes another way on purpose, so both kinds of change are covered.
    const auto rewriteRecord = [&](auto change) {
        auto decoded = CacheMetadata::decode(*platform::FileSystem::readUTF8(record));
        change(*decoded);
        ASSERT_TRUE(platform::FileSystem::writeAtomically(record, decoded->encoded()));
    };
    const auto nowUnix = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The two flags give the answers expected after the change. The medium level has none: its
    // answer is compared with that of a fresh cache alone.
    struct Case {
        const char* name;
        bool settled;  // the folder's date lies well before the first look
        std::function<void()> change;
        bool tinyValid, smallValid;
    };
    const Case cases[] = {
        {"unchanged", true, [] {}, true, true},
        {"tiny level deleted", true, [&] { fs::remove(folder / "256.heic"); }, false, true},
        {"medium level added", true,
         [&] { fs::copy_file(folder / "512.heic", folder / "1024.heic"); }, true, true},
        {"record of another version", true,
         [&] { rewriteRecord([](CacheMetadata& m) { m.sourceByteSize = 1; }); }, false, false},
        {"record of another format", true,
         [&] { rewriteRecord([](CacheMetadata& m) { m.formatVersion = 4004; }); }, false, false},
        {"record rewritten in place", true,
         [&] {
             // Writing into the existing file leaves the folder's own date untouched, so a cache
             // that watched the folder alone would go on using the old record.
             auto decoded = CacheMetadata::decode(*platform::FileSystem::readUTF8(record));
             decoded->sourceByteSize = 1;
             std::ofstream(record, std::ios::trunc) << decoded->encoded();
         },
         false, false},
        {"record removed", true, [&] { fs::remove(record); }, false, false},
        {"source modified later", true,
         [&] { setModificationTime(source, pastUnixTime + 86400 * 300); }, false, false},
        {"source grew", true, [&] { std::ofstream(source, std::ios::app) << "tail"; }, false,
         false},
        {"folder made anew with the same files", true,
         [&] {
             // The path and the level files are the same afterwards, but the folder is another one
             // and has no record. The remembered look must not be carried over to it, so both
             // levels become invalid.
             fs::rename(folder, scratch / "moved");
             fs::create_directory(folder);
             for (const char* name : {"256.heic", "512.heic"})
                 fs::copy_file(scratch / "moved" / name, folder / name);
             fs::remove_all(scratch / "moved");
         },
         false, false},
        {"fresh folder, level deleted and the date put back", false,
         [&] {
             // With the date put back, the folder looks unchanged by its date. The deletion is
             // noticed because a look taken so soon after the last change is not reused.
             const auto before = fs::last_write_time(folder);
             fs::remove(folder / "256.heic");
             fs::last_write_time(folder, before);
         },
         false, true},
    };
    for (const Case& c : cases) {
        setModificationTime(source, pastUnixTime);
        fs::remove_all(folder);
        generateAll(*cache, url, {R::tiny, R::small});
        // The folder's date is set after the levels are generated, since writing files into the
        // folder changes it. It decides whether the looks below count as settled.
        setModificationTime(folder, c.settled ? pastUnixTime : nowUnix());
        // Looked at twice: the second answer may come from the remembered look.
        for (int look = 0; look < 2; ++look)
            ASSERT_EQ(cache->cachedLevelURLs(url, {R::tiny, R::small, R::medium}).size(), 2u)
                << c.name;
        c.change();
        // Made after the change and without any memory, so its answers serve as the reference for
        // the older cache.
        auto fresh = makeCache();
        for (R level : {R::tiny, R::small, R::medium})
            EXPECT_EQ(cache->isCacheValid(url, level, state),
                      fresh->isCacheValid(url, level, state))
                << c.name << " " << quillmarsh::pixelSize(level);
        // The fixed expectations are needed beside the comparison: two caches that were wrong in
        // the same way would still agree.
        EXPECT_EQ(cache->isCacheValid(url, R::tiny, state), c.tinyValid) << c.name;
        EXPECT_EQ(cache->isCacheValid(url, R::small, state), c.smallValid) << c.name;
        const auto levels = cache->cachedLevelURLs(url, {R::tiny, R::small, R::medium});
        EXPECT_EQ(levels, fresh->cachedLevelURLs(url, {R::tiny, R::small, R::medium})) << c.name;
    }
}

// A walk step checks its files under one look at each path: a file changed
// after its first look keeps that look for the rest of the step, and the
// next step sees every change made meanwhile.
TEST_F(MultiResolutionCacheLevelsTest, AWalkStepLooksAtEachFileOnceAndTheNextStepSeesChanges) {
    // Six photos with a small level each go through two steps. The first step shows that a look is
    // kept while its scope lives, the second that nothing is carried over from one scope to the
    // next.
    auto cache = makeCache();
    std::vector<URL> urls;
    for (int i = 0; i < 6; ++i) {
        urls.push_back(photo("W_" + std::to_string(i) + ".jpg", 300, 200));
        generateAll(*cache, urls.back(), {R::small});
    }
    {
        // The scope marks one walk step. The source grows after its first look, yet the answer
        // stays true until the scope ends with this block.
        quillmarsh::CacheStatScope step;
        EXPECT_TRUE(cache->needsNoWork(urls[0], R::small));
        std::ofstream(urls[0].path(), std::ios::app) << "tail";
        EXPECT_TRUE(cache->needsNoWork(urls[0], R::small)) << "its first look holds";
        for (const URL& url : urls) EXPECT_TRUE(cache->needsNoWork(url, R::small));
    }
    // Between the steps the second photo loses its level file and the third gains develop
    // settings; the first already grew during the step above. That accounts for the three false
    // values at the head of the expected list.
    fs::remove(cache->levelURL(urls[1], R::small, XMPTransformState{}).path());
    std::ofstream(photos / "W_2.xmp") << quillmarsh::testing::packet(R"(crs:Exposure2012="+0.50")");
    // The sidecar was written by the case and not through its manager, so the remembered state has
    // to be dropped for the new settings to be read.
    quillmarsh::XMPSidecarManager::forgetMemo(urls[2]);
    quillmarsh::CacheStatScope step;
    const bool expected[] = {false, false, false, true, true, true};
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(cache->needsNoWork(urls[i], R::small), expected[i]) << i;
}

// A camera clock ahead of ours gives a modification date after the record's
// creation: the level must still be valid, or it would be made again forever.
TEST_F(MultiResolutionCacheLevelsTest, ASourceDatedInTheFutureKeepsItsLevels) {
    const URL url = photo("IMG_3.jpg", 400, 300);
    // Set before the levels are generated, so the record is made from a source that already bears
    // this date.
    setModificationTime(url.path(), 2'000'000'000.0);  // 2033
    auto cache = makeCache();
    generateAll(*cache, url);
    EXPECT_TRUE(cache->isCacheValid(url, R::tiny, cache->xmpTransform(url)));
    EXPECT_EQ(cache->cachedLevelURLs(url, {R::tiny, R::small}).size(), 2u);
}

// One record serves every level of a state: rewriting it for a changed source
// must not vouch for levels made from the old one.
TEST_F(MultiResolutionCacheLevelsTest, RegeneratingOneLevelAfterASourceChangeDropsStaleSiblings) {
    // The source is replaced by a square picture, which makes the origin of a level visible in its
    // shape: the old photo gives 256 x 170, the new one 256 x 256.
    const URL url = photo("IMG_4.jpg", 1200, 800);
    auto cache = makeCache();
    generateAll(*cache, url);
    platform::testing::TestImage recipe;
    recipe.width = 900;
    recipe.height = 900;
    platform::testing::writeTestImage(url.path(), recipe);
    // Moves the date as well, so the replaced source counts as changed whatever its size in bytes
    // turns out to be.
    setModificationTime(url.path(), pastUnixTime + 10);
    std::optional<bool> answered;
    // Asks for the tiny level alone. Its run rewrites the record that the other three levels
    // share, which is the moment when the old files could pass as valid again.
    cache->requestLevel(url, R::tiny, Lane::visible, 0, false,
                        [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                            answered = image && image->width == 256 && image->height == 256;
                        });
    time.runUntilIdle();
    EXPECT_EQ(answered, true);
    const XMPTransformState state = cache->xmpTransform(url);
    EXPECT_TRUE(cache->isCacheValid(url, R::tiny, state));
    // The three larger levels came from the old picture and were not asked for again, so they must
    // be refused although the record now fits the source.
    for (R level : {R::small, R::medium, R::large})
        EXPECT_FALSE(cache->isCacheValid(url, level, state)) << quillmarsh::pixelSize(level);
}

// A visible request is answered from its level file once it is written,
// as is a request that joined its generation.
TEST_F(MultiResolutionCacheLevelsTest, AVisibleRequestIsAnsweredOnceItsFileIsWritten) {
    const URL url = photo("IMG_9.jpg", 1200, 800);
    auto cache = makeCache();
    std::vector<std::string> answers;
    std::mutex lock;
    // The first request starts the generation and the second, for the same level in the other
    // lane, joins it. The completed count of 1 at the end shows that a single run served both.
    for (const Lane lane : {Lane::visible, Lane::prefetch})
        cache->requestLevel(
            url, R::small, lane, 0, false,
            [&, lane](std::optional<BitmapImage> image, std::optional<std::string> fingerprint) {
                // The two answers can arrive on different threads, so the list is guarded.
                std::lock_guard guard(lock);
                answers.push_back(std::string(lane == Lane::visible ? "visible " : "joined ") +
                                  (image ? std::to_string(image->width) : "none") + " " +
                                  fingerprint.value_or("-") + " " +
                                  (cache->levelFileExists(url, R::small) ? "file" : "no file"));
            });
    time.runUntilIdle();
    // The joined request decodes where the generation ends, the visible one on
    // the level-decode queue: both answered, in either order.
    std::ranges::sort(answers);
    // The two spaces enclose the empty fingerprint; a missing one would show as a dash. The word
    // at the end proves that the level file was already there when the callback ran.
    EXPECT_EQ(answers, (std::vector<std::string>{"joined 512  file", "visible 512  file"}));
    EXPECT_EQ(cache->completedCount(), 1u);
}

// A visible request is made whatever happens to its cell before its turn; the queue's generating
// count is the single-level generations queued or running, batches aside.
TEST_F(MultiResolutionCacheLevelsTest, AQueuedVisibleRequestIsMadeAndCountedAsGenerating) {
    // A held RAW render keeps the other requests waiting. Behind it stand two single levels and
    // one batch, so the queue holds three items while the generating count is two.
    const URL held = rawFile("held.cr2");
    const URL away = photo("away.jpg", 900, 600), shown = photo("shown.jpg", 900, 600);
    HeldEngine engine;
    auto cache = heldCache(engine, held);
    cache->requestLevels(held, {R::tiny}, Lane::prefetch, 0, false, {});
    // Waiting for the render to begin makes sure that the held item has left the queue; otherwise
    // it could still be counted among the queued ones.
    engine.started.get_future().wait();
    std::mutex lock;
    std::vector<std::string> answers;
    auto answer = [&](std::string name) {
        return [&, name](std::optional<BitmapImage> image, std::optional<std::string>) {
            std::lock_guard guard(lock);
            answers.push_back(name + (image ? " picture" : " none"));
        };
    };
    cache->requestLevel(away, R::small, Lane::visible, 0, false, answer("away"));
    cache->requestLevel(shown, R::small, Lane::visible, 0, false, answer("shown"));
    cache->requestLevels(shown, {R::large}, Lane::prefetch, 0, false, {});
    const auto queued = cache->workQueueSummary();
    EXPECT_EQ(queued.queued, 3u);
    EXPECT_EQ(queued.generating, 2u);
    // Lets the held render end, after which the queue empties. The picture that is no longer of
    // interest must still be made and its request answered.
    engine.release.set_value();
    time.runUntilIdle();
    std::ranges::sort(answers);
    EXPECT_EQ(answers, (std::vector<std::string>{"away picture", "shown picture"}));
    EXPECT_TRUE(cache->isCacheValid(away, R::small, cache->xmpTransform(away)));
    EXPECT_EQ(cache->workQueueSummary().generating, 0u);
}

// Three equal single requests form one run and two equal batches another, since a single level and
// a batch are separate items. Each caller still gets its own answer, which gives three pictures
// and two batch answers from two completed runs.
TEST_F(MultiResolutionCacheLevelsTest, IdenticalRequestsShareOneGenerationAndEachIsAnsweredOnce) {
    const URL url = photo("IMG_5.jpg", 640, 480);
    auto cache = makeCache();
    // Atomic because the callbacks need not run on the thread that made the requests.
    std::atomic<int> images = 0;
    for (int i = 0; i < 3; ++i)
        cache->requestLevel(url, R::tiny, Lane::visible, 0, false,
                            [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                                if (image) ++images;
                            });
    std::atomic<int> batches = 0;
    for (int i = 0; i < 2; ++i)
        cache->requestLevels(url, {R::small, R::medium}, Lane::prefetch, 0, false,
                             [&](MultiResolutionCache::LevelURLs levels) {
                                 if (levels.size() == 2) ++batches;
                             });
    time.runUntilIdle();
    EXPECT_EQ(images, 3);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(cache->completedCount(), 2u);  // one single item and one batch
    EXPECT_EQ(cache->workQueueSummary().generating, 0u);
}

// A request that found no level, then starts its work just after an
// identical generation ended, queues its work; its run finds the level that
// generation wrote and answers with it, drawing nothing again: for a single
// level and for a batch.
TEST_F(MultiResolutionCacheLevelsTest, ARequestStartingAsItsGenerationEndsIsAnsweredByItsRun) {
    using Request =
        std::function<void(MultiResolutionCache&, const URL&, std::function<void(bool)>)>;
    const std::vector<std::pair<std::string, Request>> cases = {
        {"single",
         [](MultiResolutionCache& cache, const URL& url, std::function<void(bool)> answered) {
             cache.requestLevelFile(url, R::tiny, 0, Lane::prefetch, 0, true,
                                    [answered](MultiResolutionCache::LevelFileResult result) {
                                        answered(result.has_value());
                                    });
         }},
        {"batch",
         [](MultiResolutionCache& cache, const URL& url, std::function<void(bool)> answered) {
             cache.requestLevels(url, {R::small, R::medium}, Lane::prefetch, 0, true,
                                 [answered](MultiResolutionCache::LevelURLs levels) {
                                     answered(levels.size() == 2);
                                 });
         }},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        const URL url = photo("IMG_race_" + name + ".jpg", 640, 480);
        auto cache = makeCache();
        // The late request's first look at the source comes after it found
        // no level: it is held there until the first request was answered.
        static thread_local int looks = -1;
        std::promise<void> lookedPromise, firstAnsweredPromise;
        std::shared_future<void> firstAnswered = firstAnsweredPromise.get_future().share();
        cache->setSourceIdentityProvider(
            [&](const URL&) -> std::optional<MultiResolutionCache::SourceIdentity> {
                // The first look of the late thread becomes number 1 and waits here; later looks
                // by the same thread go straight through. The wait has a limit, so a mistake in
                // the order shows as a failed expectation and not as a hang.
                if (looks >= 0 && ++looks == 1) {
                    lookedPromise.set_value();
                    EXPECT_EQ(firstAnswered.wait_for(std::chrono::seconds(20)),
                              std::future_status::ready);
                }
                return std::nullopt;
            });
        std::atomic<int> answers = 0;
        auto answered = [&](bool ok) {
            if (ok) ++answers;
        };
        // The level the first generation wrote, by its inode: a second drawing
        // would replace the file.
        const fs::path written =
            cache->levelURL(url, name == "single" ? R::tiny : R::small, {}).path();

        std::thread late([&] {
            looks = 0;
            request(*cache, url, answered);
            looks = -1;
        });
        // The first request may begin only after the late one has found no level and stands at its
        // look. Started sooner, it could finish first and the late request would simply find the
        // level.
        ASSERT_EQ(lookedPromise.get_future().wait_for(std::chrono::seconds(20)),
                  std::future_status::ready);
        struct stat first {};
        // This request comes from the main thread, where looks is still -1, so it is not held. Its
        // answer notes the file's inode before it lets the late request go on, which fixes the
        // state to compare with.
        request(*cache, url, [&](bool ok) {
            answered(ok);
            ::stat(written.c_str(), &first);
            firstAnsweredPromise.set_value();
        });
        late.join();
        time.runUntilIdle();
        EXPECT_EQ(answers, 2);
        // One run belongs to the first request and one to the late request, which was queued in
        // its own right and did not join.
        EXPECT_EQ(cache->completedCount(), 2u) << "the late request's own run";
        struct stat last {};
        ASSERT_EQ(::stat(written.c_str(), &last), 0);
        // A level is written to a temporary file and renamed into place, so drawing it again would
        // show as a different inode. The same inode means that the second run reused the file.
        EXPECT_EQ(last.st_ino, first.st_ino) << "drawn again";
    }
}

// A file the decoder cannot open is tried four times (0.5, 1.0 and 1.5 s
// apart), then every requester hears the failure once and the file is
// refused at once from then on; waiters follow a state change between tries.
// Known undecodable, it is announced once as invalidated: answers given
// before (a small file shown as it is, a batch's first failure) are asked
// again and get the reason.
TEST_F(MultiResolutionCacheLevelsTest,
       UndecodableFilesAreRetriedThenRefusedAndEveryWaiterAnswered) {
    // The tries fall at 0, 0.5, 1.5 and 3.0 s on the fixture's clock. Three requests wait on the
    // same level throughout and must each be answered once, after the last try.
    const URL url = garbage("broken.jpg");
    auto cache = makeCache();
    int invalidated = 0;
    auto token =
        platform::NotificationCenter::defaultCenter().observe<quillmarsh::CacheInvalidated>(
            [&](const quillmarsh::CacheInvalidated& e) { invalidated += e.imageURL == url; });
    // Changing this value changes the state the cache reads for the photo, and with it the key
    // under which the work is kept. Waiters left under the old key would never be answered.
    std::atomic<int> exposure = 0;
    cache->setXMPTransformProvider([&](const URL&) {
        XMPTransformState state;
        if (exposure > 0) state.exposure = static_cast<float>(exposure.load());
        return std::optional(state);
    });
    std::vector<std::optional<CacheError>> answers(3);
    std::mutex answersMutex;
    for (int i = 0; i < 3; ++i)
        cache->requestLevelFile(url, R::tiny, 0, Lane::visible, 0, false,
                                [&, i](MultiResolutionCache::LevelFileResult result) {
                                    std::lock_guard guard(answersMutex);
                                    // A slot that is already filled would mean a second answer for
                                    // the same request.
                                    EXPECT_FALSE(answers[i]) << "answered twice";
                                    answers[i] = result ? CacheError::other : result.error().error;
                                });
    time.runUntilIdle();
    exposure = 1;  // the key changes between the first failure and its retry
    // Before each step the answers must still be missing, so a failure reported too early is
    // caught. The last step triggers the final try.
    for (double delay : {0.5, 1.0, 1.5}) {
        for (const auto& answer : answers) EXPECT_FALSE(answer);
        time.advanceAndRun(delay);
    }
    for (const auto& answer : answers) EXPECT_EQ(answer, CacheError::failedToLoadImage);
    EXPECT_TRUE(cache->isKnownUndecodable(url));
    std::optional<CacheError> refused;
    // Asks for another level than the one that failed, which shows that the refusal holds for the
    // file and not for a single size.
    cache->requestLevelFile(url, R::small, 0, Lane::visible, 0, false,
                            [&](MultiResolutionCache::LevelFileResult result) {
                                refused = result ? CacheError::other : result.error().error;
                            });
    EXPECT_EQ(refused, CacheError::failedToLoadImage);  // at once
    time.runUntilIdle();
    EXPECT_EQ(invalidated, 1);
    // The log lines can be added from other threads, so they are read under the mutex.
    std::lock_guard guard(logMutex);
    EXPECT_EQ(
        std::count_if(logLines.begin(), logLines.end(),
                      [](const std::string& l) { return l.starts_with("⛔️ UNDECODABLE"); }),
        1);
}

// Pictures beyond a whole decode's pixels: a PNG whose rows stream gets
// every level; one decoded whole (interlaced) or beyond even a streamed
// decode is known undecodable, the log naming the limit rather than the
// format, and the cache keeps why for its cell and the viewer.
using MultiResolutionCacheLevelsSlow = CacheFixture;

TEST_F(MultiResolutionCacheLevelsSlow, AHugePictureGetsItsLevelsOrSaysWhyItCannot) {
    auto cache = makeCache();
    // Writes a black PNG of the given size with a date in the past. The interlaced flag decides
    // whether its rows can be streamed or the picture has to be decoded whole.
    auto black = [&](const std::string& name, std::uint32_t width, std::uint32_t height,
                     bool interlaced) {
        const fs::path path = photos / name;
        platform::testing::writeBlackPNG(path, width, height, interlaced);
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    };
    // The same 20000 x 20000 pixels, 400 million of them, succeed here and fail below when
    // interlaced, so it is the way of decoding that makes the difference and not the size.
    const URL streamed = black("huge.png", 20000, 20000, false);
    const auto levels = generateAll(*cache, streamed);
    EXPECT_EQ(levels.size(), 4u);
    auto large = platform::ImageSource::pixelSize(levels.at(R::large).path());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 2048);
    EXPECT_FALSE(cache->isKnownUndecodable(streamed));

    // The grid's single requests and the walk's batches.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        bool interlaced, batch;
        const char* limit;  // named in the log line
        const char* reason;
    };
    // The first picture goes through single requests and their timed retries, the second through
    // batches. The two routes report the failure in different words, so each case names the text
    // its log line must contain, while the reason kept for the viewer has the same form.
    for (const Case& c :
         {Case{"interlaced.png", 20000, 20000, true, false, "20000 x 20000 pixels exceed the limit",
               "Too large: 20000 × 20000 pixels"},
          // A batch says which size it got no picture for.
          Case{"enormous.png", 40000, 30000, false, true,
               "Failed to generate thumbnail for size 2048", "Too large: 40000 × 30000 pixels"}}) {
        SCOPED_TRACE(c.name);
        const URL url = black(c.name, c.width, c.height, c.interlaced);
        std::optional<bool> pictured;
        if (c.batch) {
            // A batch failure weighs one attempt: the third makes it known.
            for (int attempt = 0; attempt < 3; ++attempt) {
                // Checked before each attempt, so becoming known after the first or the second
                // failed batch would be noticed.
                EXPECT_FALSE(cache->isKnownUndecodable(url)) << attempt;
                cache->requestLevels(
                    url, {}, Lane::prefetch, 0, true,
                    [&](MultiResolutionCache::LevelURLs made) { pictured = !made.empty(); });
                time.runUntilIdle();
            }
        } else
            cache->requestLevel(url, R::small, Lane::visible, 0, false,
                                [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                                    pictured = image.has_value();
                                });
        time.runUntilIdle();
        // Runs through the three retry delays of a single request; a request that failed outright
        // has nothing left to do in this time.
        for (double delay : {0.5, 1.0, 1.5}) time.advanceAndRun(delay);
        EXPECT_EQ(pictured, false);
        EXPECT_TRUE(cache->isKnownUndecodable(url));
        EXPECT_EQ(cache->undecodableReason(url), c.reason);
        std::lock_guard guard(logMutex);
        // Looks for the line of this very file, since the lines of the case before are still in
        // the list.
        const auto line = std::ranges::find_if(logLines, [&](const std::string& l) {
            return l.starts_with("⛔️ UNDECODABLE") && l.find(c.name) != std::string::npos;
        });
        ASSERT_NE(line, logLines.end());
        EXPECT_NE(line->find(c.limit), std::string::npos) << *line;
        // The general line for a file that cannot be opened speaks of an unsupported format. That
        // word must be missing here, or the reader would be sent after the wrong cause.
        EXPECT_EQ(line->find("formato"), std::string::npos) << *line;
    }
}

// A download's name is still arriving however old its date, empty or not:
// its runs are retried as for any arriving file, single level or batch, then
// given up on; it is never taken for undecodable. Giving up forgets the
// count, so a later request is retried as many times again. An empty file
// left as it is, without such a name, holds nothing to decode: it cannot be
// read until its first bytes make it a new version.
TEST_F(MultiResolutionCacheLevelsTest, AFileStillArrivingIsRetriedAgainAtEachLaterRequest) {
    // Covers a single request and a batch for empty files, and a single request for one with
    // content that is not a picture. All three bear the name of an unfinished download, so they
    // are retried although their dates are old.
    auto cache = makeCache();
    const auto linesWith = [&](const std::string& text) {
        std::lock_guard guard(logMutex);
        return std::ranges::count_if(
            logLines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const auto empty = [&](const std::string& name) {
        const fs::path path = photos / name;
        std::ofstream(path).close();
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    };
    struct Case {
        const char* name;
        URL url;
        bool batch;
    };
    for (const Case& c : {Case{"empty.jpg.part", empty("empty.jpg.part"), false},
                          Case{"other.jpg.download", empty("other.jpg.download"), true},
                          Case{"photo.jpg.part", garbage("photo.jpg.part"), false}}) {
        SCOPED_TRACE(c.name);
        std::optional<CacheError> single;
        std::optional<MultiResolutionCache::LevelURLs> batch;
        // The first text is logged by each run that finds the file unfinished, the second when a
        // batch gives up. Both begin with the file's name, which keeps the counts of the three
        // cases apart.
        const std::string arriving = std::string(c.name) + " non e' ancora completo";
        const std::string givenUp = std::string(c.name) + " non si e' mai fermato";
        // Asked twice, so the second round shows whether the count of tries was forgotten when the
        // first one gave up.
        for (int request = 1; request <= 2; ++request) {
            SCOPED_TRACE(request);
            single.reset();
            batch.reset();
            if (c.batch)
                cache->requestLevels(
                    c.url, {R::tiny, R::medium}, Lane::prefetch, 0, true,
                    [&](MultiResolutionCache::LevelURLs levels) { batch = levels; });
            else
                cache->requestLevelFile(c.url, R::small, 0, Lane::visible, 0, false,
                                        [&](MultiResolutionCache::LevelFileResult result) {
                                            single =
                                                result ? CacheError::other : result.error().error;
                                        });
            time.runUntilIdle();
            // The two kinds of request differ here: a batch is answered after its first run with
            // whatever levels exist, here none, while a single request stays open as long as
            // retries are left.
            if (c.batch) {
                ASSERT_TRUE(batch) << "answered with the levels there";
                EXPECT_TRUE(batch->empty());
            } else {
                EXPECT_FALSE(single) << "retried while it may still arrive";
            }
            // Forty-five steps of 0.75 s cover 33.75 s, which leaves some steps over after the
            // forty retries.
            for (int i = 0; i < 45; ++i) time.advanceAndRun(0.75);
            if (!c.batch) {
                // The error names a source that is still arriving instead of a failed load, so the
                // caller can tell a late file from a broken one.
                EXPECT_EQ(single, CacheError::sourceStillArriving);
            }
            // The first run and its forty retries, at each request.
            EXPECT_EQ(linesWith(arriving), 41 * request);
            // Giving up on a batch is visible in the log alone, since its callers were answered
            // long before. A single request carries the news in its answer, so it logs no such
            // line.
            EXPECT_EQ(linesWith(givenUp), c.batch ? request : 0);
            EXPECT_FALSE(cache->isKnownUndecodable(c.url));
        }
    }

    // Empty too, but without the name of a download. It goes through the ordinary retries and ends
    // as undecodable.
    const URL left = empty("empty.jpg");
    std::optional<bool> pictured;
    cache->requestLevel(left, R::small, Lane::visible, 0, false,
                        [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                            pictured = image.has_value();
                        });
    time.runUntilIdle();
    for (double delay : {0.5, 1.0, 1.5}) time.advanceAndRun(delay);
    EXPECT_EQ(pictured, false);
    EXPECT_TRUE(cache->isKnownUndecodable(left));

    // A changed file is a new version.
    const URL url = photo("empty.jpg", 300, 200);
    EXPECT_FALSE(cache->isKnownUndecodable(url));
    EXPECT_EQ(generateAll(*cache, url, {R::tiny}).size(), 1u);
}

// The sizes are given out of order on purpose: the work still runs from the largest down, each
// step drawn from the one before. From 1500 x 1000 this gives 1024 x 682, 512 x 341 and 256 x 170,
// while 2048 is left out because the picture is narrower than that.
TEST_F(MultiResolutionCacheLevelsTest, DrawingCascadesAndTruncatesAtEveryStep) {
    platform::ImageThumbnail pixels{1500, 1000, std::vector<std::uint8_t>(1500 * 1000 * 4, 200)};
    auto image = std::make_shared<const platform::ImageThumbnail>(std::move(pixels));
    auto drawn = MultiResolutionCache::drawLevelImage(image, {256, 2048, 512, 1024});
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_FALSE(drawn.contains(2048));
    EXPECT_EQ(std::pair(drawn[1024]->width, drawn[1024]->height), std::pair(1024, 682));
    EXPECT_EQ(std::pair(drawn[512]->width, drawn[512]->height), std::pair(512, 341));
    EXPECT_EQ(std::pair(drawn[256]->width, drawn[256]->height), std::pair(256, 170));

    platform::ImageThumbnail exact{1024, 768, std::vector<std::uint8_t>(1024 * 768 * 4, 9)};
    auto same = std::make_shared<const platform::ImageThumbnail>(std::move(exact));
    // Compares the pointers, not the pixels: a picture that already has the wanted size is handed
    // back as it is.
    EXPECT_EQ(MultiResolutionCache::drawLevelImage(same, {1024})[1024], same);  // no redraw
    // A side that truncates to nothing leaves its size without a picture.
    platform::ImageThumbnail strip{4000, 2, std::vector<std::uint8_t>(4000 * 2 * 4, 9)};
    // The strip of 4000 x 2 becomes 2048 x 1, its height cut from 1.024. At 256 the height would
    // be 0.125 and truncates to 0, so that size gets no entry.
    auto thin = MultiResolutionCache::drawLevelImage(
        std::make_shared<const platform::ImageThumbnail>(std::move(strip)), {256, 2048});
    ASSERT_TRUE(thin.contains(2048));
    EXPECT_EQ(std::pair(thin[2048]->width, thin[2048]->height), std::pair(2048, 1));
    EXPECT_FALSE(thin.contains(256));
}

TEST_F(MultiResolutionCacheLevelsTest, DeepSourcesKeepTenBitsInTheMediumAndLargeLevels) {
    using platform::testing::distinctAlongRow;
    using platform::testing::heifBitDepth;
    // Writes a gradient with more than 8 bits of depth. The source has to hold finer steps than 8
    // bits can express, or the counts of distinct values below would prove nothing.
    auto deepPhoto = [&](const std::string& name) {
        const fs::path path = photos / name;
        platform::testing::writeDeepGradient(path, 3000, 40);
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    };
    auto deepLevel = [](const URL& file) {
        // Decoded at the depth of the file itself, because reduced to 8 bits the fine steps would
        // be gone before they could be counted.
        auto decoded = platform::ImageSource::decode(file.path(), platform::SampleDepth::source);
        EXPECT_TRUE(decoded);
        return decoded.value_or(platform::ImageThumbnail{});
    };
    const std::pair<R, int> depths[] = {
        {R::large, 10}, {R::medium, 10}, {R::small, 8}, {R::tiny, 8}};
    auto cache = makeCache();

    // One decode for every level.
    const URL batch = deepPhoto("batch.tif");
    const auto levels = generateAll(*cache, batch);
    ASSERT_EQ(levels.size(), 4u);
    for (auto [level, bits] : depths)
        EXPECT_EQ(heifBitDepth(levels.at(level).path()), bits) << pixelSize(level);
    // An 8-bit channel has at most 256 different values, so more than 500 along a row cannot come
    // from samples that were cut to 8 bits on the way and merely stored in a 10-bit file.
    EXPECT_GT(distinctAlongRow(deepLevel(levels.at(R::large)), 10), 500u);
    EXPECT_GT(distinctAlongRow(deepLevel(levels.at(R::medium)), 5), 400u);

    // One level at a time: the large from the source, the others from it.
    const URL single = deepPhoto("single.tif");
    const XMPTransformState state = cache->xmpTransform(single);
    // The order of the table matters here: the large level is made first and the smaller ones are
    // drawn from it, so this checks that the depth survives the detour through a stored level.
    for (auto [level, bits] : depths) {
        auto made = cache->generateLevel(single, level, state);
        ASSERT_TRUE(made) << made.error().description();
        EXPECT_EQ(heifBitDepth(made->first.path()), bits) << pixelSize(level);
    }
    // The medium level was drawn from the large file, and more than 256 distinct values show that
    // the file was read back at its full depth.
    EXPECT_GT(distinctAlongRow(deepLevel(cache->levelURL(single, R::medium, state)), 5), 400u);

    // 8-bit photos stay 8-bit.
    const URL plain = photo("plain.jpg", 3000, 2000);
    // The large and medium levels stay at 8 bits when the source has no more to give; the depth
    // follows the source and not the level alone.
    for (const auto& [level, file] : generateAll(*cache, plain))
        EXPECT_EQ(heifBitDepth(file.path()), 8) << pixelSize(level);
}

TEST_F(MultiResolutionCacheLevelsTest, DeepDevelopsKeepTenBitsInTheMediumAndLargeLevels) {
    MultiResolutionCache::Collaborators c;
    // Stands in for the RAW develop and returns for each size a horizontal ramp, twice as wide as
    // high, in 16 bits and in 8 bits side by side.
    c.developEngine =
        [](const URL&, const std::vector<int>& sizes,
           const XMPTransformState&) -> std::expected<std::map<int, BitmapImage>, std::string> {
        std::map<int, BitmapImage> images;
        for (int size : sizes) {
            const std::size_t values = std::size_t(size) * std::size_t(size / 2) * 4;
            auto deep = std::make_shared<std::vector<std::uint16_t>>(values);
            auto eight = std::make_shared<std::vector<std::uint8_t>>(values);
            for (std::size_t i = 0; i < values; ++i) {
                // There are four values to a pixel, so i / 4 is the pixel and its remainder by the
                // width is the column. At width 256 column 1 gets 257 and column 255 gets 65535;
                // the 8-bit copy keeps the high byte, 1 and 255. Each fourth value is alpha and
                // stays at full.
                const std::size_t x = i / 4 % std::size_t(size);
                (*deep)[i] = i % 4 == 3 ? 65535 : std::uint16_t(x * 65535 / std::size_t(size - 1));
                (*eight)[i] = std::uint8_t((*deep)[i] >> 8);
            }
            // The picture carries both depths, which lets the two larger levels be written with 10
            // bits and the two smaller ones with 8 from the same develop.
            images[size] = BitmapImage{size, size / 2, eight, deep};
        }
        return images;
    };
    auto cache = makeCache(std::move(c));
    const URL raw = rawFile("deep.cr2");
    const auto levels = generateAll(*cache, raw);
    ASSERT_EQ(levels.size(), 4u);
    for (auto [level, bits] : {std::pair{R::large, 10}, std::pair{R::medium, 10},
                               std::pair{R::small, 8}, std::pair{R::tiny, 8}})
        EXPECT_EQ(platform::testing::heifBitDepth(levels.at(level).path()), bits)
            << pixelSize(level);
}

TEST_F(MultiResolutionCacheLevelsTest, AFailedWriteLeavesNoTemporaryFileAndKeepsTheOldLevel) {
    const fs::path folder = scratch / "readonly";
    fs::create_directories(folder);
    const fs::path level = folder / "256.heic";
    std::ofstream(level) << "old";
    platform::ImageThumbnail image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 100)};
    // Without the write bit no temporary file can be created in the folder, so the write has to
    // fail while the old level stays readable.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Without its capabilities even root obeys the folder's permission bits.
    bool dropped = false;
    std::optional<std::expected<void, quillmarsh::CacheFailure>> written;
    // Done on a thread of its own, because the capabilities are dropped for that thread and the
    // test's own thread still needs what it has.
    std::thread([&] {
        dropped = platform::testing::dropThreadCapabilities();
        written = MultiResolutionCache::writeLevelFile(image, level, R::tiny);
    }).join();
    // Restored before the assertions, since a failing one returns at once and would leave a folder
    // whose contents cannot be removed.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(written);
    ASSERT_FALSE(*written);
    EXPECT_EQ(written->error().error, CacheError::failedToWriteCache);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    // The single entry is the old level. A second one would be a temporary file left behind by the
    // failed write.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(*platform::FileSystem::readUTF8(level), "old");

    // The same call succeeds once the folder can be written, which shows that the failure above
    // came from the permissions and not from the picture.
    ASSERT_TRUE(MultiResolutionCache::writeLevelFile(image, level, R::tiny));
    EXPECT_TRUE(platform::ImageSource::pixelSize(level));

    // Each write has a hidden name of its own beside the level.
    const fs::path first = quillmarsh::CacheLevelStore::temporaryLevelPath(level);
    EXPECT_EQ(first.parent_path(), folder);
    const std::string name = first.filename().string();
    const std::string stem = ".256.heic.tmp-";
    // Asserted first because the check of the characters below cuts the name at the length of the
    // stem. The eight characters after it are upper-case hexadecimal digits.
    ASSERT_EQ(name.size(), stem.size() + 8) << name;
    EXPECT_TRUE(name.starts_with(stem)) << name;
    EXPECT_TRUE(std::ranges::all_of(name.substr(stem.size()), [](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F');
    })) << name;
    // Two writers of the same level must not share a temporary file, so asking twice for the same
    // level has to give two names.
    EXPECT_NE(quillmarsh::CacheLevelStore::temporaryLevelPath(level), first);

    // A rename that fails says so in the platform's words alone, with the
    // level's name and errno, and takes its temporary file away.
    const fs::path occupied = folder / "512.heic";
    // A folder that holds something stands at the target. The temporary file can still be written
    // beside it, so the failure comes at the rename, with EISDIR.
    fs::create_directories(occupied / "inside");
    const auto renamed = MultiResolutionCache::writeLevelFile(image, occupied, R::small);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().description(),
              "rename di 512.heic fallito (errno " + std::to_string(EISDIR) + ")");
    // The level's folder has to be left without remains after a failed rename too, not just after
    // a write that never began.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".512.heic.tmp-"));
}

TEST_F(MultiResolutionCacheLevelsTest, ClearingKeepsTheSidebarPreviews) {
    const URL url = photo("IMG_6.jpg", 300, 200);
    auto cache = makeCache();
    generateAll(*cache, url);
    // The previews lie in the same root as the image folders, so clearing has to pass over this
    // folder by name.
    fs::create_directories(root / "FolderPreviews");
    std::ofstream(root / "FolderPreviews" / "p.heic") << "p";
    // The call returns at once; the folders go on the processing queue.
    std::promise<void> cleared;
    // The callback reports the end of the deletion. Without waiting for it, the checks below would
    // race with the processing queue.
    cache->clearCache([&cleared] { cleared.set_value(); });
    ASSERT_EQ(cleared.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(fs::exists(root / MultiResolutionCache::cacheDirectoryName(url)));
    EXPECT_TRUE(fs::exists(root / "FolderPreviews" / "p.heic"));
    EXPECT_FALSE(cache->isCacheValid(url, R::tiny, cache->xmpTransform(url)));
}

// The dispatcher prefers, after the viewer's image, the most recently visible
// image, then the shown folder's batches, then the rest in queue order.
TEST_F(MultiResolutionCacheLevelsTest, QueuedWorkStartsInThePassOrder) {
    // Three requests are queued behind a held render in the order other, shown, seen. They run as
    // seen, shown, other: the visible one first, then the one in the priority folder, then the
    // rest.
    fs::create_directories(photos / "shown");
    const URL first = rawFile("first.cr2"), other = rawFile("other.cr2"),
              shown = rawFile("shown/shown.cr2"), seen = rawFile("seen.cr2");
    HeldEngine engine;
    auto cache = heldCache(engine, first);
    cache->setPriorityFolder(URL::fileURL((photos / "shown").string(), true));
    cache->requestLevels(first, {R::tiny}, Lane::prefetch, 0, false, {});
    // The first item must have left the queue before the others are added, so that all three wait
    // together and the dispatcher has a real choice.
    engine.started.get_future().wait();
    cache->requestLevels(other, {R::tiny}, Lane::prefetch, 0, false, {});
    cache->requestLevels(shown, {R::tiny}, Lane::prefetch, 0, false, {});
    cache->requestLevels(seen, {R::tiny}, Lane::visible, 0, false, {});
    EXPECT_EQ(cache->workQueueSummary().queued, 3u);
    EXPECT_EQ(cache->heavyInFlightCount(), 1u);
    // The inspector's breakdown of the same queues.
    const auto progress = cache->progressSnapshot(2);
    ASSERT_TRUE(progress.currentItem);
    EXPECT_EQ(progress.currentItem->path, first.path());
    EXPECT_EQ(progress.currentItem->levels, std::vector<R>{R::tiny});
    ASSERT_EQ(progress.queuedItems.size(), 2u);
    EXPECT_EQ(progress.queuedItems[1].path, shown.path());
    EXPECT_EQ(progress.queuedItems[1].lane, Lane::prefetch);
    EXPECT_EQ(progress.visibleCount, 1u);
    EXPECT_EQ(progress.prefetchCount, 2u);
    // Both prefetch items are counted above; one of them lies in the folder that was set as the
    // priority.
    EXPECT_EQ(progress.prefetchInOpenFolderCount, 1u);
    // A limit of zero gives the counts without any list of items.
    EXPECT_TRUE(cache->progressSnapshot(0).queuedItems.empty());
    EXPECT_EQ(cache->progressSnapshot(0).prefetchCount, 2u);
    engine.release.set_value();
    time.runUntilIdle();
    // The engine notes the names as it renders, so this is the order in which the work really ran.
    EXPECT_EQ(engine.rendered,
              (std::vector<std::string>{"first.cr2", "seen.cr2", "shown.cr2", "other.cr2"}));
    EXPECT_EQ(cache->heavyInFlightCount(), 0u);
    EXPECT_TRUE(cache->isCacheValid(other, R::tiny, XMPTransformState{}));
}

// Every work item runs on the cache's processing queue at the class its
// dispatch chose: visible work user-initiated, the shown folder's prefetch
// utility, other prefetch background.
TEST_F(MultiResolutionCacheLevelsTest, WorkItemsRunOnTheProcessingQueueAtTheirOwnClass) {
    fs::create_directories(photos / "shown");
    const URL seen = rawFile("seen.cr2"), shown = rawFile("shown/shown.cr2"),
              other = rawFile("other.cr2");
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, platform::QoS>> ranOn;
    MultiResolutionCache::Collaborators c;
    // One place alone, so the three items run one after another.
    c.concurrency = 1;
    c.developEngine =
        [&](const URL& url, const std::vector<int>& sizes,
            const XMPTransformState&) -> std::expected<std::map<int, BitmapImage>, std::string> {
        // The engine is called from inside the work item, so the label and the class read here are
        // those of the item. A missing label becomes an empty text, which then fails the
        // comparison.
        const char* label = platform::DispatchQueue::currentLabel();
        std::lock_guard guard(mutex);
        ranOn[url.lastPathComponent()] = {label ? label : "",
                                          platform::DispatchQueue::currentQoS()};
        return developedSizes(sizes);
    };
    auto cache = makeCache(std::move(c));
    cache->setPriorityFolder(URL::fileURL((photos / "shown").string(), true));
    cache->requestLevels(seen, {R::tiny}, Lane::visible, 0, false, {});
    cache->requestLevels(shown, {R::tiny}, Lane::prefetch, 0, false, {});
    cache->requestLevels(other, {R::tiny}, Lane::prefetch, 0, false, {});
    time.runUntilIdle();
    const std::string processing = "com.mossgardener.cache.processing";
    using platform::QoS;
    // The class follows the lane and the folder: visible work gets the highest of the three, and a
    // prefetch gets more in the folder the user has open than elsewhere.
    EXPECT_EQ(ranOn["seen.cr2"], std::pair(processing, QoS::userInitiated));
    EXPECT_EQ(ranOn["shown.cr2"], std::pair(processing, QoS::utility));
    EXPECT_EQ(ranOn["other.cr2"], std::pair(processing, QoS::background));
}

// Background items take any free place, whether or not the user is at the
// machine: with one held, the next queued item starts beside it.
TEST_F(MultiResolutionCacheLevelsTest, BackgroundWorkTakesAnyFreePlace) {
    const URL held = rawFile("held.cr2");
    const URL waiting = photo("waiting.jpg", 300, 200);
    HeldEngine engine;
    engine.held = held;
    MultiResolutionCache::Collaborators c;
    // More places than items, so the one that is held leaves room. The second file is a JPEG,
    // which does not pass through the develop engine and so is not blocked by it.
    c.concurrency = 4;
    c.developEngine = heldEngine(engine);
    auto cache = makeCache(std::move(c));
    cache->requestLevels(held, {R::tiny}, Lane::prefetch, 0, false, {});
    engine.started.get_future().wait();
    std::promise<void> made;
    cache->requestLevels(waiting, {R::tiny}, Lane::prefetch, 0, false,
                         [&](MultiResolutionCache::LevelURLs) { made.set_value(); });
    // Read directly after the request, without letting anything else run: the item has to be
    // dispatched by the request itself.
    EXPECT_EQ(cache->workQueueSummary().queued, 0u) << "started at once";
    // The held item is still running, so the case waits for this one answer, with a limit, and not
    // for an idle cache.
    ASSERT_EQ(made.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(cache->isCacheValid(waiting, R::tiny, cache->xmpTransform(waiting)));
    engine.release.set_value();
    time.runUntilIdle();
    EXPECT_TRUE(cache->isCacheValid(held, R::tiny, XMPTransformState{}));
}

// Rating a photo writes a sidecar the parser fills with its default develop
// settings: their basic values at 0 stay in the transform, which names no
// develop settings, so the level files keep the names of no settings.
TEST_F(MultiResolutionCacheLevelsTest, ARatingOnlySidecarKeepsTheNamesOfNoSettings) {
    const URL url = photo("IMG_7.jpg", 600, 400);
    auto cache = makeCache();
    const auto before = generateAll(*cache, url, {R::tiny});
    std::ofstream(photos / "IMG_7.xmp") << quillmarsh::testing::packet(R"(xmp:Rating="3")");
    quillmarsh::XMPSidecarManager::forgetMemo(url);
    const XMPTransformState rated = cache->xmpTransform(url);
    // The value is present and 0, not absent. Treating present zeros as settings would give a
    // fingerprint, and rating a photo would cause its levels to be made again.
    EXPECT_EQ(rated.exposure, 0.0f);
    EXPECT_EQ(rated.contrast, 0.0);
    EXPECT_FALSE(rated.hasDevelopSettings());
    // The file name of the rated state is the one already on disk, so the level made before the
    // rating goes on serving.
    EXPECT_EQ(cache->levelURL(url, R::tiny, rated), before.at(R::tiny));
    std::ofstream(photos / "IMG_7.xmp")
        << quillmarsh::testing::packet(R"(xmp:Rating="3" crs:Exposure2012="+0.50")");
    quillmarsh::XMPSidecarManager::forgetMemo(url);
    const XMPTransformState edited = cache->xmpTransform(url);
    EXPECT_EQ(edited.exposure, 0.5f);
    // A real setting adds its fingerprint between the size and the extension, so the levels of
    // both states can lie in one folder.
    EXPECT_EQ(cache->levelURL(url, R::tiny, edited).lastPathComponent(),
              "256_x" + edited.cacheFingerprint() + ".heic");
    // The plain tiny level exists, but it must not pass for the edited state.
    EXPECT_FALSE(cache->isCacheValid(url, R::tiny, edited));
}

// The RAW editor's first picture: the largest level of the photo's neutral
// state, also once the photo has develop settings whose levels are cached.
TEST_F(MultiResolutionCacheLevelsTest, TheNeutralRenderIsTheLargestLevelWithoutSettings) {
    const URL url = photo("IMG_N.jpg", 1200, 800);
    auto cache = makeCache();
    // Without any stored level there is nothing to open with, and the answer is empty.
    EXPECT_EQ(cache->cachedNeutralRenderURL(url), std::nullopt);
    const auto neutral = generateAll(*cache, url, {R::tiny, R::small});
    ASSERT_TRUE(neutral.contains(R::small));
    EXPECT_EQ(cache->cachedNeutralRenderURL(url), neutral.at(R::small));
    std::ofstream(photos / "IMG_N.xmp")
        << quillmarsh::testing::packet(R"(crs:Exposure2012="+0.50")");
    quillmarsh::XMPSidecarManager::forgetMemo(url);
    // Gives the photo a developed level that is larger than the neutral ones. It is the tempting
    // wrong answer for the neutral render.
    const auto developed = generateAll(*cache, url, {R::medium});
    ASSERT_TRUE(developed.contains(R::medium));
    // Under the present settings the medium level is the one level cached, so the two neutral
    // files are not mixed into the ordinary lookup.
    EXPECT_EQ(cache->cachedLevelURLs(url, {R::tiny, R::small, R::medium, R::large}).size(), 1u);
    // The small neutral level still wins over the larger developed one, since size is compared
    // among the neutral levels alone.
    EXPECT_EQ(cache->cachedNeutralRenderURL(url), neutral.at(R::small));
}

TEST_F(MultiResolutionCacheLevelsTest, OnlySmallPlainRasterFilesAreShownAsTheyAre) {
    auto cache = makeCache();
    // Removes a limit that another case may have set, so the built-in one applies to the table.
    platform::UserDefaults::standard().removeObject("BTCacheMinBytes");
    auto sized = [&](const std::string& name, std::size_t bytes) {
        const fs::path path = photos / name;
        std::ofstream(path) << std::string(bytes, 'x');
        return URL::fileURL(path.string());
    };
    struct Case {
        std::string name;
        std::size_t bytes;
        bool original;
    };
    // A JPEG of 150000 bytes is shown as it is, one of 204800 bytes is already too large, and an
    // empty one is refused too. RAW, PDF and SVG files are refused although they are small, and
    // the extension is matched without regard to case.
    const Case cases[] = {{"a.jpg", 150000, true}, {"b.jpg", 204800, false}, {"c.jpg", 0, false},
                          {"d.dng", 1000, false},  {"e.x3f", 1000, false},   {"f.pdf", 1000, false},
                          {"g.svg", 1000, false},  {"h.PNG", 1000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(cache->canUseOriginalDirectly(sized(c.name, c.bytes)), c.original) << c.name;
    const URL small = sized("i.png", 1000);
    // Any sidecar setting means that the original pixels may not be what should be shown, and the
    // mere presence of an orientation counts, even one that turns nothing.
    std::ofstream(photos / "i.xmp") << quillmarsh::testing::packet(R"(tiff:Orientation="1")");
    quillmarsh::XMPSidecarManager::forgetMemo(small);
    EXPECT_FALSE(cache->canUseOriginalDirectly(small));  // orientation 1 is a setting here
    // A limit of zero or below turns the direct use off: no file is small enough.
    for (std::int64_t limit : {0, -5}) {
        platform::UserDefaults::standard().set("BTCacheMinBytes", platform::Value(limit));
        EXPECT_FALSE(cache->canUseOriginalDirectly(sized("j.jpg", 1000))) << limit;
    }
}

// A file the decoder cannot open at all fails its batch for the largest
// size and is refused from then on; the line says so before the batch's
// own words.
TEST_F(MultiResolutionCacheLevelsTest, AFileTheDecoderCannotOpenIsRefusedAtItsFirstBatchFailure) {
    const URL url = garbage("noise.jpg");
    auto cache = makeCache();
    // The batch asks for 256 and 512, and the failure is reported for 512, the largest, because
    // the levels are drawn from the top down.
    generateAll(*cache, url, {R::tiny, R::small});
    EXPECT_TRUE(cache->isKnownUndecodable(url));
    EXPECT_TRUE(logged("❌ LIBVIPS ERROR: Failed to generate thumbnail for size 512"));
    EXPECT_TRUE(logged(
        "❌ BATCH FALLITO: noise.jpg → 256/512px — Failed to generate thumbnail for size 512"));
    std::lock_guard guard(logMutex);
    // Counted and not just looked for, so saying it once more on a second attempt would fail the
    // case.
    EXPECT_EQ(std::ranges::count_if(logLines,
                                    [](const std::string& l) {
                                        return l.starts_with(
                                            "⛔️ UNDECODABLE (memoized, skipped from now on): "
                                            "noise.jpg — ImageIO non apre questo file (formato o "
                                            "compressione non supportati) — ");
                                    }),
              1);
}

// A small file shown as it is answers no picture when it does not decode;
// that alone does not mark it undecodable.
TEST_F(MultiResolutionCacheLevelsTest, ASmallFileThatDoesNotDecodeAnswersNoPicture) {
    auto cache = makeCache();
    platform::UserDefaults::standard().removeObject("BTCacheMinBytes");
    const fs::path path = photos / "broken.jpg";
    // Well below the size limit, so the file takes the direct route and no level is generated from
    // it.
    std::ofstream(path) << std::string(5000, 'x');
    const URL url = URL::fileURL(path.string());
    ASSERT_TRUE(cache->canUseOriginalDirectly(url));
    std::optional<bool> pictured;
    cache->requestLevel(url, R::small, Lane::visible, 0, false,
                        [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                            pictured = image.has_value();
                        });
    time.runUntilIdle();
    EXPECT_EQ(pictured, false);
    // Nothing was generated, so there is no failed attempt to count against the file, and a later
    // request is free to try it again.
    EXPECT_FALSE(cache->isKnownUndecodable(url));
    EXPECT_EQ(cache->failedAttempts(url), 0);
}

// Leaving a folder answers its queued work at once: single requests and
// their waiters with failedToLoadImage, batches with the levels they found.
TEST_F(MultiResolutionCacheLevelsTest, DroppedWorkIsAnsweredOnceAndNeverRuns) {
    fs::create_directories(photos / "left");
    fs::create_directories(photos / "opened");
    // Two files share the name visible.cr2, one in the folder being left and one in the folder
    // being opened. Their answers tell them apart, since the list of rendered names cannot.
    const URL first = rawFile("opened/first.cr2"), prefetch = rawFile("left/prefetch.cr2"),
              visibleLeft = rawFile("left/visible.cr2"),
              visibleOpened = rawFile("opened/visible.cr2");
    HeldEngine engine;
    auto cache = heldCache(engine, first);
    cache->requestLevels(first, {R::tiny}, Lane::visible, 0, false, {});
    // With the first item running, everything requested below stays in the queue, where it can
    // still be dropped.
    engine.started.get_future().wait();
    std::atomic<int> batchAnswers = 0, cancels = 0, levels = 0;
    // The second request of each pair joins the first, so this checks that dropping one queued
    // item answers its waiters as well.
    for (int i = 0; i < 2; ++i)
        cache->requestLevels(prefetch, {R::tiny}, Lane::prefetch, 0, false,
                             [&](MultiResolutionCache::LevelURLs l) {
                                 ++batchAnswers;
                                 EXPECT_TRUE(l.empty());
                             });
    for (int i = 0; i < 2; ++i)
        cache->requestLevelFile(visibleLeft, R::small, 0, Lane::visible, 0, false,
                                [&](MultiResolutionCache::LevelFileResult r) {
                                    if (!r && r.error().error == CacheError::failedToLoadImage)
                                        ++cancels;
                                });
    cache->requestLevelFile(
        visibleOpened, R::small, 0, Lane::visible, 0, false,
        [&](MultiResolutionCache::LevelFileResult r) { levels += r.has_value(); });
    // Takes the batch out of the queue. Its callers get the levels that were found, here none, and
    // not an error.
    cache->dropQueuedPrefetchWork();
    // The folder being opened comes first and the one being left second. Visible work of the left
    // folder is dropped, while the request for the opened folder stays in the queue.
    cache->abandonVisibleWork(URL::fileURL((photos / "opened").string(), true),
                              URL::fileURL((photos / "left").string(), true));
    engine.release.set_value();
    time.runUntilIdle();
    EXPECT_EQ(batchAnswers, 2);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(levels, 1);
    // Two renders out of four queued or running items: the dropped ones never reached the engine.
    EXPECT_EQ(engine.rendered, (std::vector<std::string>{"first.cr2", "visible.cr2"}));
    // The keys were released: asking again queues the work anew.
    std::optional<bool> again;
    // If the key of the dropped work were still held, this request would join a run that no longer
    // exists and wait without end.
    cache->requestLevelFile(
        visibleLeft, R::small, 0, Lane::visible, 0, false,
        [&](MultiResolutionCache::LevelFileResult r) { again = r.has_value(); });
    time.runUntilIdle();
    EXPECT_EQ(again, true);
}

// A cache folder that cannot be written fails the request but leaves the
// photo decodable; a level file replaced by garbage is made again.
TEST_F(MultiResolutionCacheLevelsTest, CacheFolderFaultsAreNotThePhotosFault) {
    const URL url = photo("IMG_8.jpg", 500, 300);
    auto cache = makeCache();
    // A file where the image's folder belongs: no level can be written, even by root.
    const fs::path blocker = root / MultiResolutionCache::cacheDirectoryName(url);
    std::ofstream(blocker) << "in the way";
    // Asks for the same level before and after the obstacle is removed. The optional stays empty
    // if no answer came at all, which neither comparison below would accept.
    auto ask = [&] {
        std::optional<bool> answered;
        cache->requestLevel(url, R::tiny, Lane::visible, 0, false,
                            [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                                answered = image.has_value();
                            });
        time.runUntilIdle();
        return answered;
    };
    EXPECT_EQ(ask(), false);
    // A failed write says nothing about the picture. Marking the photo here would refuse it even
    // after the folder is in order again.
    EXPECT_FALSE(cache->isKnownUndecodable(url));
    fs::remove(blocker);
    EXPECT_EQ(ask(), true);
}

// A valid level whose file does not decode answers no picture and stays
// where it is: the next request that finds it invalid makes it again.
TEST_F(MultiResolutionCacheLevelsTest, AValidLevelThatDoesNotDecodeAnswersNothingAndStays) {
    const URL url = photo("IMG_9.jpg", 500, 300);
    auto cache = makeCache();
    const auto levels = generateAll(*cache, url, {R::tiny});
    // The content is spoilt, but the record still agrees with the source and the file is still
    // there, so the level counts as valid: validity does not open the picture.
    std::ofstream(levels.at(R::tiny).path(), std::ios::trunc) << "not a picture";
    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // picture. Without the outer one, no answer would look the same as an empty answer.
    std::optional<std::optional<BitmapImage>> image;
    std::optional<std::optional<std::string>> fingerprint;
    cache->requestLevel(url, R::tiny, Lane::visible, 0, false,
                        [&](std::optional<BitmapImage> i, std::optional<std::string> f) {
                            image = i;
                            fingerprint = f;
                        });
    time.runUntilIdle();
    ASSERT_TRUE(image);
    EXPECT_FALSE(*image);
    EXPECT_FALSE(*fingerprint);
    // The one completed run is that of the generation above; the request itself started none.
    EXPECT_EQ(cache->completedCount(), 1u) << "nothing generated again";
    EXPECT_TRUE(fs::exists(levels.at(R::tiny).path()));
    EXPECT_FALSE(platform::ImageSource::pixelSize(levels.at(R::tiny).path()));
}

// A turn recorded in the sidecar renames the levels and turns their pixels.
TEST_F(MultiResolutionCacheLevelsTest, ASidecarOrientationTurnsTheLevels) {
    const URL url = photo("IMG_10.jpg", 600, 400);
    auto cache = makeCache();
    std::ofstream(photos / "IMG_10.xmp") << quillmarsh::testing::packet(R"(tiff:Orientation="6")");
    quillmarsh::XMPSidecarManager::forgetMemo(url);
    const auto levels = generateAll(*cache, url, {R::tiny, R::small});
    const XMPTransformState state = cache->xmpTransform(url);
    ASSERT_EQ(state.orientation, 6);
    // The orientation enters the fingerprint, so the turned levels get names of their own and
    // cannot be confused with upright ones.
    EXPECT_EQ(levels.at(R::tiny).lastPathComponent(), "256_x" + state.cacheFingerprint() + ".heic");
    // Upright, the photo would give 256 x 170 and 512 x 341. The sides change places, and the long
    // side keeps the level's size.
    for (auto [level, width, height] :
         {std::tuple{R::tiny, 170, 256}, std::tuple{R::small, 341, 512}}) {
        auto size = platform::ImageSource::pixelSize(levels.at(level).path());
        ASSERT_TRUE(size);
        EXPECT_EQ(std::pair(size->width, size->height), std::pair(width, height));
    }
}

// "ThumbnailReady" follows a run that made the 256 level, once per run.
// A developed picture offered for the image comes before every other source
// when it covers the level: taken as it is when rendered, developed here
// when it is a neutral base; one smaller than the level is not used.
TEST_F(MultiResolutionCacheLevelsTest, ADevelopedSourceIsUsedOnlyWhenItCoversTheLevel) {
    struct Case {
        const char* name;
        int offeredWidth;  // offered 3:2, mid grey
        bool neutralBase;
        int tinyHeight;  // 256 wide; 256 high when the square photo was decoded
        int grey;        // the tiny level's value; -1 when it came from the photo
        std::string line;
    };
    // An offer 1200 wide covers both levels and one 200 wide covers neither. The rendered offer
    // keeps its grey of 100, while the neutral base is developed with the exposure of 1 and comes
    // out near 136. The height tells the source: 170 from the 3:2 offer, 256 from the square
    // photo.
    const Case cases[] = {
        {"rendered", 1200, false, 170, 100, " → 256,512 px (no render)"},
        {"neutral base", 1200, true, 170, 136, " → 256,512 px (base neutra, sviluppo qui)"},
        {"smaller than the level", 200, false, 256, -1, ""},
    };
    XMPTransformState exposed;
    exposed.exposure = 1.0f;
    auto greyAtCentre = [](const URL& level) {
        auto decoded = platform::ImageSource::decode(level.path());
        EXPECT_TRUE(decoded);
        if (!decoded) return 0;
        // Index of the middle pixel's first channel, four bytes to a pixel: for 256 x 170 it is
        // (85 * 256 + 128) * 4 = 87552. The middle stays clear of any effects at the edges.
        const std::size_t centre = (std::size_t(decoded->height / 2) * std::size_t(decoded->width) +
                                    std::size_t(decoded->width / 2)) *
                                   4;
        return int(decoded->rgba[centre]);
    };
    int index = 0;
    for (const Case& c : cases) {
        // Both ways of making a level have their own path to the offered picture, so each offer is
        // tried as a single level and as a batch.
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (batch ? ", batch" : ", single level"));
            const std::string name = "offered" + std::to_string(index++) + ".jpg";
            const URL url = photo(name, 300, 300);
            auto cache = makeCache();
            cache->setXMPTransformProvider(
                [&](const URL&) -> std::optional<XMPTransformState> { return exposed; });
            std::vector<int> asked;
            cache->setDevelopedSourceProvider(
                [&](const URL& image,
                    int pixels) -> std::optional<MultiResolutionCache::DevelopedSource> {
                    EXPECT_EQ(image, url);
                    asked.push_back(pixels);
                    // The height follows from the width at 3:2, so 1200 gives 800 and 200 gives
                    // 133.
                    const int w = c.offeredWidth, h = w * 2 / 3;
                    return MultiResolutionCache::DevelopedSource{
                        BitmapImage{w, h,
                                    std::make_shared<const std::vector<std::uint8_t>>(
                                        std::size_t(w) * std::size_t(h) * 4, 100)},
                        c.neutralBase};
                });
            logLines.clear();
            URL tiny;
            if (batch) {
                auto made = cache->levelsForBatch(url, {R::tiny, R::small}, exposed);
                ASSERT_TRUE(made) << made.error().description();
                tiny = made->at(R::tiny).url;
                // A batch asks once, for its largest level, and draws the smaller one from the
                // same picture. The single level below asks for its own size.
                EXPECT_EQ(asked, std::vector<int>{512});
            } else {
                auto made = cache->generateLevel(url, R::tiny, exposed);
                ASSERT_TRUE(made) << made.error().description();
                tiny = made->first;
                EXPECT_EQ(asked, std::vector<int>{256});
            }
            auto size = platform::ImageSource::pixelSize(tiny.path());
            ASSERT_TRUE(size);
            EXPECT_EQ(std::pair(size->width, size->height), std::pair(256, c.tinyHeight));
            // A value of -1 marks the case that was decoded from the photo, whose own grey is not
            // what is being tested.
            if (c.grey >= 0) {
                EXPECT_NEAR(greyAtCentre(tiny), c.grey, 8);
            }
            // The line is expected from a batch that used the offer. A single level logs none, and
            // neither does an offer that was too small; there the text ends at the file name and
            // must not be found.
            EXPECT_EQ(logged("☁️ CLOUD SOURCE: " + name + c.line), batch && !c.line.empty());
        }
    }
}

// A decoded photo whose pixels the decoder turned into sRGB says from what,
// once for each level it gives; sRGB photos and RGB ones without a profile
// say nothing.
TEST_F(MultiResolutionCacheLevelsTest, LevelsOfAPhotoOutsideSRGBNameItsColourSpace) {
    using platform::testing::ColorModel;
    struct Case {
        const char* name;
        ColorModel model;
        std::optional<std::string> profile;  // embedded, with this description
        std::optional<std::string> colorSpace;
    };
    // The photo without a profile and the one with an sRGB profile stay silent. A profile of
    // another name is reported by its description, and a grey photo without a profile as Gray.
    const Case cases[] = {
        {"plain.jpg", ColorModel::rgb, std::nullopt, std::nullopt},
        {"srgb.jpg", ColorModel::rgb, "sRGB IEC61966-2.1", std::nullopt},
        {"wide.jpg", ColorModel::rgb, "Wide Test RGB", "Wide Test RGB"},
        {"grey.jpg", ColorModel::gray, std::nullopt, "Gray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestImage recipe;
        recipe.width = 600;
        recipe.height = 400;
        recipe.model = c.model;
        // The profile is written to a file of its own for each photo, since the description inside
        // it is what the log line has to repeat.
        if (c.profile)
            recipe.profile = platform::testing::writeTestProfile(
                scratch / (std::string(c.name) + ".icc"), *c.profile);
        platform::testing::writeTestImage(photos / c.name, recipe);
        setModificationTime(photos / c.name, pastUnixTime);
        const URL url = URL::fileURL((photos / c.name).string());
        auto cache = makeCache();
        logLines.clear();
        generateAll(*cache, url, {R::tiny, R::small});
        // The batch above gives two levels and this single one a third, so both paths are covered
        // and three lines are expected in all.
        ASSERT_TRUE(cache->generateLevel(url, R::medium, cache->xmpTransform(url)));
        for (int size : {256, 512, 1024}) {
            const std::string line = std::string("🎨 COLOR: ") + c.name + " @" +
                                     std::to_string(size) + "px — " + c.colorSpace.value_or("") +
                                     " → sRGB";
            EXPECT_EQ(logged(line), c.colorSpace.has_value()) << line;
        }
        // The total catches what the search for single lines cannot: a line logged twice, or one
        // for a size that was not made.
        EXPECT_EQ(std::ranges::count_if(
                      logLines, [](const std::string& l) { return l.starts_with("🎨 COLOR: "); }),
                  c.colorSpace ? 3 : 0);
    }
}

TEST_F(MultiResolutionCacheLevelsTest, ThumbnailReadyFollowsOnlyRunsThatMadeTheTinyLevel) {
    const URL url = photo("IMG_11.jpg", 600, 400);
    auto cache = makeCache();
    std::vector<std::string> ready;
    auto observer =
        platform::NotificationCenter::defaultCenter().observe<quillmarsh::ThumbnailReady>(
            [&](const quillmarsh::ThumbnailReady& e) {
                ready.push_back(e.imageURL.lastPathComponent());
            });
    // A run without the tiny level stays silent, however many other levels it makes.
    generateAll(*cache, url, {R::small, R::medium});
    EXPECT_TRUE(ready.empty());
    // The second run makes the tiny level along with another one and still announces the photo
    // once, not once for each level.
    generateAll(*cache, url, {R::tiny, R::large});
    EXPECT_EQ(ready, std::vector<std::string>{"IMG_11.jpg"});
    cache->requestLevelFile(url, R::tiny, 0, Lane::visible, 0, false, {});
    time.runUntilIdle();
    EXPECT_EQ(ready.size(), 1u);  // already valid: answered at once, nothing made
}

}  // namespace

namespace {

// Calls `during` while the sidecar write of a turn runs, that is, with the
// image's rotation gate closed.
struct ProbeTransaction : quillmarsh::SidecarUndoTransaction {
    std::function<void()> during;
    int snapshots = 0;
    void snapshotSidecar(const URL&) override {
        ++snapshots;
        if (during) during();
    }
    void commit() override {}
};

// The rate of level generation is logged at most every 5 s, with the
// photos and levels made since the last line.
TEST(CacheGenerationTally, ReportsTheRunsSinceTheLastLineAtMostEveryFiveSeconds) {
    // The start time is passed in, and so is the time of each record, so no clock is involved and
    // the limits can be hit exactly.
    quillmarsh::CacheGenerationTally tally(100.0);
    EXPECT_FALSE(tally.record(4, 101.0));
    EXPECT_FALSE(tally.record(3, 104.9));
    // Five seconds after the start the limit is reached, the record that reaches it included:
    // three photos and 4 + 3 + 4 = 11 levels, at 3 / 5.0 = 0.6 photos a second.
    EXPECT_EQ(tally.record(4, 105.0),
              "🖼️ MINIATURE: 3 foto, 11 livelli in 5.0 s (0.6 foto/s)");
    EXPECT_FALSE(tally.record(2, 109.0));
    // The count starts again at the line logged at 105.0. At 109.0 only 4 s have passed, and at
    // 112.5 it is 7.5 s with two photos and four levels, 2 / 7.5 being rounded to 0.3.
    EXPECT_EQ(tally.record(2, 112.5), "🖼️ MINIATURE: 2 foto, 4 livelli in 7.5 s (0.3 foto/s)");
}

}  // namespace

TEST_F(MultiResolutionCacheLevelsTest, RequestsWaitAtTheRotationGateAndRunOnceEachAfterTheTurn) {
    const URL url = photo("IMG_R.jpg", 600, 400);
    const URL other = photo("IMG_O.jpg", 600, 400);
    auto cache = makeCache();
    // With no turn under way the call returns false and does not keep the closure; the caller goes
    // on by itself. Running the closure as well would do the work twice.
    EXPECT_FALSE(cache->deferWhileRotating(url, [] { FAIL() << "never kept"; }));

    std::mutex m;
    std::vector<std::string> resumed;
    std::vector<bool> parked;
    auto transaction = std::make_shared<ProbeTransaction>();
    // Runs inside the turn, at the one point where the gate is known to be closed, which saves the
    // case from having to hit that moment with a second thread.
    transaction->during = [&] {
        // Another spelling of the same path. The gate has to recognise it, or a request written
        // this way would slip past and read a half-finished state.
        const URL dotted = URL::fileURL((photos / "sub" / ".." / "IMG_R.jpg").string());
        for (const auto& [target, name] :
             {std::pair{url, "first"}, std::pair{dotted, "second"}, std::pair{other, "other"}}) {
            // The name is copied into the closure because the closure runs after the turn, when
            // the loop and its table are gone.
            parked.push_back(cache->deferWhileRotating(target, [&m, &resumed, name = name] {
                std::lock_guard g(m);
                resumed.push_back(name);
            }));
        }
    };
    auto current = quillmarsh::SidecarUndoHook::currentTransaction();
    std::optional<bool> turned;
    bool notifiedFirst = false;
    bool notified = false;
    auto token =
        platform::NotificationCenter::defaultCenter().observe<quillmarsh::ImageRotationChanged>(
            [&](const quillmarsh::ImageRotationChanged&) { notified = true; });
    MultiResolutionCache::rotationQueue().sync([&] {
        cache->turnImage(url, transaction, 1, [&](auto result) {
            turned = result.has_value();
            // Copies the flag at the moment of completion. Read after runUntilIdle, the flag would
            // be set in either order and prove nothing.
            notifiedFirst = notified;
        });
    });
    time.runUntilIdle();
    EXPECT_EQ(transaction->snapshots, 1);
    // Both spellings of the turned image are kept back. The other image is not affected, so its
    // closure is refused and never appears among the resumed ones.
    EXPECT_EQ(parked, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(resumed, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(turned.value_or(false));
    EXPECT_TRUE(notifiedFirst) << "the completion follows the notification";
    EXPECT_EQ(quillmarsh::SidecarUndoHook::currentTransaction(), current)
        << "the thread's transaction is put back";
    // The turn writes the sidecar itself, and the file monitor will report that write. Within the
    // window such an event is taken for the cache's own doing.
    EXPECT_TRUE(cache->isInternalInvalidation(url));
    time.clock().advance(3.0);
    EXPECT_FALSE(cache->isInternalInvalidation(url)) << "the echo window is 3 s";
}

TEST_F(MultiResolutionCacheLevelsTest, ATurnStoresTheCachedLevelsTurnedUnderTheNewState) {
    const URL url = photo("IMG_T.jpg", 1500, 1000);
    auto cache = makeCache();
    const auto before = generateAll(*cache, url, {R::tiny, R::small});
    ASSERT_EQ(before.size(), 2u);
    const XMPTransformState oldState = cache->xmpTransform(url);
    // The turn is started on the rotation queue, and sync returns once it has been called there;
    // the work it leaves behind is finished by runUntilIdle.
    MultiResolutionCache::rotationQueue().sync([&] { cache->turnImage(url, nullptr, 1, {}); });
    time.runUntilIdle();

    const XMPTransformState newState = cache->xmpTransform(url);
    ASSERT_NE(newState, oldState);
    for (const auto& [level, size] : {std::pair{R::tiny, 256}, std::pair{R::small, 512}}) {
        ASSERT_TRUE(cache->isCacheValid(url, level, newState)) << size;
        const auto turned =
            platform::ImageSource::decode(cache->levelURL(url, level, newState).path());
        ASSERT_TRUE(turned);
        // The landscape levels become portrait ones, so the level's size is now found in the
        // height.
        EXPECT_EQ(turned->height, size) << "portrait now";
        EXPECT_LT(turned->width, turned->height);
        // The old files keep their own names, so turning the photo back could find them again.
        EXPECT_TRUE(fs::exists(before.at(level).path())) << "the old state's level stays";
    }
    // The old state had nothing above the small level. The turn works from stored levels, so it
    // has no medium picture to turn.
    EXPECT_FALSE(cache->isCacheValid(url, R::medium, newState)) << "only up to the source level";

    logLines.clear();
    // Four quarter turns lead back to the start, so the turn ends before anything is written or
    // logged.
    MultiResolutionCache::rotationQueue().sync([&] { cache->turnImage(url, nullptr, 4, {}); });
    time.runUntilIdle();
    EXPECT_TRUE(std::none_of(logLines.begin(), logLines.end(), [](const std::string& line) {
        return line.find("ROTATE") != std::string::npos;
    })) << "a full turn changes nothing";
}

TEST_F(MultiResolutionCacheLevelsTest, InvalidationDeletesWhatChangedAndQueuesTheSmallLevel) {
    const URL url = photo("IMG_I.jpg", 1500, 1000);
    auto cache = makeCache();
    std::vector<std::string> invalidated;
    auto token =
        platform::NotificationCenter::defaultCenter().observe<quillmarsh::CacheInvalidated>(
            [&](const quillmarsh::CacheInvalidated& e) {
                invalidated.push_back(e.imageURL.lastPathComponent());
            });
    const auto neutral = generateAll(*cache, url, {R::tiny, R::small});
    // Replaces the sidecar with one that holds this exposure, drops the remembered state and
    // returns the new one, so each call moves the photo to another set of names.
    auto develop = [&](const char* exposure) {
        std::ofstream(photos / "IMG_I.xmp")
            << quillmarsh::testing::packet(std::string("crs:Exposure2012=\"") + exposure + "\"");
        quillmarsh::XMPSidecarManager::forgetMemo(url);
        return cache->xmpTransform(url);
    };
    const XMPTransformState first = develop("+0.50");
    const auto developed = generateAll(*cache, url, {R::tiny, R::small});

    // The settings have not changed since the levels were made, so there is nothing to delete; the
    // announcement still goes out for the views that listen.
    cache->invalidateCache(url, true, false);
    time.runUntilIdle();
    EXPECT_EQ(invalidated, std::vector<std::string>{"IMG_I.jpg"}) << "unchanged: only announced";
    EXPECT_TRUE(fs::exists(developed.at(R::small).path()));

    // Now the state differs from the one the developed levels belong to. Their files and their
    // record go, while the neutral levels, which do not depend on the settings, are kept.
    const XMPTransformState second = develop("+1.00");
    cache->invalidateCache(url, true, false);
    time.runUntilIdle();
    EXPECT_FALSE(fs::exists(developed.at(R::small).path())) << "developed files go";
    EXPECT_FALSE(fs::exists(cache->recordPath(url, first)));
    EXPECT_TRUE(fs::exists(neutral.at(R::small).path())) << "neutral levels stay";
    EXPECT_TRUE(cache->isCacheValid(url, R::tiny, second)) << "the 256 level is queued again";
    EXPECT_FALSE(cache->isCacheValid(url, R::small, second)) << "larger levels wait for a view";

    // With false as the second argument the image itself counts as changed, so even the neutral
    // levels are out of date and the whole folder is removed.
    cache->invalidateCache(url, false, false);
    time.runUntilIdle();
    EXPECT_FALSE(fs::exists(neutral.at(R::small).path())) << "a changed image loses its folder";
    // One announcement for each of the three calls, whether or not files were deleted.
    EXPECT_EQ(invalidated.size(), 3u);
}

TEST_F(MultiResolutionCacheLevelsTest, MonitorEventsSkipOwnWritesAndFindTheSidecarsImage) {
    const URL jpeg = photo("IMG_1.JPG", 60, 40);
    const URL raw = rawFile("img_1.nef");
    photo("IMG_2.jpg", 60, 40);
    auto cache = makeCache();
    const URL folder = URL::fileURL(photos.string(), true);
    // A bare name matches without regard to case and prefers the RAW file over the JPEG beside it.
    // A name that includes the extension means that very file, and a name without any image gives
    // nothing.
    const std::pair<std::string, std::optional<std::string>> lookups[] = {
        {"IMG_1", "img_1.nef"}, {"IMG_1.JPG", "IMG_1.JPG"}, {"img_2", "IMG_2.jpg"}, {"IMG_3", {}}};
    for (const auto& [base, image] : lookups) {
        const auto found = MultiResolutionCache::imageForSidecar(folder, base);
        EXPECT_EQ(found ? std::optional(found->lastPathComponent()) : std::nullopt, image) << base;
    }
    // Looks for the text anywhere in a line, since the interesting part need not stand at its
    // beginning.
    auto logged = [&](const std::string& text) {
        std::lock_guard guard(logMutex);
        return std::ranges::any_of(logLines, [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // Marks the image as changed by the program itself, so the event that follows within the
    // window is recognised and skipped.
    cache->invalidateCache(raw, true, false);
    cache->handleFileChange(URL::fileURL((photos / "IMG_1 (2).xmp").string()));
    EXPECT_TRUE(logged("📋 XMP sidecar changed for image: img_1.nef")) << "copy suffix";
    EXPECT_TRUE(logged("monitor skip img_1.nef")) << "the program's own write";
    // Any white space before the copy number goes, a no-break space too.
    cache->handleFileChange(URL::fileURL((photos / "IMG_2\u00A0(2).xmp").string()));
    EXPECT_TRUE(logged("📋 XMP sidecar changed for image: IMG_2.jpg")) << "no-break space";
    // Moves past the 3 s window, then clears the log so that the earlier skip line is not found
    // again.
    time.clock().advance(3.0);
    logLines.clear();
    cache->handleFileChange(URL::fileURL((photos / "IMG_1.xmp").string()));
    EXPECT_FALSE(logged("monitor skip")) << "3 s later the event counts";
    cache->handleFileChange(URL::fileURL((photos / "nothing.xmp").string()));
    EXPECT_TRUE(logged("⚠️ XMP sidecar changed but no matching image found: nothing"));
    time.runUntilIdle();
    (void)jpeg;
}

TEST_F(MultiResolutionCacheLevelsTest, AnImageOpenInAnEditorIsRefreshedWhenItCloses) {
    const URL url = photo("IMG_E.jpg", 600, 400);
    auto cache = makeCache();
    const auto levels = generateAll(*cache, url, {R::tiny});
    std::vector<std::string> deferred;
    // Read by the registry through a reference, so setting it to false below closes the editor
    // without registering anything anew.
    bool open = true;
    cache->setEditorRegistry({
        .isOpen = [&](const std::string&) { return open; },
        .sharesSidecarWithOpenFile = {},
        .deferRefresh = [&](const std::string& path, const URL&) { deferred.push_back(path); },
        .forgetDeferredRefresh = {},
    });
    std::ofstream(photos / "IMG_E.xmp") << quillmarsh::testing::packet(R"(crs:Exposure2012="+1")");
    // While the editor is open the refresh is handed to the registry and not carried out, so
    // levels are not rebuilt under each change made there.
    cache->invalidateCache(url, true, false);
    time.runUntilIdle();
    EXPECT_EQ(deferred.size(), 1u);
    EXPECT_TRUE(quillmarsh::ThumbnailScheduler::shared().editorPause().has_value())
        << "background thumbnail work holds back";
    open = false;
    // The same call with the editor closed goes through, and the tiny level is made for the
    // settings that were saved in the meantime.
    cache->invalidateCache(url, true, false, "RawEditorOpenFiles.closed — debito riscosso");
    time.runUntilIdle();
    EXPECT_TRUE(cache->isCacheValid(url, R::tiny, cache->xmpTransform(url)));
    (void)levels;
}

TEST_F(MultiResolutionCacheLevelsTest, RekeyingCarriesTheLevelsToTheNewName) {
    const URL url = photo("IMG_K.jpg", 600, 400);
    auto cache = makeCache();
    generateAll(*cache, url, {R::tiny});
    const URL renamed = URL::fileURL((photos / "Renamed.jpg").string());
    // The photo is renamed on disk before the cache is told, so the new name already leads to the
    // source when its record is checked.
    fs::rename(url.path(), renamed.path());
    cache->rekeyCache(url, renamed);
    // Valid without any generation in between: the folder was carried over and its record still
    // fits the source, whose size and date a rename leaves alone.
    EXPECT_TRUE(cache->isCacheValid(renamed, R::tiny, cache->xmpTransform(renamed)));
    EXPECT_FALSE(fs::exists(root / MultiResolutionCache::cacheDirectoryName(url)));
    logLines.clear();
    cache->rekeyCache(url, renamed);
    EXPECT_TRUE(logLines.empty()) << "the old folder is gone: nothing happens";

    // The longer file no longer agrees with the record, which the check has to notice by itself;
    // nothing else tells the cache of the change.
    std::ofstream(renamed.path(), std::ios::app) << "more bytes";
    cache->revalidateIfSourceChanged(renamed);
    time.runUntilIdle();
    EXPECT_TRUE(std::ranges::any_of(logLines, [](const std::string& line) {
        return line.find("invalidateCache Renamed.jpg developChange=false") != std::string::npos;
    })) << "a changed source is invalidated";
}

// Each run of a RAW file asks the develop engine for the sizes it makes, the
// largest first: a single level for its own size, a batch for its levels.
TEST_F(MultiResolutionCacheLevelsTest, EachRunOfARAWAsksTheEngineForItsOwnSizes) {
    const URL raw = rawFile("sizes.cr2");
    std::mutex lock;
    std::vector<std::vector<int>> asked;
    MultiResolutionCache::Collaborators c;
    c.developEngine =
        [&](const URL&, const std::vector<int>& sizes,
            const XMPTransformState&) -> std::expected<std::map<int, BitmapImage>, std::string> {
        {
            std::lock_guard guard(lock);
            asked.push_back(sizes);
        }
        return developedSizes(sizes);
    };
    auto cache = makeCache(std::move(c));
    cache->requestLevelFile(raw, R::tiny, 0, Lane::visible, 0, false, {});
    // The first run has to end before the batch is requested, so that the two calls to the engine
    // come in a fixed order.
    time.runUntilIdle();
    cache->requestLevels(raw, {R::small, R::medium}, Lane::prefetch, 0, false, {});
    time.runUntilIdle();
    // The batch was asked for as small and medium, yet the engine gets 1024 before 512. Both sizes
    // come in one call, so the RAW file is developed once for the batch.
    EXPECT_EQ(asked, (std::vector<std::vector<int>>{{256}, {1024, 512}}));
    for (R level : {R::tiny, R::small, R::medium})
        EXPECT_TRUE(cache->isCacheValid(raw, level, cache->xmpTransform(raw)));
}

// A RAW file smaller than the larger levels: each run keeps what the engine
// developed, also levels above the picture, never a decode of the raw data
// as a plain image.
TEST_F(MultiResolutionCacheLevelsTest, LevelsAboveASmallDevelopHoldTheDevelopedPicture) {
    const URL raw = rawFile("small.dng");
    std::atomic<int> develops{0};
    MultiResolutionCache::Collaborators c;
    c.developEngine =
        [&develops](
            const URL&, const std::vector<int>& sizes,
            const XMPTransformState&) -> std::expected<std::map<int, BitmapImage>, std::string> {
        ++develops;
        std::map<int, BitmapImage> images;
        // Answers each size with the same 64 x 48 picture, as a file would that has no more pixels
        // to give.
        for (int size : sizes)
            images[size] = BitmapImage{
                64, 48, std::make_shared<const std::vector<std::uint8_t>>(64 * 48 * 4, 200)};
        return images;
    };
    auto cache = makeCache(std::move(c));
    std::optional<BitmapImage> first;
    cache->requestLevel(raw, R::small, Lane::visible, 0, false,
                        [&](std::optional<BitmapImage> image, std::optional<std::string>) {
                            first = std::move(image);
                        });
    time.runUntilIdle();
    ASSERT_TRUE(first.has_value());
    std::optional<MultiResolutionCache::LevelURLs> larger;
    cache->requestLevels(raw, {R::medium, R::large}, Lane::visible, 0, false,
                         [&](MultiResolutionCache::LevelURLs found) { larger = std::move(found); });
    time.runUntilIdle();
    ASSERT_TRUE(larger.has_value());
    EXPECT_EQ(larger->size(), 2u);
    // One develop for the single request and one for the batch. A further one would mean that a
    // level was rejected for being smaller than its name.
    EXPECT_EQ(develops.load(), 2) << "one develop a run";
    for (R level : {R::medium, R::large}) {
        EXPECT_TRUE(cache->isCacheValid(raw, level, cache->xmpTransform(raw)));
        if (auto it = larger->find(level); it != larger->end()) {
            auto decoded = platform::ImageSource::decode(it->second.path());
            ASSERT_TRUE(decoded.has_value());
            // The files named after 1024 and 2048 hold 64 x 48 pixels: the picture is kept at its
            // own size and not enlarged.
            EXPECT_EQ(decoded->width, 64);
            EXPECT_EQ(decoded->height, 48);
        }
    }
}

TEST_F(MultiResolutionCacheLevelsTest, TheLogAndStatusFollowTheRunsAndTheQueriesReadTheFiles) {
    const URL url = photo("IMG_S.jpg", 1500, 1000);
    auto cache = makeCache();
    std::optional<MultiResolutionCache::LevelFileResult> answer;
    cache->requestLevelFile(url, R::small, 0, Lane::visible, 0, false,
                            [&](MultiResolutionCache::LevelFileResult result) { answer = result; });
    time.runUntilIdle();
    ASSERT_TRUE(answer && *answer);
    std::vector<MultiResolutionCache::CacheStatus> published;
    // Subscribed after the run but before the log is flushed, and without the current value, so
    // what arrives is exactly what the flush publishes.
    auto watching = cache->status.subscribe(
        [&](const MultiResolutionCache::CacheStatus& s) { published.push_back(s); },
        {.skipCurrent = true});
    time.advanceAndRun(MultiResolutionCache::logFlushDelay);
    const auto history = cache->cacheLog.get();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0], MultiResolutionCache::CacheLogEntry(
                              MultiResolutionCache::LogGenerating{"IMG_S.jpg", R::small}));
    // Asserted because reading the entry as a completed one below would throw if it were of
    // another kind.
    ASSERT_TRUE(std::holds_alternative<MultiResolutionCache::LogCompleted>(history[1]));
    // The single run's entry carries ensureLevel's flag: drawn from a thumbnail.
    EXPECT_TRUE(std::get<MultiResolutionCache::LogCompleted>(history[1]).flag);
    // The run changed several counts, but they are gathered and published together after the
    // delay.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].completed, 1u);
    EXPECT_EQ(published[0].queued, 0u);

    const auto levels = cache->cacheEntryInfo(url);
    // The list runs from the smallest level up and names all four, made or not: entry 1 is the
    // small level just made and entry 0 the tiny one, which is missing.
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_TRUE(levels[1].exists);
    EXPECT_GT(levels[1].bytes, 0);
    EXPECT_TRUE(levels[1].modified.has_value());
    EXPECT_FALSE(levels[0].exists);
    EXPECT_TRUE(cache->levelFileExists(url, R::small));
    EXPECT_FALSE(cache->levelFileExists(url, R::tiny));
    EXPECT_GE(cache->cacheEntryCount(), 1u);
    // The total must be at least the bytes of this one level; the record in the same folder may
    // add to it.
    EXPECT_GT(cache->cacheSizeOnDisk(), levels[1].bytes - 1);

    std::promise<void> cleared;
    cache->clearCache([&cleared] { cleared.set_value(); });
    cleared.get_future().wait();
    // The message about the clearing is held back like the other log entries, so the delay has to
    // pass before it can be read.
    time.advanceAndRun(MultiResolutionCache::logFlushDelay);
    EXPECT_EQ(cache->cacheLog.get().back(),
              MultiResolutionCache::CacheLogEntry(MultiResolutionCache::LogInfo{"Cache cleared"}));
    EXPECT_EQ(cache->status.get().completed, 0u) << "an idle cache starts a new session";
}

// Queuing work publishes the new queue count within the flush delay, also
// while only a batch runs (a batch names no level in progress).
TEST_F(MultiResolutionCacheLevelsTest, QueuedWorkIsCountedInThePublishedStatus) {
    const URL held = rawFile("held.cr2");
    const URL waiting = photo("waiting.jpg", 900, 600);
    HeldEngine engine;
    auto cache = heldCache(engine, held);
    cache->requestLevels(held, {R::tiny}, Lane::prefetch, 0, false, {});
    engine.started.get_future().wait();
    // The held render is still running, so the clock is moved and the main loop drained by hand
    // without waiting for the cache to become idle.
    time.clock().advance(MultiResolutionCache::logFlushDelay);
    time.mainLoop().drain();
    // The held item runs and no longer waits, so the queue count is 0 until the next request is
    // added.
    EXPECT_EQ(cache->status.get().queued, 0u);
    cache->requestLevels(waiting, {R::tiny}, Lane::prefetch, 0, false, {});
    time.clock().advance(MultiResolutionCache::logFlushDelay);
    time.mainLoop().drain();
    EXPECT_EQ(cache->status.get().queued, 1u);
    engine.release.set_value();
    time.runUntilIdle();
}

// The information lines of the published log, in order.
std::vector<std::string> infoLines(const MultiResolutionCache& cache) {
    std::vector<std::string> lines;
    // Entries of the other kinds give a null pointer here and are passed over, which leaves the
    // information lines in their order.
    for (const auto& entry : cache.cacheLog.get())
        if (const auto* info = std::get_if<MultiResolutionCache::LogInfo>(&entry))
            lines.push_back(info->text);
    return lines;
}

// A batch run tells the log when it starts and how it ended: made, source
// still arriving, or failed.
TEST_F(MultiResolutionCacheLevelsTest, ABatchRunLogsItsStartAndItsEnd) {
    struct Case {
        std::string name;
        std::function<URL()> file;
        std::vector<R> levels;
        std::vector<std::string> expected;  // the last line up to its end or its message
    };
    // The duration reads 0.00s because the fixture's clock does not move while the run works. The
    // files are made by functions, so each one is created when its own case begins.
    const Case cases[] = {
        {"made",
         [&] { return photo("IMG_B.jpg", 600, 400); },
         {R::tiny, R::small},
         {"🔄 BATCH: IMG_B.jpg - generating 2 resolutions",
          "✅ BATCH: IMG_B.jpg - completed 2 resolutions in 0.00s"}},
        {"arriving",
         [&] { return garbage("IMG_C.jpg.part"); },
         {R::tiny, R::small},
         {"🔄 BATCH: IMG_C.jpg.part - generating 2 resolutions",
          "⏳ BATCH: IMG_C.jpg.part - in arrivo, riprovo"}},
        {"failed",
         [&] { return garbage("bad.jpg"); },
         {R::medium},
         {"🔄 BATCH: bad.jpg - generating 1 resolutions", "❌ BATCH: bad.jpg - failed: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = makeCache();
        bool answered = false;
        cache->requestLevels(c.file(), c.levels, Lane::visible, 0, false,
                             [&](MultiResolutionCache::LevelURLs) { answered = true; });
        time.runUntilIdle();
        time.advanceAndRun(MultiResolutionCache::logFlushDelay);
        // An arriving source is answered as well: the batch does not keep its caller waiting for
        // the retries.
        EXPECT_TRUE(answered);
        const auto lines = infoLines(*cache);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.expected[0]);
        // The error's description is not fixed here, so the start of the line is compared, and its
        // length shows that some description follows.
        if (c.name == "failed") {
            EXPECT_TRUE(lines[1].starts_with(c.expected[1])) << lines[1];
            EXPECT_GT(lines[1].size(), c.expected[1].size()) << "the error's description";
        } else {
            EXPECT_EQ(lines[1], c.expected[1]);
        }
    }
}

// Each level the batch's producer hands back gets a completed entry, marked
// made now or not: a level another run made while the batch waited counts
// as not made now; one that was there when the batch was asked for gets none.
TEST_F(MultiResolutionCacheLevelsTest, ABatchLogsEachLevelItHandsBackAsMadeNowOrNot) {
    HeldEngine engine;
    const URL raw = rawFile("HELD.CR2");
    auto cache = heldCache(engine, raw);
    const URL url = photo("IMG_M.jpg", 1500, 1000);
    // The large level is there before the batches are requested, so the second batch has two
    // levels left to make out of the three it names.
    generateAll(*cache, url, {R::large});
    cache->requestLevelFile(raw, R::tiny, 0, Lane::visible, 0, false, {});
    engine.started.get_future().wait();
    // Both queued behind the held render, while the tiny level is missing.
    cache->requestLevels(url, {R::tiny}, Lane::visible, 0, false, {});
    // When this is queued the tiny level is still missing, so it counts among the two. The batch
    // before it makes that level first, and this run then finds it ready.
    cache->requestLevels(url, {R::tiny, R::small, R::large}, Lane::visible, 0, false, {});
    engine.release.set_value();
    time.runUntilIdle();
    time.advanceAndRun(MultiResolutionCache::logFlushDelay);
    using Entry = MultiResolutionCache::CacheLogEntry;
    std::vector<std::pair<R, bool>> second;  // the completed entries after the second start
    // Switched on by the start line that names two resolutions and off by any other start line.
    // The first batch names one, so its entries are not collected.
    bool inSecond = false;
    for (const Entry& entry : cache->cacheLog.get()) {
        if (const auto* info = std::get_if<MultiResolutionCache::LogInfo>(&entry);
            info && info->text.starts_with("🔄 BATCH: "))
            inSecond = info->text == "🔄 BATCH: IMG_M.jpg - generating 2 resolutions";
        else if (const auto* done = std::get_if<MultiResolutionCache::LogCompleted>(&entry);
                 done && inSecond)
            second.emplace_back(done->level, done->flag);
    }
    // The order in which a batch reports its levels is not part of the check, so the entries are
    // sorted by level first.
    std::ranges::sort(second);
    // Tiny was found ready and is marked false, small was drawn in this run and is marked true.
    // The large level has no entry because it was there when the batch was requested.
    EXPECT_EQ(second, (std::vector<std::pair<R, bool>>{{R::tiny, false}, {R::small, true}}));
    const auto lines = infoLines(*cache);
    EXPECT_NE(std::ranges::find(lines, "✅ BATCH: IMG_M.jpg - completed 2 resolutions in 0.00s"),
              lines.end());
}

// A single level retried after a failure says so in the cache log, numbered
// against its limit, and the session's counts wait for its final answer. The
// retry lines stay out of the session log.
TEST_F(MultiResolutionCacheLevelsTest, SingleLevelRetriesAreLoggedWithoutCountingAsEnded) {
    const URL url = garbage("broken.jpg");
    auto cache = makeCache();
    std::optional<CacheError> answer;
    cache->requestLevelFile(url, R::tiny, 0, Lane::visible, 0, false,
                            [&](MultiResolutionCache::LevelFileResult result) {
                                answer = result ? CacheError::other : result.error().error;
                            });
    time.runUntilIdle();
    for (double delay : {0.5, 1.0, 1.5}) {
        // Each delay is split into the flush, after which the published counts are read, and the
        // rest, which brings the next try. The two parts add up to the full delay, so the retries
        // keep their times.
        time.advanceAndRun(MultiResolutionCache::logFlushDelay);
        EXPECT_EQ(cache->status.get().failed, 0u);
        EXPECT_EQ(cache->status.get().completed, 0u);
        time.advanceAndRun(delay - MultiResolutionCache::logFlushDelay);
    }
    // The last failure has just happened, and its count is published with the next flush.
    time.advanceAndRun(MultiResolutionCache::logFlushDelay);
    EXPECT_EQ(answer, CacheError::failedToLoadImage);
    // Four failed tries count as one failed request, since the session counts final answers.
    EXPECT_EQ(cache->status.get().failed, 1u);
    EXPECT_EQ(infoLines(*cache), (std::vector<std::string>{
                                     "⚠️ Retry 1/3 for broken.jpg after 0.5s",
                                     "⚠️ Retry 2/3 for broken.jpg after 1.0s",
                                     "⚠️ Retry 3/3 for broken.jpg after 1.5s",
                                 }));
    // The retry lines belong to the published cache log, read by infoLines; the session log
    // collected in logLines must not repeat them.
    EXPECT_FALSE(std::ranges::any_of(
        logLines, [](const std::string& line) { return line.starts_with("⚠️ Retry"); }));
}

TEST_F(MultiResolutionCacheLevelsTest, AListingWarmsTheFirstFourImagesOutsideTheQueue) {
    std::vector<URL> urls;
    // Six photos, two more than are warmed, so the limit shows in the last two.
    for (int i = 0; i < 6; ++i) urls.push_back(photo("W" + std::to_string(i) + ".jpg", 600, 400));
    auto cache = makeCache();
    int ready = 0;
    auto token = platform::NotificationCenter::defaultCenter().observe<quillmarsh::ThumbnailReady>(
        [&](const quillmarsh::ThumbnailReady&) { ++ready; });
    cache->warmFirstLevels(urls, R::tiny);
    time.runUntilIdle();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cache->isCacheValid(urls[i], R::tiny, cache->xmpTransform(urls[i])), i < 4) << i;
    // Each warmed image is announced like one made by an ordinary run, so the views can pick it
    // up.
    EXPECT_EQ(ready, 4);
    EXPECT_EQ(cache->completedCount(), 0u) << "nothing went through the work queue";
}

// The coverage count asks whether a level was ever stored for the image under
// its plain or a developed name; a document's page levels are not its level.
TEST_F(MultiResolutionCacheLevelsTest, ALevelFileExistsUnderItsPlainOrDevelopedNameOnly) {
    const URL url = photo("IMG_C.jpg", 600, 400);
    auto cache = makeCache();
    struct Case {
        const char* stored;
        bool exists;
    };
    // The name has to be the size alone, or the size followed by a fingerprint, and end in .heic.
    // Page levels, another size, a longer number that merely begins with 512, and a record with
    // the fingerprint in its name do not count.
    for (const Case& c : {Case{nullptr, false},
                          {"512.heic", true},
                          {"512_x0a1b2c3d.heic", true},
                          {"512_p2.heic", false},
                          {"512_p1.heic", false},
                          {"5120.heic", false},
                          {"256.heic", false},
                          {"512_x0a1b2c3d.json", false}}) {
        // Removed in each round, so one stored file is judged at a time; in the first case not
        // even the folder exists.
        fs::remove_all(folderOf(url));
        if (c.stored) {
            fs::create_directories(folderOf(url));
            // The content is no picture, which does not matter: the name alone decides, and no
            // record is written either.
            writeWhole(folderOf(url) / c.stored, "level");
        }
        EXPECT_EQ(cache->levelFileExists(url, R::small), c.exists) << (c.stored ? c.stored : "-");
    }
}
