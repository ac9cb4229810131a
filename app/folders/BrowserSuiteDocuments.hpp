// What the browser reads of the suite document catalogue: one application's
// entries, newest first, as the suite document module's catalogue keeps them.
// `browserSuiteDocuments` gives it over that catalogue; tests fake it.
// Implementations answer from any thread under their own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Subscription.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

namespace quillmarsh {

// One document as the catalogue keeps it: its thumbnail in the catalogue's
// "thumbs" folder, companionOf set for a companion file of another document,
// the device it comes from (ID absent when unknown, name maybe empty) for the
// grouping by device.
using SuiteCatalogEntry = suitesyncdocuments::SuiteCatalogEntry;

// One application's entries as the catalogue gave them at the read: never
// changed afterwards. Never null.
using SuiteCatalogEntries = std::shared_ptr<const std::vector<SuiteCatalogEntry>>;

class BrowserSuiteDocuments {
public:
    virtual ~BrowserSuiteDocuments() = default;
    // The application's entries sorted by modification date, newest first;
    // empty for a key the catalogue does not hold.
    virtual SuiteCatalogEntries entries(std::string_view appKey) const = 0;
};

// The reading interface over the suite's catalogue, which it keeps alive.
std::shared_ptr<BrowserSuiteDocuments> browserSuiteDocuments(
    std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog);

// Whether the suite sync engine runs, the catalogue it drives and its
// revision, which the siblings' suite model keeps. Any thread.
class SuiteCatalogSource {
public:
    virtual ~SuiteCatalogSource() = default;
    virtual bool isRunning() const = 0;
    virtual std::shared_ptr<BrowserSuiteDocuments> catalog() const = 0;
    // Later revisions only, on the main queue.
    [[nodiscard]] virtual platform::Subscription onRevision(std::function<void()> callback) = 0;
};

// The documents of one device, for the grid's sections.
struct SuiteDeviceGroup {
    std::string id;          // "id|<device ID>" or "name|<platform>|<device name>"
    std::string deviceName;  // may be empty
    std::string platform;
    std::vector<SuiteCatalogEntry> entries;  // newest first, never empty

    bool operator==(const SuiteDeviceGroup&) const = default;

    // Groups by device ID (an empty one counts as none); an entry without one joins the single
    // device known under its platform and name, else a group of that platform and name. Groups come
    // newest first, then by device name, then by key.
    static std::vector<SuiteDeviceGroup> groups(const std::vector<SuiteCatalogEntry>& entries);
};

// The entries that are no companion of another document, in order, and their number.
std::vector<SuiteCatalogEntry> primaryEntries(const std::vector<SuiteCatalogEntry>& entries);
std::size_t primaryCount(const std::vector<SuiteCatalogEntry>& entries);

}  // namespace quillmarsh
