/*
 * Adapts the folder manager to the search field by wrapping it in callbacks that hold it by
 * reference, so search code can clear, show and observe results without knowing the manager.
 */
#include "app/folders/FolderSearchPresenter.hpp"

#include "app/folders/FolderManager.hpp"

namespace quillmarsh {

SearchPresenter folderSearchPresenter(FolderManager& folders) {
    return {
        .clearSearch = [&folders] { folders.clearSearch(); },
        .presentSearch =
            [&folders](SearchResultSet results) {
                // An engaged scope with default values; similar results pass none instead, which
                // is all that separates the two calls.
                folders.presentSearch(std::move(results), SearchRefreshScope{});
            },
        .presentSimilar =
            [&folders](SearchResultSet results) {
                folders.presentSearch(std::move(results), std::nullopt);
            },
        .observeShown =
            [&folders](std::function<void(const std::optional<SearchResultSet>&)> shown) {
                return folders.searchResults.subscribe(std::move(shown), {.deliverOnMain = true});
            },
    };
}

}  // namespace quillmarsh
