// Alias files: a second entry for a photo in its own folder ("IMG copy.nef",
// "IMG copy 2.nef" ...) with a sidecar of its own. An alias is a relative
// symbolic link to the photo; Linux keeps no user attributes on links, so its
// mark is a hidden record beside it (".IMG copy.nef.aliasOf") holding the
// photo's file name, which holds while the link still points at that name.
// Where no link can be made (a file system without them) the alias is a copy
// (shared blocks where the file system can clone them) marked with the
// extended attribute "user.com.mossgardener.aliasOf", as aliases made as
// copies before are. Any thread.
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
// The photo's file name of an alias: a link's from its record, a copy's from
// its attribute (links not followed); none without a mark.
std::optional<std::string> aliasOriginalPath(const std::filesystem::path& path);
// The same, where a caller that has just seen the file to be no link passes
// `mayBeLink` false: its attribute is read without asking for a link target.
std::optional<std::string> aliasOriginalPath(const std::filesystem::path& path, bool mayBeLink);
// After the photo was renamed: the link points at the new name, and the mark,
// where there was one, names it. A link with no mark stays unmarked.
bool retargetAliasFile(const platform::URL& alias, std::string_view newFileName);
// After an entry of a folder was renamed from `from` to `to` in it: a link's
// mark moves along (a copy's attribute moves with the file).
void aliasMoved(const std::filesystem::path& from, const std::filesystem::path& to);
// Writes a copy's mark without following a link; false when it was refused.
bool setAliasAttribute(const std::filesystem::path& path, std::string_view fileName);

}  // namespace cameraraw
