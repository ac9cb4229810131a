#include "platform/PowerState.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

PowerState::PowerState(std::filesystem::path powerSupplies)
    : powerSupplies_(std::move(powerSupplies)) {}

ThermalState PowerState::thermalState() const {
    return ThermalState::nominal;
}

bool PowerState::isLowPowerMode() const {
    std::error_code error;
    bool discharging = false;
    for (const auto& entry : std::filesystem::directory_iterator(powerSupplies_, error)) {
        const std::string type = firstLine(entry.path() / "type");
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
