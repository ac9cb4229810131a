// Galleries others shared by link: accepting the share, reading the
// gallery's zone into values in the published order, fetching one photo's
// full-size image into a private folder, and the texts of the failures. One
// shared instance for the program's cloud container. Every call but
// failureMessage blocks on the cloud: call it off the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/cloud/CKShareMetadata.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

// A gallery's own failures, or the cloud's or the file system's passed on.
struct SharedGalleryError {
    enum class Kind { noGalleryInZone, noImage, cloud, file };
    Kind kind = Kind::cloud;
    std::optional<platform::cloud::CloudError> cloud;
    std::string fileError;  // the file system's description

    static SharedGalleryError fromCloud(platform::cloud::CloudError error) {
        return {Kind::cloud, std::move(error), {}};
    }
    std::string description() const;  // localised
    bool operator==(const SharedGalleryError& other) const;
};

// Copies `from` beside `to` and renames it over `to`, so that a failed copy
// leaves what was there; the file system's description on failure.
std::expected<void, std::string> copyReplacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

enum class CKDatabaseScope { publicScope, privateScope, sharedScope };

struct SharedGalleryAcceptance {
    platform::cloud::CKRecordZoneID zoneID;
    CKDatabaseScope scope = CKDatabaseScope::sharedScope;
    bool operator==(const SharedGalleryAcceptance&) const = default;
};

struct SharedPhoto {
    platform::cloud::RecordID id;
    std::string filename;
    std::int64_t sortOrder = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteSize = 0;
    std::optional<platform::Date> captureDate;
    std::optional<std::vector<std::uint8_t>> thumbnailData;
    bool operator==(const SharedPhoto&) const = default;
};

struct SharedGallery {
    platform::cloud::RecordZoneID zoneID;
    CKDatabaseScope scope = CKDatabaseScope::sharedScope;
    std::string title;
    std::vector<SharedPhoto> photos;
    bool operator==(const SharedGallery&) const = default;
};

class SharedGalleryService {
public:
    static constexpr std::string_view containerIdentifier =
        platform::Entitlements::programContainer;
    // A thumbnail above this is left unread: the cell shows its placeholder.
    static constexpr std::uint64_t maxThumbnailBytes = 2u << 20;
    // The thumbnails of one gallery together, read in display order: one
    // that would pass this is left unread too.
    static constexpr std::uint64_t maxThumbnailTotalBytes = 64u << 20;
    // Received images older than this are removed at launch.
    static constexpr double downloadLifetimeSeconds = 7 * 24 * 3600.0;

    using OpenContainer =
        std::function<platform::cloud::Result<std::shared_ptr<platform::cloud::Container>>()>;
    template <class T>
    using Outcome = std::expected<T, SharedGalleryError>;

    // The signed-in account of the program's container, opened on first use;
    // full-size images under the caches' "SharedGalleries".
    SharedGalleryService();
    SharedGalleryService(OpenContainer open, std::filesystem::path downloads,
                         std::uint64_t thumbnailBudget = maxThumbnailTotalBytes);
    SharedGalleryService(const SharedGalleryService&) = delete;
    SharedGalleryService& operator=(const SharedGalleryService&) = delete;

    // Made on first use, never destroyed.
    static SharedGalleryService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The zone and the database its records are read from. A link to the
    // user's own gallery is read from the private database without
    // accepting; a share accepted before counts as accepted.
    Outcome<SharedGalleryAcceptance> accept(const platform::cloud::CKShareMetadata& metadata);
    // The whole zone read again: its "Gallery" record and its photos by
    // their order, ties in the zone's order.
    Outcome<SharedGallery> loadGallery(const platform::cloud::RecordZoneID& zoneID,
                                       CKDatabaseScope scope);
    // Every record of the zone with the listing's keys only.
    static platform::cloud::Result<std::vector<platform::cloud::Record>> fetchZoneRecords(
        const platform::cloud::RecordZoneID& zoneID, platform::cloud::Database& database);
    // A copy of the photo's full-size image, replacing an earlier one.
    Outcome<std::filesystem::path> downloadImage(const SharedPhoto& photo, CKDatabaseScope scope);

    // Removes received images last written before `now` less their lifetime.
    void removeStaleDownloads(platform::Date now) const;
    const std::filesystem::path& downloadFolder() const { return downloads_; }

    // The text shown for a failure; in the Development environment followed
    // by an empty line and the hint about the two databases.
    static std::string failureMessage(const SharedGalleryError& error, bool developmentEnvironment);

private:
    Outcome<std::shared_ptr<platform::cloud::Container>> container();
    Outcome<platform::cloud::Database*> database(CKDatabaseScope scope);

    OpenContainer open_;
    std::filesystem::path downloads_;
    std::uint64_t thumbnailBudget_;
    std::mutex mutex_;
    std::shared_ptr<platform::cloud::Container> container_;
};

}  // namespace quillmarsh
