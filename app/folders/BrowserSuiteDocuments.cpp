/*
 * Adapts the suite's document catalogue to the browser's reading interface and sorts its entries
 * for display. Companion files can be filtered out first, and the remaining entries are then
 * grouped by device. The grouping functions work on the vector they are given and share no state
 * with the reader.
 */
#include "app/folders/BrowserSuiteDocuments.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/Text.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

namespace quillmarsh {

namespace {

// The device's identifier, empty when the entry has none.
std::string_view deviceIDOf(const SuiteCatalogEntry& entry) {
    return entry.deviceID ? std::string_view(*entry.deviceID) : std::string_view();
}

// Each read copies the application's list from the suite's catalogue.
class SuiteCatalogReader final : public BrowserSuiteDocuments {
public:
    explicit SuiteCatalogReader(std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog)
        : catalog_(std::move(catalog)) {}
    SuiteCatalogEntries entries(std::string_view appKey) const override {
        // The list is wrapped as const and shared, so a caller can keep it while later reads give
        // new ones.
        return std::make_shared<const std::vector<SuiteCatalogEntry>>(catalog_->entries(appKey));
    }

private:
    const std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog_;
};

}  // namespace

std::shared_ptr<BrowserSuiteDocuments> browserSuiteDocuments(
    std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog) {
    // Without a catalogue there is no reader; callers must be ready for null.
    if (!catalog) return nullptr;
    return std::make_shared<SuiteCatalogReader>(std::move(catalog));
}

std::vector<SuiteCatalogEntry> primaryEntries(const std::vector<SuiteCatalogEntry>& entries) {
    std::vector<SuiteCatalogEntry> primary;
    primary.reserve(primaryCount(entries));
    for (const auto& entry : entries)
        if (!entry.companionOf) primary.push_back(entry);
    return primary;
}

std::size_t primaryCount(const std::vector<SuiteCatalogEntry>& entries) {
    return std::size_t(std::ranges::count_if(
        entries, [](const SuiteCatalogEntry& entry) { return !entry.companionOf; }));
}

std::vector<SuiteDeviceGroup> SuiteDeviceGroup::groups(
    const std::vector<SuiteCatalogEntry>& entries) {
    const auto nameKey = [](const SuiteCatalogEntry& entry) {
        return entry.platform + "|" + entry.deviceName;
    };
    // Filled in a pass of its own because an entry without an ID may come before the one that
    // reveals the ID for its name.
    std::unordered_map<std::string, std::set<std::string>> idsByName;
    for (const auto& entry : entries) {
        if (!deviceIDOf(entry).empty()) idsByName[nameKey(entry)].insert(*entry.deviceID);
    }
    std::vector<SuiteDeviceGroup> groups;
    std::unordered_map<std::string, std::size_t> indexByKey;
    for (const auto& entry : entries) {
        std::string key;
        if (!deviceIDOf(entry).empty()) {
            key = "id|" + *entry.deviceID;
        } else if (const auto it = idsByName.find(nameKey(entry));
                   it != idsByName.end() && it->second.size() == 1) {
            // With only ID "A" known under "mac|Studio", an entry of that name without an ID gets
            // "id|A". If "B" is known there too, the choice would be arbitrary and it gets
            // "name|mac|Studio".
            key = "id|" + *it->second.begin();
        } else {
            key = "name|" + nameKey(entry);
        }
        // The map holds positions, not pointers, because `groups` may move its elements as it
        // grows.
        const auto [it, inserted] = indexByKey.try_emplace(key, groups.size());
        if (inserted) groups.push_back(SuiteDeviceGroup{std::move(key), {}, {}, {}});
        groups[it->second].entries.push_back(entry);
    }
    for (auto& group : groups) {
        // Newest first; entries of the same date keep their incoming order.
        std::ranges::stable_sort(group.entries, std::ranges::greater{},
                                 &SuiteCatalogEntry::modifiedAt);
        const auto withID = std::ranges::find_if(group.entries, [](const SuiteCatalogEntry& entry) {
            return !deviceIDOf(entry).empty();
        });
        // The newest entry with an ID names the group, so an entry that joined by name only does
        // so when there is no other.
        const auto& representative =
            withID != group.entries.end() ? *withID : group.entries.front();
        group.deviceName = representative.deviceName;
        group.platform = representative.platform;
    }
    std::ranges::sort(groups, [](const SuiteDeviceGroup& a, const SuiteDeviceGroup& b) {
        // Each group was created together with its first entry and is sorted by now, so front()
        // exists and is the newest.
        const auto& dateA = a.entries.front().modifiedAt;
        const auto& dateB = b.entries.front().modifiedAt;
        if (dateA != dateB) return dateA > dateB;
        if (const int byName = platform::Text::localizedStandardCompare(a.deviceName, b.deviceName))
            return byName < 0;
        // Keys are unique, which gives groups of equal date and name a fixed order.
        return a.id < b.id;
    });
    return groups;
}

}  // namespace quillmarsh
