// Names of the synced library's record zones. Pure functions; any thread.
#pragma once

#include <string_view>

namespace librarykit {

struct BTSchema {
    static constexpr std::string_view sharedFolderZonePrefix = "shared-";

    // A library folder shared through a zone of its own: "shared-" and the
    // folder's UUID (either case).
    static bool isSharedFolderZoneName(std::string_view zoneName);
};

}  // namespace librarykit
