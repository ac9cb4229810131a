// Between the views and the search index: a typed phrase becomes a query,
// runs against the shared index and comes back as the browser's image files;
// find similar lists the images nearest to one by feature-print distance.
// Stateless; every call waits on the index's queue, so call it from any
// thread but that queue (and not the main thread).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/search/SearchQuery.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SearchIndex;
class SearchTagLocalizer;

namespace SearchEngine {

inline constexpr int resultLimit = 5000;
inline constexpr int similarLimit = 200;

struct NotAnalyzed {};
struct NothingFound {};
// The picture models cannot run here, so the prints tell no likeness:
// `reason` says so and how to get them.
struct ModelsMissing {
    std::string reason;
};
using SimilarOutcome = std::variant<SearchResultSet, NotAnalyzed, NothingFound, ModelsMissing>;

// Nothing for a phrase that gives an empty query (logged; the index is not
// read). `index` defaults to the shared one; `context` to the program's. The
// labels named by typed words in other languages come from `localizer`, by
// default the shared one when the index is the shared one, else none.
std::optional<SearchResultSet> search(const std::string& phrase,
                                      const std::optional<std::string>& scope,
                                      SearchIndex* index = nullptr,
                                      const SearchQueryContext* context = nullptr,
                                      SearchTagLocalizer* localizer = nullptr);
SearchResultSet run(const SearchQuery& query, const std::optional<std::string>& scope,
                    SearchIndex* index = nullptr);
// Adds "in <folder> and its subfolders" to the explanation once.
SearchQuery scopedQuery(SearchQuery query, const std::optional<std::string>& scope);
// Without the picture models (`modelsAvailable` false) the index is not read:
// ModelsMissing.
SimilarOutcome findSimilar(const platform::URL& image, SearchIndex* index = nullptr,
                           bool modelsAvailable = true);
// The modification date is the file's, or now when it cannot be read.
ImageFile imageFile(const std::string& path, const platform::UUID& folderID);

}  // namespace SearchEngine

}  // namespace quillmarsh
