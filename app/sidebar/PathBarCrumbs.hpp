// The elements of the path bar: one crumb per folder from the volume down to
// the item. Pure except that the last crumb looks at the disk; any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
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

// No URL: no crumbs; any other URL by its path. On an external volume the first crumb is the volume
// ("/media/ann/Card"), else "/" named `bootVolumeName`; then one crumb per
// component. Every crumb but the last is a folder; the last is one when a
// directory exists at its path.
std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url,
                                        std::string_view bootVolumeName);
std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url);

// What a crumb's icon is cached under: a folder's path, else "type:" and the
// lower-case extension.
std::string pathBarIconKey(const PathBarCrumb& crumb);

// Icons by key, made on a miss; emptied before an insertion once it holds
// more than `limit` entries. Any thread.
template <typename Icon>
class PathBarIconCache {
public:
    static constexpr std::size_t limit = 512;

    Icon icon(const std::string& key, const std::function<Icon()>& make) {
        std::lock_guard guard(lock_);
        if (auto it = icons_.find(key); it != icons_.end()) return it->second;
        Icon made = make();
        if (icons_.size() > limit) icons_.clear();
        icons_.emplace(key, made);
        return made;
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return icons_.size();
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, Icon> icons_;
};

}  // namespace quillmarsh
