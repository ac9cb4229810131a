// Tells when the cloud account settings file may name another account: it
// appeared, was replaced or removed (cloud.json is written by rename). The
// file's folder is watched, created when missing; each change of the file's
// stamp (presence, size, date, inode) calls `changed` once, on the watch's own
// serial queue. The subscription ends the watch.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/Subscription.hpp"

namespace quillmarsh {

platform::Subscription watchCloudAccountSettings(const std::filesystem::path& file,
                                                 std::function<void()> changed);

}  // namespace quillmarsh
