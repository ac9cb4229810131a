/*
 * Takes a scanned host through the life of plug-in instances and checks, action by action, what
 * each effect was told. Parameter changes reach an effect between a begin and an end notice, and a
 * render follows them; the test library records these actions and PluginLog reads them back. The
 * log is cleared before the step under test, so an expected sequence holds that step alone. A live
 * instance is begun explicitly and survives renders and purges, whereas a warm one is left behind
 * by a render and reused by the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/OFXSuites.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace ofxhost {
namespace {

using testing::makeBundle;
using testing::PluginLog;
using Lines = std::vector<std::string>;

const std::string kBegin = "OfxActionBeginInstanceChanged";
const std::string kEnd = "OfxActionEndInstanceChanged";
const std::string kCreate = "OfxActionCreateInstance";
const std::string kDestroy = "OfxActionDestroyInstance";
// One render is these three actions in this order, without any parameter notices, which come
// before it.
const Lines kRender = {"OfxImageEffectActionBeginSequenceRender", "OfxImageEffectActionRender",
                       "OfxImageEffectActionEndSequenceRender"};

// Joins two expected sequences. The left side is taken by value, so constants such as kRender are
// not altered.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The log writes the parameter's name after the action, separated by a space.
std::string changed(const std::string& name) {
    return "OfxActionInstanceChanged " + name;
}

class OFXInstances : public ::testing::Test {
protected:
    void SetUp() override {
        loop_ = platform::testing::TestMainLoop::install();
        root_ = platform::testing::makeScratchFolder("ofx-instances");
        host_ = std::make_unique<MGOFXHost>(testing::testHostOptions(root_));
        binary_ = makeBundle(root_ / "plugins", "suite");
        host_->setPluginSearchRoots(std::vector<std::string>{(root_ / "plugins").string()});
        host_->scanAndDescribe();
        // The log is opened after the scan, because the scan is what loads the library into this
        // process. Clearing it drops the load and describe actions, so tests see only what they
        // cause.
        log_ = std::make_unique<PluginLog>(binary_);
        log_->clear();
    }

    Lines actions(const std::string& identifier = "test.gain") const {
        return log_->actionsOf(identifier);
    }
    // The current value in the live instance of test.gain. An empty list means either that no such
    // parameter exists or that there is no live instance to hold a value.
    OFXParamList valueOf(const std::string& name) {
        for (const auto& d : host_->parametersForPlugin("test.gain"))
            if (d.name == name) return d.value.value_or(OFXParamList{});
        return {};
    }

    std::shared_ptr<platform::testing::TestMainLoop> loop_;
    std::filesystem::path root_;
    std::filesystem::path binary_;
    std::unique_ptr<MGOFXHost> host_;
    std::unique_ptr<PluginLog> log_;
};

TEST_F(OFXInstances, ALiveInstanceIsMadeOnceAndSyncRemakesIt) {
    const OFXParamDictionary params{{"gain", {2.0}}};
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", params));
    // The first pair encloses the given parameter. The second, empty pair is what a pass that
    // finds nothing changed sends, as the render test below shows.
    EXPECT_EQ(actions(), (Lines{kCreate, kBegin, changed("gain"), kEnd, kBegin, kEnd}));
    EXPECT_TRUE(host_->hasLiveInstanceForPlugin("test.gain"));
    EXPECT_EQ(valueOf("gain"), OFXParamList{2.0});
    EXPECT_EQ(valueOf("level"), OFXParamList{20.0});  // set by the plug-in on the change

    log_->clear();
    // Beginning again while the instance lives, with the same parameters, succeeds without a word
    // to the plug-in.
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", params));
    EXPECT_TRUE(actions().empty());

    // Syncing, by contrast, starts afresh even for equal parameters, and the old instance is
    // destroyed before the new one is created.
    ASSERT_TRUE(host_->syncLiveInstanceForPlugin("test.gain", params));
    EXPECT_EQ(actions(), (Lines{kDestroy, kCreate, kBegin, changed("gain"), kEnd, kBegin, kEnd}));

    log_->clear();
    host_->destroyLiveInstance("test.gain");
    EXPECT_EQ(actions(), Lines{kDestroy});
    EXPECT_FALSE(host_->hasLiveInstanceForPlugin("test.gain"));
    EXPECT_FALSE(valueOf("gain").size());
}

TEST_F(OFXInstances, ArgumentAndLookupFailuresChangeNothing) {
    struct Case {
        std::string name;
        OFXResult result;
        std::string error;
    };
    std::vector<float> pixels(4, 0.25f);
    // The calls run here, in the order written, while the table is built; the loop below only
    // compares the results.
    const std::vector<Case> cases = {
        {"empty identifier", host_->beginLiveInstanceForPlugin("", {}), "invalid arguments"},
        {"unknown plug-in", host_->syncLiveInstanceForPlugin("test.none", {}),
         "plugin 'test.none' not found"},
        {"no live instance", host_->setParam("gain", {1.0}, "test.gain"), "no live instance"},
        {"empty name", host_->setParam("", {1.0}, "test.gain"), "invalid arguments"},
        {"zero width", host_->renderPlugin("test.gain", pixels.data(), 0, 1), "invalid arguments"},
        {"null buffer", host_->renderPlugin("test.gain", nullptr, 1, 1), "invalid arguments"},
        {"failed create", host_->renderPlugin("test.failCreate", pixels.data(), 1, 1),
         "CreateInstance failed (stat 1)"},
        {"no output clip", host_->renderPlugin("test.noOutput", pixels.data(), 1, 1),
         "the context exposes no Source/Output"},
        {"failed render", host_->renderPlugin("test.failRender", pixels.data(), 1, 1),
         "Render failed (stat 1)"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error(), c.error) << c.name;
    }
    // The effect whose render fails was reached, yet the caller's buffer is as it was, so a failed
    // render leaves no half-finished picture.
    EXPECT_EQ(pixels, std::vector<float>(4, 0.25f));
    // An unknown name can be told apart from a missing instance only once there is a live one;
    // before that setParam answers "no live instance".
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {}));
    EXPECT_EQ(host_->setParam("nothing", {1.0}, "test.gain").error(),
              "unknown parameter 'nothing'");
    // The parameter exists, but the plug-in itself answers the notice with a failure, and that
    // status is passed on.
    EXPECT_EQ(host_->setParam("title", {std::string("x")}, "test.gain").error(),
              "InstanceChanged failed (stat 1)");

    // The instance that cannot render stays warm: the next render makes none.
    log_->clear();
    EXPECT_FALSE(host_->renderPlugin("test.noOutput", pixels.data(), 1, 1));
    EXPECT_TRUE(actions("test.noOutput").empty());
    EXPECT_EQ(actions("test.failCreate"), Lines{});
    EXPECT_FALSE(host_->renderPlugin("test.failCreate", pixels.data(), 1, 1));
    // A failed creation is neither kept nor destroyed: each render tries again, and no destroy
    // action follows.
    EXPECT_EQ(actions("test.failCreate"), Lines{kCreate});
}

TEST_F(OFXInstances, RendersSendOnlyTheChangesAfterTheFirst) {
    // Two pixels. With a gain of 2 the colours 0.1, 0.2, 0.3 become 0.2, 0.4, 0.6, while the
    // alphas 1.0 and 0.5 stay.
    std::vector<float> pixels = {0.1f, 0.2f, 0.3f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    const OFXParamDictionary twice{{"gain", {2.0}}};
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1, twice));
    EXPECT_EQ(pixels, (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_EQ(actions(), (Lines{kCreate, kBegin, changed("gain"), kEnd, kBegin, kEnd} + kRender));

    // A warm instance hears every given parameter again.
    log_->clear();
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1, twice));
    EXPECT_EQ(actions(), (Lines{kBegin, changed("gain"), kEnd, kBegin, kEnd} + kRender));

    // A live instance hears only what changed; nothing at all for no dictionary twice.
    ASSERT_TRUE(
        host_->beginLiveInstanceForPlugin("test.gain", {{"gain", {2.0}}, {"count", {5.0}}}));
    log_->clear();
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1, twice));
    // The render names only the gain, which already is 2, so the gain is not sent. The count, left
    // out this time, goes from 5 back to its default, and that is the one change.
    EXPECT_EQ(actions(), (Lines{kBegin, changed("count"), kEnd} + kRender));
    log_->clear();
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1, twice));
    // Nothing differs any more, yet a given dictionary still costs an empty begin and end.
    EXPECT_EQ(actions(), (Lines{kBegin, kEnd} + kRender));
    // This render takes the gain back out, so it has a change to send; it is left out of the
    // comparison by clearing the log after it. Only the second one without a dictionary goes
    // straight to rendering.
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1));
    log_->clear();
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 1));
    EXPECT_EQ(actions(), kRender);
}

TEST_F(OFXInstances, ValuesAreReadByTheParameterKind) {
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {}));
    struct Case {
        std::string param;
        OFXParamList given;
        OFXParamList expected;
    };
    // The order of the cases matters, because they share one instance: the unknown mode expects
    // "soft" only because the case before it set that. Numbers for an integer lose their fraction,
    // 7.9 becoming 7, and text is converted to a number and back where the kind asks for it.
    const std::vector<Case> cases = {
        {"mode", {std::string("Linear")}, {std::string("linear")}},  // by option label
        {"mode", {std::string("soft")}, {std::string("soft")}},      // by enum entry
        {"mode", {std::string("unknown")}, {std::string("soft")}},   // left as it was
        {"mode", {2.0}, {std::string("linear")}},                    // by index
        {"count", {7.9}, {7.0}},
        {"count", {std::string("4")}, {4.0}},
        {"offset", {0.5}, {0.5, 0.75}},  // only the dimensions given
        {"look", {std::string("Cool")}, {std::string("Cool")}},
        {"title", {3.5}, {std::string("3.5")}},
        {"gain", {}, {1.0}},  // an empty list restores the default
    };
    for (const Case& c : cases) {
        // The plug-in answers a change of the title with a failure, as the error test shows, but
        // the value is stored all the same; so only the value is checked.
        if (c.param != "title") {
            EXPECT_TRUE(host_->setParam(c.param, c.given, "test.gain")) << c.param;
        } else {
            (void)host_->setParam(c.param, c.given, "test.gain");
        }
        EXPECT_EQ(valueOf(c.param), c.expected) << c.param;
    }
    log_->clear();
    ASSERT_TRUE(host_->setParam("count", {}, "test.gain"));
    // Going back to the default is a change like any other and is announced to the plug-in.
    EXPECT_EQ(actions(), (Lines{kBegin, changed("count"), kEnd}));
    EXPECT_EQ(valueOf("count"), OFXParamList{3.0});
}

TEST_F(OFXInstances, AParameterLeftOutOfTheNextRenderReturnsToItsDefault) {
    ASSERT_TRUE(
        host_->beginLiveInstanceForPlugin("test.gain", {{"gain", {3.0}}, {"count", {3.0}}}));
    log_->clear();
    std::vector<float> pixels(4, 1.0f);
    // The count is 3 both times and stays silent. The gain is missing now and falls from 3 to 1,
    // so pixels of 1.0 come out as 1.0; a gain left at 3 would have tripled them.
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 1, 1, {{"count", {3.0}}}));
    EXPECT_EQ(actions(), (Lines{kBegin, changed("gain"), kEnd} + kRender));
    EXPECT_EQ(valueOf("gain"), OFXParamList{1.0});
    EXPECT_EQ(pixels, std::vector<float>(4, 1.0f));
}

TEST_F(OFXInstances, ButtonsArePressedOnTheGuiThreadOnly) {
    OFXResult away;
    // The thread is joined at once, so nothing runs side by side; only the calling thread differs.
    // The refusal comes before any instance is made.
    std::thread([&] { away = host_->pressButton("reset", "test.gain"); }).join();
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error(), "pressButton requires the main thread");
    EXPECT_TRUE(actions().empty());

    ASSERT_TRUE(host_->pressButton("reset", "test.gain"));
    // Without a live instance one is created for this press alone and destroyed after it.
    EXPECT_EQ(actions(), (Lines{kCreate, kBegin, changed("reset"), kEnd, kDestroy}));

    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {{"gain", {2.5}}}));
    log_->clear();
    ASSERT_TRUE(host_->pressButton("reset", "test.gain"));
    EXPECT_EQ(actions(), (Lines{kBegin, changed("reset"), kEnd}));
    // The press reached the live instance, where the plug-in's reset took the gain from 2.5 back
    // to 1.
    EXPECT_EQ(valueOf("gain"), OFXParamList{1.0});
}

TEST_F(OFXInstances, PurgingKeepsOrDropsTheWarmInstances) {
    std::vector<float> pixels(4, 1.0f);
    ASSERT_TRUE(host_->renderPlugin("test.noop", pixels.data(), 1, 1));
    // This effect writes nothing, so what comes back is the empty output and not the input of 1.0.
    EXPECT_EQ(pixels, std::vector<float>(4, 0.0f));  // the output starts zeroed
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {}));
    log_->clear();

    host_->purgeCaches(false);
    // A plain purge reaches the warm and the live instance alike and ends neither.
    EXPECT_EQ(actions("test.noop"), Lines{"OfxActionPurgeCaches"});
    EXPECT_EQ(actions("test.gain"), Lines{"OfxActionPurgeCaches"});
    log_->clear();
    std::vector<std::string> lines;
    setOFXLogSink([&](const std::string& line) { lines.push_back(line); });
    host_->handleMemoryPressure(true);
    setOFXLogSink(nullptr);
    EXPECT_EQ(lines, Lines{"[OFX] memory pressure (critical) — PurgeCaches to every instance, "
                           "warm ones dropped"});
    // Under critical pressure the warm instance is destroyed without a purge action first. The
    // live one stays, since its parameter values would be lost with it.
    EXPECT_EQ(actions("test.noop"), Lines{kDestroy});
    EXPECT_TRUE(host_->hasLiveInstanceForPlugin("test.gain"));
    log_->clear();
    ASSERT_TRUE(host_->renderPlugin("test.noop", pixels.data(), 1, 1));
    // The dropped instance has to be made again. No parameters are given, so no notices stand
    // between creation and render.
    EXPECT_EQ(actions("test.noop"), Lines{kCreate} + kRender);
}

TEST_F(OFXInstances, ARescanEndsEveryInstanceAndReloadsEveryPlugin) {
    std::vector<float> pixels(4, 1.0f);
    ASSERT_TRUE(host_->renderPlugin("test.noop", pixels.data(), 1, 1));
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {{"gain", {2.0}}}));
    log_->clear();
    const std::string report = host_->scanAndDescribe();
    EXPECT_NE(report.find("• test.gain  v1.2\n  «gain»"), std::string::npos) << report;
    const Lines reloaded{"OfxActionUnload", "OfxActionLoad", "OfxActionDescribe",
                         "OfxImageEffectActionDescribeInContext OfxImageEffectContextFilter"};
    // The instance goes before its plug-in is unloaded, for both kinds of instance; the reverse
    // order would call into an effect that has already been told to unload.
    EXPECT_EQ(actions("test.noop"), Lines{kDestroy} + reloaded);
    EXPECT_EQ(actions("test.gain"), Lines{kDestroy} + reloaded);
    EXPECT_FALSE(host_->hasLiveInstanceForPlugin("test.gain"));
    EXPECT_EQ(host_->setParam("gain", {3.0}, "test.gain").error(), "no live instance");
}

TEST_F(OFXInstances, EveryCreatedInstanceIsDestroyed) {
    std::vector<float> pixels(16, 1.0f);
    setOFXHardwareThreadsForTesting(10);
    ASSERT_TRUE(host_->renderPlugin("test.threads", pixels.data(), 2, 2));
    setOFXHardwareThreadsForTesting(0);
    EXPECT_EQ(pixels[0], 2.0f);
    EXPECT_EQ(pixels[3], 1.0f);
    ASSERT_TRUE(host_->renderPlugin("test.gain", pixels.data(), 2, 2));
    ASSERT_TRUE(host_->pressButton("reset", "test.noop"));
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {}));
    // Ends the host while the log stays open, so that the actions of its shutdown can still be
    // read.
    host_.reset();
    const Lines lines = log_->lines();
    auto count = [&](const std::string& action) {
        // The space in front makes the whole action name match, and not merely the end of a longer
        // one.
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.ends_with(" " + action); });
    };
    // Rendering made one for test.threads and one for test.gain, the button a short-lived one for
    // test.noop, and the live instance of test.gain is the fourth: it does not take over the warm
    // one.
    EXPECT_EQ(count(kCreate), 4);
    EXPECT_EQ(count(kDestroy), 4);
    // One for each of the nine registered effects. The generator was unloaded during the scan,
    // before SetUp() cleared the log.
    EXPECT_EQ(count("OfxActionUnload"), 9);
}

// Whether `thread` of this process is asleep on a lock with no deadline
// (futex, x86-64 system call 202, with a null timeout).
bool waitsOnALockWithoutDeadline(pid_t thread) {
    // For a sleeping thread the kernel lists the call's number and then its arguments, so the
    // fifth word is the fourth argument, the timeout. A running thread shows the word "running",
    // and an unreadable file leaves the strings empty; both give false.
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number, address, operation, value, timeout;
    file >> number >> address >> operation >> value >> timeout;
    return number == "202" && timeout == "0x0";
}

// A palette edit on the GUI thread while a thumbnail's render holds the host
// waits for that render and is then applied.
TEST_F(OFXInstances, AnEditOnTheGuiThreadWaitsForARenderInFlight) {
    std::vector<float> pixels(4, 1.0f);
    ASSERT_TRUE(host_->beginLiveInstanceForPlugin("test.gain", {}));
    const pid_t gui = ::gettid();
    OFXResult slow;
    std::thread render([&] { slow = host_->renderPlugin("test.slow", pixels.data(), 1, 1); });
    // Waits until the render is inside the effect. Without this the edit could get to the host
    // first and there would be nothing to wait for.
    log_->call("testofx_wait_slow_entered");
    std::atomic<bool> answered = false;
    // Lets the render go on once the GUI thread is seen asleep on the lock. It also stops watching
    // when the edit has already returned, so an edit that does not wait makes the test fail and
    // not hang.
    std::thread release([&] {
        while (!answered && !waitsOnALockWithoutDeadline(gui)) std::this_thread::yield();
        log_->call("testofx_release_slow");
    });

    const OFXResult edited = host_->setParam("gain", {2.0}, "test.gain");
    answered = true;
    // The render ends only after it was released, so the releasing thread is joined first.
    release.join();
    render.join();
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_TRUE(slow);
    EXPECT_EQ(valueOf("gain"), OFXParamList{2.0});
    const Lines lines = log_->lines();
    const auto rendered =
        std::find(lines.begin(), lines.end(), "test.slow OfxImageEffectActionEndSequenceRender");
    const auto notified = std::find(lines.begin(), lines.end(), "test.gain " + changed("gain"));
    // The render's last action must come before the edit's notice. If the render is not in the
    // log, its position is the end and this comparison fails; a missing notice is caught by the
    // next line.
    EXPECT_LT(rendered, notified);
    EXPECT_NE(notified, lines.end());
}

}  // namespace
}  // namespace ofxhost
