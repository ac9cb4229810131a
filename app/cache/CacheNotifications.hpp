// The notifications the image cache posts and follows.
// Constant data; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

// Posted with {"imageURL"} when an image's cached levels no longer show it.
inline constexpr std::string_view cacheInvalidatedNotification = "CacheInvalidated";
// Posted with {"imageURL"} after every turn of an image's file or sidecar
// orientation (also by other subsystems).
inline constexpr std::string_view imageRotationChangedNotification = "ImageRotationChanged";
// Posted with {"imageURL"} on the main queue when an image's 256 level was made.
inline constexpr std::string_view thumbnailReadyNotification = "ThumbnailReady";

}  // namespace quillmarsh
