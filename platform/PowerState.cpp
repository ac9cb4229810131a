/*
 * Reads small one-line sysfs files and reduces them to a thermal level and an on-battery flag.
 * Both queries walk a folder, treat a file that cannot be read as an empty line, and keep no state
 * between calls. Callers reach the instance through a shared holder whose content can be replaced.
 */
#include "platform/PowerState.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

// Gives an empty string when the file is missing, unreadable or empty; the callers take that as no
// value.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

PowerState::PowerState(std::filesystem::path powerSupplies)
    : powerSupplies_(std::move(powerSupplies)) {}

PowerState::PowerState(std::filesystem::path powerSupplies, std::filesystem::path thermalZones)
    : powerSupplies_(std::move(powerSupplies)), thermalZones_(std::move(thermalZones)) {}

ThermalState PowerState::thermalState() const {
    // Temperatures are millidegrees; a zone without a reading counts for nothing.
    auto number = [](const std::filesystem::path& path) -> std::optional<long long> {
        const std::string text = firstLine(path);
        if (text.empty()) return std::nullopt;
        long long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole line must be a number: "45000" is read as 45000, while "45000 C" counts as no
        // reading.
        if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return value;
    };
    ThermalState worst = ThermalState::nominal;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk rather than an
    // exception, and the state stays nominal.
    for (const auto& zone : std::filesystem::directory_iterator(thermalZones_, error)) {
        if (!zone.path().filename().string().starts_with("thermal_zone")) continue;
        const auto temperature = number(zone.path() / "temp");
        if (!temperature) continue;
        for (int trip = 0; trip < 32; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip);
            const std::string type = firstLine(zone.path() / (prefix + "_type"));
            // Trip points are probed upwards from 0, and the first one without a type ends the
            // zone.
            if (type.empty()) break;
            const auto limit = number(zone.path() / (prefix + "_temp"));
            if (!limit || *limit <= 0 || *temperature < *limit) continue;
            ThermalState reached = ThermalState::nominal;
            if (type == "critical")
                reached = ThermalState::critical;
            else if (type == "hot" || type == "passive")
                reached = ThermalState::serious;
            else if (type == "active")
                reached = ThermalState::fair;
            // Relies on the enumerators being declared from mildest to worst. At 86000, a passive
            // trip at 85000 and a critical one at 100000 give serious.
            worst = std::max(worst, reached);
        }
    }
    return worst;
}

bool PowerState::isLowPowerMode() const {
    std::error_code error;
    bool discharging = false;
    for (const auto& entry : std::filesystem::directory_iterator(powerSupplies_, error)) {
        const std::string type = firstLine(entry.path() / "type");
        // An online mains supply settles the answer at once, whereas a discharging battery is only
        // noted, since a mains entry may still follow in the folder.
        if (type == "Mains" && firstLine(entry.path() / "online") == "1") return false;
        if (type == "Battery" && firstLine(entry.path() / "status") == "Discharging") {
            discharging = true;
        }
    }
    return discharging;
}

PowerState& PowerState::shared() {
    return SharedInstance<PowerState>::get();
}

void PowerState::replaceShared(std::shared_ptr<PowerState> state) {
    SharedInstance<PowerState>::replace(std::move(state));
}

}  // namespace platform
