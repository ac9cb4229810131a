// The cloud record work of the exchange of originals that keeps no state:
// saving and deleting its records, uploading a payload, listing a zone's
// requests and removing this device's payloads once delivered or expired.
// Every call blocks on the cloud (never the main queue) and logs through the
// given sink; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library-kit/BTOriginalRecords.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Database.hpp"

namespace platform::cloud {
class Container;
}

namespace quillmarsh {

class OriginalExchangeRecords {
public:
    using Log = std::function<void(const std::string&)>;
    using Database = platform::cloud::Database;
    using Record = platform::cloud::Record;
    using RecordID = platform::cloud::RecordID;
    using RecordZoneID = platform::cloud::RecordZoneID;

    // Pages read of a zone's requests before its payload is removed: a request
    // still open past the first page keeps the payload it needs.
    static constexpr int requestPageLimit = 10;

    explicit OriginalExchangeRecords(Log log) : log_(std::move(log)) {}

    // One record, all keys, atomically; a missing zone is created and the
    // save tried once more. False after logging the failure.
    bool saveRecord(const Record& record, Database& database, const std::string& label) const;
    // Missing records and zones count as deleted, silently.
    void deleteRecords(const std::vector<RecordID>& ids, Database& database,
                       const std::string& label) const;
    // The file as the photo's payload in the payload zone of `zone`, replacing
    // an earlier one; its size from the file system (0 when unreadable).
    bool uploadPayload(const platform::URL& fileURL, const platform::UUID& assetID,
                       const std::string& fileName, const RecordZoneID& zone, Database& database,
                       const platform::UUID& uploaderDeviceID) const;

    // The records of the type in the zone, on the first `pages` pages of results.
    static platform::cloud::Result<std::vector<Record>> query(
        Database& database, const std::string& recordType, const RecordZoneID& zone,
        platform::cloud::DesiredKeys keys = {}, int pages = 1);
    // The zone's readable requests; empty for a missing zone or item, none
    // on another failure.
    std::optional<std::vector<librarykit::BTOriginalRequestRecord>> requestRecords(
        const RecordZoneID& zone, Database& database) const;

    // This device's payloads older than seven days, in the payload zones of
    // the private and then the shared database; one deletion per zone.
    void sweepExpiredPayloads(platform::cloud::Container& container,
                              const platform::UUID& deviceID) const;
    // After the request for `assetID` in `requestZone` was deleted: this
    // device's payload of the photo goes once no request of it other than a
    // refused one remains in the zone.
    void removeDeliveredPayload(platform::cloud::Container& container,
                                const platform::UUID& deviceID, const platform::UUID& assetID,
                                const RecordZoneID& requestZone) const;

    static RecordZoneID payloadZone(const RecordZoneID& requestZone);
    // A missing record or zone, also as every item of a partial failure.
    static bool isMissing(const platform::cloud::CloudError& error);
    static Database& database(platform::cloud::Container& container, int scope);

private:
    void log(const std::string& line) const {
        if (log_) log_(line);
    }
    Log log_;
};

}  // namespace quillmarsh
