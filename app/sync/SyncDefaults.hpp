// The library sync's defaults keys: the sync switch, the folders kept out
// of it and the proxy upload. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct SyncDefaults {
    static constexpr platform::DefaultsKey<bool> enabled{"BTLibrarySyncEnabled", true};
    // A data value holding a JSON array of folder paths.
    static constexpr platform::DefaultsKey<platform::Value> excludedFolders{
        "BTLibrarySyncExcludedFolders"};
    // Whether changed photos also upload their neutral proxy.
    static constexpr platform::DefaultsKey<bool> uploadsProxies{"BTUploadsProxies", true};
};

}  // namespace quillmarsh
