// Notifications about the photo files themselves, posted by the file commands
// and followed by the views and the search index.
// Constant data; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

// Posted on the main queue with {"oldURL": URL, "newURL": URL} after a photo
// was renamed or moved.
inline constexpr std::string_view imageFileRenamedNotification = "ImageFileRenamed";

}  // namespace quillmarsh
