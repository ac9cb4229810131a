/*
 * Names each version of an image by a text key and keeps its geometry in a map under that key. A
 * changed date or size gives a new key, so the old entry simply goes unasked for until the map is
 * emptied.
 */
#include "app/cache/CacheGeometryMemo.hpp"

#include "platform/Date.hpp"
#include "platform/Numbers.hpp"

namespace quillmarsh {

std::string CacheGeometryMemo::key(const platform::URL& imageURL,
                                   const std::optional<CacheSourceIdentity>& identity) {
    return imageURL.standardized().path() + "#" +
           platform::formatShortest(identity
                                        ? platform::Date::fromUnixTime(identity->modificationDate)
                                              .secondsSinceReferenceDate
                                        : 0.0) +
           "#" + std::to_string(identity ? identity->byteSize : 0);
}

std::optional<CacheSourceGeometry> CacheGeometryMemo::find(const std::string& key) const {
    std::lock_guard guard(lock_);
    if (auto it = geometries_.find(key); it != geometries_.end()) return it->second;
    return std::nullopt;
}

void CacheGeometryMemo::remember(const std::string& key, const CacheSourceGeometry& geometry) {
    std::lock_guard guard(lock_);
    // Tested before the insert, so the map can reach 8193 entries; the next call then empties it
    // and keeps just its own.
    if (geometries_.size() > limit) geometries_.clear();
    geometries_[key] = geometry;
}

}  // namespace quillmarsh
