#include "suite-sync-documents/SuiteDocumentReconciliation.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace cloud = platform::cloud;

cloud::Result<std::vector<cloud::RecordID>> SuiteDocumentReconciliation::unknownRecords(
    std::vector<cloud::RecordID> recordIDs, cloud::Database& database) {
    std::vector<cloud::RecordID> unknown;
    std::optional<cloud::CloudError> failure;
    std::mutex mutex;
    cloud::FetchRecordsRequest request;
    request.recordIDs = std::move(recordIDs);
    request.desiredKeys = std::vector<std::string>{};
    request.perRecord = [&](const cloud::RecordID& recordID,
                            const cloud::Result<cloud::Record>& result) {
        if (result) return;
        std::scoped_lock lock(mutex);
        if (result.error().code == cloud::CloudErrorCode::unknownItem)
            unknown.push_back(recordID);
        else if (!failure)
            failure = result.error();
    };
    auto fetched = database.fetchRecords(request);
    std::scoped_lock lock(mutex);
    if (failure) return std::unexpected(*failure);
    if (!fetched && fetched.error().code != cloud::CloudErrorCode::partialFailure)
        return std::unexpected(fetched.error());
    return unknown;
}

cloud::Result<std::vector<platform::UUID>> SuiteDocumentReconciliation::missingDocuments(
    const std::vector<platform::UUID>& docIDs, const cloud::RecordZoneID& zoneID,
    cloud::Database& database) {
    std::vector<platform::UUID> missing;
    for (std::size_t start = 0; start < docIDs.size(); start += batch) {
        const std::size_t end = std::min(docIDs.size(), start + batch);
        std::vector<cloud::RecordID> ids;
        ids.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            ids.push_back(cloud::RecordID{SuiteDocsSchema::documentRecordName(docIDs[i]), zoneID});
        auto unknown = unknownRecords(std::move(ids), database);
        if (!unknown) return std::unexpected(unknown.error());
        for (const auto& id : *unknown)
            if (auto docID = SuiteDocsSchema::documentIDFromRecordName(id.recordName))
                missing.push_back(*docID);
    }
    return missing;
}

}  // namespace suitesyncdocuments
