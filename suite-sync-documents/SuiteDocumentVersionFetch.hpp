// The fetch of a document's remote version: both its records in one
// request, the content copied into "incoming" and checked against the hash
// its record announced, the fraction reported as the content arrives, the
// system fields kept in the store. No copy stays behind on any error. Off
// `work`; the store belongs to the sync and outlives the fetch.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentVersionFetch {
public:
    struct FetchedVersion {
        std::optional<SDDocumentRecord> document;  // none when it was not readable
        std::filesystem::path file;
        std::string hash;
    };
    using Progress = std::function<void(double fraction)>;

    SuiteDocumentVersionFetch(SuiteDocumentStore& store,
                              platform::cloud::RecordZoneID metadataZoneID,
                              platform::cloud::RecordZoneID bytesZoneID,
                              std::filesystem::path incomingDirectory);

    SuiteDocumentOutcome<FetchedVersion> fetch(platform::cloud::Container& container,
                                               const platform::UUID& docID, std::stop_token stop,
                                               const Progress& progress) const;

private:
    SuiteDocumentStore& store_;
    const platform::cloud::RecordZoneID metadataZoneID_;
    const platform::cloud::RecordZoneID bytesZoneID_;
    const std::filesystem::path incomingDirectory_;
};

}  // namespace suitesyncdocuments
