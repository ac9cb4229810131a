// The number a folder's cell shows: its subfolders and the images the browser
// lists in it, hidden entries left out. Any thread (the grid counts on its
// folder-counts queue).
#pragma once

#include <cstdint>
#include <filesystem>

namespace quillmarsh {

// 0 for a folder that cannot be listed.
std::int64_t gridFolderEntryCount(const std::filesystem::path& folder);

}  // namespace quillmarsh
