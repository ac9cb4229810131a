// The names of the cloud service's places and things: environments, database
// scopes, account states, zone and record identifiers and references between
// records. Value types; any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud {

// The owner name every answer gives the caller's own zones.
inline constexpr std::string_view currentUserDefaultName = "__defaultOwner__";
inline constexpr std::string_view defaultZoneName = "_defaultZone";

enum class Environment { development, production };
// "Development" or "Production".
std::string_view rawValue(Environment environment);
// Exactly "Development" or "Production"; none for any other text.
std::optional<Environment> environmentFromRawValue(std::string_view text);

enum class DatabaseScope { publicDatabase = 1, privateDatabase = 2, sharedDatabase = 3 };

enum class AccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4
};

struct RecordZoneID {
    std::string zoneName{defaultZoneName};
    std::string ownerName{currentUserDefaultName};

    bool operator==(const RecordZoneID&) const = default;
    auto operator<=>(const RecordZoneID&) const = default;
};

struct RecordID {
    std::string recordName;
    RecordZoneID zoneID;

    bool operator==(const RecordID&) const = default;
    auto operator<=>(const RecordID&) const = default;
};

struct Reference {
    enum class Action { none = 0, deleteSelf = 1 };
    RecordID recordID;
    Action action = Action::none;

    bool operator==(const Reference&) const = default;
};

inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace platform::cloud

template <>
struct std::hash<platform::cloud::RecordZoneID> {
    std::size_t operator()(const platform::cloud::RecordZoneID& id) const noexcept {
        return platform::cloud::hashCombine(std::hash<std::string>{}(id.zoneName),
                                            std::hash<std::string>{}(id.ownerName));
    }
};

template <>
struct std::hash<platform::cloud::RecordID> {
    std::size_t operator()(const platform::cloud::RecordID& id) const noexcept {
        return platform::cloud::hashCombine(std::hash<std::string>{}(id.recordName),
                                            std::hash<platform::cloud::RecordZoneID>{}(id.zoneID));
    }
};
