/*
 * Turns a list of synced documents into those the server says it does not know, then takes these
 * out of the local sync. The static query half uses no member state: missingDocuments cuts the ids
 * into batches and unknownRecords asks for each batch. The answer goes to takeOutMissing, which
 * reads the store again, since a row may have changed while the server was being asked, and then
 * either changes nothing or handles every remaining candidate.
 */
#include "suite-sync-documents/SuiteDocumentReconciliation.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentRemoteChanges.hpp"

namespace suitesyncdocuments {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;

// An unknownItem error is the wanted answer here, while the first other per-record error fails the
// call. A shortened list would hide documents from the count that takeOutMissing checks against
// its limit.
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
        // The mutex guards both the list and the failure; found records return before taking it.
        std::scoped_lock lock(mutex);
        if (result.error().code == cloud::CloudErrorCode::unknownItem)
            unknown.push_back(recordID);
        else if (!failure)
            failure = result.error();
    };
    auto fetched = database.fetchRecords(request);
    std::scoped_lock lock(mutex);
    if (failure) return std::unexpected(*failure);
    // A partialFailure only says that some records had errors, which the callback has already
    // sorted, so it does not count as a failure.
    if (!fetched && fetched.error().code != cloud::CloudErrorCode::partialFailure)
        return std::unexpected(fetched.error());
    return unknown;
}

cloud::Result<std::vector<platform::UUID>> SuiteDocumentReconciliation::missingDocuments(
    const std::vector<platform::UUID>& docIDs, const cloud::RecordZoneID& zoneID,
    cloud::Database& database) {
    std::vector<platform::UUID> missing;
    // With a batch of 200, 450 ids are asked as 0 to 199, 200 to 399 and 400 to 449; an empty list
    // asks nothing.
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

SuiteDocumentReconciliation::SuiteDocumentReconciliation(SuiteDocumentStore& store,
                                                         const SuiteDocumentFolder& folder,
                                                         std::filesystem::path thumbsDirectory,
                                                         SuiteDocumentSyncHost host)
    : store_(store),
      folder_(folder),
      thumbsDirectory_(std::move(thumbsDirectory)),
      host_(std::move(host)) {}

void SuiteDocumentReconciliation::takeOutMissing(const std::vector<platform::UUID>& missing,
                                                 std::size_t askedFor) {
    std::vector<DocumentRow> candidates;
    for (const auto& id : missing) {
        auto row = store_.row(id);
        // Unreadable, absent and unenrolled rows are passed over, and so is a document with
        // something still to send, since its record may not have reached the server yet.
        if (!row || !*row || !(*row)->enrolled || (*row)->pendingMask != 0) continue;
        if (host_.hasPendingSave(id)) continue;
        candidates.push_back(std::move(**row));
    }
    if (candidates.empty()) {
        host_.log("reconciliation — the " + std::to_string(askedFor) +
                  " synced document(s) are all on the server");
        return;
    }
    const auto counted = store_.enrolledCount();
    // An unreadable count becomes 0, so more than four candidates are then refused.
    const std::int64_t enrolled = counted ? *counted : 0;
    const auto n = static_cast<std::int64_t>(candidates.size());
    // Five missing of 10 enrolled go on (10 < 10 is false), five of 9 are refused, and four or
    // fewer pass whatever the total.
    if (n > static_cast<std::int64_t>(SuiteDocumentRemoteChanges::alwaysAppliedDeletions) &&
        enrolled < 2 * n) {
        host_.log(
            "reconciliation — " + std::to_string(n) + " of " + std::to_string(enrolled) +
            " synced documents are not on the server: too many to be deletions, nothing changed");
        return;
    }
    for (const auto& row : candidates) {
        host_.stopUploads(row.docID, false);
        // Without a local copy or a referenced file nothing is left to keep, so the row and its
        // thumbnail go; every other row takes the path below.
        if (row.bytesState == SuiteDocumentStore::BytesState::cloudOnly && !row.referencedPath) {
            (void)store_.deleteRow(row.docID);
            (void)platform::FileSystem::removeItem(thumbsDirectory_ /
                                                   (SuiteDocsSchema::idText(row.docID) + ".png"));
            host_.log("«" + row.name +
                      "» is no longer in iCloud — removed from the list (no local copy here)");
            continue;
        }
        const fs::path file = folder_.location(row);
        host_.takeOutOfSync(row);
        host_.log("«" + row.name + "» is no longer in iCloud (deleted on another device?) — " +
                  "taken out of the sync, local file kept at " + file.string());
        host_.emitEvent(SuiteDocumentEvents::ReferencedDocumentUnenrolled{row.docID, file});
    }
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
