/*
 * Builds a small imitation of the Linux sysfs thermal tree for each case and checks the state
 * PowerState derives from it. A zone becomes a numbered folder with a temp file and a type and
 * temp file per trip point. The folder is passed as the second constructor argument. Temperatures
 * are thousandths of a degree Celsius, as in sysfs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PowerState.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using platform::ThermalState;

struct Trip {
    std::string type;
    long long temp;
};
struct Zone {
    // Kept as text so that a case can hold a reading that is no number, such as "warm".
    std::string temp;  // as sysfs holds it
    std::vector<Trip> trips;
};

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before PowerState reads it.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text << "\n";
}

TEST(PowerState, TheHottestZoneAgainstItsTripPointsIsTheThermalState) {
    struct Case {
        std::string name;
        std::vector<Zone> zones;
        ThermalState expected;
    };
    const Trip fans{"active", 60000}, throttle{"passive", 85000}, hot{"hot", 95000},
        critical{"critical", 105000};
    // Reaching a trip point is enough: 60000 against an active trip at 60000 is fair. 86000 passes
    // the passive trip at 85000 but not the critical one, so it is serious. A trip at 0 must be
    // ignored, or 50000 would count as above it.
    const Case cases[] = {
        {"no zones", {}, ThermalState::nominal},
        {"cool", {{"45000", {fans, throttle, critical}}}, ThermalState::nominal},
        {"fans on", {{"60000", {fans, throttle, critical}}}, ThermalState::fair},
        {"throttled", {{"86000", {fans, throttle, critical}}}, ThermalState::serious},
        {"hot", {{"96000", {hot}}}, ThermalState::serious},
        {"critical", {{"105000", {fans, critical}}}, ThermalState::critical},
        {"hottest zone counts", {{"40000", {fans}}, {"90000", {throttle}}}, ThermalState::serious},
        {"unreadable reading", {{"warm", {fans}}}, ThermalState::nominal},
        {"disabled trip", {{"50000", {{"active", 0}}}}, ThermalState::nominal},
    };
    for (const auto& c : cases) {
        const fs::path root = platform::testing::makeScratchFolder("thermal");
        for (std::size_t z = 0; z < c.zones.size(); ++z) {
            const fs::path zone = root / ("thermal_zone" + std::to_string(z));
            fs::create_directories(zone);
            write(zone / "temp", c.zones[z].temp);
            for (std::size_t t = 0; t < c.zones[z].trips.size(); ++t) {
                const std::string prefix = "trip_point_" + std::to_string(t);
                write(zone / (prefix + "_type"), c.zones[z].trips[t].type);
                write(zone / (prefix + "_temp"), std::to_string(c.zones[z].trips[t].temp));
            }
        }
        // A neighbour that is no zone and has no temp file must not disturb the result.
        fs::create_directories(root / "cooling_device0");
        const platform::PowerState state(root / "none", root);
        EXPECT_EQ(state.thermalState(), c.expected) << c.name;
    }
    EXPECT_EQ(platform::PowerState("/nonexistent", "/nonexistent").thermalState(),
              ThermalState::nominal);
}

}  // namespace
