/*
 * Runs the develop engine's lock, its crash fences and its failure counts through their free
 * functions, with lambdas standing in for the renderer in the cases that check a develop. The
 * state lies outside the fixture: the engine is shared by the process, the counts and quarantines
 * live in the standard user defaults, and the fences are files on disk. That is why setup frees
 * the engine and the cases remove the entries they would otherwise hand on. Cases that measure
 * time hold a TestTimeScope and move its clock by hand, and threads are lined up by spinning on
 * the number of foreground waiters before the engine is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Spins (without sleeping) until `ready` holds.
template <class Ready>
void until(Ready ready) {
    while (!ready()) std::this_thread::yield();
}

// Each case starts from a free engine: the times another test left on it
// were read from that test's clock.
class DevelopEngineLockTest : public ::testing::Test {
protected:
    void SetUp() override { resetDevelopEngineForTesting(); }
};

// The main thread takes the engine as background work, so both threads have to queue behind it.
// The holder's description shows the file name without its folder and the whole seconds held, and
// goes back to the free text after the last release.
TEST_F(DevelopEngineLockTest, ForegroundRendersGoFirstAndBackgroundKeepsAGrace) {
    platform::testing::TestTimeScope time;
    EXPECT_EQ(developEngineHolderDescription(), "nessuno (la serratura è libera)");
    acquireDevelopEngine(false, platform::URL::fileURL("/p/background.cr2"));
    EXPECT_EQ(developEngineHolderDescription(), "background.cr2 da 0s");

    std::vector<std::string> order;
    std::mutex orderLock;
    // The name is recorded while the engine is still held, so the list gives the order in which
    // the engine was taken and not the order in which the threads woke.
    auto take = [&](bool foreground, const char* name) {
        acquireDevelopEngine(foreground, platform::URL::fileURL(std::string("/p/") + name));
        {
            std::lock_guard g(orderLock);
            order.push_back(name);
        }
        releaseDevelopEngine();
    };
    // Set just before the foreground thread asks for the engine, so it holds the background thread
    // back but does not prove that the other one waits yet; the waiter count below does that.
    std::atomic<bool> foregroundWaiting{false};
    std::thread later([&] {
        until([&] { return foregroundWaiting.load(); });
        take(false, "later.cr2");
    });
    std::thread front([&] {
        foregroundWaiting = true;
        take(true, "front.cr2");
    });
    // The release has to come after the foreground request is counted. Released earlier, the
    // engine would be free for whichever thread came first and the order would mean nothing.
    until([] { return developEngineForegroundWaiters() == 1; });
    time.clock().advance(0.05);
    releaseDevelopEngine();
    front.join();
    {
        std::lock_guard g(orderLock);
        EXPECT_EQ(order, std::vector<std::string>{"front.cr2"}) << "no background within 0.3 s";
    }
    // The background thread waits on the injected clock, so that clock has to be moved past the
    // grace in polling steps; join returns once the thread has had its turn.
    for (int i = 0; i < 20; ++i) time.clock().advance(backgroundPoll);
    later.join();
    // Read without the mutex because both threads have been joined by now.
    EXPECT_EQ(order, (std::vector<std::string>{"front.cr2", "later.cr2"}));
    EXPECT_EQ(developEngineHolderDescription(), "nessuno (la serratura è libera)");
}

// Traces the count for one path: the first failure gives 1 and false, clearing takes it back to
// nothing, the next gives 1 again, and the one after reaches 2, which returns true and starts the
// quarantine. The quarantine is tied to the stored build, so changing that value alone lifts it.
TEST_F(DevelopEngineLockTest, QuarantineHoldsForOneBuildAfterTwoFailures) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string path = "/p/bad.cr2";
    EXPECT_FALSE(recordProxyRenderFailure(path, "decoder"));
    clearProxyRenderFailures(path);
    EXPECT_FALSE(recordProxyRenderFailure(path, "decoder")) << "cleared: counts 1 again";
    EXPECT_FALSE(isProxyQuarantined(path));
    EXPECT_TRUE(recordProxyRenderFailure(path, "decoder"));
    EXPECT_TRUE(isProxyQuarantined(path));
    defaults.set("BTProxyQuarantineBuild", platform::Value("older"));
    EXPECT_FALSE(isProxyQuarantined(path)) << "another build tries again";
    // A text stands where a number is expected. It reads as no failures so far, so the failure
    // recorded next is the first and returns false.
    defaults.set("BTProxyRenderFailures", platform::ValueMap{{path, platform::Value("x")}});
    EXPECT_FALSE(recordProxyRenderFailure(path, "decoder")) << "a wrong type reads as empty";

    const auto dir = platform::testing::makeScratchFolder("proxy");
    std::ofstream(dir / "a.jpg") << "x";
    std::ofstream(dir / "broken.cr2") << std::string(500, 'r');
    const auto out = platform::URL::fileURL((dir / "out.heic").string());
    EXPECT_EQ(exportGuardedNeutralProxy(platform::URL::fileURL((dir / "a.jpg").string()), out, 2048,
                                        false),
              std::nullopt);
    EXPECT_EQ(exportGuardedNeutralProxy(platform::URL::fileURL((dir / "broken.cr2").string()), out,
                                        2048, false),
              std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(proxyCrashFencePath())) << "no fence after a failure";
    // The user defaults are shared by the process, so entries left here would count against the
    // same path in another case.
    defaults.removeObject("BTProxyQuarantinedPaths");
    defaults.removeObject("BTProxyRenderFailures");
}

// The engine wait and the render time run on the injected clock: after a
// wait of more than 0.05 s a picture made meanwhile stands for the develop,
// and the scheduler is held back for the render time the clock measured.
TEST_F(DevelopEngineLockTest, WaitsAndRenderTimesRunOnTheInjectedClock) {
    struct Case {
        double wait;
        int renders;
    };
    // The two waits lie on either side of the 0.05 s limit: after 0.04 s the picture is rendered,
    // after 0.06 s the cached one is taken and the renderer is not called.
    for (const Case c : {Case{0.04, 1}, Case{0.06, 0}}) {
        platform::testing::TestTimeScope time;
        int renders = 0;
        std::vector<double> pauses;
        EngineDevelop request;
        request.imageURL = platform::URL::fileURL("/p/waits.cr2");
        request.edges = {64};
        request.foreground = true;
        // Offers a picture in both cases, so whether it is used depends on the length of the wait
        // alone.
        request.alreadyCached = [] {
            return std::optional<BitmapImage>(
                BitmapImage{64, 64, std::make_shared<std::vector<std::uint8_t>>(64 * 64 * 4, 9)});
        };
        const EngineRenderer render = [&](const std::string&, std::span<const std::int64_t> edges,
                                          const cameraraw::RawDevelopInputs&, std::int32_t) {
            ++renders;
            // The render takes its time by moving the clock itself, which makes the expected pause
            // exactly 0.7 s however fast the machine is.
            time.clock().advance(0.7);
            std::vector<std::optional<cameraraw::MGDevelopedImage>> out(edges.size());
            out[0].emplace();
            out[0]->width = out[0]->height = 64;
            out[0]->rgba8.assign(64 * 64 * 4, 200);
            return out;
        };
        acquireDevelopEngine(true, std::nullopt);
        std::map<int, BitmapImage> levels;
        std::thread develop([&] {
            levels = developOnEngine(request, render, [&](double s) { pauses.push_back(s); });
        });
        // The clock may move only once the develop is waiting; time that passes before it queues
        // would not belong to its wait.
        until([] { return developEngineForegroundWaiters() == 1; });
        time.clock().advance(c.wait);
        releaseDevelopEngine();
        develop.join();
        EXPECT_EQ(renders, c.renders) << c.wait;
        EXPECT_EQ(levels.count(64), 1u) << c.wait;
        // An assertion rather than an expectation, since pauses[0] is read below. Without a render
        // there must be no pause at all.
        ASSERT_EQ(pauses.size(), std::size_t(c.renders)) << c.wait;
        if (c.renders) {
            EXPECT_NEAR(pauses[0], 0.7, 1e-9);
        }
    }
}

// One develop at the largest size; each smaller level is reduced from the
// next larger one, its short side truncated.
TEST_F(DevelopEngineLockTest, ALevelSetIsDevelopedOnceAndReducedInTurn) {
    platform::testing::TestTimeScope time;
    std::vector<std::vector<std::int64_t>> asked;
    const EngineRenderer render = [&](const std::string&, std::span<const std::int64_t> edges,
                                      const cameraraw::RawDevelopInputs&, std::int32_t) {
        asked.emplace_back(edges.begin(), edges.end());
        std::vector<std::optional<cameraraw::MGDevelopedImage>> out(edges.size());
        out[0].emplace();
        out[0]->width = 2048;
        out[0]->height = 1365;
        out[0]->rgba8.assign(std::size_t(2048) * 1365 * 4, 120);
        return out;
    };
    EngineDevelop request;
    request.imageURL = platform::URL::fileURL("/p/levels.cr2");
    request.edges = {2048, 1024, 512, 256};
    const auto levels = developOnEngine(request, render, [](double) {});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::vector<std::int64_t>{2048}));
    // Short sides by halving and truncating: 1365 gives 682 (from 682.5), then 341, then 170 (from
    // 170.5).
    const std::map<int, std::pair<int, int>> sizes = {
        {2048, {2048, 1365}}, {1024, {1024, 682}}, {512, {512, 341}}, {256, {256, 170}}};
    ASSERT_EQ(levels.size(), sizes.size());
    for (const auto& [edge, size] : sizes)
        EXPECT_EQ(std::pair(levels.at(edge).width, levels.at(edge).height), size) << edge;
}

// A failure counted before a relaunch still counts after it, whatever bytes
// the path is made of.
TEST_F(DevelopEngineLockTest, FailureCountsOutliveARelaunch) {
    // The second path holds the single byte E9, which is not valid UTF-8, so the count has to
    // survive being stored without the path being altered or refused.
    for (const std::string path : {"/p/bad.cr2", "/p/caf\xE9/IMG_1.CR3"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(recordProxyRenderFailure(path, "decoder"));
        ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
        // Dropping the shared instance after synchronize plays the relaunch: the next call to
        // standard() has to find the count in what was stored, not in memory.
        platform::SharedInstance<platform::UserDefaults>::replace(nullptr);
        EXPECT_TRUE(recordProxyRenderFailure(path, "decoder")) << "the second failure";
        EXPECT_TRUE(isProxyQuarantined(path));
        platform::UserDefaults::standard().removeObject("BTProxyQuarantinedPaths");
    }
}

// The develop fence is a file holding the path being developed. One that is still there means the
// develop never ended, so quarantineCrashedDevelop quarantines the path it names and removes the
// fence, after which the engine refuses that path.
TEST_F(DevelopEngineLockTest, AFileThatKilledADevelopIsQuarantined) {
    for (const std::string path : {"/p/killer.cr2", "/p/caf\xE9/killer.cr2"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(platform::FileSystem::createDirectories(developCrashFencePath().parent_path()));
        ASSERT_TRUE(platform::FileSystem::writeAtomically(developCrashFencePath(), path));
        quarantineCrashedDevelop();
        EXPECT_TRUE(isProxyQuarantined(path));
        EXPECT_FALSE(std::filesystem::exists(developCrashFencePath()));
        const auto engine = rawDevelopEngine();
        EXPECT_FALSE(engine(platform::URL::fileURL(path), {256}, XMPTransformState{}))
            << "never developed again in this build";
        platform::UserDefaults::standard().removeObject("BTProxyQuarantinedPaths");
    }
}

// A fence that cannot be written is passed over in silence; the develop
// still runs, and what stood in the fence's place is left alone.
TEST_F(DevelopEngineLockTest, AFenceThatCannotBeWrittenIsPassedOverSilently) {
    platform::testing::TestTimeScope time;
    for (const auto& fence : {proxyCrashFencePath(), developCrashFencePath()}) {
        // A folder that holds a file stands where the fence goes.
        ASSERT_TRUE(platform::FileSystem::createDirectories(fence));
        std::ofstream(fence / "kept") << "x";
    }
    // Flushed before the capture so that lines buffered earlier do not land in it, and flushed
    // again before it is read so that the develop's own lines do.
    BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    writeProxyCrashFence("/p/proxy.cr2");
    EngineDevelop request;
    request.imageURL = platform::URL::fileURL("/p/develop.cr2");
    request.edges = {64};
    int renders = 0;
    developOnEngine(
        request,
        [&](const std::string&, std::span<const std::int64_t> edges,
            const cameraraw::RawDevelopInputs&, std::int32_t) {
            ++renders;
            // Hands back an empty picture for each edge: the case needs the call to happen, not
            // its result.
            return std::vector<std::optional<cameraraw::MGDevelopedImage>>(edges.size());
        },
        [](double) {});
    BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(renders, 1);
    for (const auto& fence : {proxyCrashFencePath(), developCrashFencePath()}) {
        // Silence is judged by the fence's file name, so other log lines may appear in the output
        // without failing the case.
        EXPECT_EQ(out.find(fence.filename().string()), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::exists(fence / "kept"));
        // The folders have to go, or a later case could not write its fence at these paths.
        std::filesystem::remove_all(fence);
    }
}

}  // namespace
}  // namespace quillmarsh
