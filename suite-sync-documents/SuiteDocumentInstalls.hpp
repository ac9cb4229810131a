// The install of a fetched remote version by the three hashes: the content
// this device has is only confirmed, an unchanged local file is replaced,
// one with unsaved edits waits, and when both sides changed the later one
// stays and the other becomes an enrolled conflict copy. Installs go through
// a staging file and one rename, never to a place a link carries outside
// the documents folder. On `work`; the store, folder, facts and unsaved
// changes belong to the sync and outlive these installs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"
#include "suite-sync-documents/SuiteDocumentUnsavedChanges.hpp"
#include "suite-sync-documents/SuiteDocumentVersionFetch.hpp"

namespace suitesyncdocuments {

class SuiteDocumentInstalls {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    using FetchedVersion = SuiteDocumentVersionFetch::FetchedVersion;

    SuiteDocumentInstalls(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                          const SuiteDocumentFileFacts& facts,
                          const SuiteDocumentUnsavedChanges& unsavedChanges, std::string deviceID,
                          std::string deviceName, SuiteDocumentSyncHost host);

    // The fetched version taken in for the document's row; answers its file.
    SuiteDocumentOutcome<std::filesystem::path> apply(const platform::UUID& docID,
                                                      const FetchedVersion& fetched);
    // The fetched version installed in the row's place at `url`.
    SuiteDocumentOutcome<std::filesystem::path> install(const FetchedVersion& fetched,
                                                        DocumentRow& row,
                                                        const std::filesystem::path& url);

private:
    // Where an install for the row may write: its referenced place, or its
    // place in the documents folder when no link carries that elsewhere.
    platform::FileResult<std::filesystem::path> installTarget(
        const DocumentRow& row, const std::filesystem::path& url) const;
    // Both sides changed: the later one stays, the other becomes a copy.
    SuiteDocumentOutcome<std::filesystem::path> resolveConflict(DocumentRow& row,
                                                                const FetchedVersion& fetched,
                                                                const std::filesystem::path& url);
    std::optional<platform::UUID> enrolConflictCopy(const std::filesystem::path& copy,
                                                    const DocumentRow& original);
    void markInstalled(DocumentRow& row, const std::filesystem::path& file,
                       const std::string& hash) const;

    SuiteDocumentStore& store_;
    const SuiteDocumentFolder& folder_;
    const SuiteDocumentFileFacts& facts_;
    const SuiteDocumentUnsavedChanges& unsavedChanges_;
    const std::string deviceID_;
    const std::string deviceName_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
