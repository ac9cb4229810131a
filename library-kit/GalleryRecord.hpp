// A published gallery as one "Gallery" record and one "Photo" record per
// photo, each photo referring to its gallery so that deleting the gallery
// deletes them. The same records serve a gallery shared by link (its own
// private zone) and a public web gallery (the public database's default
// zone). Value types with their readers and writers; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Date.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct GalleryRecord {
    std::string galleryID;  // the record's name: an upper-case UUID
    std::string title;
    std::int64_t photoCount = 0;
    platform::Date publishedAt;
    std::optional<platform::cloud::Asset> coverThumb;
    std::int64_t schemaVersion = 1;

    // The title stored in the record and its share: trimmed, "Untitled
    // gallery" (localised) when nothing remains, at most 200 user-perceived
    // characters.
    static std::string recordTitle(std::string_view title);
    static constexpr std::size_t maxTitleCharacters = 200;

    // "BTGallery-" + the identifier, and back (none for another zone).
    static std::string zoneName(std::string_view galleryID);
    static std::optional<std::string> galleryIDOfZone(std::string_view zoneName);

    // None for another type.
    static std::optional<GalleryRecord> read(const platform::cloud::Record& record);
    // Every key; the cover only when it has one.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    // The zone-wide share of a gallery's own zone: its title, the thumbnail
    // file's bytes when it can be read, readable by anyone with the link or
    // only by the people it invites.
    static platform::cloud::Record makeShare(const platform::cloud::RecordZoneID& zone,
                                             const std::string& recordTitle,
                                             const std::optional<std::filesystem::path>& thumbnail,
                                             bool anyoneWithLink);

    bool operator==(const GalleryRecord&) const = default;
};

struct GalleryPhotoRecord {
    std::string recordName;  // a UUID of its own
    std::string galleryID;   // the gallery record it belongs to, in the same zone
    std::optional<platform::cloud::Asset> image;
    std::optional<platform::cloud::Asset> thumb;
    std::optional<platform::cloud::Asset> thumb256;
    std::optional<platform::cloud::Asset> image1024;
    std::optional<platform::cloud::Asset> image2048;
    std::string filename;
    std::int64_t sortOrder = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteSize = 0;
    std::int64_t schemaVersion = 1;
    std::optional<platform::Date> captureDate;

    // None for another type or a photo without its gallery reference.
    static std::optional<GalleryPhotoRecord> read(const platform::cloud::Record& record);
    // Keys in the records' order; a size or date it lacks is left out.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    bool operator==(const GalleryPhotoRecord&) const = default;
};

// One exported photo of a publish: its position in the selection and what
// its record carries (files, name, size, date); the builder gives it its
// record name, its gallery and its place.
struct ExportedGalleryPhoto {
    std::size_t selectionIndex = 0;
    GalleryPhotoRecord photo;
};

// The records of one publish, ready to upload in this order.
struct GalleryRecordSet {
    platform::cloud::Record gallery;
    std::vector<platform::cloud::Record> photos;
    // Each photo record's name with the photo's position in the selection.
    std::vector<std::pair<std::string, std::size_t>> selectionIndexes;
};

// The gallery named `galleryID` in `zone` with the record title of `title`,
// published `now`, its cover the first photo's thumbnail; one photo record
// per exported photo in their order, each named by a new upper-case UUID and
// placed from 0. There is at least one photo (a publish without any stops
// before building records).
GalleryRecordSet buildGalleryRecords(const std::string& galleryID,
                                     const platform::cloud::RecordZoneID& zone,
                                     std::string_view title,
                                     const std::vector<ExportedGalleryPhoto>& exported,
                                     platform::Date now);

}  // namespace librarykit
