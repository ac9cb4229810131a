#include "app/sidebar/FolderPublishing.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/browser/BrowserItem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::vector<platform::URL> favoritePhotosToPublish(const platform::URL& favorite, bool isPhoto) {
    if (isPhoto) return {favorite};
    std::vector<std::pair<std::string, platform::URL>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(favorite.path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code unreadable;
        if (name.starts_with('.') || !it->is_regular_file(unreadable)) continue;
        platform::URL url = platform::URL::fileURL(it->path().string());
        if (isBrowsableImageFile(url)) found.emplace_back(platform::Text::collationKey(name), url);
    }
    if (error) return {};
    std::ranges::sort(found, {}, &std::pair<std::string, platform::URL>::first);
    std::vector<platform::URL> urls;
    for (auto& [key, url] : found) urls.push_back(std::move(url));
    return urls;
}

}  // namespace quillmarsh
