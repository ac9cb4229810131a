// The client that fills the records the suite sync engine sends. Called on
// the engine's threads (never the main thread), never under the engine's
// lock, possibly from two system engines at once: implementations are
// thread-safe and hide their own errors.
#pragma once

#include <optional>
#include <string>

#include "platform/cloud/values/Record.hpp"

namespace suitesynccore {

using platform::cloud::Record;
using platform::cloud::RecordID;

// ready: send it. payloadMissing: what it must carry is not there (the
// engine drops the save and calls onPayloadMissing). nothingToSend: drop the
// save silently.
enum class SyncRecordPopulation { ready, payloadMissing, nothingToSend };

class SyncRecordSource {
public:
    virtual ~SyncRecordSource() = default;
    // The type to send for the identifier; none when the source no longer
    // has anything for it (the pending save is removed).
    virtual std::optional<std::string> recordType(const RecordID& recordID) = 0;
    // Writes the record's fields into `record` (the server's record of a
    // conflict, a record rebuilt from stored system fields, or a fresh one).
    virtual SyncRecordPopulation populate(Record& record) = 0;
};

}  // namespace suitesynccore
