// The grid's defaults keys: the page the Kestrelgrain Pro command offers for
// downloading the application when it is not installed (a web address; the
// default where the stored one is absent or not one). Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct GridDefaults {
    static constexpr platform::DefaultsKey<std::string_view> kestrelgrainProDownloadURL{
        "KestrelgrainProDownloadURL", "https://www.mossgardener.com/kestrelgrain-pro/"};
};

}  // namespace quillmarsh
