// Notifications about the photo files themselves, posted by the file commands
// and followed by the views and the search index.
// Value types; any thread.
#pragma once

#include <string_view>

#include "platform/URL.hpp"

namespace quillmarsh {

// Posted on the main queue after a photo was renamed or moved.
struct ImageFileRenamed {
    static constexpr std::string_view name = "ImageFileRenamed";
    platform::URL oldURL;
    platform::URL newURL;
};

}  // namespace quillmarsh
