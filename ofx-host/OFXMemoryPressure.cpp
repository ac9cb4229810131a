/*
 * Turns the kernel's pressure text into a level and reports rises of that level. Each timer tick
 * runs poll, which reads, parses and classifies, then compares the result with told_, the level
 * last reported. A failed read or a text without a usable "some" figure leaves told_ as it was.
 * The timer's callback holds a bare pointer to the monitor, so the destructor cancels the timer.
 */
#include "ofx-host/OFXMemoryPressure.hpp"

#include <cmath>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"

namespace ofxhost {

namespace {

// The value of "avg10=" in `line`, when it is a number.
std::optional<double> avg10Of(std::string_view line) {
    const std::size_t at = line.find("avg10=");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the six characters of "avg10=". From "some avg10=1.25 avg60=0.80" this leaves "1.25";
    // without a following space the rest of the line is taken.
    std::string_view value = line.substr(at + 6);
    value = value.substr(0, value.find(' '));
    auto number = platform::parseDouble(std::string(value));
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<OFXPressureReading> parseOFXPressure(std::string_view text) {
    std::optional<double> some;
    std::optional<double> full;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.starts_with("some ")) some = avg10Of(line);
        if (line.starts_with("full ")) full = avg10Of(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (!some) return std::nullopt;
    return OFXPressureReading{*some, full.value_or(0.0)};
}

OFXPressureLevel OFXPressureLevelOf(const OFXPressureReading& reading,
                                    const OFXPressureOptions& options) {
    // With the default limits, "some" at 12 is a warning and at 45 critical, while "full" at 6 is
    // critical whatever "some" is.
    if (reading.fullAvg10 >= options.criticalFullAvg10 ||
        reading.someAvg10 >= options.criticalSomeAvg10)
        return OFXPressureLevel::critical;
    if (reading.someAvg10 >= options.warningSomeAvg10) return OFXPressureLevel::warning;
    return OFXPressureLevel::normal;
}

OFXMemoryPressureMonitor::OFXMemoryPressureMonitor(OFXPressureOptions options,
                                                   platform::DispatchQueue queue,
                                                   std::function<void(bool critical)> handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
    // The negated comparison also turns away a NaN interval. Without a timer, only a direct call
    // to poll reads the file.
    if (options_.file.empty() || !(options_.intervalSeconds > 0)) return;
    timer_ = std::make_unique<platform::Timer>(queue, [this] { poll(); });
    timer_->schedule(options_.intervalSeconds, options_.intervalSeconds,
                     options_.intervalSeconds / 10);
    timer_->resume();
}

OFXMemoryPressureMonitor::~OFXMemoryPressureMonitor() {
    if (timer_) timer_->cancel();
}

void OFXMemoryPressureMonitor::poll() {
    platform::ReadOptions limit;
    limit.maximumSize = 4096;
    auto text = platform::FileSystem::readUTF8(options_.file, limit);
    if (!text) return;
    const std::optional<OFXPressureReading> reading = parseOFXPressure(*text);
    if (!reading) return;
    const OFXPressureLevel level = OFXPressureLevelOf(*reading, options_);
    // Only a normal reading lowers told_. After critical, a drop to warning and a new rise to
    // critical are therefore not told again.
    if (level == OFXPressureLevel::normal) {
        told_ = level;
        return;
    }
    if (static_cast<int>(level) <= static_cast<int>(told_)) return;
    told_ = level;
    handler_(level == OFXPressureLevel::critical);
}

}  // namespace ofxhost
