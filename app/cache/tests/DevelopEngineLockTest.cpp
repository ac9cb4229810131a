#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "platform/FileSystem.hpp"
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

TEST(DevelopEngineLockTest, ForegroundRendersGoFirstAndBackgroundKeepsAGrace) {
    platform::testing::TestTimeScope time;
    EXPECT_EQ(developEngineHolderDescription(), "nessuno (la serratura è libera)");
    acquireDevelopEngine(false, platform::URL::fileURL("/p/background.cr2"));
    EXPECT_EQ(developEngineHolderDescription(), "background.cr2 da 0s");

    std::vector<std::string> order;
    std::mutex orderLock;
    auto take = [&](bool foreground, const char* name) {
        acquireDevelopEngine(foreground, platform::URL::fileURL(std::string("/p/") + name));
        {
            std::lock_guard g(orderLock);
            order.push_back(name);
        }
        releaseDevelopEngine();
    };
    std::atomic<bool> foregroundWaiting{false};
    std::thread later([&] {
        until([&] { return foregroundWaiting.load(); });
        take(false, "later.cr2");
    });
    std::thread front([&] {
        foregroundWaiting = true;
        take(true, "front.cr2");
    });
    until([] { return developEngineForegroundWaiters() == 1; });
    time.clock().advance(0.05);
    releaseDevelopEngine();
    front.join();
    {
        std::lock_guard g(orderLock);
        EXPECT_EQ(order, std::vector<std::string>{"front.cr2"}) << "no background within 0.3 s";
    }
    for (int i = 0; i < 20; ++i) time.clock().advance(backgroundPoll);
    later.join();
    EXPECT_EQ(order, (std::vector<std::string>{"front.cr2", "later.cr2"}));
    EXPECT_EQ(developEngineHolderDescription(), "nessuno (la serratura è libera)");
}

TEST(DevelopEngineLockTest, QuarantineHoldsForOneBuildAfterTwoFailures) {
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
    defaults.removeObject("BTProxyQuarantinedPaths");
    defaults.removeObject("BTProxyRenderFailures");
}

TEST(DevelopEngineLockTest, AFileThatKilledADevelopIsQuarantined) {
    const std::string path = "/p/killer.cr2";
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

}  // namespace
}  // namespace quillmarsh
