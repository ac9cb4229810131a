/*
 * Checks memory-pressure handling first as plain text parsing and rating, then inside a running
 * host. The fixture points the host's monitor at a scratch file in the kernel's pressure format,
 * renders once so that a warm instance exists, and steps virtual time by one monitor interval per
 * tick. Each tick returns the actions the plug-in logged, while the log sink collects the host's
 * own lines. Both records are emptied at the start of a tick, so an expectation covers one
 * interval only.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/OFXMemoryPressure.hpp"
#include "ofx-host/OFXSuites.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace ofxhost {
namespace {

using Lines = std::vector<std::string>;

// Only the two avg10 figures vary. The other numbers are fixed filler, so a parser that picked a
// wrong column would fail the value checks.
std::string psi(double some, double full) {
    return "some avg10=" + std::to_string(some) + " avg60=0.57 avg300=1.24 total=73125836\n" +
           "full avg10=" + std::to_string(full) + " avg60=0.04 avg300=0.18 total=36258554\n";
}

TEST(OFXMemoryPressure, ReadsTheTenSecondAveragesAndRatesThem) {
    struct Case {
        std::string text;
        std::optional<double> some;
        double full;
        OFXPressureLevel level;
    };
    const std::vector<Case> cases = {
        {psi(0.0, 0.0), 0.0, 0.0, OFXPressureLevel::normal},
        {psi(9.99, 4.99), 9.99, 4.99, OFXPressureLevel::normal},
        {psi(10.0, 0.0), 10.0, 0.0, OFXPressureLevel::warning},
        {psi(12.5, 5.0), 12.5, 5.0, OFXPressureLevel::critical},
        {psi(40.0, 0.0), 40.0, 0.0, OFXPressureLevel::critical},
        // An older kernel's file has no "full" line.
        {"some avg10=15.00 avg60=0.00 avg300=0.00 total=0\n", 15.0, 0.0, OFXPressureLevel::warning},
        {"", std::nullopt, 0.0, OFXPressureLevel::normal},
        {"some avg10=high avg60=0.00\n", std::nullopt, 0.0, OFXPressureLevel::normal},
        {"full avg10=50.00 avg60=0.00\n", std::nullopt, 0.0, OFXPressureLevel::normal},
        {"some avg10=nan avg60=0\n", std::nullopt, 0.0, OFXPressureLevel::normal},
    };
    // The cases rely on the default thresholds: "some" warns from 10 and is critical at 40, and
    // "full" is critical from 5. With 12.5 and 5.0 the "some" figure alone would be a warning, but
    // "full" raises it to critical.
    const OFXPressureOptions options;
    for (const Case& c : cases) {
        const auto reading = parseOFXPressure(c.text);
        // This has to be an ASSERT, because the lines below dereference both optionals.
        ASSERT_EQ(reading.has_value(), c.some.has_value()) << c.text;
        if (!reading) continue;
        EXPECT_DOUBLE_EQ(reading->someAvg10, *c.some) << c.text;
        EXPECT_DOUBLE_EQ(reading->fullAvg10, c.full) << c.text;
        EXPECT_EQ(OFXPressureLevelOf(*reading, options), c.level) << c.text;
    }
}

class OFXPressurePurge : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::testing::makeScratchFolder("ofx-pressure");
        OFXHostOptions options = testing::testHostOptions(root_);
        options.pressure.file = root_ / "memory";
        options.pressure.intervalSeconds = 2.0;
        // The file is written before the host is built, so the monitor starts from normal
        // pressure.
        setPressure(0, 0);
        host_ = std::make_unique<MGOFXHost>(options);
        binary_ = testing::makeBundle(root_ / "plugins", "suite");
        host_->setPluginSearchRoots(std::vector<std::string>{(root_ / "plugins").string()});
        host_->scanAndDescribe();
        log_ = std::make_unique<testing::PluginLog>(binary_);
        std::vector<float> pixels(4, 1.0f);
        ASSERT_TRUE(host_->renderPlugin("test.noop", pixels.data(), 1, 1));  // a warm instance
        // Scanning and the warm-up render also leave actions in the log; they are dropped here so
        // that ticks show only what pressure causes.
        log_->clear();
        setOFXLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    // The sink captures the fixture, so it must be removed before lines_ is destroyed.
    void TearDown() override { setOFXLogSink(nullptr); }

    // The temporary stream closes at the end of the statement, so the next tick reads a complete
    // file.
    void setPressure(double some, double full) {
        std::ofstream(root_ / "memory") << psi(some, full);
    }
    // Lets one monitor interval pass and the purge it starts run.
    Lines tick() {
        log_->clear();
        lines_.clear();
        time_.advanceAndRun(2.0);
        return log_->actionsOf("test.noop");
    }

    // Declared first and therefore destroyed last, so the test clock outlives the host that runs
    // on it.
    platform::testing::TestTimeScope time_;
    std::filesystem::path root_;
    std::filesystem::path binary_;
    std::unique_ptr<MGOFXHost> host_;
    std::unique_ptr<testing::PluginLog> log_;
    Lines lines_;
};

TEST_F(OFXPressurePurge, RisingPressurePurgesOnceAndCriticalDropsTheWarmInstances) {
    EXPECT_EQ(tick(), Lines{});

    setPressure(20, 0);
    EXPECT_EQ(tick(), Lines{"OfxActionPurgeCaches"});
    EXPECT_EQ(lines_, Lines{"[OFX] memory pressure (warn) — PurgeCaches to every instance"});
    EXPECT_EQ(tick(), Lines{});  // still a warning: told once

    // Going from warning to critical counts as a new rise. The warm instance logs its destruction
    // here and no separate purge.
    setPressure(20, 30);
    EXPECT_EQ(tick(), Lines{"OfxActionDestroyInstance"});
    EXPECT_EQ(lines_, Lines{"[OFX] memory pressure (critical) — PurgeCaches to every instance, "
                            "warm ones dropped"});
    EXPECT_EQ(tick(), Lines{});

    // Back to normal, the next rise is told again; a file that cannot be read
    // tells nothing.
    setPressure(0, 0);
    EXPECT_EQ(tick(), Lines{});
    // The critical step destroyed the warm instance, so another render is needed to give the last
    // rise something to drop.
    std::vector<float> pixels(4, 1.0f);
    ASSERT_TRUE(host_->renderPlugin("test.noop", pixels.data(), 1, 1));
    std::filesystem::remove(root_ / "memory");
    EXPECT_EQ(tick(), Lines{});
    // Writing recreates the removed file. "some" is 0 here, so the critical level comes from
    // "full" alone.
    setPressure(0, 50);
    EXPECT_EQ(tick(), Lines{"OfxActionDestroyInstance"});
}

}  // namespace
}  // namespace ofxhost
