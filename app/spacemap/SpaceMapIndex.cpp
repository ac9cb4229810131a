#include "app/spacemap/SpaceMapIndex.hpp"

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using SharedSpaceMapIndex = platform::SharedInstance<SpaceMapIndex>;

SpaceMapIndex& SpaceMapIndex::shared() {
    return SharedSpaceMapIndex::get();
}

std::shared_ptr<SpaceMapIndex> SpaceMapIndex::sharedPointer() {
    return SharedSpaceMapIndex::pointer();
}

void SpaceMapIndex::setShared(std::shared_ptr<SpaceMapIndex> index) {
    SharedSpaceMapIndex::replace(std::move(index));
}

std::optional<SpaceMapIndex::PhotoTotals> SpaceMapIndex::cachedFolderTotals(
    const platform::URL&) const {
    return std::nullopt;
}

}  // namespace quillmarsh
