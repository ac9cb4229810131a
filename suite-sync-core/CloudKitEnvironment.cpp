/*
 * Decides between Development and Production, keeps the process's answer, and builds the names and
 * titles that show it. detect() tries its sources in order and returns the reason with the answer.
 * current() and detectionReason() read one stored pair, so both come from the same detection,
 * while markedName() and buildLabel() work from their arguments alone.
 */
#include "suite-sync-core/CloudKitEnvironment.hpp"

namespace suitesynccore {

std::pair<Environment, std::string> CloudKitEnvironment::detect(
    std::optional<Environment> declared, const platform::Entitlements& entitlements) {
    using platform::Entitlements;
    if (auto found =
            Entitlements::environmentFromValue(entitlements.value(Entitlements::containerEnvironmentKey)))
        return {*found, "declared entitlement"};
    if (declared) return {*declared, "declared by the app (entitlements unreadable)"};
    // The platform's detection without a declared entitlement: get-task-allow, else Production.
    return entitlements.detectEnvironment();
}

namespace {
const std::pair<Environment, std::string>& processEnvironment() {
    // A function-local static is initialised once even when several threads arrive together; an
    // entitlement read later does not alter the answer.
    static const auto detected = CloudKitEnvironment::detect(std::nullopt);
    return detected;
}
}  // namespace

Environment CloudKitEnvironment::current() { return processEnvironment().first; }

const std::string& CloudKitEnvironment::detectionReason() { return processEnvironment().second; }

std::string CloudKitEnvironment::markedName(std::string_view name, Environment environment) {
    std::string out(name);
    if (environment == Environment::production || out.empty() || out.ends_with(developmentMarker))
        return out;
    // "notes" becomes "notes#~development", while "a#b" becomes "a#b~development".
    if (out.find('#') == std::string::npos) out += '#';
    out += developmentMarker;
    return out;
}

std::string CloudKitEnvironment::buildLabel(std::string_view title, bool developerID,
                                            Environment environment) {
    std::string out(title);
    if (developerID)
        out += " — Developer ID";
    else if (environment == Environment::development)
        out += " — Development";
    return out;
}

}  // namespace suitesynccore
