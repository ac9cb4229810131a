// One version of a photo's edit history as the synced library carries it:
// the save time, the device it came from, and the develop payload as compact
// canonical JSON text. Value type; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Date.hpp"

namespace librarykit {

struct BTHistoryVersion {
    platform::Date savedAt;
    std::optional<std::string> origin;
    std::string payload;

    // Whole milliseconds since 1970, "|", the origin or nothing, "|", the
    // payload text: equal keys are the same version.
    std::string identityKey() const;
    bool operator==(const BTHistoryVersion&) const = default;
};

}  // namespace librarykit
