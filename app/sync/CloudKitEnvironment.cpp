#include "app/sync/CloudKitEnvironment.hpp"

namespace quillmarsh {

std::pair<CloudKitEnvironment::Environment, std::string> CloudKitEnvironment::detect() {
    // Nothing on this system names the environment, so production, the
    // default, holds.
    return {Environment::production, "iCloud non c'è su questo sistema: vale il default"};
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
