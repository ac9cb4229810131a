// The program's own cloud entitlements as the suite sync engine reads them,
// over platform::Entitlements (the process's table unless a test gives one).
// Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/cloud/Entitlements.hpp"

namespace suitesynccore {

namespace SuiteEntitlements {

inline constexpr std::string_view containerIdentifiersKey =
    platform::Entitlements::containerIdentifiersKey;
inline constexpr std::string_view containerEnvironmentKey =
    platform::Entitlements::containerEnvironmentKey;

// The entitlement's value, or none when it is not present.
inline std::optional<platform::Entitlements::Value> value(
    std::string_view key,
    const platform::Entitlements& entitlements = platform::Entitlements::process()) {
    return entitlements.value(key);
}

// True only when the container-identifiers entitlement is a list of texts
// holding the identifier exactly.
inline bool includesContainer(
    std::string_view identifier,
    const platform::Entitlements& entitlements = platform::Entitlements::process()) {
    return entitlements.includesContainer(identifier);
}

}  // namespace SuiteEntitlements

}  // namespace suitesynccore
