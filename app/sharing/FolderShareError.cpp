#include "app/sharing/FolderShareError.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

std::string withText(std::string_view key, std::string_view english, const std::string& value) {
    return platform::L10n::format(platform::L10n::text(key, english), value);
}

}  // namespace

std::string FolderShareError::description() const {
    using platform::L10n;
    switch (kind) {
        case Kind::notEnrolled:
            // Folder sharing error: folder not in the synced library
            return withText("share.error.notEnrolled",
                            "“%@” hasn't been synced to the cloud yet. Open it once with sync on, "
                            "then try again.",
                            text);
        case Kind::notOurs:
            if (fromMyDevices) {
                // Folder sharing error: folder mirrored from another device of the same user
                return withText("share.error.fromMyDevices",
                                "“%@” lives on another of your computers. Share it from that "
                                "computer, where the photos are.",
                                text);
            }
            // Folder sharing error: folder is someone else's share
            return withText("share.error.sharedWithMe",
                            "“%@” was shared with you by someone else. Only the owner can share it.",
                            text);
        case Kind::insideExistingShare:
            // Folder sharing error: the folder is a descendant of an already shared folder
            return withText("share.error.insideShare",
                            "This folder is already part of the shared folder “%@”. Sharing a "
                            "folder shares everything inside it, so it can't be shared again on "
                            "its own.",
                            text);
        case Kind::migrationFailed:
            // Folder sharing error: zone migration failed
            return withText("share.error.migration",
                            "The folder couldn't be moved to its shared zone (%@). Nothing was "
                            "lost — it is still in your personal library.",
                            text);
        case Kind::unshareFailed:
            // Folder sharing error: moving a shared folder's records back failed
            return withText("share.error.unshare",
                            "The folder couldn't be moved back to your personal library (%@). "
                            "Nothing was lost — what didn't move is still in its shared zone; "
                            "choose Stop Sharing again to finish.",
                            text);
        case Kind::repairFailed:
            // Folder sharing error: the folder is flagged shared but its share is missing and
            // could not be re-created
            return withText("share.error.repair",
                            "This folder is marked as shared, but the cloud has no invitation for "
                            "it, and creating one failed (%@). Your photos are untouched — try "
                            "again once the cloud is reachable.",
                            text);
        case Kind::syncUnavailable:
            // Folder sharing error: library sync disabled
            return L10n::text("share.error.syncUnavailable",
                              "Cloud library sync is off, so there is nothing to share yet.");
        case Kind::alreadyShared:
            // Folder sharing error: already shared
            return L10n::text("share.error.alreadyShared", "This folder is already shared.");
        case Kind::notShared:
            // Folder sharing error: not shared
            return L10n::text("share.error.notShared", "This folder isn't shared.");
        case Kind::shareWithoutURL:
            // Folder sharing error: share without a link
            return L10n::text("share.error.noURL",
                              "The cloud saved the share but didn't return a link. Sharing may not "
                              "be enabled for this cloud container.");
        case Kind::blockedBySensitiveContent:
            // Folder sharing error: the explicit-content check was refused by the user
            return L10n::text("share.error.sensitiveContent",
                              "Nothing was shared: this folder contains photos that may be "
                              "explicit, and you chose not to share it.");
        case Kind::busy:
            // Folder sharing error: the folder's share is being created or stopped already
            return L10n::text("share.error.busy",
                              "This folder is being shared or unshared already. Try again once "
                              "that has finished.");
    }
    return {};
}

}  // namespace quillmarsh
