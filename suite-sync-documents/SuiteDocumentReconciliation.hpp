// The check of a document sync's synced documents against the server, once
// per start: whether it is due, which documents the server no longer has
// (asked without fields a batch at a time, off `work`), and those taken out
// of the sync on `work` unless too many to be deletions. The flag is
// atomic; the store and folder belong to the sync and outlive this check.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"

namespace suitesyncdocuments {

class SuiteDocumentReconciliation {
public:
    static constexpr std::size_t batch = 200;
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    SuiteDocumentReconciliation(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                                std::filesystem::path thumbsDirectory, SuiteDocumentSyncHost host);

    bool isDue() const { return due_.load(); }
    void setDue(bool due) { due_.store(due); }

    // The documents whose description record the server does not know;
    // any other failure fails the whole check.
    static platform::cloud::Result<std::vector<platform::UUID>> missingDocuments(
        const std::vector<platform::UUID>& docIDs, const platform::cloud::RecordZoneID& zoneID,
        platform::cloud::Database& database);

    // On `work`: the missing documents that nothing waits to send leave the
    // sync (a cloud-only one is forgotten, a local file is kept), unless more
    // than a few and at least half of the enrolled ones are missing.
    void takeOutMissing(const std::vector<platform::UUID>& missing, std::size_t askedFor);

private:
    static platform::cloud::Result<std::vector<platform::cloud::RecordID>> unknownRecords(
        std::vector<platform::cloud::RecordID> recordIDs, platform::cloud::Database& database);

    SuiteDocumentStore& store_;
    const SuiteDocumentFolder& folder_;
    const std::filesystem::path thumbsDirectory_;
    const SuiteDocumentSyncHost host_;
    std::atomic<bool> due_ = false;
};

}  // namespace suitesyncdocuments
