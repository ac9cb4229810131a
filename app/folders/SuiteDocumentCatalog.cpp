#include "app/folders/SuiteDocumentCatalog.hpp"

#include <algorithm>
#include <unordered_map>

namespace quillmarsh {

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
