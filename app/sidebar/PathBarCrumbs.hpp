// The elements of the path bar: one crumb per folder from the volume down to
// the item. Pure except that the last crumb looks at the disk; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

struct PathBarCrumb {
    std::string id;  // the crumb's path
    platform::URL url;
    std::string name;
    bool isFolder = false;  // only folder crumbs navigate

    bool operator==(const PathBarCrumb&) const = default;
};

// The name shown for the volume mounted at "/".
std::string pathBarBootVolumeName();

// No URL: no crumbs. On an external volume the first crumb is the volume
// ("/media/ann/Card"), else "/" named `bootVolumeName`; then one crumb per
// component. Every crumb but the last is a folder; the last is one when a
// directory exists at its path.
std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url,
                                        std::string_view bootVolumeName);
std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url);

}  // namespace quillmarsh
