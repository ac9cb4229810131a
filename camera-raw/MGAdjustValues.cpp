/*
 * Maps look names to table rows and rows to looks, falling back to neutral row 0.
 */
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

std::int32_t MGLookRow(std::optional<std::string_view> identifier) {
    if (!identifier || identifier->empty()) return 0;
    for (std::int32_t row = 1; row <= 4; ++row)
        if (MGRawLooks[row].name == *identifier) return row;
    return 0;
}

const MGRawLook& MGLookForValue(std::int32_t look) {
    // The range is tested before the cast, so -1 gives row 0, not a huge index.
    return look >= 1 && look <= 4 ? MGRawLooks[static_cast<std::size_t>(look)] : MGRawLooks[0];
}

}  // namespace cameraraw
