// Copies, once, the preferences that earlier builds stored under former
// application identifiers into the current defaults; values already present
// always win. Runs on the main thread before any window exists.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.hpp"

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

// The preferences stored for other application identifiers.
class FormerPreferences {
public:
    virtual ~FormerPreferences() = default;
    virtual std::optional<std::vector<std::string>> keys(const std::string& identifier) = 0;
    virtual std::optional<platform::Value> value(const std::string& key,
                                                 const std::string& identifier) = 0;
};

// On this platform no other identifier's preferences are reachable.
class NoFormerPreferences final : public FormerPreferences {
public:
    std::optional<std::vector<std::string>> keys(const std::string&) override { return {}; }
    std::optional<platform::Value> value(const std::string&, const std::string&) override {
        return {};
    }
};

struct BundleIdentityMigration {
    static constexpr std::array<const char*, 2> formerIdentifiers = {
        "tollbridgeyards.mossgardener", "tollbridgeyards.mossgardener.direct"};

    // Runs once: sets ShellDefaults::bundleIdentityMigrated when done.
    static void run();
    static void run(const std::string& bundleIdentifier, platform::UserDefaults& defaults,
                    FormerPreferences& source);
};

}  // namespace quillmarsh
