// A record's server system fields as bytes and back, for state stores.
// Stateless; any thread.
#pragma once

#include <optional>
#include <span>

#include "platform/cloud/values/Record.hpp"

namespace suitesynccore {

namespace SyncSystemFields {

// Only the system fields (type, identifier, change tag, dates, users).
inline platform::cloud::Bytes archive(const platform::cloud::Record& record) {
    return record.encodeSystemFields();
}

// The record the bytes describe, without user fields; none when damaged.
inline std::optional<platform::cloud::Record> record(std::span<const std::uint8_t> data) {
    return platform::cloud::Record::decodeSystemFields(data);
}

}  // namespace SyncSystemFields

}  // namespace suitesynccore
