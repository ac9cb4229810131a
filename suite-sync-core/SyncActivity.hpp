// What the suite sync engine is doing, as handed to its onActivityChanged
// callback. A value; two activities are equal when they are the same case
// with equal payloads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "platform/Date.hpp"

namespace suitesynccore {

namespace activity {
// Saves and deletions queued in the system engines (held saves not counted).
struct Sending {
    std::size_t queued = 0;
    bool operator==(const Sending&) const = default;
};
// The date of the last completed fetch or send, none before the first.
struct Idle {
    std::optional<platform::Date> lastSync;
    bool operator==(const Idle&) const = default;
};
// The failing error's description, or "iCloud storage full".
struct Failed {
    std::string description;
    bool operator==(const Failed&) const = default;
};
struct Stopped {
    bool operator==(const Stopped&) const = default;
};
// Started without a container.
struct Unavailable {
    bool operator==(const Unavailable&) const = default;
};
struct WaitingForAccount {
    bool operator==(const WaitingForAccount&) const = default;
};
struct Fetching {
    bool operator==(const Fetching&) const = default;
};
}  // namespace activity

using SyncActivity =
    std::variant<activity::Sending, activity::Idle, activity::Failed, activity::Stopped,
                 activity::Unavailable, activity::WaitingForAccount, activity::Fetching>;

// The text of a quota pause.
inline constexpr const char* storageFullText = "iCloud storage full";

}  // namespace suitesynccore
