// The input colour profiles of RAW development: the choosable profiles (installed RGB
// profiles and the application's ICC resources) and the ICC file of a stored
// name. Any thread; the file lookup builds its list once per process.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cameraraw::RawColorProfiles {

// One choice: `path` is an ICC file, "" for the built-in default, "look:" and
// a look identifier for a built-in look, "-" for a separator.
struct Entry {
    std::string name;
    std::string path;
    bool operator==(const Entry&) const = default;
};

inline constexpr std::string_view defaultProfileName = "sRGB (default)";
// Names that, like an absent or empty name, mean no ICC file.
inline constexpr std::array<std::string_view, 3> builtInDefaultNames{
    {defaultProfileName, "sRGB (predefinito)", "Embedded"}};

// The ICC file a stored camera profile name stands for; none for the built-in
// default and for names not listed (compared exactly).
std::optional<std::string> iccPath(std::optional<std::string_view> profileName);
// The default, then the installed RGB profiles and the RGB resource profiles
// sorted by name, without aliases and repeated names. Built anew each call.
std::vector<Entry> profileEntries();
// The built-in looks, a separator and profileEntries().
std::vector<Entry> menuEntries();

// Tests: the folder searched for resource profiles in place of the program's
// own (programResourceFolder()); none restores that.
void setResourceFolderForTesting(std::optional<std::filesystem::path> folder);
// Forgets the file lookup's list, so the next lookup builds it again.
void resetForTesting();

}  // namespace cameraraw::RawColorProfiles
