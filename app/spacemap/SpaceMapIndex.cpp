#include "app/spacemap/SpaceMapIndex.hpp"

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

SpaceMapIndex& SpaceMapIndex::shared() {
    return platform::SharedInstance<SpaceMapIndex>::get();
}

std::optional<SpaceMapIndex::PhotoTotals> SpaceMapIndex::cachedFolderTotals(
    const platform::URL&) const {
    return std::nullopt;
}

}  // namespace quillmarsh
