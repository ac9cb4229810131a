// The library's person names and equipment names (camera models, makes and
// lenses) that the query grammar matches words against, lower-cased and kept
// for 60 s by the shared clock's uptime; an empty list is read again at every
// call (a rename or a new person calls invalidate()). One lock guards both
// lists. Any thread but the search index's queue (a refresh waits on it).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/search/SearchQuery.hpp"

namespace quillmarsh {

class QueryVocabulary {
public:
    using Reader = std::function<std::vector<std::string>()>;
    static constexpr double freshSeconds = 60;

    QueryVocabulary(Reader personNames, Reader equipmentNames);

    // Reads the shared search index: people's names, then the distinct
    // camera models, camera makes and lenses.
    static QueryVocabulary& shared();

    SearchNameList knownPersonNames();
    SearchNameList knownEquipmentNames();
    // Both lists are read again at their next use (after people change).
    void invalidate();

private:
    struct List {
        Reader read;
        SearchNameList values = searchNameList({});
        double refreshedAt = -1e300;
    };
    SearchNameList fresh(List& list);

    std::mutex lock_;
    List persons_;
    List equipment_;
};

}  // namespace quillmarsh
