// What the program does with a share link: the container says what it opens;
// a library folder shared through its own zone is then accepted and mirrored,
// any other zone of the program's container opens in the gallery viewer,
// other containers are only logged. Main thread; the cloud calls run on a
// global queue and their outcomes come back on the main queue.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/publishing/SharedGalleryService.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/CKShareMetadata.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

// The services an invitation reaches; standard() are the shared ones except
// the gallery window, which the window layer installs.
struct ShareInvitationServices {
    std::function<void(const std::string&)> log;
    std::function<void(const platform::cloud::CKShareMetadata&)> showGallery;
    std::function<std::expected<SharedGalleryAcceptance, SharedGalleryError>(
        const platform::cloud::CKShareMetadata&)>
        accept;
    // The acceptance's error text for the log.
    std::function<std::string(const SharedGalleryError&)> describeAcceptError;
    std::function<void(const platform::cloud::RecordZoneID& zone,
                       const std::optional<std::string>& owner)>
        acceptedInvitation;
    std::function<void()> noteShareAccepted;

    static ShareInvitationServices standard();
};

// The name the share's owner goes by: the participant's display name, else
// the identity's formatted name parts; none for an empty text.
std::optional<std::string> shareOwnerName(const platform::cloud::CKShareMetadata& metadata);

void acceptFolderShare(const platform::cloud::CKShareMetadata& metadata,
                       const ShareInvitationServices& services);

// A link in the cloud's share-link form ("quillmarsh-cloud:" or "https:",
// ending in "/share/" and a token), which no file URL is.
bool isShareLink(const platform::URL& url);

struct ShareLinkPorts {
    // The signed-in container; none: cloud sync is off.
    std::function<std::shared_ptr<platform::cloud::Container>()> container;
    std::function<void(const std::string&)> log;

    // The program's container and the session log.
    static ShareLinkPorts standard();
};

// Asks the container on a global queue what the link opens; on the main
// queue hands the share's metadata to `accepted`, or tells `refused` (a
// headline and a line of detail) why nothing opened.
void openShareLink(
    const platform::URL& link, const ShareLinkPorts& ports,
    std::function<void(const platform::cloud::CKShareMetadata&)> accepted,
    std::function<void(const std::string& headline, const std::string& detail)> refused);

}  // namespace quillmarsh
