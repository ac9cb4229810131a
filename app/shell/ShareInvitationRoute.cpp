#include "app/shell/ShareInvitationRoute.hpp"

#include "app/siblings/BTCollectionRecord.hpp"

namespace quillmarsh {

bool isSharedFolderZoneName(std::string_view zoneName) {
    static constexpr std::string_view prefix = "shared-";
    return zoneName.starts_with(prefix) && parseUUID(zoneName.substr(prefix.size())).has_value();
}

ShareInvitationRoute routeShareInvitation(std::string_view containerIdentifier,
                                          std::string_view zoneName) {
    if (containerIdentifier != programContainerIdentifier)
        return ShareInvitationRoute::ignoredOtherContainer;
    return isSharedFolderZoneName(zoneName) ? ShareInvitationRoute::sharedFolder
                                            : ShareInvitationRoute::gallery;
}

}  // namespace quillmarsh
