// The plain values of sharing one's own folder: the sharing state of a synced
// folder, the unit of records that move into or out of a share zone together,
// the errors of the zone and share operations and the counts of a move
// between zones. Value types; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/sharing/BTSharePerson.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct BTFolderShareState {
    platform::UUID folderID;
    std::string displayName;
    std::string zoneName;  // "shared-" and the folder's UUID once shared
    bool isShared = false;
    std::optional<std::string> url;  // the share's link
    // Everybody, the owner included, in the cloud's order.
    std::vector<BTSharePerson> participants;
    bool operator==(const BTFolderShareState&) const = default;

    // The participants other than the owner, in their order.
    std::vector<BTSharePerson> invitees() const {
        std::vector<BTSharePerson> people;
        for (const auto& person : participants) {
            if (person.isOwner) continue;
            people.push_back(person);
            people.back().isOwner = false;
        }
        return people;
    }
};

struct BTFolderShareUnit {
    platform::UUID folderID;
    std::vector<platform::UUID> assetIDs;  // in the order the move handles them
    bool operator==(const BTFolderShareUnit&) const = default;
};

enum class BTFolderShareCoreError {
    shareWithoutURL,  // a share was saved, but none (or one without a link) came back
    shareMissing,
};

struct BTFolderShareMigrationReport {
    int total = 0;     // record pairs considered
    int migrated = 0;  // copied into the target zone, then deleted from the source
    int missing = 0;   // pairs of which no copy could be made
    // A copy made but not saved counts as neither: its source stays, and
    // migrated + missing falls short of total by the number of such copies.
    bool operator==(const BTFolderShareMigrationReport&) const = default;
};

}  // namespace quillmarsh
