// Reads the galleries published to the public web out of a cloud store: a
// "Gallery" record of the public database's default zone, its "Photo"
// records in their order, and the blobs behind their assets. Nothing else of
// the store is reachable through it: private and shared zones, shares and
// users are never read. Thread-safe; every call blocks on one read snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library-kit/GalleryRecord.hpp"
#include "platform/cloud/server/Store.hpp"

namespace cloudweb {

using platform::cloud::Environment;
using platform::cloud::Result;

// The public zone of an environment as it stands: its key and its change
// sequence, which every record written to or removed from the zone moves.
struct PublicZoneStamp {
    std::int64_t zonePK = 0;
    std::int64_t changeSeq = 0;
    bool operator==(const PublicZoneStamp&) const = default;
};

struct PublicGallery {
    librarykit::GalleryRecord gallery;
    // By sortOrder, then record name; only those of the gallery's own creator.
    std::vector<librarykit::GalleryPhotoRecord> photos;
    // The zone as the gallery and its photos were read.
    PublicZoneStamp stamp;
};

class PublicGalleryReader {
public:
    explicit PublicGalleryReader(std::shared_ptr<platform::cloud::server::Store> store)
        : store_(std::move(store)) {}

    // None when no live "Gallery" record of that name is public.
    Result<std::optional<PublicGallery>> gallery(Environment environment,
                                                 const std::string& galleryID) const;

    // The public zone's stamp now, in one look; none while it has no zone.
    Result<std::optional<PublicZoneStamp>> zoneStamp(Environment environment) const;

    // Whether that gallery is public, without reading its photos.
    Result<bool> hasGallery(Environment environment, const std::string& galleryID) const;

    // The keys a page may ask for: a photo's renditions, and the gallery's cover.
    static bool isPhotoAssetKey(std::string_view key);
    static constexpr std::string_view coverKey = "coverThumb";

    // The blob behind `key` of `recordName`: the gallery itself for its cover,
    // else one of its photos by its creator. None when any link is missing.
    Result<std::optional<platform::cloud::AssetContent>> asset(Environment environment,
                                                               const std::string& galleryID,
                                                               const std::string& recordName,
                                                               std::string_view key) const;

    // A public blob's bytes (see Store::readBlob).
    Result<void> readBlob(Environment environment, const std::string& sha256,
                          const platform::cloud::server::Store::BlobSink& sink,
                          platform::cloud::server::Store::BlobRange range) const;

private:
    std::shared_ptr<platform::cloud::server::Store> store_;
};

}  // namespace cloudweb
