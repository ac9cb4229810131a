// The sibling application Zelko's libraries in the synced library: the zone
// that holds one library's records, and the tests that tell a folder of such a
// library (a bundle ending ".zelkolib", a device named "Zelko — …") from an
// ordinary one. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace librarykit {

struct BTFolderRecord;

struct BTZelkoLibrary {
    static constexpr std::string_view deviceNamePrefix = "Zelko \u2014 ";
    static constexpr std::string_view bundleExtension = "zelkolib";

    // "zelkolib-" and the identifier with every character outside
    // [A-Za-z0-9_-] (a user-perceived character, whatever its bytes) as one "-".
    static std::string zoneName(std::string_view libraryID);
    // The cleaned identifier of a "zelkolib-" zone that is no proxies zone.
    static std::optional<std::string> libraryID(std::string_view zoneName);

    static bool isZelkoFolder(const std::optional<std::string>& libraryID,
                              const std::optional<std::string>& deviceName,
                              const std::optional<std::string>& macPath);
    static bool isZelkoFolder(const BTFolderRecord& folder);
    // The first path component longer than 9 characters ending ".zelkolib" in
    // any case, without those 9 characters.
    static std::optional<std::string> libraryName(const std::optional<std::string>& path);
    static std::string libraryNameFromDeviceName(std::string_view deviceName);
    // The first non-empty of the stored name, the name in the path and the fallback.
    static std::optional<std::string> libraryName(const std::optional<std::string>& libraryName,
                                                  const std::optional<std::string>& macPath,
                                                  const std::optional<std::string>& fallback);
};

}  // namespace librarykit
