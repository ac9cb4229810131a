// The stored form of a record's fields, the same in every store: a JSON
// object {"key": {"t": s|i|d|t|y|r|a|l, "v": …}} with bytes in base64,
// references as {"name", "action"}, assets as {"sha256", "size"} and lists as
// {"et", "v"}. Booleans are stored as integers. Pure functions; any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/cloud/values/FieldValue.hpp"

namespace platform::cloud::server {

using Fields = std::map<std::string, FieldValue, std::less<>>;

// 12 for a real that is NaN or infinite, or a local asset (upload it first).
Result<std::string> encodeFields(const Fields& fields);
// `asset` turns a stored asset into a handle; `zone` completes references.
// None for text that is not this form.
std::optional<Fields> decodeFields(std::string_view text,
                                   const std::function<Asset(AssetContent)>& asset,
                                   const RecordZoneID& zone);

// A scalar's text in the query index; none for kinds queries do not match.
std::optional<std::string> indexText(const FieldValue& value);

}  // namespace platform::cloud::server
