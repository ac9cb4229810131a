// The defaults keys of the cache and log column: the stored value of its
// chosen tab. Constants; any thread.
#pragma once

#include <cstdint>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct CacheLogDefaults {
    // 0 is the cache tab's value.
    static constexpr platform::DefaultsKey<std::int64_t> selectedLogTab{"selectedLogTab", 0};
};

}  // namespace quillmarsh
