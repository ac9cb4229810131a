/*
 * Converts the suite module's catalogue entries to the browser's own type and arranges them for
 * display by device. The adapter from readingCatalog converts afresh on each call and keeps no
 * copy. Grouping then relies on the convention set during conversion that an empty device ID means
 * the device is unknown.
 */
#include "app/folders/SuiteDocumentCatalog.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/Text.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

namespace quillmarsh {

namespace {

class SuiteCatalogReader final : public SuiteDocumentCatalog {
public:
    explicit SuiteCatalogReader(std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog)
        : catalog_(std::move(catalog)) {}
    std::vector<SuiteCatalogEntry> entries(std::string_view appKey) const override {
        std::vector<SuiteCatalogEntry> out;
        for (const auto& entry : catalog_->entries(appKey)) out.push_back(browserCatalogEntry(entry));
        return out;
    }

private:
    const std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog_;
};

}  // namespace

SuiteCatalogEntry browserCatalogEntry(const suitesyncdocuments::SuiteCatalogEntry& entry) {
    return SuiteCatalogEntry{
        .id = entry.id,
        .appKey = entry.appKey,
        .name = entry.name,
        .contentHash = entry.contentHash,
        .modifiedAt = entry.modifiedAt,
        .thumbnailURL = entry.thumbnailURL,
        .companionOf = entry.companionOf,
        .byteSize = entry.byteSize,
        .deviceID = entry.deviceID.value_or(""),
        .deviceName = entry.deviceName,
        .platform = entry.platform,
    };
}

std::shared_ptr<SuiteDocumentCatalog> readingCatalog(
    std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog) {
    // Null stays null, so a caller can test the result instead of getting an adapter that would
    // dereference nothing.
    if (!catalog) return nullptr;
    return std::make_shared<SuiteCatalogReader>(std::move(catalog));
}

std::vector<SuiteCatalogEntry> primaryEntries(std::vector<SuiteCatalogEntry> entries) {
    std::erase_if(entries,
                  [](const SuiteCatalogEntry& entry) { return entry.companionOf.has_value(); });
    return entries;
}

// Works in two passes: the first learns which IDs occur under each platform and name, the second
// assigns entries to groups. Doing both at once would make the outcome depend on the order of the
// entries.
std::vector<SuiteDeviceGroup> SuiteDeviceGroup::groups(
    const std::vector<SuiteCatalogEntry>& entries) {
    const auto nameKey = [](const SuiteCatalogEntry& entry) {
        return entry.platform + "|" + entry.deviceName;
    };
    std::unordered_map<std::string, std::set<std::string>> idsByName;
    for (const auto& entry : entries) {
        if (!entry.deviceID.empty()) idsByName[nameKey(entry)].insert(entry.deviceID);
    }
    std::vector<SuiteDeviceGroup> groups;
    std::unordered_map<std::string, std::size_t> indexByKey;
    for (const auto& entry : entries) {
        std::string key;
        if (!entry.deviceID.empty()) {
            key = "id|" + entry.deviceID;
        } else if (const auto it = idsByName.find(nameKey(entry));
                   it != idsByName.end() && it->second.size() == 1) {
            // An entry without an ID joins a device only when its name points to exactly one. If
            // "mac|Studio" occurs with ID A1 alone, the entry goes to "id|A1"; if it occurs with
            // A1 and B2, the match is ambiguous and the entry gets "name|mac|Studio". The prefixes
            // keep IDs and names from colliding.
            key = "id|" + *it->second.begin();
        } else {
            key = "name|" + nameKey(entry);
        }
        // The size before the push is the index of the group about to be added; for a known key
        // the stored index is kept.
        const auto [it, inserted] = indexByKey.try_emplace(key, groups.size());
        if (inserted) groups.push_back(SuiteDeviceGroup{std::move(key), {}, {}, {}});
        groups[it->second].entries.push_back(entry);
    }
    for (auto& group : groups) {
        std::ranges::stable_sort(group.entries, std::ranges::greater{},
                                 &SuiteCatalogEntry::modifiedAt);
        // After the sort this finds the newest entry with an ID, so a renamed device shows its
        // latest name. Falling back to the front entry is valid because a group is created only
        // together with its first entry.
        const auto withID = std::ranges::find_if(
            group.entries, [](const SuiteCatalogEntry& entry) { return !entry.deviceID.empty(); });
        const auto& representative = withID != group.entries.end() ? *withID : group.entries.front();
        group.deviceName = representative.deviceName;
        group.platform = representative.platform;
    }
    std::ranges::sort(groups, [](const SuiteDeviceGroup& a, const SuiteDeviceGroup& b) {
        // Relies on the sort above having put each group's newest entry in front. Ties fall to the
        // name and then to the group key, which is unique, so the order is fully determined.
        const auto& dateA = a.entries.front().modifiedAt;
        const auto& dateB = b.entries.front().modifiedAt;
        if (dateA != dateB) return dateA > dateB;
        if (const int byName = platform::Text::localizedStandardCompare(a.deviceName, b.deviceName))
            return byName < 0;
        return a.id < b.id;
    });
    return groups;
}

}  // namespace quillmarsh
