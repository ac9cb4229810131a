// The remembered geometry of sources: stored size and EXIF orientation by
// image path and version (modification date and size), so a header is read
// once per version. It owns the entries under its one lock, `lock_`; no
// file is read under it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/cache/CacheTypes.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheGeometryMemo {
public:
    // Entries kept; past it the memo starts afresh.
    static constexpr std::size_t limit = 8192;

    // The key of one version of the image ("<path>#<date since 2001>#<bytes>";
    // 0 and 0 without an identity).
    static std::string key(const platform::URL& imageURL,
                           const std::optional<CacheSourceIdentity>& identity);
    std::optional<CacheSourceGeometry> find(const std::string& key) const;
    void remember(const std::string& key, const CacheSourceGeometry& geometry);

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, CacheSourceGeometry> geometries_;  // lock_
};

}  // namespace quillmarsh
