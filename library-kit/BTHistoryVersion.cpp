/*
 * Turns a version's save time, origin and payload into a comparable text key.
 */
#include "library-kit/BTHistoryVersion.hpp"

#include <cmath>

namespace librarykit {

std::int64_t BTHistoryVersion::savedAtMilliseconds() const {
    const double ms = std::round(savedAt.unixTime() * 1000);
    // Casting NaN or a value beyond the int64 range is undefined, so those give 0.
    return std::isfinite(ms) && std::fabs(ms) < 9.2e18 ? static_cast<std::int64_t>(ms)
                                                       : std::int64_t{0};
}

std::string BTHistoryVersion::identityKey() const {
    return std::to_string(savedAtMilliseconds()) + "|" + origin.value_or("") + "|" + payload;
}

}  // namespace librarykit
