// How the library's readers and writers take values out of a record and put
// them in: a missing value or one of another kind gives the caller's default,
// numbers read as integers (a real truncated toward zero), flags as any
// non-zero number, and assets are written as fresh handles. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

using platform::cloud::Record;

std::string readString(const Record& record, std::string_view key);
std::optional<std::string> readOptionalString(const Record& record, std::string_view key);
// An int64 as it is, a real truncated toward zero (none outside int64's range).
std::optional<std::int64_t> readInteger(const Record& record, std::string_view key);
std::int64_t readInteger(const Record& record, std::string_view key, std::int64_t fallback);
// Any non-zero number is yes; none when absent or not a number.
std::optional<bool> readFlag(const Record& record, std::string_view key);
std::optional<platform::Date> readDate(const Record& record, std::string_view key);
std::optional<platform::cloud::Asset> readAsset(const Record& record, std::string_view key);
std::optional<platform::UUID> readUUID(const Record& record, std::string_view key);

// A list of strings as it is, a single string as a list of one, anything else
// as an empty list.
std::vector<std::string> stringList(const Record& record, std::string_view key);

void setString(Record& record, std::string_view key, std::string value);
void setInteger(Record& record, std::string_view key, std::int64_t value);
void setFlag(Record& record, std::string_view key, bool value);  // 1 or 0
void setDate(Record& record, std::string_view key, platform::Date value);
void setStringList(Record& record, std::string_view key, std::vector<std::string> value);
// Set when present, removed when absent.
void setOrRemove(Record& record, std::string_view key, const std::optional<std::string>& value);
void setOrRemove(Record& record, std::string_view key, const std::optional<platform::Date>& value);

// A fresh handle for a local file that exists; a server handle as it is (it
// travels by reference, never downloaded here); nothing for an absent handle
// or a local one whose file is gone. Never removes the key.
void setAssetCopy(Record& record, const std::optional<platform::cloud::Asset>& asset,
                  std::string_view key);

// A new record of `type` named by the value's recordID in `zone`, written by
// the value.
template <class Value>
Record newRecordOf(std::string_view type, const Value& value,
                   const platform::cloud::RecordZoneID& zone) {
    Record record(std::string(type), value.recordID(zone));
    value.write(record);
    return record;
}

}  // namespace librarykit
