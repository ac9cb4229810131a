// A parsed search query, the result set of a search and the synchronous
// query against the search index. Plain values, copied between queues;
// runSearchQuery may be called from any thread (callers use a utility queue).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/BrowserItem.hpp"

namespace quillmarsh {

struct SearchQuery {
    std::string rawText;  // what the user typed; names the query in logs

    bool operator==(const SearchQuery&) const = default;
};

struct SearchResultSet {
    SearchQuery query;
    std::vector<ImageFile> images;  // in result order
    std::int64_t total = 0;
    bool preservesOrder = false;  // the grid keeps the result order
};

// Runs the query against the search index, limited to the folder `scope` and
// its subfolders when one is given. The index holds no images yet, so every
// query answers an empty set.
SearchResultSet runSearchQuery(const SearchQuery& query, const std::optional<std::string>& scope);

}  // namespace quillmarsh
