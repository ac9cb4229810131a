// File operations of a document sync: a regular file's size and date, free
// names and conflict-copy names beside a file, the trash with a fallback
// folder, and moves, copies and installs. Installs go through a hidden staging
// file beside the destination and one rename, so a reader sees the old file
// or the new one, never a part. Nothing else coordinates with other processes
// on Linux: each operation runs at once on the caller's thread and blocks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"

namespace suitesyncdocuments::SuiteFileOps {

// Size in bytes and modification date; none for anything but a readable
// regular file (links followed).
std::optional<std::pair<std::int64_t, platform::Date>> regularFileStat(
    const std::filesystem::path& file);

// The longest file name, in bytes, that a made name may have.
inline constexpr std::size_t maxNameBytes = 255;

// The path itself when nothing is there (a dangling link counts as
// something; a name lstat cannot look up, too long or in a folder we may not
// search, counts as free), else "base 2.ext", "base 3.ext" … in the same
// folder, the base shortened at whole characters to fit `maxNameBytes`.
std::filesystem::path uniqueURL(const std::filesystem::path& file);

// "base (conflict <device> yyyy-MM-dd HH.mm).ext" beside the file, made free;
// "/" and ":" in the device name become "-", a NUL goes, white space is
// trimmed from both ends, and a blank name becomes "device". A long base is
// shortened at whole characters so the name fits `maxNameBytes`, and a device
// name too long for any such name keeps the whole characters that fit.
std::filesystem::path conflictCopyURL(const std::filesystem::path& file,
                                      std::string_view deviceName, platform::Date date,
                                      platform::TimeZone zone = platform::TimeZone::local);

// Into the desktop's trash, answering where the file went; when the trash
// refuses, into `fallbackFolder` under a free name. Only the fallback's
// errors are returned.
platform::FileResult<std::filesystem::path> moveToTrash(
    const std::filesystem::path& file, const std::filesystem::path& fallbackFolder);
// Into the folder (created when missing) under a free name; answers where.
platform::FileResult<std::filesystem::path> coordinatedMoveToFolder(
    const std::filesystem::path& file, const std::filesystem::path& folder);
// Sets the file's modification date (links followed).
platform::FileResult<void> setModificationDate(const std::filesystem::path& file,
                                               platform::Date date);
// Creates the destination's folder; never replaces an existing destination.
platform::FileResult<void> coordinatedMove(const std::filesystem::path& from,
                                           const std::filesystem::path& to);
// Both install a copy of `from` at `to`, replacing it in one step; the
// destination's folder is created. A failure leaves the old destination and
// no staging file.
platform::FileResult<void> coordinatedCopy(const std::filesystem::path& from,
                                           const std::filesystem::path& to);
// A new file `to` (never over an existing one) with the bytes of `from`:
// shared extents where the file system can clone, else copied in the kernel.
// A failure leaves no `to`.
platform::FileResult<void> cloneFile(const std::filesystem::path& from,
                                     const std::filesystem::path& to);
platform::FileResult<void> coordinatedInstall(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

}  // namespace suitesyncdocuments::SuiteFileOps
