#include "app/sharing/ShareInvitationHandler.hpp"

#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharing/BTSharePerson.hpp"
#include "app/sharing/ShareInvitationRoute.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

ShareInvitationServices ShareInvitationServices::standard() {
    ShareInvitationServices s;
    s.log = [](const std::string& line) { logLine(line); };
    s.accept = [](const platform::cloud::CKShareMetadata& metadata) {
        return SharedGalleryService::shared().accept(metadata);
    };
    s.describeAcceptError = [](const SharedGalleryError& error) {
        return SharedGalleryService::failureMessage(
            error, CloudKitEnvironment::current() == CloudKitEnvironment::Environment::development);
    };
    s.acceptedInvitation = [](const platform::cloud::RecordZoneID& zone,
                              const std::optional<std::string>& owner) {
        SharedFolderParticipantService::shared().acceptedInvitation(zone, owner);
    };
    s.noteShareAccepted = [] { LibrarySyncManager::shared().refreshAfterShareAccepted(); };
    return s;
}

std::optional<std::string> shareOwnerName(const platform::cloud::CKShareMetadata& metadata) {
    const auto& identity = metadata.ownerIdentity;
    platform::cloud::ShareParticipant owner;
    owner.role = platform::cloud::ParticipantRole::owner;
    owner.userIdentity.nameComponents = identity.nameComponents;
    if (identity.emailAddress || identity.phoneNumber)
        owner.userIdentity.lookupInfo =
            platform::cloud::LookupInfo{identity.emailAddress, identity.phoneNumber};
    if (auto name = BTSharePerson::displayName(owner); name && !name->empty()) return name;
    if (metadata.ownerIdentity.nameComponents) {
        std::string formatted = metadata.ownerIdentity.nameComponents->formatted();
        if (!formatted.empty()) return formatted;
    }
    return std::nullopt;
}

void acceptFolderShare(const platform::cloud::CKShareMetadata& metadata,
                       const ShareInvitationServices& services) {
    auto log = [&services](const std::string& line) {
        if (services.log) services.log(line);
    };
    const std::string& zone = metadata.zoneID.zoneName;
    log("🔗 SHARE: ricevuto un link di condivisione (" + logValue(zone) + ")");
    switch (routeShareInvitation(metadata.containerIdentifier, zone)) {
        case ShareInvitationRoute::ignoredOtherContainer:
            log("🔗 SHARE: container " + logValue(metadata.containerIdentifier) +
                " non e' il nostro — ignorato");
            return;
        case ShareInvitationRoute::gallery:
            platform::DispatchQueue::main().async([metadata, show = services.showGallery] {
                if (show) show(metadata);
            });
            return;
        case ShareInvitationRoute::sharedFolder:
            break;
    }
    log("🔗 SHARE: e' una CARTELLA della libreria (" + logValue(zone) +
        ") — accetto; la sfoglia BT-MAC-022");
    auto owner = shareOwnerName(metadata);
    // Accepting waits on the cloud: off the main thread, and back to it with the outcome.
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([metadata, owner, services] {
        if (!services.accept) return;
        auto accepted = services.accept(metadata);
        platform::DispatchQueue::main().async([metadata, owner, services, accepted] {
            if (!accepted) {
                if (services.log) {
                    services.log("🔗 SHARE: invito non accettato — " +
                                 logValue(services.describeAcceptError
                                              ? services.describeAcceptError(accepted.error())
                                              : accepted.error().description()));
                }
                return;
            }
            if (services.acceptedInvitation) services.acceptedInvitation(metadata.zoneID, owner);
            if (services.noteShareAccepted) services.noteShareAccepted();
        });
    });
}

bool isShareLink(const platform::URL& url) {
    if (url.isFileURL()) return false;
    const std::string scheme = url.scheme();
    if (scheme != "quillmarsh-cloud" && scheme != "https" && scheme != "http") return false;
    const std::string path = url.path();
    constexpr std::string_view marker = "/share/";
    const auto at = path.rfind(marker);
    return at != std::string::npos && at + marker.size() < path.size() &&
           path.find('/', at + marker.size()) == std::string::npos;
}

ShareLinkPorts ShareLinkPorts::standard() {
    ShareLinkPorts p;
    p.container = platform::cloud::programCloudContainer;
    p.log = [](const std::string& line) { logLine(line); };
    return p;
}

void openShareLink(
    const platform::URL& link, const ShareLinkPorts& ports,
    std::function<void(const platform::cloud::CKShareMetadata&)> accepted,
    std::function<void(const std::string& headline, const std::string& detail)> refused) {
    const std::string text = link.absoluteString();
    const std::string marked = CloudKitEnvironment::markedName(text);
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([ports, text, marked, accepted = std::move(accepted), refused = std::move(refused)] {
            const auto container = ports.container ? ports.container() : nullptr;
            std::optional<platform::cloud::CKShareMetadata> opened;
            // The log line keeps the English; the user reads the session's language.
            std::string detail;
            std::string shown;
            if (!container) {
                constexpr std::string_view noAccount =
                    "This computer has no cloud account to open the link with. %@ Then open the "
                    "link again.";
                detail = platform::L10n::format(noAccount, cloudAccountSetupText());
                shown = platform::L10n::format(platform::L10n::text(noAccount, noAccount),
                                               cloudAccountSetupText());
            } else if (auto metadata = container->shareMetadata(text)) {
                opened = platform::cloud::flatShareMetadata(*metadata);
            } else if (const auto& error = metadata.error();
                       error.code == platform::cloud::CloudErrorCode::unknownItem) {
                constexpr std::string_view unknown =
                    "The link is unknown, belongs to another cloud, or was not shared with your "
                    "account.";
                detail = std::string(unknown);
                shown = platform::L10n::text(unknown, unknown);
            } else {
                detail = error.description.empty()
                             ? std::string(platform::cloud::defaultDescription(error.code))
                             : error.description;
                // The cloud's fixed descriptions have their texts in the tables.
                shown = platform::L10n::text(detail, detail);
            }
            platform::DispatchQueue::main().async(
                [ports, marked, opened, detail, shown, accepted, refused] {
                    if (opened) {
                        if (accepted) accepted(*opened);
                        return;
                    }
                    if (ports.log)
                        ports.log("🔗 SHARE: il link " + logValue(marked) + " non apre niente — " +
                                  detail);
                    if (refused)
                        refused(platform::L10n::text("The share link can't be opened",
                                                     "The share link can't be opened"),
                                shown);
                });
        });
}

}  // namespace quillmarsh
