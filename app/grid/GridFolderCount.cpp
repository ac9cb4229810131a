/*
 * Walks one folder level to count what its cell shows, and reads a modification stamp that tells
 * when that count may be stale.
 */
#include "app/grid/GridFolderCount.hpp"

#include <sys/stat.h>

#include "app/browser/BrowserItem.hpp"

namespace quillmarsh {

std::int64_t gridFolderEntryCount(const std::filesystem::path& folder) {
    std::error_code error;
    std::int64_t count = 0;
    // An error midway ends the walk, and the count reached so far is returned.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with(".")) continue;
        std::error_code kind;
        if (it->is_directory(kind)) {
            ++count;
        } else if (it->is_regular_file(kind) &&
                   isBrowsableImageFile(platform::URL::fileURL(it->path().string()))) {
            ++count;
        }
    }
    return count;
}

std::optional<std::int64_t> gridFolderStamp(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace quillmarsh
