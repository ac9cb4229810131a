// What turning a legacy web gallery into a cloud share gives: the share's new
// entry, and why the old public copy is still online when it could not be
// withdrawn. Value type; any thread.
#pragma once

#include <optional>
#include <string>

#include "app/publishing/PublishedGalleryEntry.hpp"

namespace quillmarsh {

struct RepublishResult {
    PublishedGalleryEntry entry;                   // kind iCloudShare
    std::optional<std::string> legacyStillOnline;  // the withdrawal's error text
};

}  // namespace quillmarsh
