#include "app/search/QueryVocabulary.hpp"

#include <utility>

#include "app/search/SearchIndex.hpp"
#include "platform/Clock.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

QueryVocabulary::QueryVocabulary(Reader personNames, Reader equipmentNames) {
    persons_.read = std::move(personNames);
    equipment_.read = std::move(equipmentNames);
}

QueryVocabulary& QueryVocabulary::shared() {
    static QueryVocabulary* vocabulary = new QueryVocabulary(
        [] {
            std::vector<std::string> names;
            auto& index = SearchIndex::shared();
            index.perform([&] {
                for (const auto& [id, name] : index.knownPeopleNames()) names.push_back(name);
            });
            return names;
        },
        [] {
            std::vector<std::string> names;
            auto& index = SearchIndex::shared();
            index.perform([&] {
                for (const char* column : {"camera_model", "camera_make", "lens"})
                    for (auto& value : index.distinctValues(column))
                        names.push_back(std::move(value));
            });
            return names;
        });
    return *vocabulary;
}

SearchNameList QueryVocabulary::fresh(List& list) {
    std::lock_guard guard(lock_);
    const double now = platform::Clock::shared().uptime();
    // An empty list is read again at every call.
    if (now - list.refreshedAt < freshSeconds && !list.values->empty()) return list.values;
    std::vector<std::string> values;
    if (list.read)
        for (const auto& value : list.read()) values.push_back(platform::Text::lowercased(value));
    list.values = searchNameList(std::move(values));
    list.refreshedAt = now;
    return list.values;
}

SearchNameList QueryVocabulary::knownPersonNames() {
    return fresh(persons_);
}

SearchNameList QueryVocabulary::knownEquipmentNames() {
    return fresh(equipment_);
}

void QueryVocabulary::invalidate() {
    std::lock_guard guard(lock_);
    persons_.refreshedAt = -1e300;
    equipment_.refreshedAt = -1e300;
}

}  // namespace quillmarsh
