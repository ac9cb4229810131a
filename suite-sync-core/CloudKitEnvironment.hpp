// Which cloud database environment (Development or Production) this process
// syncs against, and how that was decided; names marked for Development and
// build labels. The environments themselves are platform::cloud::Environment
// (raw values "Development" and "Production"). current() and
// detectionReason() are computed once; everything may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/URL.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace suitesynccore {

using platform::cloud::Environment;

class CloudKitEnvironment {
public:
    CloudKitEnvironment() = delete;

    static constexpr std::string_view developmentMarker = "~development";

    // Exactly "Development" or "Production"; none for any other text.
    static std::optional<Environment> fromRawValue(std::string_view text) {
        return platform::cloud::environmentFromRawValue(text);
    }

    // The environment and the reason text: the declared entitlement, else
    // the application's own declaration, else get-task-allow, else Production.
    static std::pair<Environment, std::string> detect(
        std::optional<Environment> declared,
        const platform::Entitlements& entitlements = platform::Entitlements::process());

    // detect() with no declaration, for the process.
    static Environment current();
    static const std::string& detectionReason();
    static bool isDevelopment() { return current() == Environment::development; }

    // The name marked for Development: unchanged in Production, for an empty
    // name or one already marked; else "~development" appended, after a new
    // "#" when the name has none.
    static std::string markedName(std::string_view name) { return markedName(name, current()); }
    static std::string markedName(std::string_view name, Environment environment);
    static std::string markedName(const platform::URL& url) { return markedName(url.absoluteString()); }

    // The title with " — Developer ID" when the flag is set, else with
    // " — Development" in Development.
    static std::string buildLabel(std::string_view title, bool developerID) {
        return buildLabel(title, developerID, current());
    }
    static std::string buildLabel(std::string_view title, bool developerID,
                                  Environment environment);
};

}  // namespace suitesynccore
