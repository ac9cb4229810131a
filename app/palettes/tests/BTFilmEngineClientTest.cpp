#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/palettes/BTFilmEngineClient.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using ofxhost::OFXParamDictionary;
using platform::Value;
using platform::ValueArray;
using platform::ValueMap;

// An engine in this process: answers at once, or holds its answers until
// the test releases them (to let calls time out); renders double each value
// of the shared frame.
class FakeService final : public MGFilmEngineXPC {
public:
    bool answers = true;
    ValueArray effects;
    ValueArray descriptors;
    std::optional<std::string> error;
    std::vector<std::string> calls;
    std::vector<ValueMap> params;

    void scanAndDescribe(std::function<void(std::string)> reply) override {
        handle("scan", [reply] { reply("report"); });
    }
    void renderablePlugins(ListReply reply) override {
        handle("renderable", [this, reply] { reply(effects); });
    }
    void parametersForPlugin(const std::string& id, ListReply reply) override {
        handle("parameters " + id, [this, reply] { reply(descriptors); });
    }
    void beginLiveInstanceForPlugin(const std::string& id, const ValueMap& p,
                                    ErrorReply reply) override {
        params.push_back(p);
        handle("begin " + id, [this, reply] { reply(error); });
    }
    void syncLiveInstanceForPlugin(const std::string& id, const ValueMap& p,
                                   ErrorReply reply) override {
        params.push_back(p);
        handle("sync " + id, [this, reply] { reply(error); });
    }
    void destroyLiveInstance(const std::string& id, std::function<void()> reply) override {
        handle("destroy " + id, reply);
    }
    void hasLiveInstanceForPlugin(const std::string& id, std::function<void(bool)> reply) override {
        handle("has " + id, [reply] { reply(true); });
    }
    void setParam(const std::string& name, const ValueArray& values, const std::string& id,
                  ErrorReply reply) override {
        params.push_back({{name, values}});
        handle("set " + name + " " + id, [this, reply] { reply(error); });
    }
    void pressButton(const std::string& name, const std::string& id, ErrorReply reply) override {
        handle("press " + name + " " + id, [this, reply] { reply(error); });
    }
    void purgeCaches(bool drop, std::function<void()> reply) override {
        handle(drop ? "purge warm" : "purge", reply);
    }
    void renderPlugin(const std::string& id, const MGFilmEngineSurface& surface, const ValueMap& p,
                      ErrorReply reply) override {
        params.push_back(p);
        handle("render " + id, [this, surface, reply] {
            if (error) return reply(error);
            auto frame = MGFilmEngineFrame::map(surface);
            if (!frame) return reply(std::string("unmappable"));
            for (int y = 0; y < surface.height; ++y) {
                auto* row = reinterpret_cast<float*>(frame->row(y));
                for (int i = 0; i < surface.width * 4; ++i) row[i] *= 2;
            }
            reply(std::nullopt);
        });
    }

    // Blocks until `count` calls arrived (a safety limit fails the test
    // rather than hanging it).
    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return calls.size() >= count; });
    }
    void releaseHeld() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& answer : held) answer();
    }

private:
    void handle(std::string name, std::function<void()> answer) {
        {
            std::lock_guard lock(mutex_);
            calls.push_back(std::move(name));
            if (!answers) held_.push_back(std::move(answer));
        }
        arrived_.notify_all();
        if (answers) answer();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::function<void()>> held_;
};

struct FakeConnection final : MGFilmEngineConnection {
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::function<void()> invalidation, interruption;
    bool resumed = false;
    std::optional<MGFilmEngineXPCInterface> interface;

    void setRemoteInterface(MGFilmEngineXPCInterface i) override { interface = std::move(i); }
    void setInvalidationHandler(std::function<void()> h) override { invalidation = std::move(h); }
    void setInterruptionHandler(std::function<void()> h) override { interruption = std::move(h); }
    void resume() override { resumed = true; }
    std::shared_ptr<MGFilmEngineXPC> remoteProxy(std::function<void(std::string)>) override {
        return service;
    }
};

struct FakeProcess final : MGFilmEngineExtensionProcess {
    std::expected<std::shared_ptr<MGFilmEngineConnection>, std::string> connection;
    std::expected<std::shared_ptr<MGFilmEngineConnection>, std::string> makeXPCConnection()
        override {
        return connection;
    }
};

struct FakeRegistry final : MGFilmEngineExtensionRegistry {
    struct Lists final : Identities {
        std::deque<std::vector<MGFilmEngineExtensionIdentity>> lists;
        std::optional<std::vector<MGFilmEngineExtensionIdentity>> next() override {
            if (lists.empty()) return std::nullopt;
            auto list = lists.front();
            lists.pop_front();
            return list;
        }
    };
    std::optional<std::string> discoveryError;
    std::deque<std::vector<MGFilmEngineExtensionIdentity>> lists;
    std::optional<std::string> launchError;
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::optional<std::string> connectionError;
    std::vector<std::string> launched;
    int asked = 0;

    std::expected<std::unique_ptr<Identities>, std::string> identities(
        std::string_view point) override {
        ++asked;
        EXPECT_EQ(point, MGFilmEngineExtensionPointIdentifier);
        if (discoveryError) return std::unexpected(*discoveryError);
        auto out = std::make_unique<Lists>();
        out->lists = lists;
        return out;
    }
    std::expected<std::shared_ptr<MGFilmEngineExtensionProcess>, std::string> launch(
        const MGFilmEngineExtensionIdentity& identity, std::function<void()>) override {
        launched.push_back(identity.bundleIdentifier);
        if (launchError) return std::unexpected(*launchError);
        auto process = std::make_shared<FakeProcess>();
        if (connectionError)
            process->connection = std::unexpected(*connectionError);
        else
            process->connection = connection;
        return process;
    }
};

const MGFilmEngineExtensionIdentity kEngine{"com.example.engine", "/ext/a"};
const MGFilmEngineExtensionIdentity kOther{"com.example.other", "/ext/b"};

ValueArray twoEffects() {
    return {Value(ValueMap{{"identifier", "fx.glow"}, {"label", "Glow"}}),
            Value(ValueMap{{"label", "no identifier"}}),
            Value(ValueMap{{"identifier", "fx.grain"}, {"label", "Grain"}})};
}

class BTFilmEngineClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        MGFilmEngineBridge::resetForTesting();
        MGFilmEngineBridge::setExtensionEngineBuildForTesting(true);
        client = std::make_shared<BTFilmEngineClient>(
            BTFilmEngineClient::Collaborators{registry, [this](const std::string& line) {
                                                  std::lock_guard lock(logMutex);
                                                  lines.push_back(line);
                                              }});
    }
    void TearDown() override { MGFilmEngineBridge::resetForTesting(); }

    FakeService& service() { return *registry->connection->service; }
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex);
        return lines;
    }
    // Connected over a service that answers the probe with two effects.
    void connectEngine() {
        service().effects = twoEffects();
        client->connect(kEngine);
        ASSERT_EQ(MGFilmEngineBridge::status(), 4);
        service().calls.clear();
        lines.clear();
    }

    platform::testing::TestTimeScope time;
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::shared_ptr<BTFilmEngineClient> client;
    std::mutex logMutex;
    std::vector<std::string> lines;
};

TEST_F(BTFilmEngineClientTest, InstallDoesNothingInABuildWithoutTheExtension) {
    MGFilmEngineBridge::setExtensionEngineBuildForTesting(false);
    platform::SharedInstance<BTFilmEngineClient>::replace(client);
    BTFilmEngineClient::install();
    time.runUntilIdle();
    EXPECT_EQ(registry->asked, 0);
    EXPECT_EQ(MGFilmEngineBridge::status(), 0);
    EXPECT_EQ(MGFilmEngineBridge::statusSummary(), "");

    MGFilmEngineBridge::setExtensionEngineBuildForTesting(true);
    registry->lists = {{kEngine}};
    service().effects = twoEffects();
    BTFilmEngineClient::install();
    time.runUntilIdle();
    EXPECT_EQ(registry->asked, 1);
    EXPECT_EQ(MGFilmEngineBridge::statusSummary(), "Film engine: running, 2 effects available.");
    EXPECT_EQ(MGFilmEngineBridge::statusDetail(), kEngine.bundleIdentifier);
    EXPECT_EQ(MGFilmEngineBridge::backend(), client);
    platform::SharedInstance<BTFilmEngineClient>::replace(nullptr);
}

TEST_F(BTFilmEngineClientTest, EachListFromTheRegistryConnectsOrDisconnects) {
    registry->lists = {{kEngine, kOther}, {}, {kOther}};
    client->discover();
    EXPECT_EQ(registry->launched,
              (std::vector<std::string>{"com.example.engine", "com.example.other"}));
    const std::vector<std::string> expected{
        "[FilmEngine] 2 film engines installed, using the first",
        "[FilmEngine] connected: com.example.engine",
        "[FilmEngine] no film engine extension registered for "
        "com.int.qe7nw2.fennelcot.filmengine",
        "[FilmEngine] connected: com.example.other",
    };
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(registry->connection->resumed);
    ASSERT_TRUE(registry->connection->interface);
    EXPECT_EQ(registry->connection->interface->restricted.size(), 6u);
    // The probe: no effects, but the extension answers.
    EXPECT_EQ(service().calls.back(), "scan");
    EXPECT_EQ(MGFilmEngineBridge::status(), 4);
    EXPECT_EQ(MGFilmEngineBridge::pluginCount(), 0);
    EXPECT_EQ(MGFilmEngineBridge::backend(), client);

    registry->lists = {{}};
    client->discover();
    EXPECT_EQ(MGFilmEngineBridge::statusSummary(),
              "Film engine: the extension is not registered with the system.");
    EXPECT_EQ(MGFilmEngineBridge::backend(), nullptr);
    EXPECT_EQ(client->scanAndDescribe(), "Film engine not reachable");
}

TEST_F(BTFilmEngineClientTest, FailuresLeaveTheEngineNotReachableWithTheReason) {
    struct Case {
        const char* name;
        std::optional<std::string> discovery, launch, connection;
        std::string line, summary;
    };
    const Case cases[] = {
        {"discovery",
         "registry gone",
         {},
         {},
         "[FilmEngine] discovery failed: registry gone",
         "Film engine: not reachable (registry gone)."},
        {"launch",
         {},
         "no such bundle",
         {},
         "[FilmEngine] connect failed: no such bundle",
         "Film engine: not reachable (no such bundle)."},
        {"connection",
         {},
         {},
         "refused",
         "[FilmEngine] connect failed: refused",
         "Film engine: not reachable (refused)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MGFilmEngineBridge::setBackend(client);
        lines.clear();
        registry->discoveryError = c.discovery;
        registry->launchError = c.launch;
        registry->connectionError = c.connection;
        registry->lists = {{kEngine}};
        client->discover();
        EXPECT_EQ(log(), std::vector<std::string>{c.line});
        EXPECT_EQ(MGFilmEngineBridge::statusSummary(), c.summary);
        if (!c.discovery) {
            EXPECT_EQ(MGFilmEngineBridge::backend(), nullptr);
        }
    }
}

TEST_F(BTFilmEngineClientTest, AnExtensionThatNeverAnswersTimesOutOnTheClock) {
    service().answers = false;
    auto connecting = std::async(std::launch::async, [&] { client->connect(kEngine); });
    ASSERT_TRUE(service().waitForCalls(1));
    time.clock().advance(4.0);
    EXPECT_EQ(connecting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    time.clock().advance(4.0);
    ASSERT_TRUE(service().waitForCalls(2));
    time.clock().advance(8.0);
    connecting.get();
    EXPECT_EQ(service().calls, (std::vector<std::string>{"renderable", "scan"}));
    EXPECT_EQ(MGFilmEngineBridge::statusSummary(),
              "Film engine: not reachable (no answer from the extension).");
    EXPECT_EQ(std::ranges::count(log(), "[FilmEngine] call timed out after 8.0s"), 2);
    // A time-out keeps the connection; an answer that comes late is dropped.
    service().releaseHeld();
    EXPECT_EQ(MGFilmEngineBridge::backend(), client);

    lines.clear();
    std::vector<float> pixels(4, 0.25f);
    auto rendering = std::async(std::launch::async, [&] {
        return client->renderPlugin("fx.glow", pixels.data(), 1, 1, {});
    });
    ASSERT_TRUE(service().waitForCalls(3));
    time.clock().advance(8.0);
    EXPECT_EQ(rendering.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    time.clock().advance(112.0);
    EXPECT_EQ(rendering.get().error(), "Film engine not reachable");
    EXPECT_EQ(log(), std::vector<std::string>{"[FilmEngine] call timed out after 120.0s"});
}

TEST_F(BTFilmEngineClientTest, WhileDisconnectedEveryOperationGivesItsAnswerAtOnce) {
    std::vector<float> pixels(4 * 100, 1.0f);
    const std::string unreachable = "Film engine not reachable";
    EXPECT_EQ(client->scanAndDescribe(), unreachable);
    EXPECT_TRUE(client->discoveredIdentifiers().empty());
    EXPECT_TRUE(client->renderablePlugins().empty());
    EXPECT_TRUE(client->parametersForPlugin("fx").empty());
    EXPECT_EQ(client->beginLiveInstanceForPlugin("fx", {}).error(), unreachable);
    EXPECT_EQ(client->syncLiveInstanceForPlugin("fx", {}).error(), unreachable);
    client->destroyLiveInstance("fx");
    EXPECT_FALSE(client->hasLiveInstanceForPlugin("fx"));
    EXPECT_EQ(client->setParam("gain", {1.0}, "fx").error(), unreachable);
    EXPECT_EQ(client->pressButton("reset", "fx").error(), unreachable);
    client->purgeCaches(true);
    EXPECT_EQ(client->renderPlugin("fx", pixels.data(), 10, 10, {}).error(), unreachable);
    EXPECT_EQ(client->renderPlugin("fx", pixels.data(), 0, 100, {}).error(), "invalid arguments");
    EXPECT_EQ(client->renderPlugin("fx", pixels.data(), 1 << 30, 1 << 30, {}).error(),
              "film engine: could not allocate a 1073741824\u00d71073741824 frame");
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(service().calls.empty());
}

TEST_F(BTFilmEngineClientTest, ConnectedOperationsTravelAsProtocolValues) {
    connectEngine();
    const std::vector<ofxhost::OFXPluginSummary> effects{{"fx.glow", "Glow"},
                                                         {"fx.grain", "Grain"}};
    EXPECT_EQ(client->renderablePlugins(), effects);
    EXPECT_EQ(client->discoveredIdentifiers(), (std::vector<std::string>{"fx.glow", "fx.grain"}));

    ofxhost::OFXParamDescriptor gain;
    gain.name = "gain";
    gain.type = "OfxParamTypeDouble";
    gain.label = "Gain";
    gain.groups = {"Look"};
    gain.defaultValue = {1.0};
    gain.min = std::vector{0.0};
    gain.max = std::vector{4.0};
    gain.value = ofxhost::OFXParamList{2.5};
    service().descriptors = {MGFilmEngineEncodeDescriptor(gain), Value("not a descriptor"),
                             Value(ValueMap{{"type", "no name"}})};
    const auto descriptors = client->parametersForPlugin("fx.glow");
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].label, "Gain");
    EXPECT_EQ(descriptors[0].groups, std::vector<std::string>{"Look"});
    EXPECT_EQ(descriptors[0].max, std::vector{4.0});
    EXPECT_EQ(descriptors[0].value, ofxhost::OFXParamList{2.5});
    EXPECT_FALSE(descriptors[0].options);

    const OFXParamDictionary params{{"gain", {1.5}}, {"mode", {std::string("soft")}}};
    EXPECT_TRUE(client->beginLiveInstanceForPlugin("fx.glow", params));
    EXPECT_EQ(MGFilmEngineDecodeParams(service().params.back()), params);
    EXPECT_TRUE(client->hasLiveInstanceForPlugin("fx.glow"));
    service().error = "no such parameter";
    EXPECT_EQ(client->setParam("size", {3.0}, "fx.glow").error(), "no such parameter");
    EXPECT_EQ(client->pressButton("reset", "fx.glow").error(), "no such parameter");
    client->destroyLiveInstance("fx.glow");
    client->purgeCaches(true);
    EXPECT_EQ(service().calls,
              (std::vector<std::string>{"renderable", "renderable", "parameters fx.glow",
                                        "begin fx.glow", "has fx.glow", "set size fx.glow",
                                        "press reset fx.glow", "destroy fx.glow", "purge warm"}));

    // A reply with values the interface does not let through counts as none.
    service().effects = {Value(ValueMap{{"identifier", Value(platform::Data{1})}})};
    EXPECT_TRUE(client->renderablePlugins().empty());
    EXPECT_EQ(log().back(),
              "[FilmEngine] call failed: the reply to renderablePluginsWithReply: holds values "
              "the interface does not allow");
}

TEST_F(BTFilmEngineClientTest, RendersPassThroughOneSharedSurfacePerSize) {
    connectEngine();
    // Three pixels: 48 bytes a row, padded in the surface.
    std::vector<float> pixels;
    for (int i = 0; i < 3 * 2 * 4; ++i) pixels.push_back(static_cast<float>(i));
    std::vector<float> expected = pixels;
    for (float& v : expected) v *= 2;
    ASSERT_TRUE(client->renderPlugin("fx.glow", pixels.data(), 3, 2, {{"gain", {2.0}}}));
    EXPECT_EQ(pixels, expected);
    EXPECT_GT(client->surface(3, 2)->rowBytes(), 48u);

    service().error = "render failed";
    EXPECT_EQ(client->renderPlugin("fx.glow", pixels.data(), 3, 2, {}).error(), "render failed");
    EXPECT_EQ(pixels, expected);

    auto hd = client->surface(1920, 1080);
    EXPECT_EQ(client->surface(1920, 1080), hd);
    auto small = client->surface(1280, 720);
    EXPECT_NE(small, hd);
    EXPECT_NE(client->surface(1920, 1080), hd);
    EXPECT_EQ(hd->surface().pixelFormat, 0x52476641u);
}

TEST_F(BTFilmEngineClientTest, ALostConnectionIsReportedAndDropped) {
    for (const char* why : {"invalidated", "interrupted"}) {
        SCOPED_TRACE(why);
        connectEngine();
        auto surface = client->surface(8, 8);
        ASSERT_NE(surface, nullptr);
        auto& connection = *registry->connection;
        auto handler =
            std::string(why) == "invalidated" ? connection.invalidation : connection.interruption;
        ASSERT_TRUE(handler);
        handler();
        EXPECT_EQ(log(), std::vector<std::string>{"[FilmEngine] connection " + std::string(why)});
        EXPECT_EQ(MGFilmEngineBridge::statusDetail(), why);
        EXPECT_EQ(MGFilmEngineBridge::backend(), nullptr);
        EXPECT_FALSE(connection.invalidation);
        EXPECT_NE(client->surface(8, 8), surface);
        EXPECT_EQ(client->scanAndDescribe(), "Film engine not reachable");
    }
}

TEST_F(BTFilmEngineClientTest, ANewConnectionLeavesTheEarlierOnesLossUnheard) {
    connectEngine();
    auto earlier = registry->connection;
    registry->connection = std::make_shared<FakeConnection>();
    service().effects = twoEffects();
    client->connect(kOther);
    EXPECT_FALSE(earlier->invalidation);
    EXPECT_FALSE(earlier->interruption);
    ASSERT_TRUE(registry->connection->invalidation);
    EXPECT_EQ(MGFilmEngineBridge::statusDetail(), kOther.bundleIdentifier);
    EXPECT_EQ(client->renderablePlugins().size(), 2u);
    EXPECT_TRUE(earlier->service->calls.empty());
}

TEST(MGFilmEngineFrame, TheServiceMapsOnlyAFrameTheFileCanHold) {
    auto frame = MGFilmEngineFrame::make(5, 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rowBytes() % 64, 0u);
    auto shared = MGFilmEngineFrame::map(frame->surface());
    ASSERT_NE(shared, nullptr);
    reinterpret_cast<float*>(shared->row(2))[19] = 7.0f;
    EXPECT_EQ(reinterpret_cast<float*>(frame->row(2))[19], 7.0f);

    auto bad = [&](auto change) {
        MGFilmEngineSurface s = frame->surface();
        change(s);
        return MGFilmEngineFrame::map(s) == nullptr;
    };
    EXPECT_TRUE(bad([](MGFilmEngineSurface& s) { s.height = 4; }));
    EXPECT_TRUE(bad([](MGFilmEngineSurface& s) { s.rowBytes = 16 * 4; }));
    EXPECT_TRUE(bad([](MGFilmEngineSurface& s) { s.pixelFormat = 0x42475241; }));
    EXPECT_TRUE(bad([](MGFilmEngineSurface& s) { s.descriptor = -1; }));
    EXPECT_TRUE(bad([](MGFilmEngineSurface& s) { s.rowBytes = std::size_t(1) << 62; }));
    EXPECT_EQ(MGFilmEngineFrame::make(0, 10), nullptr);
}

}  // namespace
}  // namespace quillmarsh
