// The cloud environment this process syncs against and how that was decided,
// each computed once at first use from the program's entitlements and never
// changed. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace quillmarsh {

class CloudKitEnvironment {
public:
    using Environment = platform::cloud::Environment;

    CloudKitEnvironment() = delete;

    static Environment current();
    // A short Italian text saying how current() was decided.
    static const std::string& detectionReason();
    // Runs the detection over the process's entitlements: (environment, reason).
    static std::pair<Environment, std::string> detect();
    // The same over a given table; none stands for a process whose
    // entitlements cannot be read.
    static std::pair<Environment, std::string> detect(const platform::Entitlements* entitlements);

    // The container-environment entitlement's value: a text in any letter
    // case, or a list naming exactly one environment; none otherwise.
    static std::optional<Environment> fromEntitlementValue(
        const std::optional<platform::Entitlements::Value>& value);

    // `text` with "~development" appended (after "#" when it has no fragment)
    // in a Development process; unchanged in Production, when empty or when
    // already marked.
    static std::string markedName(std::string_view text);
    static std::string markedName(std::string_view text, Environment environment);

    // "Development" or "Production", and back (exactly those texts).
    static std::string_view rawValue(Environment environment);
    static std::optional<Environment> fromRawValue(std::string_view text);
};

}  // namespace quillmarsh
