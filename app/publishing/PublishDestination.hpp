// Where a new gallery is published: shared as a cloud share, or as a public
// web page. Value type; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

enum class PublishDestination { iCloudShare, publicWeb };

// "iCloudShare" or "publicWeb", the stored form.
constexpr std::string_view rawValue(PublishDestination destination) {
    return destination == PublishDestination::iCloudShare ? "iCloudShare" : "publicWeb";
}

}  // namespace quillmarsh
