#include "app/sharing/FolderShareBadges.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

FolderShareBadges& FolderShareBadges::shared() {
    return platform::SharedInstance<FolderShareBadges>::get();
}

void FolderShareBadges::refresh() {
    platform::DispatchQueue::global(platform::QoS::utility).async([this] {
        // The sync store keeps no folder rows with share zones yet: no folder
        // is shared or inside a share.
        std::set<std::string> shared;
        std::map<std::string, std::string> inside;
        platform::DispatchQueue::main().async(
            [this, shared = std::move(shared), inside = std::move(inside)]() mutable {
                sharedPaths.set(std::move(shared));
                insideSharePaths.set(std::move(inside));
            });
    });
}

}  // namespace quillmarsh
