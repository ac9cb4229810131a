// The notification that asks the showing preferences host window for the
// settings. Constant data; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

inline constexpr std::string_view showPreferencesNotification = "ShowPreferences";

}  // namespace quillmarsh
