// The client that keeps the suite sync engine's serialized state, its own
// change tokens and the server's system fields of each record. Called on the
// engine's threads, never under its lock, possibly from two threads at once:
// implementations are thread-safe and hide their own errors (a store that
// cannot save loses the data; the engine does not retry).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Record.hpp"

namespace suitesynccore {

using platform::cloud::Bytes;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;

class SyncStateStore {
public:
    virtual ~SyncStateStore() = default;
    // The data last saved under the key, or none.
    virtual std::optional<Bytes> loadState(const std::string& key) = 0;
    // Stores the data under the key; none removes the key.
    virtual void saveState(const std::optional<Bytes>& data, const std::string& key) = 0;
    // Stores the record's change tag, or clears it. The engine never calls
    // it; the default system-field operations below do.
    virtual void storeChangeTag(const std::optional<std::string>& changeTag,
                                const RecordID& recordID) = 0;
    // A record rebuilt from the system fields stored for the identifier, or none.
    virtual std::optional<Record> storedRecord(const RecordID& recordID) = 0;
    // Records the system fields of the record; by default its change tag.
    virtual void storeSystemFields(const Record& record);
    // Forgets the stored system fields; by default clears the change tag.
    virtual void removeSystemFields(const RecordID& recordID);
    // The records of the zone whose system fields are stored: what a listing
    // of the whole zone is compared with. By default none, so nothing is.
    virtual std::vector<RecordID> storedRecordIDs(const RecordZoneID& zoneID);
};

}  // namespace suitesynccore
