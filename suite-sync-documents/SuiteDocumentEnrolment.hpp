// Enrolment of a document sync's files: a file inside the documents folder
// gets its row (made, taken up again, or found by its tag after a move) and
// its tag; a file outside it is referenced where it is and shown to other
// devices under a safe path. Also the free names of the folder, which a
// file there or another row may take. On `work`; the store, folder and
// facts belong to the sync that owns this enrolment and outlive it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"

namespace suitesyncdocuments {

class SuiteDocumentEnrolment {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    // A companion: not given (kept as it is), none, or a document.
    using Companion = std::optional<std::optional<platform::UUID>>;

    SuiteDocumentEnrolment(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                           const SuiteDocumentFileFacts& facts, SuiteDocumentSyncHost host);

    // Answers the document's identifier.
    SuiteDocumentOutcome<platform::UUID> enrolFile(const std::filesystem::path& file,
                                                   const Companion& companion = std::nullopt);
    SuiteDocumentOutcome<platform::UUID> enrolReferencedFile(
        const std::filesystem::path& file, std::string_view wantedRelativePath,
        const std::optional<platform::Data>& bookmark,
        const std::optional<platform::UUID>& companion);

    // The path when free for the document, else "base 2.ext", "base 3.ext" …
    std::string uniqueRelativePath(const std::string& relativePath, const platform::UUID& docID);
    // No file without this document's tag is there, and no other row has it.
    bool isPathFree(const std::string& relativePath, const platform::UUID& docID);

private:
    SuiteDocumentOutcome<platform::UUID> reenrolAtPath(DocumentRow row,
                                                       const std::filesystem::path& file,
                                                       const Companion& companion);
    SuiteDocumentOutcome<platform::UUID> enrolMovedHere(DocumentRow moved,
                                                        const std::string& relativePath,
                                                        const std::filesystem::path& file,
                                                        const Companion& companion);

    SuiteDocumentStore& store_;
    const SuiteDocumentFolder& folder_;
    const SuiteDocumentFileFacts& facts_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
