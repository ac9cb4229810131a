// The notifications the image cache posts and follows.
// Value types; any thread.
#pragma once

#include <string_view>

#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted when an image's cached levels no longer show it, and when a version
// of it is first known undecodable (an earlier answer lacked the reason).
struct CacheInvalidated {
    static constexpr std::string_view name = "CacheInvalidated";
    platform::URL imageURL;
};

// Posted after every turn of an image's file or sidecar orientation (also by
// other subsystems).
struct ImageRotationChanged {
    static constexpr std::string_view name = "ImageRotationChanged";
    platform::URL imageURL;
};

// Posted on the main queue when an image's 256 level was made.
struct ThumbnailReady {
    static constexpr std::string_view name = "ThumbnailReady";
    platform::URL imageURL;
};

// Posts the notification on the main queue.
template <platform::NotificationEvent E>
void postOnMain(E event) {
    platform::DispatchQueue::main().async(
        [event = std::move(event)] { platform::NotificationCenter::defaultCenter().post(event); });
}

}  // namespace quillmarsh
