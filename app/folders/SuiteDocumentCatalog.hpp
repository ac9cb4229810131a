// What the browser reads of the suite document catalogue, which the suite
// document module implements: one application's documents, newest first.
// Implementations answer from any thread under their own lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct SuiteCatalogEntry {
    platform::UUID id;
    std::string appKey;
    std::string name;  // the document's file name
    std::string contentHash;
    platform::Date modifiedAt;
    std::optional<platform::URL> thumbnailURL;  // in the catalogue's "thumbs" folder
    std::optional<platform::UUID> companionOf;  // set for a companion file of another document
    // The device the document comes from, for the grouping by device.
    std::string deviceID;
    std::string deviceName;  // may be empty
    std::string platform;
};

class SuiteDocumentCatalog {
public:
    virtual ~SuiteDocumentCatalog() = default;
    // The application's entries sorted by modification date, newest first;
    // empty for a key the catalogue does not hold.
    virtual std::vector<SuiteCatalogEntry> entries(std::string_view appKey) const = 0;
};

}  // namespace quillmarsh
