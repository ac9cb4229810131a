// The system's memory-pressure warnings for the OpenFX host, from the
// kernel's pressure-stall figures (the "some" and "full" lines of
// /proc/pressure/memory): a timer on the given queue reads the file and tells
// the handler when the pressure rises to a warning or to critical. Without
// the file (an older kernel) it never fires. Parsing is pure; the monitor is
// used from the queue it was given.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/DispatchQueue.hpp"

namespace ofxhost {

// Share of the last ten seconds (percent) in which some task, or every
// task, waited for memory.
struct OFXPressureReading {
    double someAvg10 = 0.0;
    double fullAvg10 = 0.0;
};

// The "some" and "full" lines' avg10; none unless the text has the "some" line.
std::optional<OFXPressureReading> parseOFXPressure(std::string_view text);

enum class OFXPressureLevel { normal, warning, critical };

struct OFXPressureOptions {
    std::filesystem::path file = "/proc/pressure/memory";
    double intervalSeconds = 5.0;
    double warningSomeAvg10 = 10.0;  // some task stalled this share of the time
    double criticalFullAvg10 = 5.0;  // every task stalled this share of the time
    double criticalSomeAvg10 = 40.0;
};

OFXPressureLevel OFXPressureLevelOf(const OFXPressureReading& reading,
                                    const OFXPressureOptions& options);

class OFXMemoryPressureMonitor {
public:
    // `handler(critical)` runs on `queue` when the level rises above the one
    // last told; after a return to normal the next rise is told again.
    OFXMemoryPressureMonitor(OFXPressureOptions options, platform::DispatchQueue queue,
                             std::function<void(bool critical)> handler);
    ~OFXMemoryPressureMonitor();
    OFXMemoryPressureMonitor(const OFXMemoryPressureMonitor&) = delete;
    OFXMemoryPressureMonitor& operator=(const OFXMemoryPressureMonitor&) = delete;

    // Reads the file once and tells the handler if the level rose.
    void poll();

private:
    OFXPressureOptions options_;
    std::function<void(bool)> handler_;
    OFXPressureLevel told_ = OFXPressureLevel::normal;
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace ofxhost
