/*
 * Picks the cloud environment from the entitlements and derives environment-dependent names from
 * it. A declared environment wins, then get-task-allow, and Production is the fallback. The cached
 * accessors each run the detection once and keep one half of its result, which the one-argument
 * name marking then relies on.
 */
#include "app/sync/CloudKitEnvironment.hpp"

namespace quillmarsh {

namespace {

constexpr std::string_view developmentMarker = "~development";

}  // namespace

std::pair<CloudKitEnvironment::Environment, std::string> CloudKitEnvironment::detect() {
    return detect(&platform::Entitlements::process());
}

std::pair<CloudKitEnvironment::Environment, std::string> CloudKitEnvironment::detect(
    const platform::Entitlements* entitlements) {
    if (!entitlements) return {Environment::production, "entitlement del processo non leggibili"};
    // A value that names no environment is treated like a missing one and falls through to
    // get-task-allow.
    if (auto declared = fromEntitlementValue(
            entitlements->value(platform::Entitlements::containerEnvironmentKey)))
        return {*declared, "entitlement dichiarato"};
    auto allow = entitlements->value(platform::Entitlements::getTaskAllowKey);
    // Null when the entitlement is absent or not a boolean, so only a real true selects
    // Development.
    const bool* flag = allow ? std::get_if<bool>(&*allow) : nullptr;
    if (flag && *flag) return {Environment::development, "dedotto da get-task-allow"};
    return {Environment::production, "nessun entitlement (binario non firmato?)"};
}

std::optional<CloudKitEnvironment::Environment> CloudKitEnvironment::fromEntitlementValue(
    const std::optional<platform::Entitlements::Value>& value) {
    return platform::Entitlements::environmentFromValue(value);
}

CloudKitEnvironment::Environment CloudKitEnvironment::current() {
    // Initialisation of a function-local static is thread-safe, so concurrent first callers wait
    // for one detection.
    static const Environment value = detect().first;
    return value;
}

const std::string& CloudKitEnvironment::detectionReason() {
    static const std::string reason = detect().second;
    return reason;
}

std::string CloudKitEnvironment::markedName(std::string_view text) {
    return markedName(text, current());
}

std::string CloudKitEnvironment::markedName(std::string_view text, Environment environment) {
    // The suffix check makes marking idempotent: a marked name passed in again comes back
    // unchanged.
    if (environment == Environment::production || text.empty() || text.ends_with(developmentMarker))
        return std::string(text);
    std::string marked(text);
    // In Development "photos" becomes "photos#~development", while "photos#a" becomes
    // "photos#a~development", so no second "#" is added.
    if (text.find('#') == std::string_view::npos) marked += '#';
    marked += developmentMarker;
    return marked;
}

std::string_view CloudKitEnvironment::rawValue(Environment environment) {
    return platform::cloud::rawValue(environment);
}

std::optional<CloudKitEnvironment::Environment> CloudKitEnvironment::fromRawValue(
    std::string_view text) {
    return platform::cloud::environmentFromRawValue(text);
}

}  // namespace quillmarsh
