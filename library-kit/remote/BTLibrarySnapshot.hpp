// The remote library browser's stored state as JSON: the snapshot (user,
// change tokens as their archived bytes, folders, photos) and a proxy's
// sidecar. Dates are seconds since 2001-01-01 UTC, UUIDs upper-case strings,
// bytes standard Base64, absent optionals left out. Reading is strict: a
// missing required key or a value of the wrong type refuses the whole text.
// Pure functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/remote/BTRemoteLibraryValues.hpp"
#include "platform/cloud/values/ChangeToken.hpp"

namespace librarykit {

struct BTLibrarySnapshot {
    std::optional<std::string> userRecordName;
    std::map<std::string, platform::cloud::Bytes> tokens;
    std::vector<BTRemoteFolder> folders;
    std::vector<BTRemotePhoto> photos;

    std::string encode() const;
    static std::optional<BTLibrarySnapshot> decode(std::string_view text);

    bool operator==(const BTLibrarySnapshot&) const = default;
};

// The tokens' archived bytes and back; a token whose bytes do not decode is
// left out, so that zone is read again from its beginning.
std::map<std::string, platform::cloud::Bytes> archiveChangeTokens(
    const std::map<std::string, platform::cloud::ServerChangeToken>& tokens);
std::map<std::string, platform::cloud::ServerChangeToken> unarchiveChangeTokens(
    const std::map<std::string, platform::cloud::Bytes>& archived);

// The facts of a cached proxy, beside it as "<proxy file>.json".
struct BTProxyMeta {
    std::int64_t longEdge = 0;
    bool isHDR = false;

    std::string encode() const;
    static std::optional<BTProxyMeta> decode(std::string_view text);

    bool operator==(const BTProxyMeta&) const = default;
};

}  // namespace librarykit
