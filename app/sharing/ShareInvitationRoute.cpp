#include "app/sharing/ShareInvitationRoute.hpp"

#include "library-kit/BTSchema.hpp"

namespace quillmarsh {

ShareInvitationRoute routeShareInvitation(std::string_view containerIdentifier,
                                          std::string_view zoneName) {
    if (containerIdentifier != programContainerIdentifier)
        return ShareInvitationRoute::ignoredOtherContainer;
    return librarykit::BTSchema::isSharedFolderZoneName(zoneName)
               ? ShareInvitationRoute::sharedFolder
               : ShareInvitationRoute::gallery;
}

}  // namespace quillmarsh
