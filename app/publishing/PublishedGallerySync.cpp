/*
 * Carries gallery changes between the local store and the "BTPublishedGallery" records of the
 * cloud's library zone, in both directions. Outgoing changes enter at mirror() on the main thread,
 * which looks up the database and queues an upload or a deletion on queue_, where the blocking
 * cloud calls run. Incoming records are turned into entries first, and hop to the main queue in
 * one batch, because the store belongs to that thread. entry() and record() are the two halves of
 * the conversion. Failures end in a log line and change nothing in the local list.
 */
#include "app/publishing/PublishedGallerySync.hpp"

#include <algorithm>
#include <cctype>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

namespace {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;

constexpr const char* galleriesPrefix = "🔵 gallerie: ";

// Titles, record names and the server's texts, each line kept on its own.
void syncLog(const std::string& text) {
    // Only the text passes through logValue(); the prefix is joined on afterwards and stays as
    // written.
    BufferedLogger::log(galleriesPrefix + logValue(text));
}

// Falls back to the standard wording for the code when the server sent no description, so a log
// line does not end in a blank reason. The text is left untranslated, and isMissingIndexError()
// depends on that, since it searches for English words.
std::string cloudErrorText(const cloud::CloudError& error) {
    return error.description.empty() ? std::string(cloud::defaultDescription(error.code))
                                     : error.description;
}

// The error's code, or the one code all the items of a partial failure share.
cloud::CloudErrorCode effectiveCode(const cloud::CloudError& error) {
    // A partial failure without item errors has nothing to unwrap, so its own code stands; this
    // test also guards the front() below.
    if (error.code != cloud::CloudErrorCode::partialFailure || error.partialErrors.empty())
        return error.code;
    // Two items that both failed with zoneNotFound give zoneNotFound, which lets pushEntry()
    // create the zone. One zoneNotFound and one unknownItem disagree, so the result stays
    // partialFailure and is handled as an ordinary error.
    const auto code = error.partialErrors.front().error.code;
    for (const auto& item : error.partialErrors)
        if (item.error.code != code) return error.code;
    return code;
}

// An entry with no list and an entry with an empty one give the same record: the difference is
// lost on the way to the cloud.
std::vector<std::string> orEmpty(const std::optional<std::vector<std::string>>& list) {
    return list.value_or(std::vector<std::string>{});
}

}  // namespace

// The instance comes from makeSharedInstance(), which supplies the real store, entitlements and
// database; the public constructor takes all of these as arguments, so another set can be passed
// in.
PublishedGallerySync& PublishedGallerySync::shared() {
    return platform::SharedInstance<PublishedGallerySync>::get();
}

std::shared_ptr<PublishedGallerySync> PublishedGallerySync::makeSharedInstance() {
    Services services;
    services.privateDatabase = cloud::programPrivateDatabase;
    // Called by pushEntry() at each upload and not once here, so an identifier that becomes known
    // later is used from the next upload on. It runs on the sync's own queue. A missing identifier
    // becomes an empty string and does not stop the upload.
    services.deviceID = []() -> std::string {
        auto id = SyncStore::shared().deviceUUID();
        return id ? id->string() : std::string();
    };
    return std::make_shared<PublishedGallerySync>(
        PublishedGalleryStore::shared(), platform::Entitlements::process(), std::move(services),
        platform::DispatchQueue("mossgardener.publish.gallerysync", platform::QoS::utility));
}

// The store is held by reference and must outlive the sync. Queued work captures the bare this
// pointer, so the sync in turn must outlive everything it has put on its own queue and on the main
// one.
PublishedGallerySync::PublishedGallerySync(PublishedGalleryStore& store,
                                           platform::Entitlements entitlements, Services services,
                                           platform::DispatchQueue queue)
    : store_(store),
      entitlements_(std::move(entitlements)),
      services_(std::move(services)),
      queue_(std::move(queue)) {}

// Reading, saving, deleting and zone creation all take the zone from here, so they cannot drift
// apart. The owner is the placeholder name for the current user, not an account identifier.
cloud::RecordZoneID PublishedGallerySync::libraryZone() {
    return {std::string(librarykit::BTSchema::libraryZoneName),
            std::string(cloud::currentUserDefaultName)};
}

cloud::Database* PublishedGallerySync::database() const {
    // The entitlement is tested first, so without it the function that opens the database is not
    // even called. Null covers three cases: no entitlement, no function set, or a database that
    // could not be opened. The pointer is not owned here.
    if (!entitlements_.includesContainer(platform::Entitlements::programContainer)) return nullptr;
    return services_.privateDatabase ? services_.privateDatabase() : nullptr;
}

// The link is checked before anything is copied, and is the one reason for returning none. Unknown
// texts in the other fields fall back to a default and do not cost the whole gallery.
std::optional<PublishedGalleryEntry> PublishedGallerySync::entry(const BTPublishedGalleryRecord& record) {
    const auto link = platform::URL::fromString(record.link);
    if (!link) return std::nullopt;
    PublishedGalleryEntry entry;
    entry.id = record.galleryID;
    entry.title = record.title;
    entry.photoRecordNames = record.photoRecordNames;
    // The record counts in 64 bits and the entry in an int. Clamping before the cast keeps the
    // value in range: a count of 3000000000 becomes 2147483647 and does not wrap to a negative
    // number.
    entry.photoCount =
        static_cast<int>(std::clamp<std::int64_t>(record.photoCount, INT32_MIN, INT32_MAX));
    entry.createdAt = record.createdAt;
    entry.zoneName = record.zoneName;
    // The comparisons are exact, and any other text, an empty one included, becomes web. "fullres"
    // with a small r would therefore be read as web.
    entry.sizeOption = record.sizeOption == "fullRes"    ? PublishSizeOption::fullRes
                       : record.sizeOption == "original" ? PublishSizeOption::original
                                                         : PublishSizeOption::web;
    entry.link = *link;
    // An unrecognised kind is read as publicWeb, which is also the one kind whose entries mirror()
    // uploads. These literals must agree with what rawValue() writes in record().
    entry.kind = record.kind == "webLink"       ? PublishedGalleryKind::webLink
                 : record.kind == "iCloudShare" ? PublishedGalleryKind::iCloudShare
                                                : PublishedGalleryKind::publicWeb;
    if (record.linkAccess) entry.linkAccess = fromRawValue<PublishLinkAccess>(*record.linkAccess);
    entry.sourcePaths = record.sourcePaths;
    entry.sourceAssetIDs = record.sourceAssetIDs;
    entry.sourceNames = record.sourceNames;
    return entry;
}

// The reverse of entry(). The publishing device is a separate argument because an entry has no
// field for it, so it does not survive a trip through entry() and back.
BTPublishedGalleryRecord PublishedGallerySync::record(const PublishedGalleryEntry& entry,
                                                      std::string publisherDeviceID) {
    BTPublishedGalleryRecord record;
    record.galleryID = entry.id;
    record.title = entry.title;
    record.link = entry.link.absoluteString();
    record.photoCount = entry.photoCount;
    record.photoRecordNames = entry.photoRecordNames;
    record.createdAt = entry.createdAt;
    record.kind = std::string(rawValue(entry.kind));
    record.sizeOption = std::string(rawValue(entry.sizeOption));
    record.zoneName = entry.zoneName;
    if (entry.linkAccess) record.linkAccess = std::string(rawValue(*entry.linkAccess));
    record.sourcePaths = orEmpty(entry.sourcePaths);
    record.sourceAssetIDs = orEmpty(entry.sourceAssetIDs);
    record.sourceNames = orEmpty(entry.sourceNames);
    record.publisherDeviceID = std::move(publisherDeviceID);
    record.schemaVersion = 1;
    return record;
}

// There is no code of its own for this failure, so it is recognised by wording. Text is lowered
// first, so "Field is not marked QUERYABLE" matches; either phrase alone is enough. The lambda
// takes unsigned char because std::tolower is undefined for negative values, which bytes of
// non-ASCII text can be where char is signed.
bool PublishedGallerySync::isMissingIndexError(const cloud::CloudError& error) {
    std::string text = error.userInfoText() + " " + cloudErrorText(error);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("queryable") != std::string::npos || text.find("not marked") != std::string::npos;
}

void PublishedGallerySync::start() {
    platform::DispatchQueue::assertMainThread();
    if (started_) return;
    cloud::Database* db = database();
    if (!db) return;
    // Set only once a database is in hand, so that an earlier return leaves a later start() free
    // to try again. A failed first read does not reset it.
    started_ = true;
    // The mirror is installed before the read is queued, so a local change made while the records
    // are still being fetched is sent too.
    store_.setCloudMirror([this](const PublishedGalleryStore::Change& change) { mirror(change); });
    queue_.async([this, db] { loadInitialList(*db); });
}

// Runs on the sync's queue and gathers all pages before touching the store. An error on a later
// page discards the pages already collected, so the store gets the full answer or nothing.
void PublishedGallerySync::loadInitialList(cloud::Database& database) {
    std::vector<PublishedGalleryEntry> collected;
    cloud::QueryRequest request;
    request.queryOrCursor = cloud::Query{std::string(librarykit::BTSchema::RecordType::publishedGallery),
                                         cloud::Predicate::always()};
    request.zoneID = libraryZone();
    request.resultsLimit = cloud::Query::maximumResults;
    // Taken once, so every record of every page is read against the same moment.
    const platform::Date now = platform::Date::now();
    for (;;) {
        auto page = database.query(request);
        if (!page) {
            const cloud::CloudError& error = page.error();
            // No zone or no such record type yet means that there is nothing to read, as on an
            // account that has not published; it is not worth a log line.
            if (error.code == cloud::CloudErrorCode::zoneNotFound ||
                error.code == cloud::CloudErrorCode::unknownItem)
                return;
            syncLog("lettura iniziale fallita — " + cloudErrorText(error) +
                    " [nessuna conseguenza: l'elenco locale resta quello che era]");
            // A second line added to the general one, since this failure lasts until the schema is
            // changed and trying again would not help.
            if (isMissingIndexError(error))
                syncLog("sembra l'INDICE mancante — su " +
                        std::string(librarykit::BTSchema::RecordType::publishedGallery) +
                        " il campo recordName non e' marcato QUERYABLE in questo ambiente. "
                        "Si risolve con `cloudctl schema deploy` (recordName QUERYABLE): "
                        "finche' manca, questo computer non legge le gallerie pubblicate dagli "
                        "ALTRI dispositivi — e non ne ritira nessuna.");
            return;
        }
        // A record that cannot be read, or whose link is not an address, is skipped silently and
        // the others still go through.
        for (const cloud::Record& found : page->records)
            if (auto read = BTPublishedGalleryRecord::read(found, now))
                if (auto made = entry(*read)) collected.push_back(std::move(*made));
        if (!page->cursor) break;
        // The cursor takes the place of the query, while the zone and the limit stay set in the
        // same request for the next page.
        request.queryOrCursor = *page->cursor;
    }
    // Avoids a trip to the main thread and a log line about zero galleries.
    if (collected.empty()) return;
    // The number logged is that of the entries read, including those the list already had.
    platform::DispatchQueue::main().async([this, collected = std::move(collected)] {
        store_.mergeFromCloud(collected);
        syncLog(std::to_string(collected.size()) + " pubblicazione/i lette dal cloud all'avvio");
    });
}

// The database is looked up for each change, here on the main thread, and the change is dropped if
// there is none. Everything the queued work needs is captured by value, because the change is only
// a reference valid during this call.
void PublishedGallerySync::mirror(const PublishedGalleryStore::Change& change) {
    cloud::Database* db = database();
    if (!db) return;
    // Must come before the test of the kind: a removal carries an identifier and no meaningful
    // entry, so its kind cannot be checked. Removing a gallery that was not uploaded is harmless,
    // as pushRemoval() accepts a record that does not exist.
    if (change.kind == PublishedGalleryStore::Change::Kind::removed) {
        cloud::RecordID id{BTAssetID::galleryRecordName(change.id), libraryZone()};
        queue_.async([this, db, id, reason = change.reason] { pushRemoval(id, *db, reason); });
        return;
    }
    if (change.entry.kind != PublishedGalleryKind::publicWeb) return;
    queue_.async([this, db, entry = change.entry] { pushEntry(entry, *db); });
}

// Saves the record, and on a missing library zone creates the zone and saves once more. There is
// no further attempt: a failed upload is logged and the entry stays in the local list as it was.
void PublishedGallerySync::pushEntry(const PublishedGalleryEntry& entry, cloud::Database& database) {
    const std::string device = services_.deviceID ? services_.deviceID() : std::string();
    const BTPublishedGalleryRecord gallery = record(entry, device);
    cloud::ModifyRecordsRequest request;
    request.recordsToSave.push_back(gallery.makeRecord(libraryZone()));
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomic = true;
    auto saved = database.modifyRecords(request);
    if (saved) {
        syncLog("“" + gallery.title + "” (" + std::to_string(gallery.photoCount) +
                " foto) sincronizzata sul cloud");
        return;
    }
    // A copy, not a reference, because saved is assigned again by the second attempt while failure
    // is still needed for the log line at the end.
    cloud::CloudError failure = saved.error();
    // The missing zone may be reported for the request as a whole or for its record inside a
    // partial failure; effectiveCode() makes both look alike.
    if (effectiveCode(failure) == cloud::CloudErrorCode::zoneNotFound) {
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave.push_back({libraryZone(), {}});
        auto made = database.modifyRecordZones(zones);
        if (made) {
            saved = database.modifyRecords(request);
            if (saved) {
                syncLog("zona della libreria creata, “" + gallery.title + "” sincronizzata");
                return;
            }
            // From here failure holds the error of the step that failed last, so the log tells of
            // the second save or of the zone's creation and not of the zone that was missing at
            // first.
            failure = saved.error();
        } else {
            failure = made.error();
        }
    }
    syncLog("invio di “" + gallery.title + "” fallito — " + cloudErrorText(failure));
}

// The reason serves the log line alone; the deletion is the same whatever it is.
void PublishedGallerySync::pushRemoval(const cloud::RecordID& id, cloud::Database& database,
                                       PublishedGalleryStore::RemovalReason reason) {
    cloud::ModifyRecordsRequest request;
    request.recordIDsToDelete.push_back(id);
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomic = true;
    auto deleted = database.modifyRecords(request);
    if (deleted) {
        syncLog("ritiro propagato (" + id.recordName + ") — motivo: " +
                std::string(PublishedGalleryStore::rawValue(reason)));
        return;
    }
    // A missing record or zone means the aim is already met, for instance when another computer
    // deleted it first or when the gallery was of a kind that is not uploaded.
    const auto code = effectiveCode(deleted.error());
    if (code == cloud::CloudErrorCode::unknownItem || code == cloud::CloudErrorCode::zoneNotFound)
        return;  // already gone
    syncLog("ritiro di " + id.recordName + " non propagato — " + cloudErrorText(deleted.error()));
}

// Takes a mixed batch: what does not read as a gallery is passed over. The conversion is done on
// the caller's thread and only the merge moves to the main one.
void PublishedGallerySync::applyFetchedRecords(const std::vector<cloud::Record>& records) {
    std::vector<PublishedGalleryEntry> entries;
    const platform::Date now = platform::Date::now();
    for (const cloud::Record& found : records)
        if (auto read = BTPublishedGalleryRecord::read(found, now))
            if (auto made = entry(*read)) entries.push_back(std::move(*made));
    if (entries.empty()) return;
    platform::DispatchQueue::main().async([this, entries = std::move(entries)] {
        store_.mergeFromCloud(entries);
        syncLog(std::to_string(entries.size()) + " pubblicazione/i da un altro dispositivo");
    });
}

void PublishedGallerySync::applyDeletedRecordIDs(const std::vector<cloud::RecordID>& ids) {
    std::vector<std::string> galleries;
    // The record's type is not available for a deletion, so the name has to tell: galleryID()
    // gives a value only for a gallery's record name, the reverse of the galleryRecordName() used
    // in mirror().
    for (const cloud::RecordID& id : ids)
        if (auto gallery = BTAssetID::galleryID(id.recordName)) galleries.push_back(*gallery);
    if (galleries.empty()) return;
    platform::DispatchQueue::main().async([this, galleries = std::move(galleries)] {
        store_.removeFromCloud(galleries);
        syncLog(std::to_string(galleries.size()) + " ritiro/i da un altro dispositivo");
    });
}

}  // namespace quillmarsh
