// The observable model of the suite applications' documents (running flag,
// the catalogue it drives, a revision that grows with each change) and the
// helpers that prepare its entries for display. One shared instance; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/folders/SuiteDocumentCatalog.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class SuiteAppsCatalog {
public:
    SuiteAppsCatalog() = default;
    SuiteAppsCatalog(const SuiteAppsCatalog&) = delete;
    SuiteAppsCatalog& operator=(const SuiteAppsCatalog&) = delete;

    // Made on first use, never destroyed.
    static SuiteAppsCatalog& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    platform::Published<std::int64_t> revision{0};

    bool isRunning() const;
    std::shared_ptr<SuiteDocumentCatalog> catalog() const;

    // Called by the suite sync engine around the catalogue it drives.
    void start(std::shared_ptr<SuiteDocumentCatalog> catalog);
    void stop();
    // Raises the revision by one.
    void noteContentChanged();

private:
    mutable std::mutex lock_;
    bool isRunning_ = false;                         // lock_
    std::shared_ptr<SuiteDocumentCatalog> catalog_;  // lock_
    std::mutex revisionLock_;                        // serialises noteContentChanged
};

struct SuiteDeviceGroup {
    std::string id;          // the device's identifier
    std::string deviceName;  // may be empty
    std::string platform;
    std::vector<SuiteCatalogEntry> entries;
};

// The entries that are no companion of another document, in order.
std::vector<SuiteCatalogEntry> dropCompanionEntries(std::vector<SuiteCatalogEntry> entries);
// One group per device identifier, in the order each device first appears in
// `entries` (so, for a newest-first list, the device of the newest document
// first); each group keeps the entries' order.
std::vector<SuiteDeviceGroup> groupSuiteEntriesByDevice(
    const std::vector<SuiteCatalogEntry>& entries);

}  // namespace quillmarsh
