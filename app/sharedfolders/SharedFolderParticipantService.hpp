// The participant side of shared folders: the catalogue of mirrored folders
// (local preview copies of folders shared with the user, of the user's other
// devices and of Zelko libraries) kept in "Shared" and "From My Devices"
// beside the sync folder. One instance per process; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SharedFolderParticipantService : public MirroredFolders {
public:
    static constexpr std::string_view sharedFolderName = "Shared";
    static constexpr std::string_view devicesFolderName = "From My Devices";

    SharedFolderParticipantService() = default;
    ~SharedFolderParticipantService() override = default;
    SharedFolderParticipantService(const SharedFolderParticipantService&) = delete;
    SharedFolderParticipantService& operator=(const SharedFolderParticipantService&) = delete;

    static SharedFolderParticipantService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The two mirrored trees: "Shared" and "From My Devices" beside the sync folder.
    static platform::URL sharedFolderURL();
    static platform::URL devicesFolderURL();

    bool isMirroredURL(const platform::URL& url) const override;
    std::vector<PendingMirroredFile> pendingFiles(const platform::URL& folder) const override;
    void folderOpening(const platform::URL& folder) override;
    std::vector<ZelkoLibrary> zelkoLibraries() const override;
    std::vector<std::optional<platform::URL>> mirroredFileURLs(
        const std::vector<platform::UUID>& assetIDs) const override;

    // After a local mirrored tree was moved on disk: lets the browser follow
    // it, asynchronously on the main queue.
    void didMoveLocalTree(const platform::URL& from, const platform::URL& to);

    // At launch; returns at once. The catalogue is empty until the sharing
    // side fills it, so there is nothing to load.
    virtual void start();
    // Main thread, after an invitation to a shared-folder zone was accepted:
    // with a non-empty owner name notes who shares the zone (and logs it);
    // registers the zone in every case.
    virtual void acceptedInvitation(const std::string& zoneID,
                                    const std::optional<std::string>& ownerName);

    // The zones registered by acceptedInvitation().
    std::set<std::string> registeredZones() const;
    std::optional<std::string> ownerName(const std::string& zoneID) const;

private:
    // The standardized paths of the two trees, worked out again only when the
    // variables that place the data folder change.
    struct MirroredRoots {
        std::optional<std::string> dataHome, home;  // the variables they came from
        std::string shared, devices;
    };

    mutable std::mutex rootsLock_;
    mutable std::optional<MirroredRoots> roots_;  // rootsLock_

    mutable std::mutex zonesLock_;
    std::set<std::string> registeredZones_;                // zonesLock_
    std::map<std::string, std::string> ownerNamesByZone_;  // zonesLock_
};

}  // namespace quillmarsh
