/*
 * Turns the exporter's output into cloud records. One method copies each exported photo into a
 * record and hands the list to the library kit, the other makes the share from the title, the
 * first photo's thumbnail and the link access. Neither keeps state between calls.
 */
#include "app/publishing/GalleryRecordBuilder.hpp"

namespace quillmarsh {
namespace {

// No URL gives no asset, so a rendition that wasn't exported leaves its field empty instead of
// pointing at an empty path.
std::optional<platform::cloud::Asset> fileAsset(const std::optional<platform::URL>& url) {
    if (!url) return std::nullopt;
    return platform::cloud::Asset(url->path());
}

}  // namespace

librarykit::GalleryRecordSet GalleryRecordBuilder::records(
    const std::string& galleryID, const platform::cloud::RecordZoneID& zone, std::string_view title,
    const Exported& exported, platform::Date now) {
    std::vector<librarykit::ExportedGalleryPhoto> photos;
    photos.reserve(exported.size());
    // The index is passed on as it came, not renumbered: if the selection's photos 0 and 2 were
    // exported, the records get 0 and 2, not 0 and 1.
    for (const auto& [index, output] : exported) {
        librarykit::GalleryPhotoRecord photo;
        photo.image = fileAsset(output.fileURL);
        photo.thumb = fileAsset(output.thumbURL);
        photo.thumb256 = fileAsset(output.thumb256URL);
        photo.image1024 = fileAsset(output.image1024URL);
        photo.image2048 = fileAsset(output.image2048URL);
        photo.filename = output.filename;
        photo.width = output.width;
        photo.height = output.height;
        photo.byteSize = output.byteSize;
        photo.captureDate = output.captureDate;
        photos.push_back({index, std::move(photo)});
    }
    return librarykit::buildGalleryRecords(galleryID, zone, title, photos, now);
}

platform::cloud::Record GalleryRecordBuilder::share(const platform::cloud::RecordZoneID& zone,
                                                    std::string_view title,
                                                    const Exported& exported,
                                                    PublishLinkAccess access) {
    std::optional<std::filesystem::path> thumbnail;
    // front() needs a non-empty list; with nothing exported the share is made without a thumbnail.
    if (!exported.empty()) thumbnail = exported.front().second.thumbURL.path();
    return librarykit::GalleryRecord::makeShare(zone, librarykit::GalleryRecord::recordTitle(title),
                                                thumbnail,
                                                access == PublishLinkAccess::anyoneWithLink);
}

}  // namespace quillmarsh
