// The requests for originals that wait for the user's decision, and the
// photos whose original this computer is sending or fetching right now; the
// inspector shows both. Read from any thread; changed on the main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

// One participant's request for the original of a photo of a shared folder.
struct PendingOriginalRequest {
    platform::UUID assetID;
    platform::UUID requesterDeviceID;
    std::optional<std::string> requesterName;
    // The local photo's name (never the name the requester wrote).
    std::string fileName;
    platform::Date requestedAt;
    std::string zoneName;
    std::string ownerName;
    std::string folderName;

    // "origreq-" + asset + "-" + requesting device.
    std::string recordName() const;
    // The requester's name trimmed of white space and line ends, or "un
    // partecipante" when that leaves nothing.
    std::string requesterLabel() const;
    bool operator==(const PendingOriginalRequest&) const = default;
};

class OriginalRequestInbox {
public:
    static OriginalRequestInbox& shared();
    static std::shared_ptr<OriginalRequestInbox> sharedPointer();

    // Newest request first.
    platform::Published<std::vector<PendingOriginalRequest>> pending;
    platform::Published<std::set<platform::UUID>> busyAssetIDs;

    // Main thread: sorts by request date, newest first, and publishes only a
    // list that differs from the current one.
    void setPending(std::vector<PendingOriginalRequest> requests);
    void setBusy(const platform::UUID& assetID, bool busy);
};

}  // namespace quillmarsh
