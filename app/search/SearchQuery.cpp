#include "app/search/SearchQuery.hpp"

namespace quillmarsh {

SearchResultSet runSearchQuery(const SearchQuery& query, const std::optional<std::string>&) {
    return SearchResultSet{.query = query, .images = {}, .total = 0, .preservesOrder = false};
}

}  // namespace quillmarsh
