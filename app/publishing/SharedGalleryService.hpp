// Accepting a gallery shared by link and the texts of its failures. One
// shared instance for the program's iCloud container; any thread. Until the
// cloud service exists here, only a link to one's own gallery is answered;
// every other acceptance fails with `cloudUnavailable`.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/SharedInstance.hpp"
#include "platform/cloud/CKShareMetadata.hpp"

namespace quillmarsh {

struct SharedGalleryError {
    enum class Kind { noGalleryInZone, noImage, cloudUnavailable };
    Kind kind = Kind::cloudUnavailable;

    std::string description() const;  // localised
    bool operator==(const SharedGalleryError&) const = default;
};

enum class CKDatabaseScope { publicScope, privateScope, sharedScope };

struct SharedGalleryAcceptance {
    platform::cloud::CKRecordZoneID zoneID;
    CKDatabaseScope scope = CKDatabaseScope::sharedScope;
    bool operator==(const SharedGalleryAcceptance&) const = default;
};

class SharedGalleryService {
public:
    static constexpr std::string_view containerIdentifier = "iCloud.tollbridgeyards.mossgardener";

    SharedGalleryService() = default;
    SharedGalleryService(const SharedGalleryService&) = delete;
    SharedGalleryService& operator=(const SharedGalleryService&) = delete;

    // Made on first use, never destroyed.
    static SharedGalleryService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The zone and the database its records are read from. A link to the
    // user's own gallery is read from the private database without accepting.
    std::expected<SharedGalleryAcceptance, SharedGalleryError> accept(
        const platform::cloud::CKShareMetadata& metadata);

    // The text shown for a failure; in the Development environment followed
    // by an empty line and the hint about the two databases.
    static std::string failureMessage(const SharedGalleryError& error, bool developmentEnvironment);
};

}  // namespace quillmarsh
