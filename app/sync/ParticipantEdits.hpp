// What the owner of a shared folder keeps of a participant's sidecar edit:
// develop settings in the photo's edit history (the owner's own before they
// are overwritten, the participant's when the owner's copy stays) and an entry
// in the shared-folder activity log. Stateless beyond its ports; runs on the
// sync store's queue inside the sidecar decision.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

// One line of the shared-folder activity log.
struct SharedFolderActivityEvent {
    enum class Kind { applied, setAside };

    platform::UUID id;
    platform::Date date;
    Kind kind = Kind::applied;
    std::string fileName;
    std::optional<std::string> person;
    std::optional<std::string> folderName;
    std::optional<platform::URL> revealURL;
    bool inHistory = false;
};

class ParticipantEdits {
public:
    struct HistoryVersion {
        cameraraw::DevelopPayload payload;
        std::optional<std::string> origin;  // none: the owner's own
    };

    // The shared folders' people and activity log (installed by that
    // service; unset: names unknown, nothing logged) and the edit history.
    struct Ports {
        // The current user's record name once resolved.
        std::function<std::optional<std::string>()> ownRecordName;
        std::function<void()> resolveOwnRecordName;
        // A participant's display name in a zone; "Someone" while unknown.
        std::function<std::string(const std::string& user, const std::string& zone)> displayName;
        // Hands the event to the activity log on the main queue.
        std::function<void(const SharedFolderActivityEvent&)> recordActivity;

        // The photo's versions, newest first.
        std::function<std::vector<HistoryVersion>(const platform::URL&)> versions;
        // Queues one version on the edit history's queue, with its picture
        // as PNG when there is one.
        std::function<void(const platform::URL&, platform::Date, const cameraraw::DevelopPayload&,
                           std::optional<std::string> origin,
                           std::optional<platform::Data> thumbnailPNG)>
            recordVersion;
        // The photo's 256-pixel image as the image cache holds it now, as
        // PNG; none when the cache holds none.
        std::function<std::optional<platform::Data>(const platform::URL&)> cachedThumbnail;

        // The program's edit history and image cache; no people service, no
        // activity log.
        static Ports program();
    };

    static constexpr std::string_view unknownPerson = "Someone";

    explicit ParticipantEdits(Ports ports);

    // The participant who last modified a record of a shared-folder zone;
    // none for other zones and for the current user's own edits.
    std::optional<std::string> otherPerson(const std::string& zoneName,
                                           const std::optional<std::string>& modifiedBy) const;
    // The packet's develop settings; the default payload for no, an empty
    // or an unreadable packet.
    static cameraraw::DevelopPayload developPayload(std::optional<std::string_view> packet);
    // Adds the payload under `origin` unless an equal version of that origin
    // exists; whether it added one.
    bool recordReceivedVersion(const cameraraw::DevelopPayload& payload,
                               const platform::URL& imageURL,
                               const std::optional<std::string>& origin) const;

    // Before a received packet is written over the local one.
    void appliedEdit(const platform::URL& imageURL, const std::string& name,
                     const std::string& folderName, const std::string& person,
                     const std::optional<std::string>& localText,
                     std::string_view receivedText) const;
    // When the local copy stays; `conflict` is where the received one was set aside.
    void setAsideEdit(const platform::URL& imageURL, const std::string& name,
                      const std::string& folderName, const std::string& person,
                      std::string_view receivedText,
                      const std::optional<platform::URL>& conflict) const;

private:
    void record(SharedFolderActivityEvent event) const;

    Ports ports_;
};

}  // namespace quillmarsh
