// The check of a document sync's synced documents against the server, once
// per start: whether it is due, and which documents the server no longer
// has, asked without fields a batch at a time. Any thread; the flag is
// atomic and the check keeps no state.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"

namespace suitesyncdocuments {

class SuiteDocumentReconciliation {
public:
    static constexpr std::size_t batch = 200;

    bool isDue() const { return due_.load(); }
    void setDue(bool due) { due_.store(due); }

    // The documents whose description record the server does not know;
    // any other failure fails the whole check.
    static platform::cloud::Result<std::vector<platform::UUID>> missingDocuments(
        const std::vector<platform::UUID>& docIDs, const platform::cloud::RecordZoneID& zoneID,
        platform::cloud::Database& database);

private:
    static platform::cloud::Result<std::vector<platform::cloud::RecordID>> unknownRecords(
        std::vector<platform::cloud::RecordID> recordIDs, platform::cloud::Database& database);

    std::atomic<bool> due_ = false;
};

}  // namespace suitesyncdocuments
