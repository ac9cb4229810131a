/*
 * Answers questions about public galleries from a store's rows, opening one transaction per
 * lookup. Each gallery lookup goes through galleryRow, which finds the public zone and then the
 * live gallery row in it. The listing and the single asset lookup both judge a photo's row with
 * photoOf, so an asset is given out under the same conditions as its photo is listed. Whatever is
 * absent or does not belong comes back as an empty optional, while a store failure comes back as
 * an unexpected error. readBlob opens no transaction here and knows nothing of galleries: it hands
 * a hash to the store under the public owner.
 */
#include "cloud-web/PublicGalleryReader.hpp"

#include <algorithm>
#include <array>

#include "library-kit/BTSchema.hpp"
#include "platform/cloud/server/FieldCodec.hpp"

namespace cloudweb {
namespace {

using librarykit::BTSchema;
using platform::cloud::Asset;
using platform::cloud::AssetContent;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
using platform::cloud::server::RecordRow;
using platform::cloud::server::Transaction;

// The public database belongs to no user.
constexpr std::int64_t publicOwnerID = 0;

// The static local is built once, on first use, and lives on, so the returned reference stays
// valid. recordOf uses it both for decoding and for the record's own id, which keeps the two in
// the same zone.
const RecordZoneID& publicZone() {
    static const RecordZoneID zone{};
    return zone;
}

// Fields that do not decode give an empty result rather than an error, so callers treat such a row
// as if it were absent.
std::optional<Record> recordOf(const RecordRow& row, Environment environment) {
    auto fields = platform::cloud::server::decodeFields(
        row.fields,
        [&](AssetContent content) {
            return Asset::server(environment, "", std::move(content), nullptr);
        },
        publicZone());
    if (!fields) return std::nullopt;
    Record record(row.recordType, RecordID{row.recordName, publicZone()});
    record.setReceivedFields(std::move(*fields));
    return record;
}

// The two layers differ: an unexpected error means the store failed, an empty optional means that
// the environment has no public zone.
Result<std::optional<PublicZoneStamp>> publicZoneStamp(Transaction& t, Environment environment) {
    auto zone = t.zone(environment, publicOwnerID, std::string(platform::cloud::defaultZoneName));
    if (!zone) return std::unexpected(zone.error());
    if (!*zone) return std::nullopt;
    return PublicZoneStamp{(*zone)->zonePK, (*zone)->changeSeq};
}

// The zone's stamp, and the live "Gallery" row of that name in it.
struct GalleryRow {
    PublicZoneStamp stamp;
    RecordRow row;
};

Result<std::optional<GalleryRow>> galleryRow(Transaction& t, Environment environment,
                                             const std::string& galleryID) {
    auto stamp = publicZoneStamp(t, environment);
    if (!stamp) return std::unexpected(stamp.error());
    if (!*stamp) return std::nullopt;
    // The lookup goes by name within the zone, so it can return a record of another type or one
    // marked deleted. Both are turned away below.
    auto row = t.record((*stamp)->zonePK, galleryID);
    if (!row) return std::unexpected(row.error());
    if (!*row || (*row)->deleted || (*row)->recordType != BTSchema::RecordType::gallery)
        return std::nullopt;
    return GalleryRow{**stamp, std::move(**row)};
}

// A photo row belongs to the gallery when it is live, refers to it and was
// made by the gallery's own creator: anyone may add public records, nobody
// adds them to another's gallery.
std::optional<librarykit::GalleryPhotoRecord> photoOf(const RecordRow& row,
                                                      const GalleryRow& gallery,
                                                      Environment environment) {
    // The row's own columns are compared first, so a deleted row, another type or another creator
    // is dropped before its fields are decoded. The gallery it refers to is known only after
    // decoding.
    if (row.deleted || row.recordType != BTSchema::RecordType::galleryPhoto ||
        row.createdBy != gallery.row.createdBy)
        return std::nullopt;
    auto record = recordOf(row, environment);
    if (!record) return std::nullopt;
    auto photo = librarykit::GalleryPhotoRecord::read(*record);
    if (!photo || photo->galleryID != gallery.row.recordName) return std::nullopt;
    return photo;
}

// Folds two kinds of absence into one: no asset in the field, and an asset without content.
std::optional<AssetContent> contentOf(const std::optional<Asset>& asset) {
    return asset ? asset->content() : std::nullopt;
}

}  // namespace

Result<std::optional<PublicGallery>> PublicGalleryReader::gallery(
    Environment environment, const std::string& galleryID) const {
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto found = galleryRow(**t, environment, galleryID);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    auto record = recordOf((*found)->row, environment);
    if (!record) return std::nullopt;
    PublicGallery gallery{*librarykit::GalleryRecord::read(*record), {}, (*found)->stamp};

    // The index value is "r:" followed by the gallery's record name, so gallery "G1" is looked up
    // as "r:G1". The index only narrows the search; photoOf still checks each row.
    const platform::cloud::server::IndexEntry byGallery{
        std::string(BTSchema::GalleryPhotoField::gallery), "r:" + galleryID};
    constexpr std::size_t page = 400;
    std::string after;
    // Pages through the rows by name, each page starting after the last name of the one before.
    // With 950 rows the pages hold 400, 400 and 150, and the third ends the loop; with exactly
    // 800, an empty third page does.
    for (;;) {
        auto rows = (*t)->liveRecords((*found)->stamp.zonePK,
                                      std::string(BTSchema::RecordType::galleryPhoto), byGallery,
                                      after, page);
        if (!rows) return std::unexpected(rows.error());
        for (const auto& row : *rows)
            if (auto photo = photoOf(row, **found, environment))
                gallery.photos.push_back(std::move(*photo));
        // Counts the rows read, not the photos accepted: a full page whose photos were all turned
        // away must not end the loop. Stopping here on an empty page also keeps back() from being
        // called on it.
        if (rows->size() < page) break;
        after = rows->back().recordName;
    }
    // The sort must be stable, because photos of equal sortOrder keep the record name order in
    // which they were paged. Names a, b, c with orders 2, 1, 1 become b, c, a.
    std::ranges::stable_sort(gallery.photos, {}, &librarykit::GalleryPhotoRecord::sortOrder);
    return gallery;
}

Result<std::optional<PublicZoneStamp>> PublicGalleryReader::zoneStamp(
    Environment environment) const {
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    return publicZoneStamp(**t, environment);
}

// The row alone decides: its type and deleted mark are checked, but its fields are not decoded.
Result<bool> PublicGalleryReader::hasGallery(Environment environment,
                                             const std::string& galleryID) const {
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto found = galleryRow(**t, environment, galleryID);
    if (!found) return std::unexpected(found.error());
    return found->has_value();
}

bool PublicGalleryReader::isPhotoAssetKey(std::string_view key) {
    using Key = BTSchema::GalleryPhotoField;
    // Keep this list in step with the comparisons at the end of asset(), which rely on it.
    static constexpr std::array keys{Key::thumb, Key::thumb256, Key::image, Key::image1024,
                                     Key::image2048};
    return std::ranges::find(keys, key) != keys.end();
}

Result<std::optional<AssetContent>> PublicGalleryReader::asset(Environment environment,
                                                               const std::string& galleryID,
                                                               const std::string& recordName,
                                                               std::string_view key) const {
    auto t = store_->begin(false);
    if (!t) return std::unexpected(t.error());
    auto found = galleryRow(**t, environment, galleryID);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    if (key == coverKey) {
        // The cover is a field of the gallery's own record, so the request must name that record.
        if (recordName != galleryID) return std::nullopt;
        auto record = recordOf((*found)->row, environment);
        if (!record) return std::nullopt;
        return contentOf(librarykit::GalleryRecord::read(*record)->coverThumb);
    }
    // An unknown key is turned away before the photo's row is looked up.
    if (!isPhotoAssetKey(key)) return std::nullopt;
    auto row = (*t)->record((*found)->stamp.zonePK, recordName);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    auto photo = photoOf(**row, **found, environment);
    if (!photo) return std::nullopt;
    using Key = BTSchema::GalleryPhotoField;
    if (key == Key::thumb) return contentOf(photo->thumb);
    if (key == Key::thumb256) return contentOf(photo->thumb256);
    if (key == Key::image1024) return contentOf(photo->image1024);
    if (key == Key::image2048) return contentOf(photo->image2048);
    // Only Key::image is left here, as isPhotoAssetKey let five keys through and four were
    // compared above. A key added to that list without its own comparison would be answered with
    // the full image.
    return contentOf(photo->image);
}

Result<void> PublicGalleryReader::readBlob(
    Environment environment, const std::string& sha256,
    const platform::cloud::server::Store::BlobSink& sink,
    platform::cloud::server::Store::BlobRange range) const {
    return store_->readBlob(environment, publicOwnerID, sha256, sink, range);
}

}  // namespace cloudweb
