// The desktop's trash, laid out the freedesktop way:
// the home trash ($XDG_DATA_HOME/Trash) for files on its file system, else
// "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid" on the file's own volume.
// Each trashed item gets an info file that names where it came from; the
// place it went is returned so that it can be brought back. Any thread.
#pragma once

#include <filesystem>

#include "platform/FileSystem.hpp"

namespace platform::Trash {

// Moves the file, link or folder into the trash; answers where it is now.
FileResult<std::filesystem::path> trashItem(const std::filesystem::path& item);

// Moves a trashed item back to `to` (never over an existing file) and removes
// its info file.
FileResult<void> restoreItem(const std::filesystem::path& trashed, const std::filesystem::path& to);

}  // namespace platform::Trash
