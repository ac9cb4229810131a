// The library's person names and equipment names (camera models, makes and
// lenses) that the query grammar matches words against, lower-cased and kept
// for 60 s by the shared clock's uptime, even when the library changes
// meanwhile; an empty list is read again at every call. One lock guards both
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
