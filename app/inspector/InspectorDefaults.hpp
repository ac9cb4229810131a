// The inspector's defaults keys: the stored value of the chosen tab of the
// cache and log column. Constants; any thread.
#pragma once

#include <cstdint>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct InspectorDefaults {
    // 0 is the cache tab's value.
    static constexpr platform::DefaultsKey<std::int64_t> selectedLogTab{"selectedLogTab", 0};
};

}  // namespace quillmarsh
