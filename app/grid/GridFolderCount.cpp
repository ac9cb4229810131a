#include "app/grid/GridFolderCount.hpp"

#include "app/browser/BrowserItem.hpp"

namespace quillmarsh {

std::int64_t gridFolderEntryCount(const std::filesystem::path& folder) {
    std::error_code error;
    std::int64_t count = 0;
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

}  // namespace quillmarsh
