// The library sync's defaults keys: the sync switch, the pause, the folders
// kept out of sync and whether neutral proxies go up. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct SyncDefaults {
    // A Boolean. Absent (or not a Boolean), the account decides: see
    // LibrarySyncSettings::isSyncEnabled; the default here is the unknown account's.
    static constexpr platform::DefaultsKey<bool> enabled{"BTLibrarySyncEnabled", true};
    static constexpr platform::DefaultsKey<bool> paused{"BTLibrarySyncPaused", false};
    // A data value holding a JSON array of folder paths.
    static constexpr platform::DefaultsKey<platform::Value> excludedFolders{
        "BTLibrarySyncExcludedFolders"};
    // Whether changed photos also upload their neutral proxy; written by
    // nothing in the program, read once per process.
    static constexpr platform::DefaultsKey<bool> uploadsProxies{"BTUploadsProxies", true};
};

}  // namespace quillmarsh
