// The machine's thermal state and low-power mode, which pace background work.
// On this system low power means running on battery (sysfs power supplies);
// the thermal state is the hottest thermal zone against its trip points
// (sysfs thermal zones), nominal without a reading. Any thread; each call
// reads sysfs afresh. Tests replace the shared instance with their own values.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/SharedInstance.hpp"

namespace platform {

enum class ThermalState { nominal, fair, serious, critical };

class PowerState {
public:
    // `powerSupplies` is the sysfs folder of power supplies.
    explicit PowerState(std::filesystem::path powerSupplies = "/sys/class/power_supply");
    // `thermalZones` is the sysfs folder of thermal zones.
    PowerState(std::filesystem::path powerSupplies, std::filesystem::path thermalZones);
    virtual ~PowerState() = default;

    // A zone at or above a trip point of type "critical" is critical, "hot" or
    // "passive" (the kernel throttles) serious, "active" (fans) fair.
    virtual ThermalState thermalState() const;
    // True while a battery discharges and no mains supply is online.
    virtual bool isLowPowerMode() const;

    static PowerState& shared();
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;
    static void replaceShared(std::shared_ptr<PowerState> state);

private:
    std::filesystem::path powerSupplies_;
    std::filesystem::path thermalZones_ = "/sys/class/thermal";
};

// Serious and critical hold background work back.
inline bool isHot(ThermalState state) {
    return state == ThermalState::serious || state == ThermalState::critical;
}

}  // namespace platform
