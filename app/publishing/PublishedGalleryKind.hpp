// What a gallery of the published list is. Value type; any thread.
#pragma once

#include "app/publishing/PublishRawValue.hpp"

namespace quillmarsh {

enum class PublishedGalleryKind {
    webLink,      // a web gallery made by an earlier version of the program
    iCloudShare,  // a cloud share of the gallery's own record zone
    publicWeb,    // a public web gallery
};

template <>
struct PublishRawValues<PublishedGalleryKind> {
    // The stored forms (not a list callers iterate).
    static constexpr std::array cases{
        std::pair{PublishedGalleryKind::webLink, std::string_view("webLink")},
        std::pair{PublishedGalleryKind::iCloudShare, std::string_view("iCloudShare")},
        std::pair{PublishedGalleryKind::publicWeb, std::string_view("publicWeb")},
    };
};

}  // namespace quillmarsh
