// Which local folders the user shares and which folders lie inside such a
// share, for the badges and share commands of folders. One shared instance;
// the sets are published on the main thread. Until the sync store records
// share zones, both stay empty.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class FolderShareBadges {
public:
    FolderShareBadges() = default;
    FolderShareBadges(const FolderShareBadges&) = delete;
    FolderShareBadges& operator=(const FolderShareBadges&) = delete;

    // Made on first use, never destroyed.
    static FolderShareBadges& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Standardised paths of the folders that are the root of a share.
    platform::Published<std::set<std::string>> sharedPaths;
    // Standardised path of a folder inside another folder's share -> the name
    // of that share's root folder.
    platform::Published<std::map<std::string, std::string>> insideSharePaths;

    // Recomputes both on the global utility queue and publishes them on the
    // main queue, sharedPaths first. Returns at once.
    void refresh();
};

}  // namespace quillmarsh
