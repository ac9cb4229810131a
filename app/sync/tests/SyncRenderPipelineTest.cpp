/*
 * Exercises the sync render pipeline over a cache in scratch folders: staging files per photo
 * under a limited number of slots, copying thumbnail tiers out of the cache, and producing the
 * neutral renders that serve as proxies. The fixture hands the pipeline lambdas that write down
 * its calls, so a test sets the fixture's switches, runs a stage and then reads those records
 * together with the files and the captured log. Stages run on the pipeline's own render queue
 * while the test thread answers a request or moves the test clock. The closing test covers atomic
 * file placement, which needs no pipeline.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/tests/CacheFixture.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "platform/FileSystem.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/testing/HEIFFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using Part = SyncRenderPipeline::Part;
using cachetest::R;

// An unreadable file gives the same empty string as an empty one, so two equal reads alone do not
// prove that either file exists.
std::string renderRead(const fs::path& file) {
    auto bytes = platform::FileSystem::readFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The collaborators capture the fixture by pointer, so a pipeline has to be gone before the
// fixture is. The tests hold theirs in a local, which ends with the test body.
class SyncRenderPipelineTest : public cachetest::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        cache = makeCache();
    }

    // A pipeline over the fixture's cache; the governor grants the slot
    // unless `hold` names a reason, and requests of the 512 level wait for
    // the test to answer them.
    // ownHDRTest: the pipeline's own HDR test of a source instead of sourceIsHDR.
    std::unique_ptr<SyncRenderPipeline> pipeline(bool ownHDRTest = false) {
        SyncRenderPipeline::Collaborators c;
        // The pipeline gets a bare pointer; the fixture keeps ownership of the cache.
        c.cache = cache.get();
        c.stagingFolder = scratch / "sync" / "staging";
        // Stores the callback without answering it, so the stage stays pending until the test
        // calls pendingRequest or the clock passes the time limit. The lock and the notify pair
        // with the wait in stageOnQueue.
        c.requestSmallLevel = [this](const fs::path& source, auto done) {
            std::lock_guard guard(renderLock);
            requested.push_back(source.filename().string());
            pendingRequest = std::move(done);
            requestMade.notify_all();
        };
        // The switches are read at each call, not when the pipeline is built, so a test may set
        // hold or sourceIsHDR afterwards, even between two renders of one pipeline.
        c.holdReason = [this] { return hold; };
        c.backgroundMayGo = [] { return false; };
        // Acquire, waiting and release go into one list, so a test can compare their order as well
        // as their number.
        c.tryAcquireSlot = [this](std::string_view lane) {
            governorCalls.push_back("acquire " + std::string(lane));
            return true;
        };
        c.noteWaiting = [this](std::string_view lane) {
            governorCalls.push_back("waiting " + std::string(lane));
        };
        c.releaseSlot = [this] { governorCalls.push_back("release"); };
        c.clearThumbnailPending = [this](const platform::UUID& id) { clearedPending.push_back(id); };
        c.exportRAW = [this](const fs::path&, const fs::path& destination, std::int64_t,
                             bool hdr) -> std::optional<std::int64_t> {
            rawExports.push_back(hdr);
            // An SDR export succeeds whatever rawHDRWorks says; an HDR one succeeds only while it
            // is true. With rawHDRWorks false, a call with hdr true gives nullopt and a following
            // call with hdr false writes "sdr" and returns 1800, which the pipeline reports as the
            // long edge.
            if (hdr == rawHDRWorks || !hdr) {
                std::ofstream(destination) << (hdr ? "hdr" : "sdr");
                return 1800;
            }
            return std::nullopt;
        };
        if (!ownHDRTest) c.needsHDRRender = [this](const fs::path&) { return sourceIsHDR; };
        return std::make_unique<SyncRenderPipeline>(std::move(c));
    }

    // Fills the cache from a flat 2048 by 1536 image instead of the photo's own pixels, so a 64 by
    // 48 photo can own even the 2048 level. A failed assertion here leaves this helper only; the
    // calling test goes on.
    void cacheLevels(const platform::URL& url, std::vector<R> levels) {
        const BitmapImage image{2048, 1536,
                                std::make_shared<const std::vector<std::uint8_t>>(2048 * 1536 * 4, 90)};
        ASSERT_EQ(cache->adoptRenderedImage(image, url, levels, cache->xmpTransform(url), false)
                      .size(),
                  levels.size());
    }

    // Runs a stage on the render queue; `whileWaiting` runs once the 512
    // level was requested (or at once when no request comes).
    SyncRenderPipeline::Staged stageOnQueue(SyncRenderPipeline& p, const platform::UUID& id,
                                            const platform::URL& url, bool thumbs, bool proxy,
                                            const std::function<void()>& whileWaiting = {}) {
        std::promise<SyncRenderPipeline::Staged> result;
        auto future = result.get_future();
        // The queued block takes the promise and the arguments by reference. Waiting on the future
        // below keeps this frame in place until the result is set.
        p.renderQueue().async([&] { result.set_value(p.prepare(id, url.path(), thumbs, proxy)); });
        if (whileWaiting) {
            std::unique_lock wait(renderLock);
            // The wait ends once pendingRequest holds a callback, so whileWaiting belongs to
            // stages that do ask for the 512 level. A callback left over from an earlier stage
            // would end it at once; a test that stages repeatedly clears the member first.
            requestMade.wait(wait, [&] { return pendingRequest != nullptr; });
            // The mutex is not recursive. An answer that led straight to another request would
            // block on it if whileWaiting ran with the lock held.
            wait.unlock();
            whileWaiting();
        }
        return future.get();
    }

    std::unique_ptr<MultiResolutionCache> cache;
    std::mutex renderLock;
    std::condition_variable requestMade;
    // Empty means that no request was made yet. It is set on the pipeline's side and awaited by
    // the test thread, hence renderLock.
    std::function<void(std::optional<fs::path>)> pendingRequest;
    std::vector<std::string> requested;
    std::vector<std::string> governorCalls;
    std::optional<std::string> hold;
    // One entry per export attempt, holding the hdr flag it was called with.
    std::vector<bool> rawExports;
    std::vector<platform::UUID> clearedPending;
    bool rawHDRWorks = true;
    bool sourceIsHDR = false;
};

TEST_F(SyncRenderPipelineTest, SlotsAreLimitedAndStagedPartsGoWithTheirFolder) {
    auto p = pipeline();
    std::vector<platform::UUID> ids;
    for (int i = 0; i < SyncRenderPipeline::slotCount; ++i) {
        ids.push_back(platform::UUID::random());
        ASSERT_TRUE(p->claimSlot(ids.back()));
    }
    EXPECT_FALSE(p->claimSlot(platform::UUID::random())) << "the 21st";
    // A repeated claim by a holder succeeds even when all slots are taken, and it uses no second
    // one: the count of held slots further down would otherwise not come out at slotCount - 1.
    EXPECT_TRUE(p->claimSlot(ids[0])) << "a photo holding a slot";

    const auto sidecar = scratch / "a.xmp";
    const auto mask = scratch / "a.mask.png";
    std::ofstream(sidecar) << "<x/>";
    std::ofstream(mask) << "png";
    // The staged name comes from the part's kind, not from the source, so a.xmp becomes xmp.xmp
    // and a.mask.png becomes mask.png in the photo's own folder.
    const auto staged = p->stageFile(sidecar, {Part::Kind::xmp}, ids[0]);
    ASSERT_TRUE(staged);
    EXPECT_EQ(*staged, p->stagingFolder(ids[0]) / "xmp.xmp");
    EXPECT_EQ(renderRead(*staged), "<x/>");
    ASSERT_TRUE(p->stageFile(mask, {Part::Kind::mask}, ids[0]));
    // A missing source gives an empty result instead of a path.
    EXPECT_FALSE(p->stageFile(scratch / "missing.xmp", {Part::Kind::xmp}, ids[1]));

    p->discardStaged(ids[0], {{Part::Kind::xmp}});
    EXPECT_FALSE(fs::exists(*staged));
    EXPECT_TRUE(fs::exists(p->stagingFolder(ids[0]) / "mask.png"));
    p->discardStaged(ids[0], {{Part::Kind::mask}});
    EXPECT_FALSE(fs::exists(p->stagingFolder(ids[0]))) << "the last part takes the folder";
    // No releaseSlot was called for ids[0]; discarding its last part gave the slot back along with
    // the folder.
    EXPECT_EQ(p->heldSlots(), SyncRenderPipeline::slotCount - 1);

    // Without a slot only the named files go.
    const auto loose = platform::UUID::random();
    ASSERT_TRUE(p->stageFile(sidecar, {Part::Kind::xmp}, loose));
    ASSERT_TRUE(p->stageFile(mask, {Part::Kind::mask}, loose));
    // This photo never claimed a slot. Its mask, staged beside the sidecar, has to survive a
    // discard that names the sidecar alone.
    p->releaseSlot(loose);
    p->discardStaged(loose, {{Part::Kind::xmp}});
    EXPECT_TRUE(fs::exists(p->stagingFolder(loose) / "mask.png"));

    // Drops the slots still held by the other photos and the whole staging root, including the
    // mask left in the folder of the photo without a slot.
    p->resetPendingRenders();
    EXPECT_EQ(p->heldSlots(), 0);
    EXPECT_FALSE(fs::exists(scratch / "sync" / "staging"));
    // Tiers carry their size in the name, except 512, which is staged as plain thumb.heic.
    EXPECT_EQ(Part::thumbTier(256).stagingFileName(), "thumb-256.heic");
    EXPECT_EQ(SyncRenderPipeline::allThumbnailParts().size(), 4u);
}

// A finished render gives its slot back while its proxy waits for its own
// record; a sidecar staged and sent after that leaves the proxy in place.
TEST_F(SyncRenderPipelineTest, APartStagedBeforeTheSlotWasReleasedOutlivesLaterParts) {
    auto p = pipeline();
    const auto id = platform::UUID::random();
    ASSERT_TRUE(p->claimSlot(id));
    const auto proxy = scratch / "neutral.heic";
    const auto sidecar = scratch / "b.xmp";
    std::ofstream(proxy) << "heic";
    std::ofstream(sidecar) << "<x/>";
    const auto stagedProxy = p->stageFile(proxy, {Part::Kind::proxy}, id);
    ASSERT_TRUE(stagedProxy);
    p->releaseSlot(id);
    ASSERT_TRUE(p->stageFile(sidecar, {Part::Kind::xmp}, id));
    // The proxy was staged under the slot, the sidecar without one. Removing the folder as soon as
    // the sidecar is gone would delete a proxy that nobody has sent yet.
    p->discardStaged(id, {{Part::Kind::xmp}});
    EXPECT_TRUE(fs::exists(*stagedProxy)) << "the proxy's record is still to be sent";
    p->discardStaged(id, {{Part::Kind::proxy}});
    EXPECT_FALSE(fs::exists(*stagedProxy));
}

TEST_F(SyncRenderPipelineTest, AStageReplacesWhatAFormerStageLeftAtItsTarget) {
    auto p = pipeline();
    const auto sidecar = scratch / "a.xmp";
    std::ofstream(sidecar) << "<new/>";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> leave;
    };
    // Each leftover defeats a different simple approach: a copy that refuses to overwrite stops at
    // the old file, an existence check that follows links does not see the dangling one, and a
    // plain file copy cannot take the place of a folder.
    const std::vector<Case> cases{
        {"an older copy", [](const fs::path& at) { std::ofstream(at) << "<old/>"; }},
        {"a dangling link", [](const fs::path& at) { fs::create_symlink("gone.xmp", at); }},
        {"an empty folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& c : cases) {
        const auto id = platform::UUID::random();
        const auto target = p->stagingFolder(id) / "xmp.xmp";
        // The folder is made by hand because the leftover has to be there before the first stage
        // of this photo.
        fs::create_directories(target.parent_path());
        c.leave(target);
        const auto staged = p->stageFile(sidecar, {Part::Kind::xmp}, id);
        ASSERT_TRUE(staged) << c.name;
        EXPECT_EQ(*staged, target) << c.name;
        // symlink_status does not follow links, so a link still sitting at the target fails here
        // even if reading through it gave the right text.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.name;
        EXPECT_EQ(renderRead(target), "<new/>") << c.name;
    }
}

TEST_F(SyncRenderPipelineTest, TiersAreCopiedFromTheCacheAndOnlyThe512LevelIsRequested) {
    auto p = pipeline();
    const auto all = photo("all.jpg", 64, 48);
    cacheLevels(all, {R::tiny, R::small, R::medium, R::large});
    const auto id = platform::UUID::random();
    auto staged = stageOnQueue(*p, id, all, true, false);
    EXPECT_EQ(staged.thumbTiers.size(), 4u);
    ASSERT_TRUE(staged.thumb);
    EXPECT_EQ(*staged.thumb, staged.thumbTiers.at(512));
    EXPECT_EQ(staged.thumb->filename(), "thumb.heic");
    EXPECT_EQ(staged.thumbTiers.at(2048).filename(), "thumb-2048.heic");
    EXPECT_FALSE(staged.emptyReason);
    // With all four levels cached the stage is pure copying, so it neither asks for a level nor
    // takes a governor slot.
    EXPECT_TRUE(requested.empty());
    EXPECT_TRUE(governorCalls.empty());
    EXPECT_EQ(p->stagedParts(id), SyncRenderPipeline::allThumbnailParts());
    // One bit per level, smallest first: 1 + 2 + 4 + 8 = 15 for all four. The photo below has only
    // tiny and medium, 1 + 4 = 5.
    EXPECT_EQ(p->cachedTierMask(all.path()), 15);

    const auto some = photo("some.jpg", 64, 48);
    cacheLevels(some, {R::tiny, R::medium});
    EXPECT_EQ(p->cachedTierMask(some.path()), 5);
    const auto answer = scratch / "made-512.heic";
    std::ofstream(answer) << "level 512";
    // The 512 level is missing here, so the stage asks for it and waits. The file given as the
    // answer is what gets staged as the thumbnail.
    staged = stageOnQueue(*p, platform::UUID::random(), some, true, false,
                          [&] { pendingRequest(answer); });
    EXPECT_EQ(requested, std::vector<std::string>{"some.jpg"});
    // The map is ordered by size, so its last key being 1024 shows that the missing 2048 level was
    // left out, not requested.
    EXPECT_EQ((std::vector<int>{256, 512, 1024}),
              (std::vector<int>{staged.thumbTiers.begin()->first,
                                std::next(staged.thumbTiers.begin())->first,
                                staged.thumbTiers.rbegin()->first}));
    EXPECT_EQ(renderRead(*staged.thumb), "level 512");
    // One slot is taken for the request and given back after it. The tiers copied from the cache
    // add no calls of their own.
    EXPECT_EQ(governorCalls, (std::vector<std::string>{"acquire sync", "release"}));
}

TEST_F(SyncRenderPipelineTest, ACacheThatNeverAnswersEndsTheWaitAfter180Seconds) {
    struct Case {
        std::vector<R> cached;
        std::string note;
    };
    // The note depends on what was already there: with nothing cached the thumbnail itself is
    // reported as missing, with the 256 tier cached it is the pyramid that stays incomplete.
    const Case cases[] = {
        {{}, "miniatura: la cache non ha risposto entro 180s"},
        {{R::tiny}, "piramide: la cache non ha risposto entro 180s"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto p = pipeline();
        // The previous round's callback is still stored and would end the wait in stageOnQueue
        // before this round's request arrives.
        pendingRequest = nullptr;
        const auto url = photo("slow" + std::to_string(n++) + ".jpg", 64, 48);
        if (!c.cached.empty()) cacheLevels(url, c.cached);
        std::string log;
        SyncRenderPipeline::Staged staged;
        log = synctest::capturedLog([&] {
            staged = stageOnQueue(*p, platform::UUID::random(), url, true, false, [&] {
                // The limit is measured on the test clock: 179 + 1 = 180 seconds pass without any
                // real waiting.
                time.clock().advance(179.0);
                time.clock().advance(1.0);
            });
        });
        EXPECT_EQ(staged.emptyReason, c.note);
        EXPECT_NE(log.find(" non arrivata entro 180s — riprovo piu' tardi"), std::string::npos);
        // An answer arriving afterwards is dropped harmlessly.
        pendingRequest(std::nullopt);
    }
}

TEST_F(SyncRenderPipelineTest, AnUndecodableOriginalIsNotAskedForAgain) {
    auto p = pipeline();
    const auto bad = garbage("noise.jpg");
    // Trying to generate a level makes the cache remember that the file cannot be decoded. The
    // stage relies on that memory, so it ends without a request or a slot and clears the photo's
    // pending mark.
    generateAll(*cache, bad, {R::small});
    ASSERT_TRUE(cache->isKnownUndecodable(bad));
    const auto id = platform::UUID::random();
    const auto staged = stageOnQueue(*p, id, bad, true, false);
    EXPECT_EQ(staged.emptyReason, "miniatura: file non decodificabile (memo della cache)");
    EXPECT_EQ(clearedPending, std::vector<platform::UUID>{id});
    EXPECT_TRUE(requested.empty());
    EXPECT_TRUE(governorCalls.empty());
}

TEST_F(SyncRenderPipelineTest, DeferralsAreLoggedAtMostEvery30Seconds) {
    auto p = pipeline();
    hold = "miniature della cartella aperta";
    const auto url = photo("held.jpg", 64, 48);
    const auto stageHeld = [&] {
        SyncRenderPipeline::Staged staged;
        const auto log = synctest::capturedLog(
            [&] { staged = stageOnQueue(*p, platform::UUID::random(), url, true, false); });
        EXPECT_EQ(staged.deferralReason, hold);
        EXPECT_EQ(staged.emptyReason, "miniatura: rinviato (miniature della cartella aperta)");
        return log;
    };
    EXPECT_NE(stageHeld().find("☁️ Render: miniature di held.jpg RINVIATE — miniature della "
                               "cartella aperta\n"),
              std::string::npos);
    // The first deferral is logged at 0 s, the second at 29 s is silent but counted, and the third
    // at 30 s is logged again with that one added as "+1".
    time.clock().advance(29.0);
    EXPECT_EQ(stageHeld().find("RINVIATE"), std::string::npos);
    time.clock().advance(1.0);
    EXPECT_NE(stageHeld().find("RINVIATE — miniature della cartella aperta (+1 rinvii taciuti "
                               "negli ultimi 30 s)"),
              std::string::npos);
    // The governor hears of every deferral, including the one kept out of the log. No acquire
    // appears, since a hold ends the stage before a slot is asked for.
    EXPECT_EQ(governorCalls, (std::vector<std::string>{"waiting sync", "waiting sync",
                                                       "waiting sync"}));
    EXPECT_TRUE(requested.empty());
}

// A file name holding a line break stays on its line.
TEST_F(SyncRenderPipelineTest, FileNamesAreEscapedInTheLog) {
    auto p = pipeline();
    // The name holds a real line break, while the expected text has a backslash followed by the
    // letter n.
    const auto bad = garbage("noi\nse.jpg");
    generateAll(*cache, bad, {R::small});
    const auto big = photo("bi\ng.jpg", 2400, 1600);
    std::string error;
    struct Case {
        const char* name;
        std::function<void()> body;
        std::string expected;
    };
    const Case cases[] = {
        {"undecodable", [&] { stageOnQueue(*p, platform::UUID::random(), bad, true, false); },
         "☁️ Render: noi\\nse.jpg non e' decodificabile"},
        {"neutral render", [&] { p->renderNeutral(big.path(), error); },
         "🎞 NEUTRO: bi\\ng.jpg → 2048px"},
        {"deferred",
         [&] {
             // Once set, hold stays set for whatever runs after it, so this case comes last.
             hold = "miniature della cartella aperta";
             stageOnQueue(*p, platform::UUID::random(), big, true, false);
         },
         "☁️ Render: miniature di bi\\ng.jpg RINVIATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = synctest::capturedLog(c.body);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    }
}

TEST_F(SyncRenderPipelineTest, ProxiesComeFromTheNeutralRenderInTheCache) {
    auto p = pipeline();
    const auto big = photo("big.jpg", 2400, 1600);
    std::string error;
    const auto id = platform::UUID::random();
    auto staged = stageOnQueue(*p, id, big, false, true);
    ASSERT_TRUE(staged.proxy) << staged.emptyReason.value_or("");
    EXPECT_EQ(staged.proxyLongEdge, 2048);
    EXPECT_FALSE(staged.proxyIsHDR);
    // The render stays in the photo's cache folder with its record beside it; the staged proxy is
    // a copy with the same bytes.
    const auto neutral = folderOf(big) / "neutral.heic";
    EXPECT_EQ(renderRead(*staged.proxy), renderRead(neutral));
    const auto record = MultiResolutionCache::NeutralRenderMetadata::decode(
        renderRead(folderOf(big) / "neutral.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->formatVersion, 100004);
    EXPECT_EQ(record->requestedLongEdge, 2048);
    EXPECT_EQ(record->longEdge, 2048);
    EXPECT_EQ(p->stagedParts(id), (std::set<Part>{{Part::Kind::proxy}}));
    // Temporary files of the render start with ".neutral-", and none may remain once it is done.
    for (const auto& entry : fs::directory_iterator(folderOf(big)))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".neutral-"));

    // Reused without the governor; a touched original renders again.
    governorCalls.clear();
    const auto log = synctest::capturedLog(
        [&] { staged = stageOnQueue(*p, platform::UUID::random(), big, false, true); });
    EXPECT_NE(log.find("☁️ Render: proxy di big.jpg dal neutro in cache (2048px, SDR, nessun "
                       "develop)"),
              std::string::npos);
    EXPECT_TRUE(governorCalls.empty());
    // The pixels do not change. A different modification time alone makes the cached render stale,
    // so the cache no longer offers it.
    cachetest::setModificationTime(big.path(), cachetest::pastUnixTime + 60);
    EXPECT_FALSE(cache->neutralRenderInfo(big, 2048));
    EXPECT_TRUE(p->renderNeutral(big.path(), error));
    // The governor is dealt with while staging; a direct call to renderNeutral does not go through
    // it, even when it has to render.
    EXPECT_EQ(governorCalls, std::vector<std::string>{});
}

TEST_F(SyncRenderPipelineTest, ASmallHEICTravelsAsItIsAndIsHDROnlyByItsTransfer) {
    auto p = pipeline();
    const auto small = photo("small.heic", 1600, 1200);
    for (const bool hdr : {false, true}) {
        // The cached render is removed on each round. Otherwise the HDR round could be served the
        // copy made in the SDR round.
        sourceIsHDR = hdr;
        std::string error;
        (void)platform::FileSystem::removeTree(folderOf(small));
        const auto render = p->renderNeutral(small.path(), error);
        ASSERT_TRUE(render) << error;
        EXPECT_EQ(render->longEdge, 1600);
        EXPECT_EQ(render->isHDR, hdr);
        // At 1600 pixels the file already fits the 2048 limit, so it is copied without a new
        // encode. The HDR flag describes the source and does not alter the bytes.
        EXPECT_EQ(renderRead(render->file), renderRead(small.path())) << "byte for byte";
    }
    // A larger one is rendered down.
    const auto large = photo("large.heic", 3000, 2000);
    sourceIsHDR = false;
    std::string error;
    const auto render = p->renderNeutral(large.path(), error);
    ASSERT_TRUE(render) << error;
    EXPECT_EQ(render->longEdge, 2048);
}

TEST_F(SyncRenderPipelineTest, AHEICIsHDRByTheTransferItsProfileDeclares) {
    auto p = pipeline(true);
    const std::vector<std::uint16_t> samples(std::size_t(64) * 48 * 4, 30000);
    const auto pq = scratch / "pq.heic", deep = scratch / "deep.heic";
    ASSERT_TRUE(platform::writeHEIFFilePQ10(pq, samples, 64, 48, 85, "ultrafast"));
    // Both files are 10-bit and made from the same samples, so bit depth cannot be what decides;
    // only the PQ one counts as HDR.
    ASSERT_TRUE(platform::writeHEIFFileSRGB10(deep, samples, 64, 48, 4, 85, "ultrafast"));
    for (const auto& [file, hdr] : {std::pair{pq, true}, std::pair{deep, false}}) {
        std::string error;
        const auto render = p->renderNeutral(file, error);
        ASSERT_TRUE(render) << error;
        EXPECT_EQ(render->isHDR, hdr) << file;
    }
}

// A PQ or HLG source larger than a proxy becomes a 2048-pixel 10-bit
// BT.2020 PQ render (HLG 75 % is the PQ code of 203 cd/m²; a Display P3 red
// of 215 cd/m² becomes BT.2020's 162 cd/m² red with 10 cd/m² green); a gain
// map alone makes a small HEIC an HDR copy, while a larger one falls back to
// SDR, since the map is not applied.
TEST_F(SyncRenderPipelineTest, HDRSourcesRenderAs10BitPQOrFallBackToSDR) {
    auto p = pipeline(true);
    namespace fixtures = platform::testing;
    const auto pq = photos / "pq.heic", hlg = photos / "hlg.heic", p3 = photos / "p3.heic";
    const auto mapped = photos / "mapped.heic", smallMapped = photos / "small-mapped.heic";
    // The last two arguments are the standard colour codes: transfer 16 is PQ and 18 is HLG,
    // primaries 9 are BT.2020 and 12 are Display P3.
    ASSERT_TRUE(fixtures::writeFlat10BitHEIF(pq, 2200, 1100, {600, 600, 600}, 16, 9));
    ASSERT_TRUE(fixtures::writeFlat10BitHEIF(hlg, 2200, 1100, {767, 767, 767}, 18, 9));
    ASSERT_TRUE(fixtures::writeFlat10BitHEIF(p3, 2200, 1100, {600, 0, 0}, 16, 12));
    const std::string gainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";
    ASSERT_TRUE(fixtures::writeHEIFWithAuxiliary(mapped, 2200, 1100, gainMap));
    ASSERT_TRUE(fixtures::writeHEIFWithAuxiliary(smallMapped, 320, 200, gainMap));
    struct Case {
        fs::path source;
        bool hdr;
        std::int64_t longEdge;
        // A transfer of -1 marks the cases with 8-bit output, for which the PQ signal and the
        // centre colour are not compared.
        int transfer, bits;
        std::array<int, 3> centre;
    };
    for (const auto& c :
         {Case{pq, true, 2048, 16, 10, {600, 600, 600}}, Case{hlg, true, 2048, 16, 10, {594, 594, 594}},
          Case{p3, true, 2048, 16, 10, {569, 305, 0}}, Case{mapped, false, 2048, -1, 8, {}},
          Case{smallMapped, true, 320, -1, 8, {}}}) {
        SCOPED_TRACE(c.source.filename().string());
        std::string error;
        std::optional<SyncRenderPipeline::NeutralRender> render;
        const auto log =
            synctest::capturedLog([&] { render = p->renderNeutral(c.source, error); });
        ASSERT_TRUE(render) << error;
        EXPECT_EQ(render->isHDR, c.hdr);
        EXPECT_EQ(render->longEdge, c.longEdge);
        const auto signal = fixtures::heifSignalOf(render->file);
        EXPECT_EQ(std::max(signal.width, signal.height), c.longEdge);
        EXPECT_EQ(signal.lumaBits, c.bits);
        if (c.transfer > 0) {
            EXPECT_EQ(signal.primaries, 9);
            EXPECT_EQ(signal.transfer, c.transfer);
            // Half the width is kept as the height: 2200 by 1100 scaled to a long edge of 2048
            // gives 2048 by 1024.
            EXPECT_EQ(signal.width, 2048);
            EXPECT_EQ(signal.height, 1024);
            // The allowance of 12 code values out of 1023 covers rounding and lossy encoding.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(signal.centre[k], c.centre[k], 12) << k;
            EXPECT_NE(log.find("HEIC 10-bit Rec.2100 PQ in cache"), std::string::npos);
        }
        const bool fellBack = log.find("☁️ Render: neutro HDR di mapped.heic non riuscito — "
                                       "ripiego SDR") != std::string::npos;
        // Checked in both directions: the larger gain-map file must log the fallback, and no other
        // case may.
        EXPECT_EQ(fellBack, c.source == mapped) << log;
    }
}

TEST_F(SyncRenderPipelineTest, FailingOriginalsAreQuarantinedAfterTwoRenders) {
    auto p = pipeline();
    // Quarantine is looked up by path through a free function, not through the pipeline object, so
    // a random name keeps this file's failures apart from those of other runs.
    const auto bad = garbage("broken" + platform::UUID::random().string() + ".jpg");
    auto staged = stageOnQueue(*p, platform::UUID::random(), bad, false, true);
    EXPECT_FALSE(staged.proxy);
    EXPECT_FALSE(staged.proxyGaveUp);
    EXPECT_EQ(staged.emptyReason, "proxy: sorgente illeggibile per ImageIO");
    // The first failure still leaves room for a retry; the second one gives up. From the third
    // stage on the file is turned away before any governor call, with a reason naming the
    // quarantine instead of the read error.
    staged = stageOnQueue(*p, platform::UUID::random(), bad, false, true);
    EXPECT_TRUE(staged.proxyGaveUp);
    governorCalls.clear();
    staged = stageOnQueue(*p, platform::UUID::random(), bad, false, true);
    EXPECT_TRUE(staged.proxyGaveUp);
    EXPECT_EQ(staged.emptyReason,
              "proxy: in quarantena (render fallito o crashato con questa build)");
    EXPECT_TRUE(governorCalls.empty());

    // A missing original records no failure.
    const auto gone = photos / "gone.jpg";
    std::string error;
    EXPECT_FALSE(p->renderNeutral(gone, error));
    EXPECT_EQ(error, "originale non raggiungibile");
    // The path is brought into standardized form before the lookup.
    EXPECT_FALSE(isProxyQuarantined(platform::URL::fileURL(gone.string()).standardized().path()));
}

TEST_F(SyncRenderPipelineTest, ARawWhoseHDRExportFailsTravelsInSDR) {
    auto p = pipeline();
    rawHDRWorks = false;
    const auto raw = garbage("IMG_1.CR2");
    std::string error;
    std::optional<SyncRenderPipeline::NeutralRender> render;
    const auto log = synctest::capturedLog([&] { render = p->renderNeutral(raw.path(), error); });
    ASSERT_TRUE(render) << error;
    EXPECT_FALSE(render->isHDR);
    EXPECT_EQ(render->longEdge, 1800);
    // HDR is tried first although sourceIsHDR is false, so for a RAW file that switch does not
    // decide. The SDR attempt follows only because the first export gave nothing.
    EXPECT_EQ(rawExports, (std::vector<bool>{true, false}));
    EXPECT_NE(log.find("☁️ Render: proxy HDR di IMG_1.CR2 non riuscito — provo in SDR"),
              std::string::npos);
    EXPECT_NE(log.find("🎞 NEUTRO: IMG_1.CR2 → 1800px SDR in cache in "), std::string::npos);
}

TEST_F(SyncRenderPipelineTest, VectorDocumentsRenderThroughTheInstalledPageRenderer) {
    struct Case {
        const char* name;
        bool installed;
        bool draws;
    };
    for (const auto& test : {Case{"renders", true, true}, Case{"draws nothing", true, false},
                             Case{"none installed", false, false}}) {
        SCOPED_TRACE(test.name);
        std::vector<int> askedSizes;
        if (test.installed)
            SyncRenderPipeline::installVectorPageRenderer(
                [&](const fs::path&, int maxPixelSize) -> std::optional<platform::ImageThumbnail> {
                    askedSizes.push_back(maxPixelSize);
                    if (!test.draws) return std::nullopt;
                    return platform::ImageThumbnail{
                        300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 200)};
                });
        auto p = pipeline();
        const auto document = garbage("page" + platform::UUID::random().string() + ".svg");
        std::string error;
        std::optional<SyncRenderPipeline::NeutralRender> render;
        const auto log =
            synctest::capturedLog([&] { render = p->renderNeutral(document.path(), error); });
        // Uninstalled before any assertion, because a failed ASSERT leaves the test at once and
        // would leave behind a renderer pointing at destroyed locals.
        SyncRenderPipeline::installVectorPageRenderer({});
        if (test.draws) {
            ASSERT_TRUE(render) << error;
            // The renderer is asked for up to 2048 pixels and returns 300 by 200; the render keeps
            // that size and is not enlarged.
            EXPECT_EQ(render->longEdge, 300);
            EXPECT_FALSE(render->isHDR);
            EXPECT_TRUE(fs::exists(render->file));
        } else {
            EXPECT_FALSE(render);
            EXPECT_EQ(error, "documento vettoriale non rasterizzabile");
            EXPECT_NE(log.find(" — documento vettoriale non rasterizzabile (EPS PostScript"),
                      std::string::npos);
        }
        // A renderer that draws nothing and a missing one end in the same error. The recorded
        // sizes tell them apart: one request for 2048 against none at all.
        EXPECT_EQ(askedSizes, test.installed ? std::vector<int>{2048} : std::vector<int>{});
    }
}

TEST_F(SyncRenderPipelineTest, FilesArePlacedInOneRenameAndNeverOutsideTheirRoot) {
    const auto source = scratch / "incoming.bin";
    std::ofstream(source) << "new";
    const auto destination = scratch / "placed" / "file.bin";
    fs::create_directories(destination.parent_path());
    std::ofstream(destination) << "old";
    ASSERT_TRUE(installFileAtomically(source, destination));
    EXPECT_EQ(renderRead(destination), "new");

    // A rename that fails leaves the destination and no temporary file.
    const auto blocked = scratch / "placed" / "folder";
    // A file cannot be renamed over a directory, which makes the last step fail after the
    // temporary file was prepared.
    fs::create_directories(blocked / "inside");
    const auto failed = installFileAtomically(source, blocked);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("rename di folder fallito (errno "), std::string::npos);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    // Temporary files start with a dot, so any such name left in the folder means the failed
    // attempt did not clean up.
    for (const auto& entry : fs::directory_iterator(scratch / "placed"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // Names from outside stay below their root.
    const auto root = scratch / "mirror";
    const auto outside = scratch / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "link");
    // The form with a root and a relative name creates the missing folders in between.
    ASSERT_TRUE(installFileAtomically(source, root, "a/b/c.bin"));
    EXPECT_EQ(renderRead(root / "a" / "b" / "c.bin"), "new");
    // Covers a step above the root, an absolute path, a link that leads out of the root, a name
    // that goes down and then further up, an empty name, and one that resolves to the root itself.
    // The link is the one case that comparing the text of the path would not catch.
    for (const auto* name : {"../escape.bin", "/tmp/escape.bin", "link/escape.bin", "a/../../x",
                             "", "a/.."})
        EXPECT_FALSE(installFileAtomically(source, root, name)) << name;
    EXPECT_TRUE(fs::is_empty(outside));
    // This is where "../escape.bin" would have landed, one level above the root.
    EXPECT_FALSE(fs::exists(scratch / "escape.bin"));
}

}  // namespace
}  // namespace quillmarsh
