// The images open in RAW editor windows and the grid refreshes put off while
// a twin sharing their sidecar is open. Process-wide, guarded by one lock;
// any thread. Redeemed refreshes go to the installed handler on the main queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace cameraraw {

class RawEditorOpenFiles {
public:
    RawEditorOpenFiles() = delete;

    static constexpr const char* redeemReason = "RawEditorOpenFiles.closed — debito riscosso";

    // The editor opened (or moved to) the file; a refresh put off for it is dropped.
    static void opened(const platform::URL& fileURL);
    // The editor closed (or left) the file: the put-off refreshes of every
    // image sharing its sidecar are redeemed once, on the main queue.
    static void closed(const platform::URL& fileURL);
    static bool isOpen(const platform::URL& imageURL);
    // Whether some open file has the image's sidecar.
    static bool sharesSidecarWithOpenFile(const platform::URL& imageURL);
    // The image cache's debts: one per image, replaced each time.
    static void deferRefresh(const platform::URL& imageURL);
    static void dropDeferredRefresh(const platform::URL& imageURL);

    // Refreshes one image in the image cache with the open-editor flag (so
    // that a twin still sharing a sidecar with an open file is put off again)
    // and a reason text; installed at launch by the cache.
    using RefreshHandler = std::function<void(const platform::URL&, const std::string& reason)>;
    static void setRefreshHandler(RefreshHandler handler);
    static bool hasRefreshHandler();
    // Posts the refresh of a newly written sidecar's image to the main queue.
    static void refreshAfterSidecarWrite(const platform::URL& imageURL);
    // Main queue: logs and hands each image to the refresh handler.
    static void redeemGridRefreshes(const std::vector<platform::URL>& imageURLs);

    static void resetForTesting();
};

}  // namespace cameraraw
