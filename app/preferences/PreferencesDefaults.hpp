// The preferences' defaults keys: the page-layout helper set by hand, and the
// prefix of the Open With keys, one pair per family ("BTOpenWith." + the
// family's raw value, and the same + ".path"). Constants; any thread.
#pragma once

#include <string_view>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct PreferencesDefaults {
    // An explicit path of the helper executable; blank means the built-in one.
    static constexpr platform::DefaultsKey<std::string_view> pageLayoutHelper{"BTTamberlyHelper",
                                                                              ""};
    static constexpr std::string_view openWithPrefix = "BTOpenWith.";
};

}  // namespace quillmarsh
