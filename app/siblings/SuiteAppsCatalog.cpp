#include "app/siblings/SuiteAppsCatalog.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

SuiteAppsCatalog& SuiteAppsCatalog::shared() {
    return platform::SharedInstance<SuiteAppsCatalog>::get();
}

bool SuiteAppsCatalog::isRunning() const {
    std::lock_guard guard(lock_);
    return isRunning_;
}

std::shared_ptr<SuiteDocumentCatalog> SuiteAppsCatalog::catalog() const {
    std::lock_guard guard(lock_);
    return catalog_;
}

void SuiteAppsCatalog::start(std::shared_ptr<SuiteDocumentCatalog> catalog) {
    {
        std::lock_guard guard(lock_);
        isRunning_ = true;
        catalog_ = std::move(catalog);
    }
    noteContentChanged();
}

void SuiteAppsCatalog::stop() {
    std::lock_guard guard(lock_);
    isRunning_ = false;
}

void SuiteAppsCatalog::noteContentChanged() {
    std::lock_guard guard(revisionLock_);  // keeps concurrent raises from losing one
    revision.set(revision.get() + 1);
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
