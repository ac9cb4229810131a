// One version of a photo's edit history as the synced library carries it:
// the save time, the label of its source, and the develop payload as JSON
// text. Value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.hpp"

namespace librarykit {

struct BTHistoryVersion {
    platform::Date savedAt;
    std::optional<std::string> origin;
    std::string payload;

    // savedAt in whole milliseconds since 1970, halves away from zero.
    std::int64_t savedAtMilliseconds() const;
    // The milliseconds, "|", the origin or nothing, "|", the payload text:
    // equal keys are the same version.
    std::string identityKey() const;
    bool operator==(const BTHistoryVersion&) const = default;
};

}  // namespace librarykit
