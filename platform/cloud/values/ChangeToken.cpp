/*
 * Turns a change token into bytes and back, and a map of named tokens into JSON text and back. A
 * token becomes a JSON object of six members, and the reader takes it only whole: a missing, extra
 * or wrongly typed member gives no token. The dictionary form puts each token's bytes in base64
 * under its name and reads them back through the single-token reader, so one damaged entry voids
 * the whole map. Parsing runs with exceptions off, so damaged text ends in nullopt.
 */
#include "platform/cloud/values/ChangeToken.hpp"

#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"

namespace platform::cloud {

using nlohmann::json;

Bytes ServerChangeToken::data() const {
    // fromData looks for these names, letters and the version 1, so both sides have to change
    // together.
    json j = {{"qmct", 1},
              {"k", contents_.kind == Kind::zone ? "z" : "d"},
              {"i", contents_.containerInstance},
              {"e", contents_.environment == Environment::development ? "D" : "P"},
              {"p", contents_.key},
              {"s", contents_.seq}};
    std::string text = j.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<ServerChangeToken> ServerChangeToken::fromData(std::span<const std::uint8_t> data) {
    json j = json::parse(data.begin(), data.end(), nullptr, false);
    // Exactly six members: with the six lookups below, this shuts out unknown ones.
    if (j.is_discarded() || !j.is_object() || j.size() != 6) return std::nullopt;
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    // The pointer reaches into j, so the text is copied into contents before j goes.
    auto text = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    auto version = integer("qmct");
    auto key = integer("p");
    auto seq = integer("s");
    const auto* kind = text("k");
    const auto* instance = text("i");
    const auto* environment = text("e");
    // Zero is a valid position and a negative one is refused; "p" may have either sign.
    if (!version || *version != 1 || !key || !seq || *seq < 0 || !kind || !instance || !environment)
        return std::nullopt;
    Contents contents;
    if (*kind == "z")
        contents.kind = Kind::zone;
    else if (*kind == "d")
        contents.kind = Kind::database;
    else
        return std::nullopt;
    if (*environment == "D")
        contents.environment = Environment::development;
    else if (*environment == "P")
        contents.environment = Environment::production;
    else
        return std::nullopt;
    contents.containerInstance = *instance;
    contents.key = *key;
    contents.seq = *seq;
    return ServerChangeToken(std::move(contents));
}

namespace TokenArchive {

Bytes encode(const ServerChangeToken& token) {
    return token.data();
}

std::optional<ServerChangeToken> decode(std::span<const std::uint8_t> data) {
    return ServerChangeToken::fromData(data);
}

std::string encodeDictionary(const std::map<std::string, ServerChangeToken>& tokens) {
    // Starting from an object makes an empty map "{}", which reads back as an empty map, not as
    // none.
    json j = json::object();
    for (const auto& [name, token] : tokens) j[name] = base64::encode(encode(token));
    return j.dump();
}

std::optional<std::map<std::string, ServerChangeToken>> decodeDictionary(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    std::map<std::string, ServerChangeToken> tokens;
    for (const auto& [name, value] : j.items()) {
        if (!value.is_string()) return std::nullopt;
        auto bytes = base64::decode(value.get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        auto token = decode(*bytes);
        if (!token) return std::nullopt;
        tokens.emplace(name, std::move(*token));
    }
    return tokens;
}

}  // namespace TokenArchive

}  // namespace platform::cloud
