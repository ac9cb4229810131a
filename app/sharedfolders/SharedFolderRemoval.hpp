// Taking things out of the mirrored trees: records deleted on the server,
// zones no longer shared with the user, leaving a share, and hiding trees
// from the sidebar (which only flips a flag). Catalogue changes run on the
// service's queue `work`; nothing is removed outside the mirrored roots.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sharedfolders/SharedFolderCatalog.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

class SharedFolderRemoval {
public:
    // Why leaving a share failed; the local copy stays in every case.
    struct LeaveShareError {
        enum class Kind { syncUnavailable, notShared, cloud } kind = Kind::cloud;
        std::optional<platform::cloud::CloudError> cloud;  // for `cloud`
    };

    explicit SharedFolderRemoval(SharedFolderParticipantService& service) : service_(service) {}

    // Return at once; the work runs on `work`.
    void applyDeletions(std::vector<platform::cloud::RecordID> recordIDs);
    void zoneGone(const platform::cloud::RecordZoneID& zoneID);
    void setDismissed(bool hidden, std::set<std::string> treeKeys);
    // Blocking (never on `work` or the main queue).
    std::expected<void, LeaveShareError> leaveShare(const SharedFolderEntry& entry);

private:
    // On `work`: applies deletions to the catalogue, saves and announces.
    void removeDeleted(const std::vector<platform::cloud::RecordID>& recordIDs);
    // On `work`: for each deletion from the user's own library zone of a
    // device folder's record, the places in the user's own share zones where
    // the record lives on when its computer shared the folder.
    std::map<platform::cloud::RecordID, std::vector<platform::cloud::RecordID>> movedPlaces(
        const std::vector<platform::cloud::RecordID>& recordIDs);
    // Blocking, on a global queue: the deletions whose record the server
    // holds in one of its places; those records are handed to the intake
    // first. None when the server cannot tell.
    std::set<platform::cloud::RecordID> stillOnServer(
        const std::map<platform::cloud::RecordID, std::vector<platform::cloud::RecordID>>& places);
    // Removes the entry, the entries below it in its tree and their folders (no save).
    void removeFolderSubtree(std::size_t index);
    // Removes the photo's file, its sidecars and its entry (no save).
    void removeAsset(const std::string& key, std::size_t folderIndex);
    // Removes every entry of the zone and its folder, saves and logs.
    void shareLost(const std::string& zoneName);
    // Removes an entry's local folder unless it would lie outside its root;
    // the browser closes it when it shows it.
    void removeLocalFolder(const SharedFolderEntry& entry);

    SharedFolderParticipantService& service_;
};

}  // namespace quillmarsh
