// The exchange of full-resolution originals between this user's devices and
// with the participants of the folders the user shares, over request and
// payload records of the synced library. Decisions run on the serial queue
// `work`; cloud calls in blocks on the global queues; the bookkeeping below
// lives in memory under one lock, held only for single map and set updates.
// The inbox changes on the main thread. Any thread unless a member says.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/originals/OriginalExchangePorts.hpp"
#include "app/originals/OriginalExchangeRecords.hpp"
#include "app/originals/OriginalRequestInbox.hpp"
#include "library-kit/BTOriginalRecords.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class OriginalExchangeService : public std::enable_shared_from_this<OriginalExchangeService> {
public:
    using Request = librarykit::BTOriginalRequestRecord;
    using Payload = librarykit::BTOriginalPayloadRecord;
    using Record = platform::cloud::Record;
    using RecordID = platform::cloud::RecordID;
    using RecordZoneID = platform::cloud::RecordZoneID;
    using AssetRow = OriginalExchangePorts::AssetRow;
    static constexpr int privateScope = 2;
    static constexpr int sharedScope = 3;
    // Staging folders of earlier runs older than this are removed at start.
    static constexpr double stagingLeftoverAge = 86'400;

    struct Sighting {
        Request request;
        RecordID recordID;
    };
    // A fetched payload with its file copied out of the download cache.
    struct StagedPayload {
        Payload payload;
        platform::URL file;
        RecordZoneID zone;
        // Who last wrote the payload record (its user record name).
        std::optional<std::string> lastModifiedBy;
    };
    // This device's copy of a requested photo.
    struct LocalOriginal {
        enum class Kind { found, missingOnDisk, notInStore };
        Kind kind = Kind::notInStore;
        std::string path;
        std::optional<AssetRow> row;
    };
    // Where a requested original comes from and goes.
    struct Target {
        platform::UUID assetID;
        std::string fileName;
        RecordZoneID zoneID;
        int scope = privateScope;
        platform::URL destination;
        bool isShared = false;
        bool alreadyHere = false;
    };
    // Where a fetched original is installed.
    struct OriginalDestination {
        platform::URL url;
        bool mirrored = false;
        bool alreadyHere = false;
        std::optional<AssetRow> row;  // the own folder's photo
    };

    explicit OriginalExchangeService(OriginalExchangePorts ports = {},
                                     std::shared_ptr<OriginalRequestInbox> inbox = nullptr);
    ~OriginalExchangeService();
    OriginalExchangeService(const OriginalExchangeService&) = delete;
    OriginalExchangeService& operator=(const OriginalExchangeService&) = delete;

    // Without ports until the program installs one made with its own.
    static OriginalExchangeService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    OriginalRequestInbox& inbox() const { return *inbox_; }
    const platform::DispatchQueue& work() const { return work_; }

    // Library sync started: sweeps expired payloads in the background and
    // open requests at once.
    void start();
    // Each tick of library sync's poll; single-flight, skipped while zones
    // are under maintenance.
    void sweepOpenRequests();

    // The sync applier's hand-over (its own thread): fetched records of a
    // database scope (2 private, 3 shared), and deleted record IDs.
    void applyFetchedRecords(const std::vector<Record>& records, int scope);
    void applyDeletedRecordIDs(const std::vector<RecordID>& ids);

    // The requests awaiting approval now, copied under the lock (the inbox
    // shows them once the main queue has run).
    std::vector<PendingOriginalRequest> awaitingApproval() const;
    // The inspector's decisions on requests of the inbox.
    void approve(const std::vector<PendingOriginalRequest>& requests);
    void refuse(const PendingOriginalRequest& request);

    // Whether the program's cloud container is there to exchange through.
    bool isAvailable() const { return container() != nullptr; }

    // The grid's commands. target() and anyInSharedFolder() run on the
    // caller's thread; the others return at once.
    std::optional<Target> target(const platform::URL& photo) const;
    void requestOriginals(const std::vector<platform::URL>& photos);
    bool anyInSharedFolder(const std::vector<platform::URL>& photos) const;
    void sendOriginalsToShare(const std::vector<platform::URL>& photos);

    // On `work`.
    void handleRequests(const std::vector<Sighting>& sightings, int scope);
    void installReceivedOriginals(const std::vector<StagedPayload>& staged);

    LocalOriginal localOriginal(const platform::UUID& assetID) const;
    std::string folderName(const std::string& zoneName) const;
    std::optional<OriginalDestination> destinationForOriginal(const platform::UUID& assetID) const;
    // The applier's thread: the payload's file copied into the private staging folder.
    std::optional<StagedPayload> stagePayload(const Record& record);
    // The folder staged files go to, made on first use (0700).
    platform::FileResult<std::filesystem::path> stagingFolder();

    // Blocking cloud work, run in blocks on the global queues.
    void fetchFulfilledOriginal(const Request& request, const RecordZoneID& zone, int scope);
    void sweepOpenRequestsNow(std::uint64_t sweep);

private:
    bool claim(const std::string& recordName, const Request& request);
    void serve(const Request& request, const RecordID& recordID, const platform::URL& file,
               int scope);
    // Logs once per key for the life of the service.
    void logOnce(const std::string& key, const std::string& line) const;
    void log(const std::string& line) const;
    void publishAwaitingApproval();
    void setBusy(const platform::UUID& assetID, bool busy);
    std::shared_ptr<platform::cloud::Container> container() const;
    std::optional<platform::UUID> deviceUUID() const;
    std::string requesterName() const;
    // Whether a payload may be installed: in a share zone of another owner,
    // only one written by that owner.
    static bool fromZoneOwner(const StagedPayload& staged);
    void removeStagingLeftovers() const;

    OriginalExchangePorts ports_;
    std::shared_ptr<OriginalRequestInbox> inbox_;
    OriginalExchangeRecords records_;
    platform::DispatchQueue work_;

    mutable std::mutex lock_;
    std::map<std::string, PendingOriginalRequest> awaitingApproval_;  // lock_
    std::set<std::string> inFlight_;                                  // lock_
    std::map<std::string, platform::Date> served_;                    // lock_
    mutable std::set<std::string> loggedSkips_;                       // lock_
    bool sweepRunning_ = false;                                       // lock_
    std::uint64_t sweepCount_ = 0;                                    // lock_
    long lastOpenCount_ = -1;                                         // lock_
    std::set<std::string> loggedSweepErrors_;                         // lock_
    std::optional<std::filesystem::path> stagingFolder_;              // lock_
};

}  // namespace quillmarsh
