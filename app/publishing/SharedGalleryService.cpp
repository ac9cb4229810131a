#include "app/publishing/SharedGalleryService.hpp"

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

std::string SharedGalleryError::description() const {
    switch (kind) {
        case Kind::noGalleryInZone:
            return platform::L10n::text("shared.error.noGallery",
                                        "This gallery isn't available any more — the person who "
                                        "shared it may have removed it.");
        case Kind::noImage:
            return platform::L10n::text("shared.error.noImage",
                                        "This photo couldn't be downloaded.");
        case Kind::cloudUnavailable:
            return platform::L10n::text("shared.error.cloudUnavailable",
                                        "The cloud service is not available on this system");
    }
    return {};
}

SharedGalleryService& SharedGalleryService::shared() {
    return platform::SharedInstance<SharedGalleryService>::get();
}

std::expected<SharedGalleryAcceptance, SharedGalleryError> SharedGalleryService::accept(
    const platform::cloud::CKShareMetadata& metadata) {
    const auto& zone = metadata.zoneID;
    if (metadata.participantRole == platform::cloud::CKShareParticipantRole::owner) {
        BufferedLogger::log("🔗 SHARE: link della MIA galleria (" + logValue(zone.zoneName) +
                            ") — la leggo dal database privato");
        return SharedGalleryAcceptance{zone, CKDatabaseScope::privateScope};
    }
    std::string owner;
    if (metadata.ownerIdentity.nameComponents)
        owner = metadata.ownerIdentity.nameComponents->formatted();
    if (owner.empty()) owner = "qualcuno";
    BufferedLogger::log("🔗 SHARE: accetto la condivisione " + logValue(zone.zoneName) + " di " +
                        logValue(owner));
    return std::unexpected(SharedGalleryError{SharedGalleryError::Kind::cloudUnavailable});
}

std::string SharedGalleryService::failureMessage(const SharedGalleryError& error,
                                                 bool developmentEnvironment) {
    std::string text = error.description();
    if (developmentEnvironment) {
        text += "\n\n";
        text += platform::L10n::text(
            "share.dev.receiveHint",
            "This copy of Brambleton works in the Development cloud database. If that invitation "
            "came from a released copy it lives in Production, and it can't be opened from "
            "here.");
    }
    return text;
}

}  // namespace quillmarsh
