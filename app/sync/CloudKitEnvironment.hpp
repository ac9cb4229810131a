// The cloud environment this process syncs against and how that was decided,
// each computed once at first use and never changed. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quillmarsh {

class CloudKitEnvironment {
public:
    enum class Environment { development, production };

    CloudKitEnvironment() = delete;

    static Environment current();
    // A short text saying how current() was decided.
    static const std::string& detectionReason();
    // Runs the detection: (environment, reason).
    static std::pair<Environment, std::string> detect();

    // "Development" or "Production".
    static std::string_view rawValue(Environment environment);
};

}  // namespace quillmarsh
