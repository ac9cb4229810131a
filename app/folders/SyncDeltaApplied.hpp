// Posted on the main queue by library sync after a folder scan was written to
// its store, and after sidecars were received from the cloud ("↓ xmp" and
// their count); the inspector's Library Sync tab follows it. Declared
// here, below both, so that one type serves the poster and its observers.
#pragma once

#include <string>
#include <string_view>

namespace quillmarsh {

struct SyncDeltaApplied {
    static constexpr std::string_view name = "BTSyncDeltaApplied";
    std::string folder;   // the scanned folder's last path component
    std::string summary;  // "+3 ~0 →0 xmp2 -0"
};

}  // namespace quillmarsh
