#include "app/sidebar/SelectionActions.hpp"

#include <algorithm>
#include <mutex>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

struct ProviderSlot {
    std::mutex mutex;
    GridSelectionProvider provider;
};

ProviderSlot& providerSlot() {
    return platform::SharedInstance<ProviderSlot>::get();
}

std::vector<platform::URL> candidates(
    const SelectionManager& selection, FolderManager& folders,
    const std::optional<std::vector<platform::URL>>& gridSelection) {
    const auto focus = selection.selectedImageURL.get();
    const auto& listed = folders.allImageURLs();
    if (listed.empty()) return focus ? std::vector{*focus} : std::vector<platform::URL>{};
    const auto keepListed = [&](std::vector<platform::URL> urls) {
        std::erase_if(urls, [&](const platform::URL& url) { return !listed.contains(url); });
        return urls;
    };
    if (gridSelection) {
        auto live = keepListed(*gridSelection);
        if (!live.empty()) return live;
    }
    auto stored = keepListed(selection.multiSelectedImageURLs.get());
    if (stored.size() >= 2 && focus && std::ranges::find(stored, *focus) != stored.end())
        return stored;
    if (focus && listed.contains(*focus)) return {*focus};
    return {};
}

}  // namespace

void setGridSelectionProvider(GridSelectionProvider provider) {
    std::lock_guard guard(providerSlot().mutex);
    providerSlot().provider = std::move(provider);
}

std::vector<platform::URL> selectionURLsForAction(
    const SelectionManager& selection, FolderManager& folders,
    const std::optional<std::vector<platform::URL>>& gridSelection) {
    if (folders.openSuiteAppKey.get()) return {};
    auto urls = candidates(selection, folders, gridSelection);
    const auto& placeholders = folders.remotePlaceholderURLs();
    if (!placeholders.empty()) {
        std::erase_if(urls, [&](const platform::URL& url) { return placeholders.contains(url); });
    }
    return urls;
}

std::vector<platform::URL> selectionURLsForAction() {
    GridSelectionProvider provider;
    {
        std::lock_guard guard(providerSlot().mutex);
        provider = providerSlot().provider;
    }
    return selectionURLsForAction(SelectionManager::shared(), FolderManager::shared(),
                                  provider ? provider() : std::nullopt);
}

}  // namespace quillmarsh
