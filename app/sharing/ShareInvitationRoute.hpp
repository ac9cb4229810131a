// Which accepted share invitations the program takes, and where each goes: by
// the container identifier and the name of the share's record zone. Pure
// functions; any thread.
#pragma once

#include <string_view>

#include "platform/cloud/Entitlements.hpp"
namespace quillmarsh {

inline constexpr std::string_view programContainerIdentifier =
    platform::Entitlements::programContainer;

enum class ShareInvitationRoute {
    ignoredOtherContainer,  // logged and dropped
    sharedFolder,           // a library folder shared with the user: accepted and mirrored
    gallery,                // anything else: opened in the gallery viewer
};

// The container is compared exactly.
ShareInvitationRoute routeShareInvitation(std::string_view containerIdentifier,
                                          std::string_view zoneName);

}  // namespace quillmarsh
