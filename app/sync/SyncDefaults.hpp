// The library sync's defaults keys: the sync switch and the folders kept out
// of it. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct SyncDefaults {
    static constexpr platform::DefaultsKey<bool> enabled{"BTLibrarySyncEnabled", true};
    // A data value holding a JSON array of folder paths.
    static constexpr platform::DefaultsKey<platform::Value> excludedFolders{
        "BTLibrarySyncExcludedFolders"};
};

}  // namespace quillmarsh
