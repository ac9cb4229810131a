#include "library-kit/BTHistoryVersion.hpp"

#include <cmath>
#include <cstdint>

namespace librarykit {

std::string BTHistoryVersion::identityKey() const {
    const double ms = std::trunc(savedAt.unixTime() * 1000);
    const auto whole = std::isfinite(ms) && std::fabs(ms) < 9.2e18 ? static_cast<std::int64_t>(ms)
                                                                   : std::int64_t{0};
    return std::to_string(whole) + "|" + origin.value_or("") + "|" + payload;
}

}  // namespace librarykit
