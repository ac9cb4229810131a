// How the library's readers and writers take values out of a record and put
// them in: a missing value or one of another kind gives the caller's default,
// numbers read as integers (a real truncated toward zero), flags as any
// non-zero number, and assets are written as fresh handles; and the same
// rules as codecs for the records' field tables. Pure functions and
// constants; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/BTAssetID.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Record.hpp"
#include "platform/cloud/values/RecordFields.hpp"

namespace librarykit {

using platform::cloud::Record;

std::string readString(const Record& record, std::string_view key);
// An int64 as it is, a real truncated toward zero (none outside int64's range).
std::optional<std::int64_t> readInteger(const Record& record, std::string_view key);
std::int64_t readInteger(const Record& record, std::string_view key, std::int64_t fallback);
// Any non-zero number is yes; none when absent or not a number.
std::optional<bool> readFlag(const Record& record, std::string_view key);
std::optional<platform::UUID> readUUID(const Record& record, std::string_view key);

// A list of strings as it is, a single string as a list of one, anything else
// as an empty list.
std::vector<std::string> stringList(const Record& record, std::string_view key);

void setString(Record& record, std::string_view key, std::string value);
void setInteger(Record& record, std::string_view key, std::int64_t value);
void setFlag(Record& record, std::string_view key, bool value);  // 1 or 0
void setStringList(Record& record, std::string_view key, std::vector<std::string> value);
// Set when present, removed when absent.
void setOrRemove(Record& record, std::string_view key, const std::optional<std::string>& value);
void setOrRemove(Record& record, std::string_view key, const std::optional<platform::Date>& value);

// A fresh handle on the same local file (the file is not looked at); a server
// handle as it is (it travels by reference, never downloaded here); nothing for
// an absent handle or a local one without a file path. Never removes the key.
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

// The codecs of the records' field tables, each reading and writing as the
// function of its name above.
namespace codec {

using platform::cloud::FieldCodec;
using platform::cloud::codec::enumText;
using platform::cloud::codec::writeOnly;

inline constexpr auto text = platform::cloud::codec::value<std::string>;
inline constexpr auto optionalText = platform::cloud::codec::optional<std::string>;
inline constexpr auto date = platform::cloud::codec::value<platform::Date>;
inline constexpr auto optionalDate = platform::cloud::codec::optional<platform::Date>;
inline constexpr auto optionalDateKept = platform::cloud::codec::optionalKept<platform::Date>;

inline constexpr FieldCodec<std::int64_t> integer{
    [](const Record& record, std::string_view key, std::int64_t& member) {
        member = readInteger(record, key, member);
    },
    [](Record& record, std::string_view key, const std::int64_t& member) {
        setInteger(record, key, member);
    }};

inline constexpr FieldCodec<bool> flag{
    [](const Record& record, std::string_view key, bool& member) {
        member = readFlag(record, key).value_or(member);
    },
    [](Record& record, std::string_view key, const bool& member) { setFlag(record, key, member); }};

inline constexpr FieldCodec<std::vector<std::string>> strings{
    [](const Record& record, std::string_view key, std::vector<std::string>& member) {
        member = stringList(record, key);
    },
    [](Record& record, std::string_view key, const std::vector<std::string>& member) {
        setStringList(record, key, member);
    }};

// Read as it is; written by setAssetCopy, so never removed.
inline constexpr FieldCodec<std::optional<platform::cloud::Asset>> assetCopy{
    platform::cloud::codec::optional<platform::cloud::Asset>.read,
    [](Record& record, std::string_view key, const std::optional<platform::cloud::Asset>& member) {
        setAssetCopy(record, member, key);
    }};

// Upper-case UUID text.
inline constexpr FieldCodec<platform::UUID> uuidText{
    [](const Record& record, std::string_view key, platform::UUID& member) {
        if (auto id = readUUID(record, key)) member = *id;
    },
    [](Record& record, std::string_view key, const platform::UUID& member) {
        setString(record, key, uppercaseUUIDString(member));
    }};

// As uuidText; an absent identifier removes the key.
inline constexpr FieldCodec<std::optional<platform::UUID>> optionalUUIDText{
    [](const Record& record, std::string_view key, std::optional<platform::UUID>& member) {
        if (auto id = readUUID(record, key)) member = *id;
    },
    [](Record& record, std::string_view key, const std::optional<platform::UUID>& member) {
        setOrRemove(record, key,
                    member ? std::optional(uppercaseUUIDString(*member)) : std::nullopt);
    }};

}  // namespace codec
}  // namespace librarykit
