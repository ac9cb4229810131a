#include "app/sidebar/SelectionActions.hpp"

#include <algorithm>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"

namespace quillmarsh {

std::vector<platform::URL> selectionURLsForAction(const SelectionManager& selection,
                                                  FolderManager& folders) {
    if (folders.openSuiteAppKey.get()) return {};
    std::vector<platform::URL> urls = selection.multiSelectedImageURLs.get();
    if (urls.empty()) {
        if (auto single = selection.selectedImageURL.get()) urls.push_back(*single);
    }
    const auto& placeholders = folders.remotePlaceholderURLs();
    if (!placeholders.empty()) {
        std::erase_if(urls, [&](const platform::URL& url) { return placeholders.contains(url); });
    }
    return urls;
}

std::vector<platform::URL> selectionURLsForAction() {
    return selectionURLsForAction(SelectionManager::shared(), FolderManager::shared());
}

}  // namespace quillmarsh
