/*
 * Turns string lists into JSON text in the store's meta table and back, with `readIDs` built on
 * `read`; a failed store read looks like an absent list.
 */
#include "suite-sync-documents/SuiteDocumentMetaLists.hpp"

#include <nlohmann/json.hpp>

namespace suitesyncdocuments::SuiteDocumentMetaLists {

std::vector<std::string> read(SuiteDocumentStore& store, const std::string& key) {
    const auto value = store.meta(key);
    if (!value || !*value) return {};
    // Parsing is told not to throw: damaged text gives a discarded value, which is no array and so
    // reads as empty.
    const auto json = nlohmann::json::parse((*value)->begin(), (*value)->end(), nullptr, false);
    if (!json.is_array()) return {};
    std::vector<std::string> list;
    for (const auto& item : json) {
        // One item that is no string voids the whole list, whereas `readIDs` drops just the string
        // it can't parse.
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

void write(SuiteDocumentStore& store, const std::vector<std::string>& list,
           const std::string& key) {
    if (list.empty()) {
        (void)store.setMeta(std::nullopt, key);
        return;
    }
    const std::string text = nlohmann::json(list).dump();
    (void)store.setMeta(platform::Data(text.begin(), text.end()), key);
}

std::vector<platform::UUID> readIDs(SuiteDocumentStore& store, const std::string& key) {
    std::vector<platform::UUID> ids;
    for (const auto& text : read(store, key))
        if (auto id = platform::UUID::parse(text)) ids.push_back(*id);
    return ids;
}

}  // namespace suitesyncdocuments::SuiteDocumentMetaLists
