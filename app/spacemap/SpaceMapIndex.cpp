#include "app/spacemap/SpaceMapIndex.hpp"

#include <mutex>

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<SpaceMapIndex>& sharedSlot() {
    static std::shared_ptr<SpaceMapIndex> slot = std::make_shared<SpaceMapIndex>();
    return slot;
}

}  // namespace

SpaceMapIndex& SpaceMapIndex::shared() {
    return *sharedPointer();
}

std::shared_ptr<SpaceMapIndex> SpaceMapIndex::sharedPointer() {
    std::lock_guard guard(sharedLock);
    return sharedSlot();
}

void SpaceMapIndex::setShared(std::shared_ptr<SpaceMapIndex> index) {
    std::lock_guard guard(sharedLock);
    sharedSlot() = index ? std::move(index) : std::make_shared<SpaceMapIndex>();
}

std::optional<SpaceMapIndex::PhotoTotals> SpaceMapIndex::cachedFolderTotals(
    const platform::URL&) const {
    return std::nullopt;
}

}  // namespace quillmarsh
