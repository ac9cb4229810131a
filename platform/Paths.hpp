// The user's folders and the program's folders below them, from the XDG base
// directory variables. The environment is read on every call and no folder is
// created. Any thread may call.
#pragma once

#include <filesystem>
#include <optional>

namespace platform::Paths {

// $HOME when absolute, else the home folder from the user database.
std::filesystem::path home();
// The home folder of the user database's entry for this user, when absolute.
std::optional<std::filesystem::path> userDatabaseHome();

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::filesystem::path dataHome();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::filesystem::path cacheHome();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::filesystem::path configHome();
// $XDG_RUNTIME_DIR when absolute.
std::optional<std::filesystem::path> runtimeDir();

// dataHome()/"Mossgardener"
std::filesystem::path applicationSupport();
// cacheHome()/"Mossgardener"
std::filesystem::path caches();
// configHome()/"Mossgardener"
std::filesystem::path config();

}  // namespace platform::Paths
