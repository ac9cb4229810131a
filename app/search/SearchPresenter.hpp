// Where the search field shows its answers: in the folder's place, through
// the folder manager, which sits above the search. Installed by whoever makes
// the field. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "app/search/SearchQuery.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

struct SearchPresenter {
    // Leaves the shown search for the folder.
    std::function<void()> clearSearch;
    // Shows results over the whole index, re-run when the indexer finds more.
    std::function<void(SearchResultSet)> presentSearch;
    // Shows results that are not run again (find similar).
    std::function<void(SearchResultSet)> presentSimilar;
    // Tells the results shown now and every later change, whoever made it
    // (none: the folder is shown), on the main queue.
    std::function<platform::Subscription(
        std::function<void(const std::optional<SearchResultSet>&)>)>
        observeShown;
};

}  // namespace quillmarsh
