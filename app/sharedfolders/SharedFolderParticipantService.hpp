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

#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct SharedFolderEntry {
    std::optional<std::string> libraryID;  // the Zelko library the folder belongs to

    bool operator==(const SharedFolderEntry&) const = default;
};

class SharedFolderParticipantService {
public:
    // Posted on the main queue, without sender or user info, when the
    // mirrored folders or their photos changed.
    static constexpr std::string_view sharedFoldersChangedNotification = "BTSharedFoldersChanged";
    static constexpr std::string_view sharedFolderName = "Shared";
    static constexpr std::string_view devicesFolderName = "From My Devices";

    // A file the catalogue announces that has not arrived yet.
    struct PendingMirroredFile {
        platform::URL url;  // where it will be
        std::string fileName;
        std::optional<platform::Date> modifiedAt;
        std::optional<std::int64_t> byteSize;
    };

    // A Zelko library mirrored from one of the user's devices.
    struct ZelkoLibrary {
        std::string id;  // what collection records name as their device identifier
        std::string name;
        std::optional<std::string> machineName;
        std::vector<SharedFolderEntry> folders;
        platform::URL directoryURL;  // the folder of its preview copies
        int readyCount = 0;
        int totalCount = 0;
        std::optional<int> declaredPhotoCount;
        std::optional<std::int64_t> declaredBytes;

        bool operator==(const ZelkoLibrary&) const = default;
    };

    SharedFolderParticipantService() = default;
    virtual ~SharedFolderParticipantService() = default;
    SharedFolderParticipantService(const SharedFolderParticipantService&) = delete;
    SharedFolderParticipantService& operator=(const SharedFolderParticipantService&) = delete;

    static SharedFolderParticipantService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The two mirrored trees: "Shared" and "From My Devices" beside the sync folder.
    static platform::URL sharedFolderURL();
    static platform::URL devicesFolderURL();

    // Whether the URL lies inside one of the mirrored trees.
    virtual bool isMirroredURL(const platform::URL& url) const;
    // The files announced for a mirrored folder that have not arrived yet.
    virtual std::vector<PendingMirroredFile> pendingFiles(const platform::URL& folder) const;
    // Brings a device folder of "From My Devices" up to date when it lacks photos.
    virtual void folderOpening(const platform::URL& folder);
    virtual std::vector<ZelkoLibrary> zelkoLibraries() const;
    // One entry per asset: the downloaded preview copy's URL, or nothing.
    virtual std::vector<std::optional<platform::URL>> mirroredFileURLs(
        const std::vector<platform::UUID>& assetIDs) const;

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
    mutable std::mutex zonesLock_;
    std::set<std::string> registeredZones_;                // zonesLock_
    std::map<std::string, std::string> ownerNamesByZone_;  // zonesLock_
};

}  // namespace quillmarsh
