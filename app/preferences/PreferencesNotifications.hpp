// The notification that asks the showing preferences host window for the
// settings. Constant data; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

struct ShowPreferences {
    static constexpr std::string_view name = "ShowPreferences";
};

}  // namespace quillmarsh
