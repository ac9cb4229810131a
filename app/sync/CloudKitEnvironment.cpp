#include "app/sync/CloudKitEnvironment.hpp"

namespace quillmarsh {

std::pair<CloudKitEnvironment::Environment, std::string> CloudKitEnvironment::detect() {
    // A process here carries no signing entitlements that could name the
    // environment, so nothing says otherwise than production.
    return {Environment::production, "nessun entitlement (binario non firmato?)"};
}

CloudKitEnvironment::Environment CloudKitEnvironment::current() {
    static const Environment value = detect().first;
    return value;
}

const std::string& CloudKitEnvironment::detectionReason() {
    static const std::string reason = detect().second;
    return reason;
}

std::string_view CloudKitEnvironment::rawValue(Environment environment) {
    return environment == Environment::development ? "Development" : "Production";
}

}  // namespace quillmarsh
