// What the program does with an accepted share link: a library folder shared
// through its own zone is accepted and mirrored, any other zone of the
// program's container opens in the gallery viewer, other containers are only
// logged. Main thread; the acceptance runs later on the main queue.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/publishing/SharedGalleryService.hpp"
#include "platform/cloud/CKShareMetadata.hpp"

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
    std::function<void(const std::string& zone, const std::optional<std::string>& owner)>
        acceptedInvitation;
    std::function<void()> noteShareAccepted;

    static ShareInvitationServices standard();
};

// The name the share's owner goes by: the participant's display name, else
// the identity's formatted name parts; none for an empty text.
std::optional<std::string> shareOwnerName(const platform::cloud::CKShareMetadata& metadata);

void acceptFolderShare(const platform::cloud::CKShareMetadata& metadata,
                       const ShareInvitationServices& services);

}  // namespace quillmarsh
