// Edits made in a mirrored copy go back to where the folder lives: a changed
// sidecar becomes the new text of the photo's record in the owner's zone (or
// the other device's), unless the record holds a newer text, which then
// replaces the local one (kept beside the photo); a new edit-history version
// joins the photo's history record. A read-only share is never written to.
// Decisions and the uploads in progress live on the service's queue `work`;
// server calls block on global queues; the ports sit under their own lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library-kit/BTHistoryVersion.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

class SharedFolderEdits {
public:
    // What sending edits back needs of the sync store and the edit history.
    struct Ports {
        std::function<std::optional<std::string>()> deviceUUID;  // upper case; none when unknown
        std::function<std::vector<librarykit::BTHistoryVersion>(const platform::UUID&)>
            historyVersions;
        static Ports live();
    };

    explicit SharedFolderEdits(SharedFolderParticipantService& service) : service_(service) {}

    void setPorts(Ports ports);
    Ports ports() const;

    // --- On `work` ---
    // Sends the photo's sidecar when it differs from the catalogue's digest
    // (a read-only share notes a refusal instead). An edit that is not sent
    // stays in the sidecar, and the next change noted finds it again.
    void sendSidecarEdit(const platform::URL& imageURL);
    void sendHistory(const platform::UUID& assetID);

private:
    void noteRefusedEdit(const platform::UUID& assetID);
    // Blocking: fetch, resolve and save one photo's sidecar text.
    void uploadSidecarEdit(const platform::UUID& assetID, const std::string& text,
                           const platform::cloud::RecordZoneID& zoneID, bool fromDevice);
    void uploadHistory(const platform::UUID& assetID, const platform::cloud::RecordZoneID& zoneID,
                       bool fromDevice);
    // Writes the sidecar's fields on the photo's record and saves it.
    platform::cloud::Result<platform::cloud::Record> saveSidecar(
        platform::cloud::Database& database, platform::cloud::Record record,
        const std::string& text);
    // The user's text goes aside, `theirs` is installed with its tag, the catalogue saved.
    void adoptTheirSidecar(const std::string& localText, const platform::UUID& assetID,
                           const std::string& theirs, const std::optional<std::string>& changeTag,
                           bool noteSuperseded);

    SharedFolderParticipantService& service_;
    mutable std::mutex portsLock_;
    Ports ports_;                                  // portsLock_
    std::set<platform::UUID> uploading_;           // work
    std::set<platform::UUID> uploadingHistory_;    // work
};

}  // namespace quillmarsh
