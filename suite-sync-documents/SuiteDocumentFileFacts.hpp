// What a document's row knows of its file: name, content type, size, dates,
// content hash and quick fingerprint, read again only when size or date
// changed (or when forced), through the bookmark for a referenced file that
// cannot be read where it was; the row a new file starts with; the pending
// bits of a full send; how a change of the row's path is noted. On `work`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentFileFacts {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    using ContentTypeProvider = std::function<std::string(const std::filesystem::path& file)>;
    // Within this many seconds of the recorded date a file of the recorded
    // size counts as unchanged.
    static constexpr double unchangedDateTolerance = 0.0005;

    // The folder outlives these facts.
    SuiteDocumentFileFacts(const SuiteDocumentFolder& folder, ContentTypeProvider contentType,
                           std::filesystem::path thumbsDirectory, std::string deviceID);

    // Reads the row's facts from the file; answers whether the content hash
    // changed.
    SuiteDocumentOutcome<bool> read(DocumentRow& row, const std::filesystem::path& file,
                                    bool force) const;
    // As read(), through the bookmark for a referenced file that cannot be
    // read at `file`; the row is left alone on an error.
    SuiteDocumentOutcome<bool> refresh(DocumentRow& row, const std::filesystem::path& file,
                                       bool force) const;
    // Identity, name, type, size and date of a file taken up; this device as origin.
    DocumentRow newRow(const platform::UUID& docID, const std::string& relativePath,
                       const std::filesystem::path& file) const;
    // Description and content, and the thumbnail when the document has one.
    std::int64_t fullPendingMask(const platform::UUID& docID) const;
    std::string contentType(const std::filesystem::path& file) const { return contentType_(file); }

    // The row now carries its new relative path: the pending move and the
    // path the server knows follow from it.
    static void noteRelocation(DocumentRow& row, const std::string& previousPath);
    static bool wasEverSynced(const DocumentRow& row);
    static SuiteDocumentFailure notARegularFile(const std::filesystem::path& file);

private:
    const SuiteDocumentFolder& folder_;
    const ContentTypeProvider contentType_;
    const std::filesystem::path thumbsDirectory_;
    const std::string deviceID_;
};

}  // namespace suitesyncdocuments
