// Alias files: a second entry for a photo in its own folder ("IMG copy.nef",
// "IMG copy 2.nef" ...) with a sidecar of its own, marked with the extended
// attribute "user.com.mossgardener.aliasOf" holding the photo's file name.
// Linux keeps no user attributes on symbolic links, so an alias is a relative
// link only where the link takes the mark, and otherwise a copy (shared blocks
// where the file system can clone them) that says so in the log. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/URL.hpp"

namespace cameraraw {

inline constexpr const char* aliasMarkAttribute = "user.com.mossgardener.aliasOf";

struct CreatedAlias {
    platform::URL url;
    bool isRealCopy = false;
};

// Makes the alias of the photo under the first free name; an error (the
// reason) when neither a marked link nor a copy could be made.
std::expected<CreatedAlias, std::string> createAliasFile(const platform::URL& source);
// The photo's file name of an alias, read from the entry itself (links not
// followed); none without a mark.
std::optional<std::string> aliasOriginalPath(const std::filesystem::path& path);
// After the photo was renamed: the link points at the new name, the mark names it.
bool retargetAliasFile(const platform::URL& alias, std::string_view newFileName);
// Writes the mark without following a link; false when it was refused.
bool setAliasAttribute(const std::filesystem::path& path, std::string_view fileName);

}  // namespace cameraraw
