// The re-verification of the upload state against the private database:
// folders, then the unverified photos, then the proxies those photos claim,
// in slices of 200, one request at a time, while the private engine runs.
#include <cmath>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using Lite = librarykit::BTSyncStoreLite;
using Pending = Lite::Pending;

namespace {

// Zone and record names and the server's texts: each line stays one.
void verifyLog(const std::string& line) {
    BufferedLogger::log(logValue(line));
}

using VerifyEntries = std::vector<std::pair<Lite::RecordKey, std::optional<Lite::Bytes>>>;
using VerifyAnswers = std::map<cloud::RecordID, cloud::Result<cloud::Record>>;

// The zone name and its owner are part of the key, so equal record names in different zones stay
// apart in the store.
Lite::RecordKey verifyKey(const cloud::RecordID& id) {
    return {id.zoneID.zoneName, id.zoneID.ownerName, id.recordName};
}

// A missing zone counts like a missing record, because nothing inside it can exist. Any other
// error says nothing about whether the record is there, so callers mark the run partial instead of
// queuing an upload.
bool verifyGone(const cloud::CloudError& error) {
    return error.code == cloud::CloudErrorCode::unknownItem ||
           error.code == cloud::CloudErrorCode::zoneNotFound;
}

std::vector<cloud::RecordID> verifySlice(const std::vector<cloud::RecordID>& ids, std::size_t start) {
    // The last slice may be short: with 450 IDs and a start of 400, the end is min(600, 450) = 450
    // and 50 IDs are returned. The start must not exceed the size, which the callers' loop
    // conditions ensure.
    const auto end = std::min(start + SyncEngineController::verificationSlice, ids.size());
    return {ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(end)};
}

// One request for the slice: each answered ID with its record or error; an
// error when the whole request failed.
cloud::Result<VerifyAnswers> verifyFetch(cloud::Database& database,
                                         const std::vector<cloud::RecordID>& ids,
                                         cloud::DesiredKeys keys) {
    VerifyAnswers answers;
    cloud::FetchRecordsRequest request;
    request.recordIDs = ids;
    request.desiredKeys = std::move(keys);
    // The lambda writes into the local map by reference, so the callbacks must have run by the
    // time fetchRecords returns.
    request.perRecord = [&](const cloud::RecordID& id, const cloud::Result<cloud::Record>& r) {
        answers.insert_or_assign(id, r);
    };
    auto fetched = database.fetchRecords(request);
    // A partial failure is no failure of the request: the map already holds the error of each
    // record that was refused. An ID that got no callback is simply absent from the map, and
    // callers must tell that apart from a record that is gone.
    if (!fetched && fetched.error().code != cloud::CloudErrorCode::partialFailure)
        return std::unexpected(fetched.error());
    return answers;
}

}  // namespace

// Builds the set of parts to upload again for one photo. Record and thumbnails are always in it.
// The sidecar and the mask join only if the row has a digest for them, and the proxy only outside
// shared zones. A shared photo with just an xmpDigest yields record, thumbnails and sidecar.
int SyncEngineController::resendMask(const Lite::AssetRow& row, bool inSharedZone) const {
    // The option, when set, overrides the library-wide answer.
    const bool proxies =
        (options_.uploadsProxies ? options_.uploadsProxies() : LibrarySyncCore::uploadsProxies()) &&
        !inSharedZone;
    int mask = proxies ? (Pending::record | Pending::thumbnails | Pending::proxy)
                       : (Pending::record | Pending::thumbnails);
    if (!row.xmpDigest.empty()) mask |= Pending::sidecar;
    if (!row.maskDigest.empty()) mask |= Pending::mask;
    return mask;
}

void SyncEngineController::startVerification(const std::string& environment) {
    const auto container = currentContainer();
    if (!container) return;
    {
        // The flag is tested and set under one lock, so two calls close together can't both queue
        // a run.
        std::lock_guard guard(lock_);
        if (verificationInFlight_) return;
        verificationInFlight_ = true;
    }
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = weak_from_this(), container, environment] {
            // The strong reference keeps the controller alive for the whole run, while a queued
            // block alone does not. If the controller is already gone, there is no flag left to
            // reset.
            const auto self = weak.lock();
            if (!self) return;
            self->verifyUploads(container->privateCloudDatabase(), environment);
            // Locked only now because verifyUploads takes lock_ itself. The flag is cleared after
            // its early returns as well, so a later start can try again.
            std::lock_guard guard(self->lock_);
            self->verificationInFlight_ = false;
        });
}

void SyncEngineController::verifyUploads(cloud::Database& database, const std::string& environment) {
    // Asked before each request, and the lock is released before the network is used. A stopped
    // engine thus ends the run at the next slice boundary.
    const auto engineRuns = [this] {
        std::lock_guard guard(lock_);
        return privateEngine_ != nullptr;
    };
    const std::string prefix = "☁️ Sync: riverifica di " + environment;
    // Set as soon as one answer is missing or unclear; it then withholds the completion marker at
    // the end.
    bool partial = false;

    // Folders.
    const auto deferred = [&](const std::string& why) {
        // Logs and leaves the whole run: no photos are checked, no marker is written and the
        // finished handler is not called.
        verifyLog(prefix + " rinviata (cartelle) — " + why + "; riprende al prossimo avvio");
    };
    auto folders = store_.allFolders();
    if (!folders) return deferred(folders.error().description());
    std::vector<cloud::RecordID> folderIDs;
    for (const auto& row : *folders)
        folderIDs.push_back({BTAssetID::folderRecordName(row.folderID), zoneID(row.folderID)});
    std::vector<UUID> republish;
    for (std::size_t start = 0; start < folderIDs.size(); start += verificationSlice) {
        if (!engineRuns()) return;
        const auto slice = verifySlice(folderIDs, start);
        // Only the system fields are used from these records, hence the empty key list.
        auto answers = verifyFetch(database, slice, std::vector<std::string>{});
        if (!answers) return deferred(answers.error().description);
        VerifyEntries entries;
        for (const auto& id : slice) {
            const auto found = answers->find(id);
            if (found == answers->end()) {
                partial = true;
            } else if (found->second) {
                entries.push_back({verifyKey(id), found->second->encodeSystemFields()});
            } else if (verifyGone(found->second.error())) {
                // The UUID is recovered from the record name, and a name that doesn't parse is
                // skipped. Folders are only collected here; the finished handler receives them at
                // the end.
                if (const auto folderID = BTAssetID::folderUUID(id.recordName))
                    republish.push_back(*folderID);
            } else {
                partial = true;
            }
        }
        if (entries.empty()) continue;
        auto saved = store_.perform(
            [&](Lite& lite) { return lite.saveServerSystemFields(entries, true); });
        if (!saved) return deferred(saved.error().description());
    }

    // Photos.
    auto rows = store_.perform([](Lite& lite) { return lite.unverifiedAssets(); });
    if (!rows) {
        verifyLog(prefix + " rinviata — store: " + rows.error().description());
        return;
    }
    int confirmed = 0, stale = 0, missing = 0, proxiesMissing = 0;
    std::vector<RecordID> proxyIDs;
    for (std::size_t start = 0; start < rows->size(); start += verificationSlice) {
        if (!engineRuns()) return;
        const auto end = std::min(start + verificationSlice, rows->size());
        // Runs parallel to the rows of this slice: with start 200, row 203 belongs to ids[3].
        // Skipping a row here would shift every later pairing.
        std::vector<RecordID> ids;
        for (std::size_t i = start; i < end; ++i)
            ids.push_back({BTAssetID::assetRecordName((*rows)[i].assetID), zoneID((*rows)[i].folderID)});
        auto answers =
            verifyFetch(database, ids, std::vector<std::string>{"fileModifiedAt", "hasProxy"});
        if (!answers) {
            // The number logged is the photos in completed slices, so a failure of the third
            // request reports 400. Their verdicts are already stored, and the summary and handler
            // below still run with the counts so far.
            verifyLog(prefix + " interrotta dopo " + std::to_string(start) + " foto — " +
                      answers.error().description + " (riprende al prossimo avvio)");
            partial = true;
            break;
        }
        std::vector<std::pair<UUID, Lite::UploadVerdict>> verdicts;
        VerifyEntries withFields, withoutFields;
        for (std::size_t i = start; i < end; ++i) {
            const auto& row = (*rows)[i];
            const auto& id = ids[i - start];
            const bool shared = BTSchema::isSharedFolderZoneName(id.zoneID.zoneName);
            const auto found = answers->find(id);
            if (found == answers->end()) {
                partial = true;
                continue;
            }
            if (!found->second) {
                if (!verifyGone(found->second.error())) {
                    partial = true;
                    continue;
                }
                // The record is gone, so everything the row can supply is queued, and its key is
                // saved without system fields.
                verdicts.emplace_back(row.assetID, Lite::Missing{resendMask(row, shared)});
                withoutFields.push_back({verifyKey(id), std::nullopt});
                ++missing;
                continue;
            }
            const auto& record = *found->second;
            // Kept for confirmed and stale photos alike, since the record exists on the server in
            // both cases.
            withFields.push_back({verifyKey(id), record.encodeSystemFields()});
            const auto* modified = record.get<platform::Date>("fileModifiedAt");
            const bool serverHasProxy = record.boolean("hasProxy").value_or(false);
            // Times are compared with a tolerance, as exact equality of fractional values is
            // fragile: a difference of 0.0004 matches, 0.002 does not. A record without the date
            // is treated as stale.
            if (modified &&
                std::abs(modified->unixTime() - row.fileModifiedAt.unixTime()) < 0.001) {
                int resend = 0;
                // The store believes the proxy was uploaded but the server denies it. The photo
                // stays confirmed and at most the proxy is resent. It is counted even where
                // resendMask rules proxies out, in which case nothing is queued.
                if (!serverHasProxy && row.proxyUploadedForMtime) {
                    ++proxiesMissing;
                    if (resendMask(row, shared) & Pending::proxy) resend = Pending::proxy;
                }
                verdicts.emplace_back(row.assetID,
                                      Lite::Confirmed{record.recordChangeTag(), serverHasProxy, resend});
                ++confirmed;
                // The opposite case: the server has a proxy that the store still lists as pending.
                // That record lives in a separate zone with the same owner, so it needs a request
                // of its own after the photos.
                if (serverHasProxy && (row.pendingMask & Pending::proxy))
                    proxyIDs.push_back({BTAssetID::proxyRecordName(row.assetID),
                                        RecordZoneID{BTSchema::proxiesZoneName(id.zoneID.zoneName),
                                                     id.zoneID.ownerName}});
            } else {
                verdicts.emplace_back(row.assetID,
                                      Lite::Stale{record.recordChangeTag(), resendMask(row, shared)});
                ++stale;
            }
        }
        // Verdicts go first, and the first error skips the remaining writes and ends the photo
        // pass.
        auto recorded = store_.perform([&](Lite& lite) -> Lite::Result<void> {
            if (auto done = lite.applyVerdicts(verdicts); !done) return done;
            if (auto done = lite.saveServerSystemFields(withFields, true); !done) return done;
            return lite.saveServerSystemFields(withoutFields, true);
        });
        if (!recorded) {
            verifyLog(prefix + " — store: " + recorded.error().description());
            partial = true;
            break;
        }
    }

    // Proxies the server claims while the store still owes them.
    for (std::size_t start = 0; start < proxyIDs.size(); start += verificationSlice) {
        if (!engineRuns()) break;
        const auto slice = verifySlice(proxyIDs, start);
        auto answers = verifyFetch(database, slice, std::vector<std::string>{});
        // Unlike in the photo pass, an error here only ends the loop and leaves the partial flag
        // as it was.
        if (!answers) break;
        VerifyEntries entries;
        for (const auto& [id, answer] : *answers)
            if (answer) entries.push_back({verifyKey(id), answer->encodeSystemFields()});
        (void)store_.perform([&](Lite& lite) { return lite.saveServerSystemFields(entries, true); });
    }

    // Written asynchronously, so the handler below may run before the marker is stored.
    if (!partial)
        store_.performAsync([](Lite& lite) {
            return syncstore_detail::fromLite(
                lite.setMetaValue(Lite::Bytes{0x31}, uploadVerificationKey));
        });
    verifyLog(prefix + (partial ? " parziale" : " finita") + " — " + std::to_string(confirmed) +
              " foto confermate lassù, " + std::to_string(stale) +
              " con il record di un'altra versione del file e " + std::to_string(missing) +
              " assenti → rimesse in coda; " + std::to_string(proxiesMissing) +
              " proxy creduti saliti ma assenti; " + std::to_string(republish.size()) +
              " cartelle da ripubblicare");
    // Copied under the lock and called outside it, so the handler can take handlersLock_ without
    // deadlocking.
    std::function<void(const std::vector<UUID>&, int)> finished;
    {
        std::lock_guard guard(handlersLock_);
        finished = callbacks_.uploadVerificationFinished;
    }
    // No photo is counted twice, because a missing proxy is noted only for confirmed photos: 3
    // stale, 2 missing and 1 without proxy give 6.
    if (finished) finished(republish, stale + missing + proxiesMissing);
}

}  // namespace quillmarsh
