// The scan that brings a document sync's store in line with its documents
// folder: referenced files followed through their bookmarks first (moved,
// changed, or kept in the cloud only when out of reach), then changed files
// read again, moves found by tag or fingerprint, vanished files kept
// cloud-only or forgotten, returning files taken back, and new files
// enrolled when every file is synced. On `work`; the parts it uses belong
// to the sync and outlive it.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "suite-sync-documents/SuiteDocumentEnrolment.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"
#include "suite-sync-documents/SuiteDocumentUploads.hpp"

namespace suitesyncdocuments {

class SuiteDocumentScan {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    using ScannedFile = SuiteDocumentFolder::ScannedFile;
    // The application's settings as they are when a scan runs.
    struct Settings {
        std::function<SuiteDocumentFolder::FileFilter()> fileFilter;
        std::function<bool()> syncAll;
    };

    SuiteDocumentScan(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                      const SuiteDocumentFileFacts& facts, SuiteDocumentEnrolment& enrolment,
                      SuiteDocumentUploads& uploads, std::filesystem::path thumbsDirectory,
                      Settings settings, SuiteDocumentSyncHost host);

    void rescan();
    // Answers whether a row changed.
    bool checkReferenced(const std::vector<DocumentRow>& rows);

private:
    // A synced document whose file is gone from this device stays in the cloud only.
    void keepOnlyInCloud(DocumentRow& row);

    SuiteDocumentStore& store_;
    const SuiteDocumentFolder& folder_;
    const SuiteDocumentFileFacts& facts_;
    SuiteDocumentEnrolment& enrolment_;
    SuiteDocumentUploads& uploads_;
    const std::filesystem::path thumbsDirectory_;
    const Settings settings_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
