#include "app/folders/SuiteDocumentCatalog.hpp"

#include <algorithm>
#include <unordered_map>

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
        .deviceID = entry.deviceID.value_or(""),
        .deviceName = entry.deviceName,
        .platform = entry.platform,
    };
}

std::shared_ptr<SuiteDocumentCatalog> readingCatalog(
    std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog) {
    if (!catalog) return nullptr;
    return std::make_shared<SuiteCatalogReader>(std::move(catalog));
}

std::vector<SuiteCatalogEntry> dropCompanionEntries(std::vector<SuiteCatalogEntry> entries) {
    std::erase_if(entries,
                  [](const SuiteCatalogEntry& entry) { return entry.companionOf.has_value(); });
    return entries;
}

std::vector<SuiteDeviceGroup> groupSuiteEntriesByDevice(
    const std::vector<SuiteCatalogEntry>& entries) {
    std::vector<SuiteDeviceGroup> groups;
    std::unordered_map<std::string, std::size_t> indexByDevice;
    for (const auto& entry : entries) {
        auto [it, inserted] = indexByDevice.try_emplace(entry.deviceID, groups.size());
        if (inserted) {
            groups.push_back(
                SuiteDeviceGroup{entry.deviceID, entry.deviceName, entry.platform, {}});
        }
        groups[it->second].entries.push_back(entry);
    }
    return groups;
}

}  // namespace quillmarsh
