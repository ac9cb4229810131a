// The number a folder's cell shows: its subfolders and the images the browser
// lists in it, hidden entries left out. Any thread (the grid counts on its
// folder-counts queue).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmarsh {

// 0 for a folder that cannot be listed.
std::int64_t gridFolderEntryCount(const std::filesystem::path& folder);
// The folder's modification time in nanoseconds, which an entry added or
// removed changes; none when it cannot be read.
std::optional<std::int64_t> gridFolderStamp(const std::filesystem::path& folder);

}  // namespace quillmarsh
