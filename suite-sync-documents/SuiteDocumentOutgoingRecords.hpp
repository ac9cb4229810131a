// The description records a document sync sends for its rows: what this
// device states of a document it changed, what it passes on unchanged of
// one it did not, and the fields whose server values a save leaves alone.
// Holds the sending device's identity; any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentOutgoingRecords {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    struct Sender {
        std::string appKey;
        std::string deviceID;
        std::string deviceName;
        std::string appBuild;
        SuitePlatform platform = SuitePlatform::Linux;
        // Where a document's thumbnail is kept, named by its identifier.
        std::filesystem::path thumbsDirectory;
    };

    explicit SuiteDocumentOutgoingRecords(Sender sender) : sender_(std::move(sender)) {}

    SDDocumentRecord record(const DocumentRow& row, bool includeThumbnail) const;
    std::set<std::string> serverKeptFields(const DocumentRow& row) const;
    // Never synced, or a move waits to be sent: the local name and path go.
    static bool usesLocalPath(const DocumentRow& row);

private:
    const Sender sender_;
};

}  // namespace suitesyncdocuments
