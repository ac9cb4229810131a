// The records of one publish from what the exporter made: the "Gallery"
// record, one "Photo" record per exported photo in export order, and the
// zone-wide share of a gallery shared by link. Pure functions of their
// arguments (the share reads its thumbnail file); any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/publishing/PublishExporter.hpp"
#include "app/publishing/PublishLinkAccess.hpp"
#include "library-kit/GalleryRecord.hpp"

namespace quillmarsh {

struct GalleryRecordBuilder {
    // Each exported photo with its position in the selection.
    using Exported = std::vector<std::pair<std::size_t, PublishExporter::Output>>;

    // `title` as the caller passed it (the records keep its stored form).
    static librarykit::GalleryRecordSet records(const std::string& galleryID,
                                                const platform::cloud::RecordZoneID& zone,
                                                std::string_view title, const Exported& exported,
                                                platform::Date now);

    // The share's title is the records' stored title; its thumbnail the
    // first exported photo's 512-pixel file, when there is one to read.
    static platform::cloud::Record share(const platform::cloud::RecordZoneID& zone,
                                         std::string_view title, const Exported& exported,
                                         PublishLinkAccess access);
};

}  // namespace quillmarsh
