/*
 * Saves, queries and deletes the cloud records by which devices exchange original photos: requests
 * in one zone, payloads in the zone that payloadZone derives from it. Saves go through saveAllKeys
 * and, when the zone turns out to be missing, create it and try once more. Reads go through one
 * paged query, on which both the request list and the expiry sweep rest. Before deleting, the two
 * clean-up methods check that the payload was uploaded by the given device. Failures don't throw:
 * they come back as a result, false or none, are logged, or end that step quietly.
 */
#include "app/originals/OriginalExchangeRecords.hpp"

#include <algorithm>
#include <initializer_list>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/FileSystem.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Limits.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTOriginalPayloadRecord;
using librarykit::BTOriginalRequestRecord;
using librarykit::BTSchema;

// Sends one record with all its keys, which suits records built locally rather than fetched and
// changed. The error is passed on untouched so that callers can tell a missing zone from other
// failures.
cloud::Result<void> saveAllKeys(cloud::Database& database, const cloud::Record& record) {
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = {record};
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomic = true;
    auto saved = database.modifyRecords(request);
    if (!saved) return std::unexpected(saved.error());
    return {};
}

cloud::Result<void> createZone(cloud::Database& database, const cloud::RecordZoneID& zone) {
    cloud::ModifyRecordZonesRequest request;
    request.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    auto made = database.modifyRecordZones(request);
    if (!made) return std::unexpected(made.error());
    return {};
}

// The error's own code, or that of every item of a partial failure.
bool hasCode(const cloud::CloudError& error, std::initializer_list<cloud::CloudErrorCode> codes) {
    // The captured list lives only for this call; the lambda must not outlive it.
    const auto among = [&](cloud::CloudErrorCode code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    // A partial failure without item errors is judged by its own code, because all_of over an
    // empty list would be true and match any code asked for.
    if (error.code != cloud::CloudErrorCode::partialFailure || error.partialErrors.empty())
        return among(error.code);
    // Every item must match: a partial failure with one zoneNotFound and one other error is not a
    // missing zone, so the other error isn't hidden.
    return std::all_of(error.partialErrors.begin(), error.partialErrors.end(),
                       [&](const cloud::PartialError& item) { return among(item.error.code); });
}

bool isZoneMissing(const cloud::CloudError& error) {
    return hasCode(error, {cloud::CloudErrorCode::zoneNotFound});
}

}  // namespace

// Counts a missing record and a missing zone alike, since in both cases there is nothing to read
// or delete.
bool OriginalExchangeRecords::isMissing(const cloud::CloudError& error) {
    return hasCode(error,
                   {cloud::CloudErrorCode::unknownItem, cloud::CloudErrorCode::zoneNotFound});
}

cloud::RecordZoneID OriginalExchangeRecords::payloadZone(const RecordZoneID& requestZone) {
    return {BTSchema::proxiesZoneName(requestZone.zoneName), requestZone.ownerName};
}

// Any scope value other than the shared one selects the private database.
cloud::Database& OriginalExchangeRecords::database(cloud::Container& container, int scope) {
    return scope == static_cast<int>(cloud::DatabaseScope::sharedDatabase)
               ? container.sharedCloudDatabase()
               : container.privateCloudDatabase();
}

bool OriginalExchangeRecords::saveRecord(const Record& record, Database& database,
                                         const std::string& label) const {
    auto saved = saveAllKeys(database, record);
    // Only a missing zone is worth a second attempt; other errors go straight to the log.
    if (!saved && isZoneMissing(saved.error())) {
        // The result is overwritten at each step, so the logged reason is that of the last step
        // tried: the zone's creation if that failed, else the second save.
        saved = createZone(database, record.recordID().zoneID);
        if (saved) saved = saveAllKeys(database, record);
    }
    if (saved) return true;
    log("📦 originali: " + label + " non salvata — " + saved.error().description);
    return false;
}

void OriginalExchangeRecords::deleteRecords(const std::vector<RecordID>& ids, Database& database,
                                            const std::string& label) const {
    // Returns before the log line below, which would otherwise report a deletion that never took
    // place.
    if (ids.empty()) return;
    // One request as a rule; a list above the service's item limit goes in
    // requests of that many.
    std::optional<cloud::CloudError> failure;
    bool gone = false;  // some were missing already: nothing to report
    // With a limit of 400, say, 900 ids would go as 0 to 399, 400 to 799 and 800 to 899; min keeps
    // the last range inside the list.
    for (std::size_t first = 0; first < ids.size(); first += cloud::limits::requestItems) {
        cloud::ModifyRecordsRequest request;
        const auto last = std::min(ids.size(), first + cloud::limits::requestItems);
        request.recordIDsToDelete.assign(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                         ids.begin() + static_cast<std::ptrdiff_t>(last));
        request.savePolicy = cloud::SavePolicy::allKeys;
        request.atomic = true;
        auto deleted = database.modifyRecords(request);
        if (deleted) continue;
        // A failed request doesn't stop the later ones. If several fail, the last error is the one
        // logged.
        if (isMissing(deleted.error()))
            gone = true;
        else
            failure = deleted.error();
    }
    // A real failure takes precedence over missing records, and the success line appears only when
    // every request succeeded.
    if (failure)
        log("🧹 originali: " + label + " non cancellata — " + failure->description);
    else if (!gone)
        log("🧹 originali: cancellata " + label);
}

bool OriginalExchangeRecords::uploadPayload(const platform::URL& fileURL,
                                            const platform::UUID& assetID,
                                            const std::string& fileName, const RecordZoneID& zone,
                                            Database& database,
                                            const platform::UUID& uploaderDeviceID) const {
    const auto target = payloadZone(zone);
    BTOriginalPayloadRecord payload;
    payload.assetID = assetID;
    payload.original = cloud::Asset(fileURL.path());
    payload.fileName = fileName;
    const auto info = platform::FileSystem::stat(fileURL.path());
    // A file that can't be examined is recorded with size 0, and the upload is still attempted.
    payload.byteSize = info ? static_cast<std::int64_t>(info->size) : 0;
    payload.uploaderDeviceID = uploaderDeviceID;
    payload.uploadedAt = platform::Date::now();
    payload.schemaVersion = BTSchema::currentVersion;
    const std::string size = platform::ByteCountText::file(payload.byteSize);

    auto saved = saveAllKeys(database, payload.makeRecord(target));
    if (saved) {
        log("📤 originale: " + fileName + " caricato (" + size + ")");
        return true;
    }
    if (isZoneMissing(saved.error())) {
        auto retried = createZone(database, target);
        // The record is built again from the same payload, so the upload time stays that of the
        // first attempt.
        if (retried) retried = saveAllKeys(database, payload.makeRecord(target));
        if (retried) {
            log("📤 originale: zona " + target.zoneName + " creata, " + fileName + " caricato");
            return true;
        }
        log("📤 originale: " + fileName + " non caricato — " + retried.error().description);
        return false;
    }
    log("📤 originale: " + fileName + " non caricato — " + saved.error().description);
    return false;
}

// Reads at most `pages` pages of one record type in one zone. An error on the first page is
// returned, so callers can tell "nothing there" from "couldn't ask".
cloud::Result<std::vector<cloud::Record>> OriginalExchangeRecords::query(
    Database& database, const std::string& recordType, const RecordZoneID& zone,
    cloud::DesiredKeys keys, int pages) {
    std::vector<Record> records;
    cloud::QueryRequest request;
    request.queryOrCursor = cloud::Query{recordType, cloud::Predicate::always()};
    request.zoneID = zone;
    request.desiredKeys = keys;
    request.resultsLimit = cloud::Query::maximumResults;
    for (int page = 0; page < pages; ++page) {
        auto result = database.query(request);
        if (!result) {
            if (page == 0) return std::unexpected(result.error());
            break;  // the pages read so far; the rest waits for the next pass
        }
        for (auto& record : result->records) records.push_back(std::move(record));
        if (!result->cursor) break;
        // The cursor replaces the query in the same request, so the next round continues where
        // this page ended.
        request.queryOrCursor = *result->cursor;
    }
    return records;
}

std::optional<std::vector<BTOriginalRequestRecord>> OriginalExchangeRecords::requestRecords(
    const RecordZoneID& zone, Database& database) const {
    auto records = query(database, std::string(BTSchema::RecordType::originalRequest), zone, {},
                         requestPageLimit);
    if (!records) {
        // A missing zone means no requests, hence an empty list; none is kept for a query that
        // failed otherwise. removeDeliveredPayload depends on this difference.
        if (isMissing(records.error())) return std::vector<BTOriginalRequestRecord>{};
        return std::nullopt;
    }
    std::vector<BTOriginalRequestRecord> requests;
    // Records that can't be read as requests are left out without failing the whole list.
    for (const auto& record : *records)
        if (auto request = BTOriginalRequestRecord::read(record, platform::Date::now()))
            requests.push_back(std::move(*request));
    return requests;
}

void OriginalExchangeRecords::sweepExpiredPayloads(cloud::Container& container,
                                                   const platform::UUID& deviceID) const {
    for (Database* database :
         {&container.privateCloudDatabase(), &container.sharedCloudDatabase()}) {
        auto zones = database->allRecordZones();
        // A database or zone that can't be read is skipped, and the sweep goes on with the next.
        if (!zones) continue;
        for (const auto& zone : *zones) {
            const auto& name = zone.zoneID.zoneName;
            if (!BTSchema::isProxiesZoneName(name) && !BTSchema::isSharedFolderZoneName(name))
                continue;
            auto records =
                query(*database, std::string(BTSchema::RecordType::originalPayload), zone.zoneID);
            if (!records) continue;
            std::vector<RecordID> expired;
            for (const auto& record : *records) {
                const auto now = container.clock().now();
                auto payload = BTOriginalPayloadRecord::read(record, now);
                // Other devices' payloads are left alone even when expired.
                if (!payload || payload->uploaderDeviceID != deviceID || !payload->isExpired(now))
                    continue;
                expired.push_back(payload->recordID(zone.zoneID));
            }
            if (expired.empty()) continue;
            deleteRecords(expired, *database,
                          std::to_string(expired.size()) + " originale/i scaduti in " + name);
        }
    }
}

void OriginalExchangeRecords::removeDeliveredPayload(cloud::Container& container,
                                                     const platform::UUID& deviceID,
                                                     const platform::UUID& assetID,
                                                     const RecordZoneID& requestZone) const {
    // A zone owned by the current user lies in the private database, one owned by somebody else in
    // the shared one.
    Database& database = requestZone.ownerName == cloud::currentUserDefaultName
                             ? container.privateCloudDatabase()
                             : container.sharedCloudDatabase();
    const RecordID payloadID{BTAssetID::originalPayloadRecordName(assetID),
                             payloadZone(requestZone)};
    using Key = BTSchema::OriginalPayloadField;
    // Asks for just the two fields used below, the uploader for the check and the file name for
    // the log, and so not for the original itself.
    auto fetched = database.fetchRecord(
        payloadID,
        std::vector<std::string>{std::string(Key::uploaderDeviceID), std::string(Key::fileName)});
    if (!fetched) return;
    auto payload = BTOriginalPayloadRecord::read(*fetched, container.clock().now());
    if (!payload || payload->uploaderDeviceID != deviceID) return;
    auto requests = requestRecords(requestZone, database);
    // Without a request list it is unknown whether somebody still waits, so the payload stays.
    if (!requests) return;
    // One request for this asset that isn't denied keeps the payload: a denied one plus one in
    // another state keeps it, a denied one alone lets it go.
    for (const auto& request : *requests)
        if (request.assetID == assetID &&
            request.state != librarykit::BTOriginalRequestState::denied)
            return;
    deleteRecords({payloadID}, database, "originale di " + payload->fileName + " (consegnato)");
}

}  // namespace quillmarsh
