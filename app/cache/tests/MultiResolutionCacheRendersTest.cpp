/*
 * Tests the renders a cache takes in or produces beyond its plain thumbnails: neutral renders with
 * their records, pictures adopted from elsewhere, develops through a replaceable engine, and the
 * transform lookups that choose which level is shown. Most tests build a cache over scratch
 * folders, put files or callbacks in place, and then check both the answer and what was left on
 * disk. A level or render counts only while its record agrees with the source, so dates, sizes and
 * versions are set by hand. Lens lookups are installed globally and are reset by the tests that
 * set them. Queued work runs when the fixture's clock is driven, and the last test blocks a
 * develop on a real thread.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/cache/tests/CacheFixture.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace {

using namespace cachetest;
using quillmarsh::BitmapImage;

// All four channels get the same value, alpha included. The factors are widened before multiplying
// so that the byte count is not computed in int.
BitmapImage solid(int width, int height, std::uint8_t value = 120) {
    return BitmapImage{width, height,
                       std::make_shared<const std::vector<std::uint8_t>>(
                           std::size_t(width) * std::size_t(height) * 4, value)};
}

// Plays the part of the engine's output: four bytes per pixel, as the buffer's size must match the
// stated width and height.
cameraraw::MGDevelopedImage developedOf(int width, int height) {
    cameraraw::MGDevelopedImage image;
    image.width = width;
    image.height = height;
    image.rgba8.assign(std::size_t(width) * std::size_t(height) * 4, 200);
    return image;
}

using MultiResolutionCacheRendersTest = CacheFixture;

// --- Neutral render records ---

TEST_F(MultiResolutionCacheRendersTest, ANeutralRenderStandsForTheSourceVersionItWasMadeFrom) {
    constexpr double stored = 770'000'000.0;  // seconds since 2001
    // Records count seconds from 2001 and file dates from 1970. The two differ by 978,307,200
    // seconds, so the stored 770,000,000 becomes 1,748,307,200.
    const double storedUnix = stored + 978'307'200.0;
    struct Case {
        std::string name;
        std::string file;
        std::optional<std::string> record;  // none: no record file
        std::int64_t requested;
        double sourceDate;  // since 1970
        std::int64_t sourceSize;
        bool answers;
    };
    // The long edge stays at 2000 while the requested edge varies, because a render may come out
    // smaller than asked; matching goes by the request, not by the result. Leaving out createdAt
    // gives valid JSON that still lacks a required field.
    auto record = [&](std::int64_t version, std::int64_t requested, bool withCreatedAt = true) {
        MultiResolutionCache::NeutralRenderMetadata m{stored, 5000,    requested,  2000,
                                                      true,   version, stored + 10};
        std::string text = m.encoded();
        if (!withCreatedAt) {
            auto json = nlohmann::json::parse(text);
            json.erase("createdAt");
            text = json.dump();
        }
        return text;
    };
    // The first row matches in everything, and each refused row departs from a match in one
    // respect. Dates may differ by rounding: half a millisecond passes, 2 ms in either direction
    // does not. The version has to be the one for the file's kind, so 104004 serves a PDF and is
    // refused for a RAW file.
    const Case cases[] = {
        {"matching", "a.cr3", record(100004, 2048), 2048, storedUnix, 5000, true},
        {"other edge asked", "a.cr3", record(100004, 1024), 2048, storedUnix, 5000, false},
        {"vector version on RAW", "a.cr3", record(104004, 2048), 2048, storedUnix, 5000, false},
        {"vector version on PDF", "a.pdf", record(104004, 2048), 2048, storedUnix, 5000, true},
        {"RAW version on PDF", "a.pdf", record(100004, 2048), 2048, storedUnix, 5000, false},
        {"date within 0.5 ms", "a.cr3", record(100004, 2048), 2048, storedUnix + 0.0005, 5000,
         true},
        {"date 2 ms later", "a.cr3", record(100004, 2048), 2048, storedUnix + 0.002, 5000, false},
        {"date 2 ms earlier", "a.cr3", record(100004, 2048), 2048, storedUnix - 0.002, 5000, false},
        {"other size", "a.cr3", record(100004, 2048), 2048, storedUnix, 5001, false},
        {"no record", "a.cr3", std::nullopt, 2048, storedUnix, 5000, false},
        {"record without createdAt", "a.cr3", record(100004, 2048, false), 2048, storedUnix, 5000,
         false},
        {"record not JSON", "a.cr3", std::string("{garbage"), 2048, storedUnix, 5000, false},
    };
    for (const auto& c : cases) {
        // Every case starts with an empty cache folder. Otherwise the case without a record would
        // find the one written for the same file name by the case before it.
        fs::remove_all(root);
        auto cache = makeCache();
        const URL image = URL::fileURL((photos / c.file).string());
        // No photo exists at this path; the provider supplies the date and size that would
        // otherwise be read from the file.
        cache->setSourceIdentityProvider([&](const URL&) {
            return MultiResolutionCache::SourceIdentity{c.sourceDate, c.sourceSize};
        });
        fs::create_directories(folderOf(image));
        // The text is no picture, and need not be: the lookup wants the file to exist and takes
        // the edge and the HDR flag from the record.
        std::ofstream(folderOf(image) / "neutral.heic") << "pixels";
        if (c.record) std::ofstream(folderOf(image) / "neutral.json") << *c.record;
        const auto answer = cache->neutralRenderInfo(image, c.requested);
        ASSERT_EQ(answer.has_value(), c.answers) << c.name;
        if (!answer) continue;
        EXPECT_EQ(answer->url.path(), (folderOf(image) / "neutral.heic").string());
        EXPECT_EQ(answer->longEdge, 2000);
        EXPECT_TRUE(answer->isHDR);
    }
}

// Render and source are each necessary. The record is there from the start, then the render is
// added, and the answer stays empty because the photo itself does not exist and no identity
// provider is set.
TEST_F(MultiResolutionCacheRendersTest, NeutralRenderAnswersNothingWithoutRenderOrSource) {
    auto cache = makeCache();
    const URL image = URL::fileURL((photos / "gone.cr2").string());
    fs::create_directories(folderOf(image));
    MultiResolutionCache::NeutralRenderMetadata m{0, 1, 2048, 2048, false, 100004, 0};
    std::ofstream(folderOf(image) / "neutral.json") << m.encoded();
    EXPECT_FALSE(cache->neutralRenderInfo(image, 2048)) << "no render file";
    std::ofstream(folderOf(image) / "neutral.heic") << "pixels";
    EXPECT_FALSE(cache->neutralRenderInfo(image, 2048)) << "no source file";
}

// A staging name is only reserved: the folder is created but the file is not, and two calls never
// share a name, so two renders of one photo cannot write over each other.
TEST_F(MultiResolutionCacheRendersTest, StagingFilesAreNewHiddenNamesInTheImagesFolder) {
    auto cache = makeCache();
    const URL image = URL::fileURL((photos / "a.nef").string());
    const auto first = cache->neutralRenderStagingURL(image);
    const auto second = cache->neutralRenderStagingURL(image);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    for (const auto& url : {*first, *second}) {
        EXPECT_EQ(fs::path(url.path()).parent_path(), folderOf(image));
        EXPECT_TRUE(url.lastPathComponent().starts_with(".neutral-")) << url.path();
        EXPECT_TRUE(url.lastPathComponent().ends_with(".heic"));
        // The prefix ".neutral-" has 9 characters and a UUID's text has 36, so this cuts out
        // exactly the identifier between prefix and extension.
        const std::string id = url.lastPathComponent().substr(9, 36);
        EXPECT_TRUE(platform::UUID::parse(id)) << url.path();
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "upper case: " << id;
        EXPECT_FALSE(fs::exists(url.path()));
    }
    EXPECT_TRUE(fs::is_directory(folderOf(image)));

    // A cache root that is a file: no folder, a logged failure.
    std::ofstream(scratch / "plain") << "x";
    // This cache is built by hand since its root must be a plain file. Its log line goes to the
    // fixture's list, under the fixture's lock.
    MultiResolutionCache::Collaborators onFile;
    onFile.cacheDirectory = scratch / "plain";
    onFile.log = [this](std::string line) {
        std::lock_guard guard(logMutex);
        logLines.push_back(std::move(line));
    };
    MultiResolutionCache onPlainFile(std::move(onFile));
    EXPECT_FALSE(onPlainFile.neutralRenderStagingURL(image));
    std::lock_guard guard(logMutex);
    // Only the beginning of the line is compared, as the rest is the system's error text.
    EXPECT_TRUE(std::ranges::any_of(logLines, [](const std::string& line) {
        return line.starts_with("⚠️ NEUTRO: cartella di cache non creata per a.nef — ");
    }));
}

// --- Adopted renders ---

TEST_F(MultiResolutionCacheRendersTest, AnAdoptedRenderBecomesValidLevelsNeverEnlarged) {
    auto cache = makeCache();
    const URL image = photo("adopt.jpg", 600, 400);
    const XMPTransformState state = cache->xmpTransform(image);
    // The long edge is 1500, so 256, 512 and 1024 can be made and 2048 is left out, since it would
    // need enlarging. The log sorts sizes as text, which puts 1024 before 256.
    const auto written = cache->adoptRenderedImage(
        solid(1500, 1000), image, {R::tiny, R::small, R::medium, R::large}, state, false);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_FALSE(written.contains(R::large));
    EXPECT_TRUE(logged("☁️ ADOPTED (no render): adopt.jpg → 1024,256,512px"));
    for (R level : {R::tiny, R::small, R::medium}) {
        EXPECT_TRUE(cache->isCacheValid(image, level, state)) << pixelSize(level);
        auto size = platform::ImageSource::pixelSize(written.at(level).path());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, pixelSize(level));
    }
    const auto record =
        CacheMetadata::decode(*platform::FileSystem::readUTF8(cache->recordPath(image, state)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->formatVersion, 4);
    // The record describes the source photo, 600 wide, and not the adopted picture of 1500.
    // Validity is judged against the source, so its date is recorded too.
    EXPECT_EQ(record->sourceWidth, 600);
    EXPECT_EQ(record->originalModificationDate,
              platform::Date::fromUnixTime(pastUnixTime).secondsSinceReferenceDate);

    // A picture of exactly 2048 pixels is the large level itself.
    const auto large =
        cache->adoptRenderedImage(solid(2048, 1024), image, {R::large}, state, false);
    ASSERT_TRUE(large.contains(R::large));
    auto size = platform::ImageSource::pixelSize(large.at(R::large).path());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 2048);
    EXPECT_EQ(size->height, 1024);
}

TEST_F(MultiResolutionCacheRendersTest, AdoptedRecordsFollowTheImageKindAndMissingSource) {
    auto cache = makeCache();
    // Taken before adopting, as a lower bound: neither source file exists, so the record falls
    // back to the current time for the modification date and leaves the byte size out.
    const double before = platform::Date::now().secondsSinceReferenceDate;
    for (const std::string name : {"sheet.pdf", "gone.cr3"}) {
        const URL image = URL::fileURL((photos / name).string());
        const XMPTransformState state;
        const auto written =
            cache->adoptRenderedImage(solid(300, 200), image, {R::tiny}, state, true);
        ASSERT_TRUE(written.contains(R::tiny)) << name;
        const auto record = CacheMetadata::decode(
            *platform::FileSystem::readUTF8(folderOf(image) / "metadata.json"));
        ASSERT_TRUE(record) << name;
        // The version follows the file's extension, even with no file to look at: 4004 for the
        // PDF, 4 for the RAW name.
        EXPECT_EQ(record->formatVersion, name.ends_with(".pdf") ? 4004 : 4) << name;
        EXPECT_FALSE(record->sourceByteSize) << name;
        EXPECT_GE(record->originalModificationDate, before) << name;
    }
}

// The last argument decides whether the override is consulted. When it is true the provider is not
// called at all, and the file is named from the transform state, so the neutral state gives a bare
// "512.heic".
TEST_F(MultiResolutionCacheRendersTest, IgnoringTheSuffixOverrideNamesLevelsByTheStateAlone) {
    auto cache = makeCache();
    int asked = 0;
    cache->setCacheSuffixOverrideProvider([&](const URL&) -> std::optional<std::string> {
        ++asked;
        return std::string("_shared");
    });
    const URL image = photo("o.jpg", 300, 200);
    const auto ignored =
        cache->adoptRenderedImage(solid(600, 400), image, {R::small}, XMPTransformState{}, true);
    ASSERT_TRUE(ignored.contains(R::small));
    EXPECT_EQ(ignored.at(R::small).lastPathComponent(), "512.heic");
    EXPECT_EQ(asked, 0);
    const auto overridden =
        cache->adoptRenderedImage(solid(600, 400), image, {R::small}, XMPTransformState{}, false);
    EXPECT_EQ(overridden.at(R::small).lastPathComponent(), "512_shared.heic");
}

// An editor render in the neutral state clears the levels of earlier develop settings, and writes
// neutral levels only when they are not there yet.
TEST_F(MultiResolutionCacheRendersTest, AnEditorRenderReplacesTheDevelopedLevels) {
    auto cache = makeCache();
    const URL image = photo("offline.jpg", 300, 200);
    const fs::path folder = folderOf(image);
    fs::create_directories(folder);
    // A developed level, its record and a staging file. The first two must go; the hidden staging
    // name has to survive, as it belongs to a neutral render and not to a developed level.
    for (const char* name : {"512_x1234abcd.heic", "metadata_x1234abcd.json", ".neutral-1.heic"})
        std::ofstream(folder / name) << "old";

    cache->adoptEditorRender(solid(3000, 2000), image, XMPTransformState{});
    EXPECT_FALSE(fs::exists(folder / "512_x1234abcd.heic"));
    EXPECT_FALSE(fs::exists(folder / "metadata_x1234abcd.json"));
    EXPECT_TRUE(fs::exists(folder / ".neutral-1.heic"));
    for (const char* name : {"2048.heic", "1024.heic", "512.heic", "256.heic"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(logged(
        "💾 offline: miniature di offline.jpg rifatte DALL'EDITOR → 1024,2048,256,512px (neutra)"));

    // Neutral again with the neutral large level there: nothing is written.
    std::ofstream(folder / "1024_x99.heic") << "old";
    // The time stamp of an existing level shows whether it was written again. The stale developed
    // level must still be removed on this path, although the new picture goes unused.
    const auto stamp = fs::last_write_time(folder / "256.heic");
    cache->adoptEditorRender(solid(3000, 2000), image, XMPTransformState{});
    EXPECT_FALSE(fs::exists(folder / "1024_x99.heic"));
    EXPECT_EQ(fs::last_write_time(folder / "256.heic"), stamp);
    EXPECT_TRUE(
        logged("💾 offline: offline.jpg tornata neutra — si mostra il livello neutro "
               "della griglia, che c'e' gia'"));
}

// --- Developed renders and lookups ---

TEST_F(MultiResolutionCacheRendersTest, RendersOfFilesOffTheDevelopPathAreTurnedThumbnails) {
    std::vector<double> pauses;
    MultiResolutionCache::Collaborators c;
    // The hook is called after a develop, so an empty list proves that the engine path was not
    // taken.
    c.pauseBackground = [&](double seconds) { pauses.push_back(seconds); };
    auto cache = makeCache(std::move(c));
    const URL image = photo("plain.jpg", 800, 400);
    auto plain = cache->renderDevelopedForExport(image, 200);
    ASSERT_TRUE(plain);
    // The 800 by 400 photo is fitted to a long edge of 200, which gives 200 by 100.
    EXPECT_EQ(std::pair(plain->width, plain->height), std::pair(200, 100));

    // Orientation 6 is a quarter turn, so the same thumbnail comes out as 100 by 200. The sidecar
    // is written between two calls on one cache, and the second call has to notice it.
    quillmarsh::testing::writeFile(photos / "plain.xmp",
                                   quillmarsh::testing::packet(R"(tiff:Orientation="6")"));
    auto turned = cache->renderDevelopedForExport(image, 200);
    ASSERT_TRUE(turned);
    EXPECT_EQ(std::pair(turned->width, turned->height), std::pair(100, 200));
    EXPECT_TRUE(pauses.empty()) << "no develop ran";

    EXPECT_FALSE(
        cache->renderDevelopedForExport(URL::fileURL((photos / "none.jpg").string()), 200));
}

// For a RAW file the engine's answer is final: when it yields nothing, preview and export yield
// nothing as well, instead of a picture from another decoder that would look different.
TEST_F(MultiResolutionCacheRendersTest, RawRendersGoThroughTheEngineAndNeverFallBack) {
    std::vector<double> pauses;
    std::vector<std::int64_t> asked;
    bool fails = true;
    MultiResolutionCache::Collaborators c;
    c.pauseBackground = [&](double seconds) { pauses.push_back(seconds); };
    // The engine answers with one slot per requested edge, and an empty slot means that edge
    // failed. Each call overwrites the list of edges, so the check below sees the latest request.
    c.renderer = [&](const std::string&, std::span<const std::int64_t> edges,
                     const cameraraw::RawDevelopInputs&, std::int32_t) {
        asked.assign(edges.begin(), edges.end());
        std::vector<std::optional<cameraraw::MGDevelopedImage>> out(edges.size());
        if (!fails) out[0] = developedOf(int(edges[0]), int(edges[0]) / 2);
        return out;
    };
    auto cache = makeCache(std::move(c));
    // A JPEG named as a RAW file: the platform decoder could read it.
    const URL raw = photo("shot.dng", 400, 300);
    const cameraraw::DevelopPayload payload;
    EXPECT_FALSE(cache->renderDevelopedPreview(raw, payload, 300));
    EXPECT_FALSE(cache->renderDevelopedForExport(raw, 300));
    EXPECT_EQ(asked, std::vector<std::int64_t>{300});

    fails = false;
    auto preview = cache->renderDevelopedPreview(raw, payload, 320);
    ASSERT_TRUE(preview);
    // The fake engine returns half the edge as height, so these numbers show that its picture was
    // passed on at the requested size.
    EXPECT_EQ(std::pair(preview->width, preview->height), std::pair(320, 160));
    EXPECT_TRUE(pauses.empty()) << "a preview leaves the scheduler alone";
    ASSERT_TRUE(cache->renderDevelopedForExport(raw, 320));
    EXPECT_EQ(pauses.size(), 1u) << "an export pauses it for its render time";
}

// Lookups never produce a level: they report what is stored and valid, and leave the others out of
// the result.
TEST_F(MultiResolutionCacheRendersTest, LevelLookupsAnswerOnlyValidLevels) {
    auto cache = makeCache();
    const URL image = photo("look.jpg", 600, 400);
    EXPECT_TRUE(cache->cachedLevelURLs(image, {}).empty());
    EXPECT_FALSE(cache->cachedLevelURL(image, R::tiny));
    // A 300 by 200 picture is large enough for the 256 level and no other.
    cache->adoptRenderedImage(solid(300, 200), image, {R::tiny}, cache->xmpTransform(image), false);
    // The large level is absent from the map instead of being listed with an empty entry, so
    // callers test for the key.
    const auto levels = cache->cachedLevelURLs(image, {R::large, R::tiny});
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_TRUE(levels.contains(R::tiny));
    ASSERT_TRUE(cache->cachedLevelURL(image, R::tiny));
    EXPECT_EQ(cache->cachedLevelURL(image, R::tiny)->path(), levels.at(R::tiny).path());
    EXPECT_FALSE(cache->cachedLevelURL(image, R::large));

    // A request for 100 pixels is served by the smallest level that covers it and is not scaled
    // down, hence the width of 256. A request for 257 needs the next level, which does not exist.
    const auto decoded = cache->cachedLevelImage(image, 100, cache->xmpTransform(image));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 256);
    EXPECT_FALSE(cache->cachedLevelImage(image, 257, cache->xmpTransform(image)));
}

}  // namespace

namespace {

using MultiResolutionCacheTransformTest = CacheFixture;

// The transform follows every change of the sidecars.
TEST_F(MultiResolutionCacheTransformTest, TheTransformFollowsSidecarsAddedChangedAndRemoved) {
    auto cache = makeCache();
    const URL image = photo("memo.jpg", 300, 200);
    const fs::path sidecar = photos / "memo.xmp";
    // Evaluated anew at each use, so every check below is a separate lookup on the same cache.
    const auto exposure = [&] { return cache->xmpTransform(image).exposure; };
    EXPECT_EQ(exposure(), 0.0f) << "the photo's own packet";
    quillmarsh::testing::writeFile(sidecar,
                                   quillmarsh::testing::packet(R"(crs:Exposure2012="+1.00")"));
    EXPECT_EQ(exposure(), 1.0f) << "added";
    // Rewritten in place, same length, one second later.
    quillmarsh::testing::overwriteInPlace(
        sidecar, quillmarsh::testing::packet(R"(crs:Exposure2012="+2.00")"));
    // Both packets have the same length, so the file's size cannot reveal the rewrite; the date is
    // moved to make the change visible.
    setModificationTime(sidecar, pastUnixTime + 1);
    EXPECT_EQ(exposure(), 2.0f) << "changed";
    fs::remove(sidecar);
    EXPECT_EQ(exposure(), 0.0f) << "removed";
}

// The look-up keeps nothing of its own between calls: a lens the catalogue
// comes to know for the file shows at the next call, with no file changed.
TEST_F(MultiResolutionCacheTransformTest, EachLookUpAsksItsServicesAfresh) {
    auto cache = makeCache();
    const URL image = photo("known-later.jpg", 300, 200);
    std::optional<std::string> known;
    // The lookup is installed globally and refers to the local variable, so it has to be reset
    // before that variable goes out of scope.
    cameraraw::MGLensCatalog::setDefaultProfileLookupForTesting(
        [&](std::string_view) { return known; });
    // An empty answer must not be remembered as final, or the lens set below would stay hidden
    // until a file changed.
    EXPECT_FALSE(cache->xmpTransform(image).lensProfile);
    known = "Lens B";
    EXPECT_EQ(cache->xmpTransform(image).lensProfile, "Lens B");
    cameraraw::MGLensCatalog::resetForTesting();
}

// Main-thread callers look the transform up without opening a file: their
// memo answers, or the state of the levels without develop settings while the reading (here the
// lens look-up, which reads the source's metadata) runs on a utility queue; the caller is told on
// the main queue when it is remembered.
TEST_F(MultiResolutionCacheTransformTest,
       TheMainThreadsLookUpReadsNoFileAndIsToldWhenTheReadingEnds) {
    auto cache = makeCache();
    const URL image = photo("lens.jpg", 300, 200);
    // This comes before the lens lookup is installed, so the level is stored for the state without
    // a lens, and the lookup is not counted.
    generateAll(*cache, image, {R::tiny});  // the neutral state's level
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> readsOnMain{0}, readsElsewhere{0};
    cameraraw::MGLensCatalog::setDefaultProfileLookupForTesting([&](std::string_view) {
        // The counter is picked by thread, so a reading on the test's own thread is told apart
        // from one on a queue.
        ++(std::this_thread::get_id() == mainThread ? readsOnMain : readsElsewhere);
        return std::optional<std::string>("Lens A");
    });
    int told = 0;
    // The call returns at once with the neutral level and starts the reading in the background.
    // The callback cannot have run yet: it needs the main queue, which is drained below.
    const auto picture = cache->cachedImageFromMemo(image, R::tiny, [&] { ++told; });
    ASSERT_TRUE(picture) << "the level without develop settings, until the reading ends";
    time.runUntilIdle();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(readsOnMain, 0);
    EXPECT_EQ(readsElsewhere, 1);
    // The finished reading is now in the memo and can be had without any further lookup.
    const auto remembered = cache->rememberedTransform(image);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->lensProfile, "Lens A");
    // The remembered state names a lens, so the neutral level no longer fits and nothing is
    // returned. The counts stay the same, which shows that the memo answered.
    EXPECT_FALSE(cache->cachedImageFromMemo(image, R::tiny)) << "no level of the lens state yet";
    EXPECT_EQ(readsOnMain, 0);
    EXPECT_EQ(readsElsewhere, 1);
    cameraraw::MGLensCatalog::resetForTesting();
}

}  // namespace

namespace {

using MultiResolutionCacheWatchdogTest = CacheFixture;

// A slow develop is waited for however long it takes: its file is not
// quarantined and develops again at the next request.
TEST_F(MultiResolutionCacheWatchdogTest, ASlowDevelopIsNotQuarantined) {
    // One promise reports that the engine has been entered, the other keeps it there, so the test
    // controls the develop's length without real waiting.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> renders = 0;
    MultiResolutionCache::Collaborators c;
    c.pauseBackground = [](double) {};
    c.renderer = [&](const std::string&, std::span<const std::int64_t> edges,
                     const cameraraw::RawDevelopInputs&, std::int32_t) {
        // Only the first develop blocks; the repeat at the end runs straight through.
        if (++renders == 1) {
            started.set_value();
            released.wait();
        }
        std::vector<std::optional<cameraraw::MGDevelopedImage>> out(edges.size());
        out[0] = developedOf(int(edges[0]), int(edges[0]));
        return out;
    };
    auto cache = makeCache(std::move(c));
    const URL raw = photo("slow.nef", 300, 200);
    // The export does not return until its develop ends, so it needs a thread of its own while the
    // test moves the clock.
    std::thread slow([&] { (void)cache->renderDevelopedForExport(raw, 256); });
    // The clock may move only once the develop is running, or the time would pass before there was
    // anything to wait for.
    started.get_future().wait();
    time.advanceAndRun(600);
    // The quarantine is asked about by the standardized path.
    EXPECT_FALSE(quillmarsh::isProxyQuarantined(raw.standardized().path()));
    // The develop has to be released before the join, which would otherwise never return.
    release.set_value();
    slow.join();
    EXPECT_TRUE(cache->renderDevelopedForExport(raw, 256)) << "developed again";
    // Two engine calls: the second request was developed anew and not turned away.
    EXPECT_EQ(renders, 2);
}

}  // namespace
