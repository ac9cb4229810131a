// File names and paths in JSON documents. JSON holds UTF-8 text and a name
// on disk may be any bytes, so a name that is not UTF-8 is written as its
// text with the stray bytes as U+FFFD and, beside it, its bytes in base64
// under the key followed by "Bytes" ("path" and "pathBytes", as the
// favourites keep them); reading takes the bytes where they stand and the
// text otherwise, so files without them read as before. Pure functions; any
// thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pathjson {

// "path" → "pathBytes".
std::string bytesKey(std::string_view key);
// The name as UTF-8 text: stray bytes become U+FFFD.
std::string text(std::string_view name);

// `object[key]` = the name, and its bytes beside it when it is not UTF-8.
void put(nlohmann::json& object, std::string_view key, std::string_view name);
// The name under `key`: none when it is absent or not a text.
std::optional<std::string> get(const nlohmann::json& object, std::string_view key);

// A list of names under `key`; beside it, when one is not UTF-8, the list of
// their bytes, position by position (null for a name that is UTF-8).
void putList(nlohmann::json& object, std::string_view key, const std::vector<std::string>& names);
// None when the list is absent or holds anything but texts.
std::optional<std::vector<std::string>> getList(const nlohmann::json& object, std::string_view key);

// A dictionary keyed by names: `value` (an object) goes under the name's text;
// a name that is not UTF-8 carries its bytes in `value` as "pathBytes", under
// a text that no other member of `dictionary` holds.
void putMember(nlohmann::json& dictionary, std::string_view name, nlohmann::json value);
// The name of a member written by putMember.
std::string memberName(const std::string& key, const nlohmann::json& value);

// The document's text (`indent` as nlohmann's dump); never throws: a stray
// byte left in a text becomes U+FFFD.
std::string dump(const nlohmann::json& document, int indent = -1);

}  // namespace platform::pathjson
