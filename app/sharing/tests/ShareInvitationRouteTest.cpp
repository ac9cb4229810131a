/*
 * Table test of how routeShareInvitation sorts an invitation by container and zone name: a foreign
 * container is ignored whatever its zone, and within the program's own container only "shared-"
 * followed by a full UUID leads to the shared folder route. Everything else there falls to the
 * gallery.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "app/sharing/ShareInvitationRoute.hpp"

namespace quillmarsh {
namespace {

TEST(ShareInvitationRoute, ByContainerAndZone) {
    struct Case {
        std::string_view container;
        std::string_view zone;
        ShareInvitationRoute route;
    };
    constexpr std::string_view ours = programContainerIdentifier;
    // The near misses pin the UUID length: a last group of 11 or 13 digits instead of 12 goes to
    // the gallery, while upper-case hex digits are accepted.
    const Case cases[] = {
        {ours, "shared-1b4e28ba-2fa1-11d2-883f-0016d3cca427", ShareInvitationRoute::sharedFolder},
        {ours, "shared-1B4E28BA-2FA1-11D2-883F-0016D3CCA427", ShareInvitationRoute::sharedFolder},
        {ours, "shared-1b4e28ba-2fa1-11d2-883f-0016d3cca42", ShareInvitationRoute::gallery},
        {ours, "shared-1b4e28ba-2fa1-11d2-883f-0016d3cca4271", ShareInvitationRoute::gallery},
        {ours, "shared-holiday", ShareInvitationRoute::gallery},
        {ours, "shared-", ShareInvitationRoute::gallery},
        {ours, "1b4e28ba-2fa1-11d2-883f-0016d3cca427", ShareInvitationRoute::gallery},
        {ours, "gallery-xyz", ShareInvitationRoute::gallery},
        {ours, "", ShareInvitationRoute::gallery},
        {"iCloud.tollbridgeyards.Mossgardener", "shared-1b4e28ba-2fa1-11d2-883f-0016d3cca427",
         ShareInvitationRoute::ignoredOtherContainer},
        {"iCloud.other.app", "gallery", ShareInvitationRoute::ignoredOtherContainer},
        {"", "gallery", ShareInvitationRoute::ignoredOtherContainer},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed pair tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(routeShareInvitation(c.container, c.zone), c.route)
            << c.container << " " << c.zone;
}

}  // namespace
}  // namespace quillmarsh
