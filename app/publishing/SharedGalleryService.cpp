/*
 * Takes a shared gallery from its invitation to images on disk. accept settles which zone and
 * which database scope to read, loadGallery turns that zone's records into a sorted list with
 * thumbnails, and downloadImage fetches one photo's full image into the download folder. Those
 * last two reach the cloud through database and container, which open one cloud container on first
 * use and keep it under the mutex. Cloud and file errors come back as SharedGalleryError, which
 * failureMessage turns into the text to show. removeStaleDownloads clears old images by the name
 * prefix that downloadImage gives them.
 */
#include "app/publishing/SharedGalleryService.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/publishing/PublishingTexts.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using GalleryKey = librarykit::BTSchema::GalleryField;
using PhotoKey = librarykit::BTSchema::GalleryPhotoField;
using RecordType = librarykit::BTSchema::RecordType;

std::string SharedGalleryError::description() const {
    switch (kind) {
        case Kind::noGalleryInZone:
            return platform::L10n::text("shared.error.noGallery",
                                        "This gallery isn't available any more — the person who "
                                        "shared it may have removed it.");
        case Kind::noImage:
            return platform::L10n::text("shared.error.noImage",
                                        "This photo couldn't be downloaded.");
        case Kind::cloud:
            return cloud ? PublishingTexts::cloudErrorText(*cloud) : std::string();
        case Kind::file:
            return fileError;
    }
    // Reached only if `kind` holds a value outside the enumerators, since each case above returns.
    return {};
}

// Cloud errors are compared by code and description alone; other details, such as the partial
// errors, don't make two errors differ.
bool SharedGalleryError::operator==(const SharedGalleryError& other) const {
    if (kind != other.kind || fileError != other.fileError) return false;
    if (cloud.has_value() != other.cloud.has_value()) return false;
    return !cloud || (cloud->code == other.cloud->code &&
                      cloud->description == other.cloud->description);
}

// The container is passed as a function, so constructing the service opens nothing; the first call
// that needs the cloud does.
SharedGalleryService::SharedGalleryService()
    : SharedGalleryService(
          [] { return cloud::Container::fromSettings(std::string(containerIdentifier)); },
          platform::Paths::caches() / "SharedGalleries") {}

SharedGalleryService::SharedGalleryService(OpenContainer open, fs::path downloads,
                                           std::uint64_t thumbnailBudget)
    : open_(std::move(open)), downloads_(std::move(downloads)), thumbnailBudget_(thumbnailBudget) {}

SharedGalleryService& SharedGalleryService::shared() {
    return platform::SharedInstance<SharedGalleryService>::get();
}

// The mutex is held while opening, so two threads arriving together share one container. A failure
// isn't stored, so the next call tries again.
SharedGalleryService::Outcome<std::shared_ptr<cloud::Container>> SharedGalleryService::container() {
    std::lock_guard lock(mutex_);
    if (!container_) {
        auto opened = open_();
        if (!opened) return std::unexpected(SharedGalleryError::fromCloud(opened.error()));
        container_ = *opened;
    }
    return container_;
}

SharedGalleryService::Outcome<cloud::Database*> SharedGalleryService::database(
    CKDatabaseScope scope) {
    auto made = container();
    if (!made) return std::unexpected(made.error());
    switch (scope) {
        case CKDatabaseScope::publicScope: return &(*made)->publicCloudDatabase();
        case CKDatabaseScope::privateScope: return &(*made)->privateCloudDatabase();
        case CKDatabaseScope::sharedScope: break;
    }
    // The pointer comes from the container that container_ holds. That member isn't replaced once
    // set, so callers need not keep the container themselves.
    return &(*made)->sharedCloudDatabase();
}

SharedGalleryService::Outcome<SharedGalleryAcceptance> SharedGalleryService::accept(
    const cloud::CKShareMetadata& metadata) {
    const auto& zone = metadata.zoneID;
    // The owner's own gallery lies in the private database, so there is nothing to accept and no
    // container is opened on this path.
    if (metadata.participantRole == cloud::CKShareParticipantRole::owner) {
        BufferedLogger::log("🔗 SHARE: link della MIA galleria (" + logValue(zone.zoneName) +
                            ") — la leggo dal database privato");
        return SharedGalleryAcceptance{zone, CKDatabaseScope::privateScope};
    }
    std::string owner;
    if (metadata.ownerIdentity.nameComponents)
        owner = metadata.ownerIdentity.nameComponents->formatted();
    if (owner.empty()) owner = "qualcuno";
    BufferedLogger::log("🔗 SHARE: accetto la condivisione " + logValue(zone.zoneName) + " da " +
                        logValue(owner));
    auto made = container();
    if (!made) return std::unexpected(made.error());
    const cloud::ShareMetadata share = cloud::zoneShareMetadata(metadata);
    // Filled by the callback below with the share's own error, which is returned in preference to
    // the error of the whole call.
    std::optional<cloud::CloudError> failure;
    auto accepted = (*made)->acceptShares(
        std::span(&share, 1), [&](const cloud::ShareMetadata&, const cloud::Result<void>& result) {
            // A share accepted earlier is reported as alreadyShared; skipping it here lets the
            // same link be opened again.
            if (!result && result.error().code != cloud::CloudErrorCode::alreadyShared)
                failure = result.error();
        });
    if (failure) return std::unexpected(SharedGalleryError::fromCloud(*failure));
    if (!accepted) {
        const auto& error = accepted.error();
        // The call itself may still fail because of that earlier acceptance, either as a partial
        // failure whose items are all alreadyShared or, checked below, as alreadyShared directly.
        // Both go on to the success result; another error is returned.
        const bool onlyAcceptedBefore =
            error.code == cloud::CloudErrorCode::partialFailure &&
            std::ranges::all_of(error.partialErrors, [](const cloud::PartialError& item) {
                return item.error.code == cloud::CloudErrorCode::alreadyShared;
            });
        if (!onlyAcceptedBefore && error.code != cloud::CloudErrorCode::alreadyShared)
            return std::unexpected(SharedGalleryError::fromCloud(error));
    }
    return SharedGalleryAcceptance{zone, CKDatabaseScope::sharedScope};
}

cloud::Result<std::vector<cloud::Record>> SharedGalleryService::fetchZoneRecords(
    const cloud::RecordZoneID& zoneID, cloud::Database& database) {
    cloud::ZoneConfiguration configuration;
    // One list serves both record types, as the gallery and its photos share the zone. The
    // full-size image key is left out on purpose of size: downloadImage fetches it for a single
    // photo. A field newly read in loadGallery must be added here too, or it may only ever show
    // its fallback.
    configuration.desiredKeys = std::vector<std::string>{
        std::string(GalleryKey::title),     std::string(GalleryKey::photoCount),
        std::string(GalleryKey::publishedAt), std::string(GalleryKey::coverThumb),
        std::string(PhotoKey::thumb),       std::string(PhotoKey::filename),
        std::string(PhotoKey::sortOrder),   std::string(PhotoKey::width),
        std::string(PhotoKey::height),      std::string(PhotoKey::byteSize),
        std::string(PhotoKey::captureDate), std::string(PhotoKey::schemaVersion)};
    // Guards the records and the zone error, which the callbacks write and the code after the
    // fetch reads.
    std::mutex lock;
    std::vector<cloud::Record> storage;
    std::optional<cloud::CloudError> zoneError;
    cloud::FetchRecordZoneChangesCallbacks callbacks;
    callbacks.recordWasChanged = [&](const cloud::RecordID&, const cloud::Result<cloud::Record>& r) {
        if (!r) return;  // a record that failed to arrive is left out
        std::lock_guard guard(lock);
        storage.push_back(*r);
    };
    callbacks.zoneFetchCompleted = [&](const cloud::RecordZoneID&,
                                       const cloud::Result<cloud::ServerChangeToken>& end, bool) {
        // A successful end brings a change token, which isn't kept, so the next load reads the
        // zone from the start again.
        if (end) return;
        std::lock_guard guard(lock);
        zoneError = end.error();
    };
    auto fetched = database.fetchRecordZoneChanges({{zoneID, configuration}}, callbacks, true);
    std::lock_guard guard(lock);
    // The zone's own error says more than the call's partial failure.
    if (zoneError) return std::unexpected(*zoneError);
    if (!fetched) return std::unexpected(fetched.error());
    return storage;
}

namespace {

// Gives the fallback when the record has no value to offer for the key, so an incomplete photo
// record is still listed.
template <class T>
T sharedGalleryField(const cloud::Record& record, std::string_view key, T fallback) {
    const T* value = record.get<T>(key);
    return value ? *value : fallback;
}

// `budget`: the bytes the gallery's thumbnails may still take; spent by the read.
std::optional<std::vector<std::uint8_t>> sharedGalleryThumbnail(const cloud::Record& record,
                                                                std::uint64_t& budget) {
    const auto* asset = record.get<cloud::Asset>(PhotoKey::thumb);
    if (!asset) return std::nullopt;
    // The smaller of the two limits applies. With 1 MiB of budget left, a 1.5 MiB thumbnail is
    // skipped although it is under 2 MiB, and a later one of 0.5 MiB is still read.
    const std::uint64_t limit = std::min(budget, SharedGalleryService::maxThumbnailBytes);
    // Checked before asking for the file, so a thumbnail known to be too large isn't read.
    if (auto content = asset->content(); content && content->size > limit) return std::nullopt;
    auto file = asset->fileURL();
    if (!file) return std::nullopt;
    std::ifstream in(file->path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // The size is checked again on the bytes read, as the asset may have given none above. It also
    // keeps the unsigned subtraction below from wrapping, since `limit` is at most `budget`.
    if (in.bad() || bytes.size() > limit) return std::nullopt;
    budget -= bytes.size();
    return bytes;
}

// The last component of a name, so that no name leaves its folder; it is
// only ever a part of a file name.
std::string sharedGalleryComponent(const std::string& name) {
    // Trailing slashes go first because a path ending in one has an empty filename: "a/b/" gives
    // "b". A lone "/" is kept and gives an empty string.
    std::string_view trimmed = name;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    return fs::path(trimmed).filename().string();
}

}  // namespace

SharedGalleryService::Outcome<SharedGallery> SharedGalleryService::loadGallery(
    const cloud::RecordZoneID& zoneID, CKDatabaseScope scope) {
    auto db = database(scope);
    if (!db) return std::unexpected(db.error());
    auto records = fetchZoneRecords(zoneID, **db);
    if (!records) return std::unexpected(SharedGalleryError::fromCloud(records.error()));
    // Takes the first gallery record in the order received; a zone without one is reported as
    // noGalleryInZone, even if it holds photos.
    auto gallery = std::ranges::find_if(
        *records, [](const cloud::Record& r) { return r.recordType() == RecordType::gallery; });
    if (gallery == records->end())
        return std::unexpected(SharedGalleryError{SharedGalleryError::Kind::noGalleryInZone, {}, {}});
    SharedGallery result{zoneID, scope, {}, {}};
    if (const auto* title = gallery->get<std::string>(GalleryKey::title))
        result.title = *title;
    else
        result.title = platform::L10n::text("publish.gallery.untitled", "Untitled gallery");
    // Each photo is paired with a pointer to its record so that its thumbnail can be read after
    // sorting. The pointers stay valid because `records` isn't changed from here on.
    std::vector<std::pair<SharedPhoto, const cloud::Record*>> photos;
    for (const auto& record : *records) {
        if (record.recordType() != RecordType::galleryPhoto) continue;
        SharedPhoto photo;
        photo.id = record.recordID();
        photo.filename = sharedGalleryField<std::string>(record, PhotoKey::filename,
                                                         record.recordID().recordName);
        photo.sortOrder = sharedGalleryField<std::int64_t>(record, PhotoKey::sortOrder, 0);
        photo.width = sharedGalleryField<std::int64_t>(record, PhotoKey::width, 0);
        photo.height = sharedGalleryField<std::int64_t>(record, PhotoKey::height, 0);
        photo.byteSize = sharedGalleryField<std::int64_t>(record, PhotoKey::byteSize, 0);
        if (const auto* date = record.get<platform::Date>(PhotoKey::captureDate))
            photo.captureDate = *date;
        photos.emplace_back(std::move(photo), &record);
    }
    // Stable, so photos with equal sort orders, including those given the fallback 0, keep the
    // order in which they arrived.
    std::ranges::stable_sort(photos, {}, [](const auto& entry) { return entry.first.sortOrder; });
    // Thumbnails are read after the sort so that the budget goes to the photos shown first. Over
    // the limit, a photo stays in the list without its thumbnail.
    std::uint64_t budget = thumbnailBudget_;
    for (auto& [photo, record] : photos) {
        photo.thumbnailData = sharedGalleryThumbnail(*record, budget);
        result.photos.push_back(std::move(photo));
    }
    BufferedLogger::log("🔗 SHARE: galleria “" + logValue(result.title) + "” letta — " +
                        std::to_string(result.photos.size()) + " foto");
    return result;
}

std::expected<void, std::string> copyReplacing(const fs::path& from, const fs::path& to) {
    // Copied beside the destination and renamed over it: a failed copy
    // leaves whatever was there.
    const fs::path staging =
        to.parent_path() / ("." + to.filename().string() + "." + platform::UUID::random().string());
    std::error_code ec;
    fs::copy_file(from, staging, fs::copy_options::overwrite_existing, ec);
    // Staging and destination share a folder, so this is a rename within one file system and needs
    // no second copy. The random part of the staging name keeps simultaneous copies to one
    // destination apart.
    if (!ec) fs::rename(staging, to, ec);
    if (ec) {
        // Cleanup has its own error code, so the message returned is that of the failed copy or
        // rename.
        std::error_code ignored;
        fs::remove(staging, ignored);
        return std::unexpected(ec.message());
    }
    return {};
}

SharedGalleryService::Outcome<fs::path> SharedGalleryService::downloadImage(
    const SharedPhoto& photo, CKDatabaseScope scope) {
    auto db = database(scope);
    if (!db) return std::unexpected(db.error());
    // Fetches the record anew by its id, because the listing didn't ask for the full-size image.
    auto record = (*db)->fetchRecord(photo.id);
    if (!record) return std::unexpected(SharedGalleryError::fromCloud(record.error()));
    const auto* asset = record->get<cloud::Asset>(PhotoKey::image);
    auto file = asset ? asset->fileURL() : std::nullopt;
    // Covers both a record without an image asset and an asset without a file.
    if (!file) return std::unexpected(SharedGalleryError{SharedGalleryError::Kind::noImage, {}, {}});
    std::error_code ec;
    fs::create_directories(downloads_, ec);
    // Set at each download, before the image is copied in, so a folder that already existed with
    // wider permissions is narrowed to its owner as well.
    if (!ec) fs::permissions(downloads_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return std::unexpected(SharedGalleryError{SharedGalleryError::Kind::file, {}, ec.message()});
    // Record name "r1" and filename "beach.jpg" give "BTShared-r1-beach.jpg". The record name
    // separates photos with equal filenames, while the same photo fetched again gets the same path
    // and replaces its earlier copy. removeStaleDownloads looks for this prefix, so change both
    // together.
    const fs::path destination =
        downloads_ / ("BTShared-" + sharedGalleryComponent(photo.id.recordName) + "-" +
                      sharedGalleryComponent(photo.filename));
    if (auto copied = copyReplacing(file->path(), destination); !copied)
        return std::unexpected(
            SharedGalleryError{SharedGalleryError::Kind::file, {}, copied.error()});
    return destination;
}

void SharedGalleryService::removeStaleDownloads(platform::Date now) const {
    std::error_code ec;
    const double oldest = now.unixTime() - downloadLifetimeSeconds;
    // With a missing or unreadable folder the iterator starts at the end and nothing happens; an
    // error while advancing stops the sweep.
    for (fs::directory_iterator it(downloads_, ec), end; !ec && it != end; it.increment(ec)) {
        // Files without the prefix are left alone, whatever their age.
        if (!it->path().filename().string().starts_with("BTShared-")) continue;
        std::error_code statError;
        const auto written = fs::last_write_time(it->path(), statError);
        // A file whose date can't be read is kept, and the sweep goes on with the next one.
        if (statError) continue;
        // The file clock may count from another epoch than 1970, so the time is converted to the
        // system clock before it is compared with unixTime.
        const double seconds = std::chrono::duration<double>(
                                   std::chrono::file_clock::to_sys(written)
                                       .time_since_epoch())
                                   .count();
        // The lifetime is 604,800 seconds: with `now` at 1,000,000, `oldest` is 395,200, so a file
        // written at 395,199 goes and one written at 395,200 stays. A failed removal doesn't stop
        // the loop, as its error goes to `statError`.
        if (seconds < oldest) fs::remove(it->path(), statError);
    }
}

std::string SharedGalleryService::failureMessage(const SharedGalleryError& error,
                                                 bool developmentEnvironment) {
    std::string text = error.description();
    // The hint follows each kind of error, file errors included, because only the environment is
    // tested.
    if (developmentEnvironment) {
        text += "\n\n";
        text += platform::L10n::text(
            "share.dev.receiveHint",
            "This copy of Quillmarsh works in the Development cloud database. If that invitation "
            "came from a released copy it lives in Production, and it can't be opened from "
            "here.");
    }
    return text;
}

}  // namespace quillmarsh
