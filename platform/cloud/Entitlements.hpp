// The program's own entitlements: a compiled-in table of typed values (text,
// Boolean, list of texts) by key, and the cloud environment they decide.
// Tests make tables of their own. Immutable; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cloud/values/Identifiers.hpp"

namespace platform {

class Entitlements {
public:
    using Value = std::variant<std::string, bool, std::vector<std::string>>;
    using Table = std::map<std::string, Value, std::less<>>;

    static constexpr std::string_view containerIdentifiersKey =
        "com.apple.developer.icloud-container-identifiers";
    static constexpr std::string_view containerEnvironmentKey =
        "com.apple.developer.icloud-container-environment";
    static constexpr std::string_view getTaskAllowKey = "com.apple.security.get-task-allow";
    static constexpr std::string_view shortGetTaskAllowKey = "get-task-allow";
    static constexpr std::string_view programContainer = "iCloud.tollbridgeyards.mossgardener";

    explicit Entitlements(Table table) : table_(std::move(table)) {}
    // This build's: the program's container; "Production" in release builds,
    // get-task-allow in debug builds.
    static const Entitlements& process();

    std::optional<Value> value(std::string_view key) const;
    // True only when the identifiers entitlement is a list holding `identifier`.
    bool includesContainer(std::string_view identifier) const;

    // A text "development" or "production" in any letter case, or a list whose
    // such entries all name one environment; none otherwise.
    static std::optional<cloud::Environment> environmentFromValue(
        const std::optional<Value>& value);
    // The declared environment, else Development when either get-task-allow
    // key is true, else Production; with the reason of that step.
    std::pair<cloud::Environment, std::string> detectEnvironment() const;

private:
    Table table_;
};

}  // namespace platform
