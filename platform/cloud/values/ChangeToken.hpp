// Change tokens: where a reader of a zone's or a database's changes stands,
// opaque to callers, and TokenArchive, the stored forms of one token and of a
// dictionary of tokens by name. Every later program version reads the
// versioned form; damaged text gives none. Value types; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

class ServerChangeToken {
public:
    enum class Kind { zone, database };
    // What the server puts in a token.
    struct Contents {
        Kind kind = Kind::zone;
        std::string containerInstance;
        Environment environment = Environment::development;
        std::int64_t key = 0;  // zone incarnation or database
        std::int64_t seq = 0;
        bool operator==(const Contents&) const = default;
    };

    explicit ServerChangeToken(Contents contents) : contents_(std::move(contents)) {}
    const Contents& contents() const { return contents_; }

    Bytes data() const;
    static std::optional<ServerChangeToken> fromData(std::span<const std::uint8_t> data);

    bool operator==(const ServerChangeToken&) const = default;

private:
    Contents contents_;
};

namespace TokenArchive {

Bytes encode(const ServerChangeToken& token);
std::optional<ServerChangeToken> decode(std::span<const std::uint8_t> data);

// JSON text {name: base64 of encode(token)}.
std::string encodeDictionary(const std::map<std::string, ServerChangeToken>& tokens);
std::optional<std::map<std::string, ServerChangeToken>> decodeDictionary(std::string_view text);

}  // namespace TokenArchive

}  // namespace platform::cloud
