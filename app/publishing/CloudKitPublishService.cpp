/*
 * Puts photos online as galleries, either as an iCloud share in a private zone of its own or as
 * records in the public database behind a web link, and later updates, converts, shares or
 * withdraws them. Blocking steps run on ports_.work and pass an Outcome upwards; mapError turns
 * its failure into the PublishError that callers get through onMain. publish() and
 * republishAsShare() compete for one slot, publishRun_, and note under lock_ what they have saved,
 * so that endSlot can roll it back before release() frees the slot. Writes made with runModify are
 * retried on network errors and registered by runOnce, where cancel() finds them.
 */
#include "app/publishing/CloudKitPublishService.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <future>
#include <utility>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/publishing/GalleryRecordBuilder.hpp"
#include "app/publishing/PublishRawValue.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/Clock.hpp"
#include "platform/Date.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
using cloud::CloudErrorCode;

// One operation's own cancellation: the publish's is raised by cancel(),
// the others' never.
struct CloudKitPublishService::Run {
    // Polled between requests by withTransientRetry and uploadPhotos, and forwarded by runOnce to
    // the request under way, so one raised stop ends both the loop and the call it waits in.
    std::stop_source stop;
    bool cancelled() const { return stop.stop_requested(); }
};

// What one publish carries from the caller's thread to the work queue. It is shared because
// publish() and republishAsShare() return while the queued block still needs it. progress has to
// hold a function, since uploadPhotos calls it without testing it.
struct CloudKitPublishService::PublishJob {
    std::shared_ptr<Run> run;
    std::string title;
    std::vector<platform::URL> urls;
    PublishSizeOption size = PublishSizeOption::web;
    PublishLinkAccess linkAccess = PublishLinkAccess::anyoneWithLink;
    PublishDestination destination = PublishDestination::iCloudShare;
    Progress progress;
    // Filled on the work queue. It stays null when the port gives no container, and endSlot then
    // skips the rollback, because nothing can have been saved.
    std::shared_ptr<cloud::Container> container;
    // After each saved request of photos, how many are saved so far.
    std::function<void(std::size_t)> chunkSaved;
    // republishAsShare lowers this, so a chunk halved during a conversion leaves no line in the
    // log.
    bool logsHalving = true;
};

// One place of the changed photo in one public web gallery.
struct CloudKitPublishService::PhotoUpdateTarget {
    std::string galleryID;
    std::string photoRecordName;
    // True for the first photo of a gallery. Its thumbnail is also kept on the gallery record as
    // the cover, so updatePublishedPhoto has a second record to write.
    bool isCover = false;
    // Chooses which export the target receives: republishTargets makes one per distinct size and
    // shares it among the targets of that size.
    PublishSizeOption size = PublishSizeOption::web;
};

// A photo of a legacy web gallery, its files copied into the work folder.
struct CloudKitPublishService::LegacyPhoto {
    platform::URL imageURL;
    // Empty when the record had no thumbnail or its copy failed; the photo is then taken over
    // without one.
    std::optional<platform::URL> thumbURL;
    std::string filename;
    // Width and height stay 0 when the record does not hold them.
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteSize = 0;
    std::optional<platform::Date> captureDate;
};

namespace {

// A PublishError does not match any code, and a partial failure is compared by its own code, not
// by those of its items.
bool isCloudCode(const CloudKitPublishService::Failure& failure, CloudErrorCode code) {
    const auto* error = std::get_if<cloud::CloudError>(&failure);
    return error && error->code == code;
}

// Only "already gone": the error itself, or a partial failure made of them.
bool onlyUnknownItems(const cloud::CloudError& error) {
    if (error.code == CloudErrorCode::unknownItem) return true;
    // An empty partial failure has to be refused before the all_of, which is true for an empty
    // list and would turn an unexplained error into "already gone".
    if (error.code != CloudErrorCode::partialFailure || error.partialErrors.empty()) return false;
    return std::ranges::all_of(error.partialErrors, [](const cloud::PartialError& item) {
        return item.error.code == CloudErrorCode::unknownItem;
    });
}

// Accepts zoneNotFound as well as unknownItem, so withdrawing a share whose zone has been deleted
// elsewhere succeeds. Every item must agree: zoneNotFound beside zoneBusy is still an error.
bool zoneAlreadyGone(const cloud::CloudError& error) {
    const auto gone = [](CloudErrorCode code) {
        return code == CloudErrorCode::zoneNotFound || code == CloudErrorCode::unknownItem;
    };
    if (gone(error.code)) return true;
    if (error.code != CloudErrorCode::partialFailure || error.partialErrors.empty()) return false;
    return std::ranges::all_of(error.partialErrors, [&](const cloud::PartialError& item) {
        return gone(item.error.code);
    });
}

PublishError serviceFailure(PublishServiceError error) {
    return PublishError::underlying(error);
}

std::string environmentLabel(const cloud::Container& container) {
    return std::string(cloud::rawValue(container.environment()));
}

}  // namespace

// Empty when RawEditHistory gives no id for the file; publishWeb stores that as an empty string,
// to keep its lists the same length.
std::optional<std::string> CloudKitPublishServicePorts::photoAssetID(const platform::URL& url) {
    const auto id = cameraraw::RawEditHistory::assetID(url);
    return id ? std::optional(id->string()) : std::nullopt;
}

// The real ports. Users of the service test container, log, assetID and galleries before calling
// them, so those may be left empty; checkContent, makeExporter, webLink, sleep and workParent are
// called directly and must be set when their operation runs.
CloudKitPublishServicePorts CloudKitPublishServicePorts::standard() {
    CloudKitPublishServicePorts ports;
    ports.container = [] { return cloud::programCloudContainer(); };
    ports.checkContent = [](const std::vector<platform::URL>& urls, bool remember) {
        return PublishContentGate::shared().check(urls, remember, nullptr, {});
    };
    ports.makeExporter = [] { return PublishExporter::create(); };
    ports.assetID = &CloudKitPublishServicePorts::photoAssetID;
    ports.webLink = [](const std::string& galleryID) {
        return PublishedGalleryEntry::webLink(galleryID);
    };
    ports.sleep = [](double seconds, std::stop_token stop) {
        auto& clock = platform::Clock::shared();
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock lock(mutex);
        const double deadline = clock.uptime() + seconds;
        std::stop_callback wake(stop, [&] {
            std::lock_guard guard(mutex);
            cv.notify_all();
        });
        return !clock.waitUntil(lock, cv, deadline, [&] { return stop.stop_requested(); });
    };
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    ports.galleries = [] { return PublishedGalleryStore::shared().entries.get(); };
    ports.workParent = [] { return PublishExporter::workParent(); };
    return ports;
}

CloudKitPublishService::CloudKitPublishService(CloudKitPublishServicePorts ports)
    : ports_(std::move(ports)) {}

CloudKitPublishService::~CloudKitPublishService() = default;

CloudKitPublishService& CloudKitPublishService::shared() {
    // Allocated once and not deleted, so blocks still queued with this service's pointer find it
    // alive even while the program shuts down.
    static auto* service = new CloudKitPublishService(CloudKitPublishServicePorts::standard());
    return *service;
}

void CloudKitPublishService::onMain(std::function<void()> block) const {
    // On the main thread the block runs at once, before onMain returns; from elsewhere it is
    // queued. A caller must therefore not hold lock_ here, since the block may be a completion
    // that calls back into the service and takes that lock.
    if (platform::DispatchQueue::isMainThread())
        block();
    else
        platform::DispatchQueue::main().async(std::move(block));
}

// Titles, participants' names and the server's texts: each line stays one.
void CloudKitPublishService::log(const std::string& line) const {
    if (ports_.log) ports_.log(logValue(line));
}

bool CloudKitPublishService::isPublishing() const {
    // The registered run doubles as the busy mark. It is also set while republishAsShare converts
    // a gallery, and it stays set through the rollback until release().
    std::lock_guard guard(lock_);
    return publishRun_ != nullptr;
}

// MARK: Errors

PublishError CloudKitPublishService::mapError(const Failure& failure) {
    // Failures made by this service are PublishErrors already and pass through unchanged; only
    // errors from the cloud are translated.
    if (const auto* error = std::get_if<PublishError>(&failure)) return *error;
    const auto& error = std::get<CloudError>(failure);
    switch (error.code) {
        case CloudErrorCode::partialFailure: {
            // The first item error that is not "failed with the others", else the first.
            const auto& items = error.partialErrors;
            if (items.empty()) return PublishError::underlying(error);
            // When one record of an atomic request is refused, the others come back as
            // batchRequestFailed, which hides the cause. From batchRequestFailed, quotaExceeded,
            // batchRequestFailed the second item is picked, and the answer is quotaExceeded.
            const auto own = std::ranges::find_if(items, [](const cloud::PartialError& item) {
                return item.error.code != CloudErrorCode::batchRequestFailed;
            });
            return mapError(own != items.end() ? own->error : items.front().error);
        }
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
        case CloudErrorCode::serviceUnavailable:
        case CloudErrorCode::requestRateLimited:
        case CloudErrorCode::zoneBusy:
            // This is the kind withTransientRetry tries again. The wait suggested by the server
            // travels along and, when present, replaces the default delay.
            return PublishError::network(error.retryAfterSeconds);
        case CloudErrorCode::notAuthenticated:
            return PublishError::notSignedIn();
        case CloudErrorCode::operationCancelled:
            return PublishError::cancelled();
        case CloudErrorCode::quotaExceeded:
            return PublishError::quotaExceeded();
        default:
            // limitExceeded ends here too. Since it is not of the network kind it comes back
            // without a retry, and uploadPhotos can react by halving its chunk.
            return PublishError::underlying(error);
    }
}

std::string CloudKitPublishService::describe(const Failure& failure) {
    if (const auto* error = std::get_if<PublishError>(&failure)) return error->description();
    return std::get<CloudError>(failure).description;
}

// Gives the record's own reason, or nothing when the record is not listed or failed only because
// of its neighbours. The caller then falls back on the message for the whole request.
std::optional<std::string> CloudKitPublishService::perRecordMessage(const RecordID& id,
                                                                    const CloudError& error) {
    for (const auto& item : error.partialErrors) {
        const auto* itemID = std::get_if<RecordID>(&item.item);
        if (!itemID || *itemID != id) continue;
        if (item.error.code == CloudErrorCode::batchRequestFailed) return std::nullopt;
        return mapError(item.error).description();
    }
    return std::nullopt;
}

// MARK: Runner

CloudKitPublishService::Outcome<CloudKitPublishService::ModifyResult>
CloudKitPublishService::runOnce(cloud::Database& database, Run& run,
                                const std::vector<Record>& saving,
                                const std::vector<RecordID>& deleting,
                                const std::function<void(const RecordID&, double)>& progress) {
    // Guards result, because the per-record callbacks may arrive on other threads. They hold
    // references to these locals, so modifyRecords must have made its last callback by the time it
    // returns.
    std::mutex collected;
    ModifyResult result;
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = saving;
    request.recordIDsToDelete = deleting;
    // Whole records are written, not just their changed keys. Whoever changes an existing record
    // through here must start from the fetched one, as setLinkAccess and invite do with share().
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomic = true;
    if (progress) request.perRecordProgress = progress;
    // A record that failed is left out without a message here; its error arrives with the answer
    // to the whole request.
    request.perRecordSaved = [&](const RecordID& id, const cloud::Result<Record>& saved) {
        if (!saved) return;
        std::lock_guard guard(collected);
        result.savedRecords.push_back(*saved);
        result.completedIDs.push_back(id);
    };
    request.perRecordDeleted = [&](const RecordID& id, const cloud::Result<void>& deleted) {
        // Deleting something that no longer exists has reached its goal, so the id counts as
        // completed.
        if (!deleted && deleted.error().code != CloudErrorCode::unknownItem) return;
        std::lock_guard guard(collected);
        result.completedIDs.push_back(id);
    };
    // Registered while it runs, so that a cancel stops it whoever started it.
    const auto operation = std::make_shared<std::stop_source>();
    // Ties this request to its run: raising the run's stop also stops the request, for as long as
    // this function lasts. The request has a stop source of its own so that cancel() can end it
    // without a publish run.
    const std::stop_callback follow(run.stop.get_token(),
                                    [operation] { operation->request_stop(); });
    {
        // The flag is read and the operation registered under one lock, the same one cancel()
        // holds while it raises the flag and copies the list. So either cancel() sees this
        // operation, or this operation sees the flag and does not start.
        std::lock_guard guard(lock_);
        if (cancelRequested_) return std::unexpected(Failure{PublishError::cancelled()});
        inFlightOperations_.push_back(operation);
    }
    // Called without lock_: the request can take long, and cancel() and isPublishing() need the
    // lock meanwhile.
    auto answer = database.modifyRecords(request, operation->get_token());
    {
        std::lock_guard guard(lock_);
        std::erase(inFlightOperations_, operation);
        // Without a publish, a cancel stops the operations it found; those
        // started after them are not its own.
        if (inFlightOperations_.empty() && !publishRun_) cancelRequested_ = false;
    }
    std::lock_guard guard(collected);
    if (answer) {
        // Stores that answer without calling back per record.
        if (result.savedRecords.empty() && result.completedIDs.empty()) {
            result.savedRecords = answer->savedRecords;
            for (const auto& record : answer->savedRecords)
                result.completedIDs.push_back(record.recordID());
            for (const auto& id : answer->deletedRecordIDs) result.completedIDs.push_back(id);
        }
        return result;
    }
    // A pure deletion whose targets were all gone already is a success that reports the requested
    // ids as completed. If there was something to save, the same error stands, as it may concern a
    // record to be saved.
    if (saving.empty() && onlyUnknownItems(answer.error())) return ModifyResult{{}, deleting};
    return std::unexpected(Failure{answer.error()});
}

// Repeats the operation while it fails with a network error, up to maxRetries times after the
// first call. If maxRetries were 3, attempts 0 to 3 would make four calls, and the failure of the
// fourth would be returned as it is. Other failures come back at once with their cloud error
// intact, which callers such as uploadPhotos inspect.
template <class T>
CloudKitPublishService::Outcome<T> CloudKitPublishService::withTransientRetry(
    std::string_view label, Run& run, const std::function<Outcome<T>()>& operation) {
    for (int attempt = 0;; ++attempt) {
        if (run.cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
        auto result = operation();
        if (result) return result;
        // A stopped request usually fails with an error of its own. Asking the run first makes the
        // outcome a cancellation whatever that error says, and keeps it from being retried.
        if (run.cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
        if (attempt == maxRetries) return result;
        const PublishError mapped = mapError(result.error());
        if (mapped.kind != PublishError::Kind::network) return result;
        const double delay = mapped.retryAfter.value_or(defaultRetryDelay);
        // Written as a negation so that a NaN delay is refused too. When the server asks for more
        // than longestRetryDelay, the failure is returned instead of keeping the work queue
        // waiting.
        if (!(delay <= longestRetryDelay)) return result;
        log(std::string(label) + ": errore transitorio, ritento fra " +
            std::to_string(static_cast<long long>(std::round(delay))) + "s (tentativo " +
            std::to_string(attempt + 1) + "/" + std::to_string(maxRetries) + ")");
        // The sleep answers false when the stop cut it short, so a cancel does not have to wait
        // for the delay to run out.
        if (!ports_.sleep(delay, run.stop.get_token()))
            return std::unexpected(Failure{PublishError::cancelled()});
    }
}

CloudKitPublishService::Outcome<CloudKitPublishService::ModifyResult>
CloudKitPublishService::runModify(cloud::Database& database, Run& run, std::vector<Record> saving,
                                  std::vector<RecordID> deleting,
                                  std::function<void(const RecordID&, double)> progress) {
    // The lambda keeps references to the arguments, so each attempt sends the same records and ids
    // again. What a failed attempt had collected is dropped with its result.
    return withTransientRetry<ModifyResult>(
        "📡 PUBLISH", run, [&] { return runOnce(database, run, saving, deleting, progress); });
}

// Saves the photos in consecutive chunks and returns the names of those confirmed as saved. The
// first chunk that fails for good ends the upload; chunks saved before it stay in the database
// until endSlot rolls them back.
CloudKitPublishService::Outcome<std::vector<std::string>> CloudKitPublishService::uploadPhotos(
    cloud::Database& database, PublishJob& job, const std::vector<Record>& records,
    const std::vector<std::pair<std::string, std::size_t>>& indexes, bool publicWeb) {
    const auto indexOf = [&](const std::string& name) -> std::optional<std::size_t> {
        // A record without an index gets no progress calls. convert passes an empty list and
        // follows the upload through chunkSaved instead.
        for (const auto& [recordName, index] : indexes)
            if (recordName == name) return index;
        return std::nullopt;
    };
    std::vector<std::string> savedNames;
    std::size_t position = 0;
    std::size_t chunk = firstChunkSize;
    // position moves only after a chunk is saved, so a reduced chunk starts again from the same
    // photo. With 10 photos and a chunk of 8, a refusal leads to 0–4, 4–8 and 8–10: the size is
    // not raised again later.
    while (position < records.size()) {
        if (job.run->cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
        const std::size_t end = std::min(position + chunk, records.size());
        std::vector<Record> part(records.begin() + static_cast<std::ptrdiff_t>(position),
                                 records.begin() + static_cast<std::ptrdiff_t>(end));
        auto result =
            runModify(database, *job.run, part, {}, [&](const RecordID& id, double fraction) {
                const auto index = indexOf(id.recordName);
                if (!index) return;
                // Everything the block needs is copied into it, since it may run on the main
                // thread after this chunk is over. The fraction is held within 0 and 1 whatever
                // the upload reports.
                onMain([progress = job.progress, i = *index, f = std::clamp(fraction, 0.0, 1.0)] {
                    progress(i, PublishPhase::uploading(f));
                });
            });
        if (result) {
            if (publicWeb) {
                // Noted chunk by chunk, so that a later failure can remove the earlier ones.
                // Private galleries need no such list: deleting their zone takes the records with
                // it.
                std::lock_guard guard(lock_);
                savedPublicRecordIDs_.insert(savedPublicRecordIDs_.end(),
                                             result->completedIDs.begin(),
                                             result->completedIDs.end());
            }
            for (const auto& record : part) {
                // A photo is marked done and named in the result only if its id is among the
                // completed ones; being part of a request that succeeded is not enough.
                if (std::ranges::find(result->completedIDs, record.recordID()) ==
                    result->completedIDs.end())
                    continue;
                savedNames.push_back(record.recordID().recordName);
                if (const auto index = indexOf(record.recordID().recordName))
                    onMain([progress = job.progress, i = *index] {
                        progress(i, PublishPhase::done());
                    });
            }
            position = end;
            if (job.chunkSaved) job.chunkSaved(savedNames.size());
            continue;
        }
        // The request was too large, so the same photos are tried in smaller groups. A chunk of 5
        // becomes 2, then 1; at 1 nothing is left to split and the error is treated as final.
        if (isCloudCode(result.error(), CloudErrorCode::limitExceeded) && chunk >= 2) {
            chunk /= 2;
            if (job.logsHalving)
                log(std::string(publicWeb ? "🌐 PUBLISH WEB" : "📡 PUBLISH") +
                    ": limitExceeded → chunk ridotto a " + std::to_string(chunk));
            continue;
        }
        // Each photo of the failed chunk shows its own error if it has one, otherwise this message
        // for the whole request. Photos of chunks not yet sent keep their last phase.
        const std::string general = mapError(result.error()).description();
        const auto* cloudError = std::get_if<CloudError>(&result.error());
        for (const auto& record : part) {
            const auto index = indexOf(record.recordID().recordName);
            if (!index) continue;
            std::optional<std::string> own;
            if (cloudError) own = perRecordMessage(record.recordID(), *cloudError);
            onMain([progress = job.progress, i = *index, text = own.value_or(general)] {
                progress(i, PublishPhase::failed(text));
            });
        }
        // The failure is passed on untranslated, so that endSlot maps it once for both the
        // rollback's log line and the caller.
        return std::unexpected(result.error());
    }
    return savedNames;
}

// MARK: Publishing

void CloudKitPublishService::publish(std::string title, std::vector<platform::URL> urls,
                                     PublishSizeOption size, PublishLinkAccess linkAccess,
                                     PublishDestination destination, Progress progress,
                                     PublishCompletion completion) {
    auto job = std::make_shared<PublishJob>();
    std::optional<PublishServiceError::Kind> refusal;
    {
        // Testing the slot and taking it happen under one lock, so of two publishes started
        // together only one gets it. The other is refused as busy, even if its list is empty.
        std::lock_guard guard(lock_);
        if (publishRun_) {
            refusal = PublishServiceError::Kind::busy;
        } else if (urls.empty()) {
            refusal = PublishServiceError::Kind::nothingToPublish;
        } else {
            cancelRequested_ = false;
            // Leftovers of an earlier run must not survive here: a zone or record id still noted
            // would be deleted by this publish's rollback.
            savedZoneID_.reset();
            savedPublicRecordIDs_.clear();
            job->run = std::make_shared<Run>();
            publishRun_ = job->run;
        }
    }
    // Answered after the lock is released, because on the main thread the completion runs right
    // here.
    if (refusal) {
        onMain([completion, why = *refusal] {
            completion(std::unexpected(PublishError::underlying(why)));
        });
        return;
    }
    job->title = std::move(title);
    job->urls = std::move(urls);
    job->size = size;
    job->linkAccess = linkAccess;
    job->destination = destination;
    // The later steps call progress without testing it, so an empty one becomes a function that
    // does nothing.
    job->progress = progress ? std::move(progress) : [](std::size_t, const PublishPhase&) {};
    ports_.work.async([this, job, completion = std::move(completion)] {
        Outcome<PublishedGalleryEntry> result = std::unexpected(Failure{PublishError::network()});
        job->container = ports_.container ? ports_.container() : nullptr;
        if (!job->container)
            result = std::unexpected(Failure{PublishError::notSignedIn()});
        else if (job->destination == PublishDestination::iCloudShare)
            result = publishShare(*job);
        else
            result = publishWeb(*job);
        // Reached after each outcome, a missing container included. It is the one place that frees
        // the slot taken above; a path that skipped it would leave the service busy.
        endSlot(*job, std::move(result), completion);
    });
}

// Closes a run in a fixed order: roll back, free the slot, answer. The rollback needs the zone and
// the ids that release() forgets, and the completion comes last so that it can start the next
// publish without finding the service busy.
template <class T>
void CloudKitPublishService::endSlot(PublishJob& job, Outcome<T> result,
                                     std::function<void(std::expected<T, PublishError>)> completion) {
    std::expected<T, PublishError> answer;
    if (result) {
        answer = std::move(*result);
    } else {
        const PublishError mapped = mapError(result.error());
        answer = std::unexpected(mapped);
        if (job.container) {
            // Both are called whatever the destination was. The one with nothing noted returns at
            // once, so a failed share deletes its zone and a failed web gallery its records.
            rollbackZone(*job.container, mapped.description());
            rollbackPublicRecords(*job.container, mapped.description());
        }
    }
    release();
    onMain([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

void CloudKitPublishService::release() {
    // The exporter is moved out and cleaned up outside lock_, so cancel() and isPublishing() do
    // not wait for its files to be deleted. This must not happen before the upload has ended,
    // because the records point to the exported files.
    std::shared_ptr<PublishExporter> exporter;
    {
        std::lock_guard guard(lock_);
        exporter = std::move(exporter_);
        publishRun_.reset();
        savedZoneID_.reset();
        savedPublicRecordIDs_.clear();
        cancelRequested_ = false;
    }
    if (exporter) exporter->cleanup();
}

// The gate before any export or upload. A missing or restricted account is reported as not signed
// in; any other status that is not available becomes a network error, which suggests trying later
// rather than signing in.
CloudKitPublishService::Outcome<void> CloudKitPublishService::checkAccountStatus(
    cloud::Container& container, Run& run) {
    const auto status = container.accountStatus(run.stop.get_token());
    if (!status) return std::unexpected(Failure{status.error()});
    if (*status == cloud::AccountStatus::noAccount || *status == cloud::AccountStatus::restricted)
        return std::unexpected(Failure{PublishError::notSignedIn()});
    if (*status != cloud::AccountStatus::available)
        return std::unexpected(Failure{PublishError::network()});
    return {};
}

// Passes only if the report covers as many photos as were asked for and each one is verified. With
// 5 photos, a report on 4, of which 3 verified and 1 blocked, the error counts 4 - 3 + 1 = 2
// photos: the blocked one and the one left out.
CloudKitPublishService::Outcome<void> CloudKitPublishService::checkAll(
    const std::vector<platform::URL>& urls, bool remember) {
    const PublishContentReport report = ports_.checkContent(urls, remember);
    const int verified = report.verifiedCount();
    const int inReport = static_cast<int>(report.urls.size());
    if (inReport == verified && inReport == static_cast<int>(urls.size())) return {};
    const int blocked = report.blockedCount();
    log("🔞 PUBLISH: richiesta RIFIUTATA dal servizio — " + std::to_string(blocked) +
        " bloccate, " + std::to_string(inReport - verified - blocked) + " non verificabili su " +
        std::to_string(urls.size()));
    // A report that leaves photos out counts them as not verified.
    const int missing = std::max(0, static_cast<int>(urls.size()) - inReport);
    return std::unexpected(
        Failure{serviceFailure(PublishServiceError::contentNotVerified(inReport - verified + missing))});
}

// Turns the exporter's callback into a blocking call. The promise can be captured by reference
// because this function waits until it is set; exportAll therefore has to call back once, and from
// a thread other than the one waiting here.
std::vector<PublishExporter::Result> CloudKitPublishService::exportNow(
    PublishExporter& exporter, std::vector<platform::URL> urls, PublishSizeOption size,
    PublishExporter::PhotoProgress progress) {
    std::promise<std::vector<PublishExporter::Result>> exported;
    auto results = exported.get_future();
    exporter.exportAll(std::move(urls), size, std::move(progress),
                       [&exported](std::vector<PublishExporter::Result> all) {
                           exported.set_value(std::move(all));
                       });
    return results.get();
}

// Runs the steps both destinations share: account, content check, export. The check comes before
// the export, so refused photos are not even rendered. The number beside each output is the
// photo's place in job.urls.
CloudKitPublishService::Outcome<std::vector<std::pair<std::size_t, PublishExporter::Output>>>
CloudKitPublishService::prepare(PublishJob& job) {
    if (auto account = checkAccountStatus(*job.container, *job.run); !account)
        return std::unexpected(account.error());
    if (job.run->cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
    if (auto checked = checkAll(job.urls, true); !checked) return std::unexpected(checked.error());

    auto exporter = ports_.makeExporter();
    {
        // Registered so that cancel() can interrupt the export and release() can clean up after
        // the upload, which still reads the exported files.
        std::lock_guard guard(lock_);
        exporter_ = exporter;
    }
    const auto all = exportNow(
        *exporter, job.urls, job.size,
        [progress = job.progress](std::size_t index, const PublishExporter::ItemProgress& item) {
            if (!item.finished) progress(index, PublishPhase::exporting());
        });
    // Also catches a cancel that came before the exporter was registered and so did not reach it.
    if (job.run->cancelled()) return std::unexpected(Failure{PublishError::cancelled()});

    std::vector<std::pair<std::size_t, PublishExporter::Output>> outputs;
    std::optional<PublishError> firstError;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // One failed export does not stop the others, and the places keep their gaps. If the
        // second of three photos fails, the outputs carry 0 and 2, and progress still reaches the
        // right photo.
        if (all[i]) {
            outputs.emplace_back(i, *all[i]);
            continue;
        }
        if (!firstError) firstError = all[i].error();
        onMain([progress = job.progress, i, text = all[i].error().description()] {
            progress(i, PublishPhase::failed(text));
        });
    }
    // The publish goes on with whatever was exported. Only when nothing was does it fail, with the
    // first photo's error, or with "nothing to publish" if the exporter returned no results at
    // all.
    if (!outputs.empty()) return outputs;
    return std::unexpected(Failure{firstError.value_or(
        serviceFailure(PublishServiceError::of(PublishServiceError::Kind::nothingToPublish)))});
}

// Saves the gallery record in a request of its own, before any photo, so a refusal there costs no
// photo upload. Only then are the selected photos shown as uploading.
CloudKitPublishService::Outcome<std::vector<std::string>> CloudKitPublishService::uploadGallery(
    cloud::Database& database, PublishJob& job, const librarykit::GalleryRecordSet& set,
    bool publicWeb) {
    if (auto saved = runModify(database, *job.run, {set.gallery}, {}); !saved)
        return std::unexpected(saved.error());
    for (const auto& [name, index] : set.selectionIndexes)
        onMain([progress = job.progress, i = index] { progress(i, PublishPhase::uploading(0)); });
    return uploadPhotos(database, job, set.photos, set.selectionIndexes, publicWeb);
}

PublishedGalleryEntry CloudKitPublishService::publishedEntry(
    const PublishJob& job, const std::string& galleryID, const std::vector<std::string>& names,
    platform::Date createdAt, platform::URL link, PublishedGalleryKind kind) {
    PublishedGalleryEntry entry;
    entry.id = galleryID;
    entry.title = job.title;
    entry.photoRecordNames = names;
    // Counts the photos that were saved, not those selected, so failed exports lower the number.
    entry.photoCount = static_cast<int>(names.size());
    entry.createdAt = createdAt;
    entry.sizeOption = job.size;
    entry.link = std::move(link);
    entry.kind = kind;
    return entry;
}

// Builds zone, gallery record, photos and share in that order. The share comes last, so no link
// exists until the photos are in place; a failure at any step after the zone is undone by deleting
// that zone.
CloudKitPublishService::Outcome<PublishedGalleryEntry> CloudKitPublishService::publishShare(
    PublishJob& job) {
    auto outputs = prepare(job);
    if (!outputs) return std::unexpected(outputs.error());
    auto& container = *job.container;
    auto& database = container.privateCloudDatabase();
    const std::string galleryID = librarykit::uppercaseUUIDString(platform::UUID::random());
    const cloud::RecordZoneID zone{librarykit::GalleryRecord::zoneName(galleryID),
                                   std::string(cloud::currentUserDefaultName)};
    log("📡 PUBLISH: zona " + zone.zoneName + " — “" + job.title + "”, " +
        std::to_string(outputs->size()) + " foto, " + std::string(rawValue(job.size)));

    if (auto made = createZone(database, *job.run, galleryID); !made)
        return std::unexpected(made.error());

    const auto set = GalleryRecordBuilder::records(galleryID, zone, job.title, *outputs,
                                                   container.clock().now());
    auto names = uploadGallery(database, job, set, false);
    if (!names) return std::unexpected(names.error());

    // Without a usable link the whole gallery counts as failed, and endSlot removes the zone with
    // the photos already in it.
    auto url = createShare(container, job, zone,
                           GalleryRecordBuilder::share(zone, job.title, *outputs, job.linkAccess));
    if (!url) return std::unexpected(url.error());
    log("✅ PUBLISH: galleria " + galleryID + " — " + std::to_string(names->size()) +
        " foto condivise (" + std::string(rawValue(job.linkAccess)) + ")");

    auto entry = publishedEntry(job, galleryID, *names, container.clock().now(), *url,
                                PublishedGalleryKind::iCloudShare);
    entry.zoneName = zone.zoneName;
    entry.linkAccess = job.linkAccess;
    return entry;
}

// Notes the zone for the rollback only once it has been made. The request goes out once, outside
// runModify, so a network error here is not retried.
CloudKitPublishService::Outcome<cloud::RecordZoneID> CloudKitPublishService::createZone(
    cloud::Database& database, Run& run, const std::string& galleryID) {
    if (run.cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
    const cloud::RecordZoneID zone{librarykit::GalleryRecord::zoneName(galleryID),
                                   std::string(cloud::currentUserDefaultName)};
    cloud::ModifyRecordZonesRequest request;
    request.recordZonesToSave.push_back(cloud::RecordZone{zone, std::nullopt});
    if (auto made = database.modifyRecordZones(request, run.stop.get_token()); !made)
        return std::unexpected(Failure{made.error()});
    std::lock_guard guard(lock_);
    savedZoneID_ = zone;
    return zone;
}

// Saves the share and reads its link from the record the server sends back, since the record built
// here has none yet. A saved share without a link, or with one that cannot be parsed, is an error.
CloudKitPublishService::Outcome<platform::URL> CloudKitPublishService::createShare(
    cloud::Container& container, PublishJob& job, const cloud::RecordZoneID& zone,
    const Record& share) {
    if (job.run->cancelled()) return std::unexpected(Failure{PublishError::cancelled()});
    auto saved = runModify(container.privateCloudDatabase(), *job.run, {share}, {});
    if (!saved) {
        log("⚠️ PUBLISH: la share della zona " + zone.zoneName + " non si e' salvata — " +
            describe(saved.error()));
        return std::unexpected(saved.error());
    }
    for (const auto& record : saved->savedRecords) {
        const auto* data = record.share();
        // Other records may come back beside the share; those without share data are passed over,
        // and the first share found decides.
        if (!data) continue;
        if (!data->url || data->url->empty()) break;
        if (auto url = platform::URL::fromString(*data->url)) return *url;
        break;
    }
    return std::unexpected(Failure{
        serviceFailure(PublishServiceError::of(PublishServiceError::Kind::shareWithoutURL))});
}

CloudKitPublishService::Outcome<PublishedGalleryEntry> CloudKitPublishService::publishWeb(
    PublishJob& job) {
    const std::string galleryID = librarykit::uppercaseUUIDString(platform::UUID::random());
    // A gallery without a link is not put online.
    const auto link = ports_.webLink(galleryID);
    // Asked before account check, content check and export, so a missing link costs no work and
    // nothing has to be undone.
    if (!link) {
        log("⚠️ PUBLISH WEB: " + link.error());
        return std::unexpected(Failure{PublishError::underlying(
            PublishError::Other{platform::L10n::text(link.error(), link.error())})});
    }
    auto outputs = prepare(job);
    if (!outputs) return std::unexpected(outputs.error());
    auto& container = *job.container;
    auto& database = container.publicCloudDatabase();
    // Public galleries use a default-constructed zone id and share their database with other
    // galleries. There is no zone to delete for a rollback, hence the list of record ids.
    const cloud::RecordZoneID zone{};
    log("🌐 PUBLISH WEB: galleria " + galleryID + " — “" + job.title + "”, " +
        std::to_string(outputs->size()) + " foto, " + std::string(rawValue(job.size)) +
        " [DB pubblico " + environmentLabel(container) + "]");

    const auto set = GalleryRecordBuilder::records(galleryID, zone, job.title, *outputs,
                                                   container.clock().now());
    const RecordID galleryRecordID = set.gallery.recordID();
    {
        std::lock_guard guard(lock_);
        // The gallery record is noted before it is sent, not after, so a save that fails with an
        // unclear outcome is still covered. Deleting a record that was not written is at worst a
        // logged error.
        savedPublicRecordIDs_ = {galleryRecordID};
    }
    auto names = uploadGallery(database, job, set, true);
    if (!names) return std::unexpected(names.error());
    {
        // Everything is saved: from here nothing is rolled back.
        std::lock_guard guard(lock_);
        savedPublicRecordIDs_.clear();
    }
    log("✅ PUBLISH WEB: galleria " + galleryID + " — " + std::to_string(names->size()) +
        " foto online, " + link->absoluteString());
    // Only writes to the log, on another queue. The gallery is returned as published whatever the
    // check finds.
    checkPublicReadback(job.container, galleryRecordID);

    auto entry = publishedEntry(job, galleryID, *names, container.clock().now(), *link,
                                PublishedGalleryKind::publicWeb);
    // Three lists in step, one element per exported photo. republishPhoto later matches a changed
    // file against the paths and uses the position to find the photo's record, so none of them may
    // skip an element.
    std::vector<std::string> paths, assetIDs, sourceNames;
    for (const auto& [index, output] : *outputs) {
        const platform::URL source = job.urls[index].standardized();
        paths.push_back(source.path());
        assetIDs.push_back(ports_.assetID ? ports_.assetID(job.urls[index]).value_or("") : "");
        sourceNames.push_back(source.lastPathComponent());
    }
    entry.sourcePaths = std::move(paths);
    entry.sourceAssetIDs = std::move(assetIDs);
    entry.sourceNames = std::move(sourceNames);
    return entry;
}

void CloudKitPublishService::checkPublicReadback(std::shared_ptr<cloud::Container> container,
                                                 const RecordID& id) {
    const std::string label = environmentLabel(*container);
    // Holds the container and copies of the name, label and log port instead of this, so it can
    // run after publishWeb has returned. It answers true when there is nothing more to check and
    // false only when a first look did not find the record.
    auto fetch = [container, id, label, port = ports_.log](bool second) -> bool {
        const auto log = [&port](const std::string& line) {
            if (port) port(line);
        };
        auto record = container->publicCloudDatabase().fetchRecord(id);
        const std::string& name = id.recordName;
        if (record) {
            log("🔎 PUBLISH WEB: " + name + " rileggibile nel DB pubblico [" + label +
                "] — il link apre");
            return true;
        }
        // An error other than unknownItem, a lost connection for instance, proves nothing about
        // the record, so it is logged as inconclusive and not tried again.
        if (record.error().code != CloudErrorCode::unknownItem) {
            log("🔎 PUBLISH WEB: rilettura di " + name + " non riuscita (" +
                record.error().description +
                ") — nessuna conclusione, la galleria resta quella che e'");
            return true;
        }
        if (!second) return false;
        log("⚠️ PUBLISH WEB: " + name + " NON si rilegge dal DB pubblico [" + label + "] — " +
            "il link dira' “This gallery no longer exists”. " +
            "Le due cause possibili: la pagina sta leggendo l'ALTRO ambiente " +
            "(una copia di sviluppo pubblica in Development, e il link porta " +
            "&env=development apposta), oppure i tipi Gallery/Photo non sono " +
            "stati promossi a Production (cloudctl schema deploy).");
        return true;
    };
    const auto queue = platform::DispatchQueue::global(platform::QoS::utility);
    queue.async([fetch, queue] {
        // A record just saved may not be readable yet, so one miss means little. Only a second
        // miss, after readbackDelay, is logged as a problem.
        if (fetch(false)) return;
        queue.asyncAfter(readbackDelay, [fetch] { fetch(true); });
    });
}

// MARK: Rollback

void CloudKitPublishService::rollbackZone(cloud::Container& container, const std::string& reason) {
    // Copied out under the lock, so the request runs without it. With no zone noted there is
    // nothing to undo.
    std::optional<cloud::RecordZoneID> zone;
    {
        std::lock_guard guard(lock_);
        zone = savedZoneID_;
    }
    if (!zone) return;
    log("↩️ PUBLISH: rollback — cancello la zona " + zone->zoneName + " (" + reason + ")");
    cloud::ModifyRecordZonesRequest request;
    request.recordZoneIDsToDelete.push_back(*zone);
    // Not under the publish's stop source: a cancelled publish still cleans up.
    if (auto deleted = container.privateCloudDatabase().modifyRecordZones(request); !deleted)
        log("⚠️ PUBLISH: rollback incompleto — " + deleted.error().description);
}

// Deletes what a failed web publish had saved. It calls the database directly instead of using
// runModify, because runOnce refuses to start while cancelRequested_ is raised, which is exactly
// the case after a cancel.
void CloudKitPublishService::rollbackPublicRecords(cloud::Container& container,
                                                   const std::string& reason) {
    std::vector<RecordID> ids;
    {
        std::lock_guard guard(lock_);
        ids = savedPublicRecordIDs_;
    }
    if (ids.empty()) return;
    log("↩️ PUBLISH WEB: rollback — cancello " + std::to_string(ids.size()) +
        " record dal DB pubblico (" + reason + ")");
    // Sent in pieces of publicDeletionChunk. If that were 200, 450 ids would go as 0–200, 200–400
    // and 400–450. The gallery's own id was noted first and so is in the first piece; a failed
    // piece ends the rollback.
    for (std::size_t start = 0; start < ids.size(); start += publicDeletionChunk) {
        const std::size_t end = std::min(start + publicDeletionChunk, ids.size());
        cloud::ModifyRecordsRequest request;
        request.recordIDsToDelete.assign(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(end));
        request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
        request.atomic = true;
        if (auto deleted = container.publicCloudDatabase().modifyRecords(request); !deleted) {
            log("⚠️ PUBLISH WEB: rollback incompleto — " + deleted.error().description);
            return;
        }
    }
}

// MARK: Unpublishing and cancelling

void CloudKitPublishService::cancel() {
    std::shared_ptr<Run> run;
    std::shared_ptr<PublishExporter> exporter;
    std::vector<std::shared_ptr<std::stop_source>> operations;
    {
        std::lock_guard guard(lock_);
        // Raised together with taking the copies below, so an operation that starts just after
        // them finds the flag in runOnce and gives up.
        cancelRequested_ = true;
        run = publishRun_;
        operations = inFlightOperations_;
        exporter = exporter_;
        // With nothing to cancel the flag must come down again, otherwise it would refuse the next
        // unrelated operation.
        if (!run && operations.empty()) {
            cancelRequested_ = false;
            return;
        }
    }
    log("📡 PUBLISH: annullamento richiesto");
    // Done outside lock_: raising a stop runs the registered callbacks on this thread, and the
    // requests that end need the lock to leave the list. The run is stopped too, so that retries
    // and later steps do not continue.
    if (exporter) exporter->cancel();
    for (const auto& operation : operations) operation->request_stop();
    if (run) run->stop.request_stop();
}

// Deleting the zone removes the gallery, its photos and its share together. Entries without a
// stored zone name use the one derived from their id, the same rule createZone follows.
CloudKitPublishService::Outcome<void> CloudKitPublishService::removeShareZone(
    cloud::Container& container, const PublishedGalleryEntry& entry) {
    const cloud::RecordZoneID zone{
        entry.zoneName.value_or(librarykit::GalleryRecord::zoneName(entry.id)),
        std::string(cloud::currentUserDefaultName)};
    cloud::ModifyRecordZonesRequest request;
    request.recordZoneIDsToDelete.push_back(zone);
    auto deleted = container.privateCloudDatabase().modifyRecordZones(request);
    // A zone already gone counts as removed; otherwise a gallery deleted from another device could
    // not be withdrawn here.
    if (deleted || zoneAlreadyGone(deleted.error())) return {};
    return std::unexpected(Failure{deleted.error()});
}

// Deletes the gallery record before its photos, so if a later piece fails the gallery no longer
// opens, even though some photo records remain. Galleries already gone pass, because runOnce
// accepts a deletion that finds nothing.
CloudKitPublishService::Outcome<void> CloudKitPublishService::removePublicRecords(
    cloud::Container& container, Run& run, const PublishedGalleryEntry& entry) {
    auto& database = container.publicCloudDatabase();
    if (auto gone = runModify(database, run, {}, {RecordID{entry.id, {}}}); !gone)
        return std::unexpected(gone.error());
    const auto& names = entry.photoRecordNames;
    for (std::size_t start = 0; start < names.size(); start += publicDeletionChunk) {
        std::vector<RecordID> ids;
        for (std::size_t i = start; i < std::min(start + publicDeletionChunk, names.size()); ++i)
            ids.push_back(RecordID{names[i], {}});
        if (auto gone = runModify(database, run, {}, std::move(ids)); !gone)
            return std::unexpected(gone.error());
    }
    return {};
}

// Does not take the publish slot, so it can be called while a publish is running. Without a
// container the initial "not signed in" stands.
void CloudKitPublishService::unpublish(PublishedGalleryEntry entry, VoidCompletion completion) {
    ports_.work.async([this, entry = std::move(entry), completion = std::move(completion)] {
        Outcome<void> result = std::unexpected(Failure{PublishError::notSignedIn()});
        // Nothing raises this run's stop. cancel() reaches the public deletions through the list
        // that runOnce keeps.
        Run run;
        if (auto container = ports_.container ? ports_.container() : nullptr) {
            result = entry.kind == PublishedGalleryKind::iCloudShare
                         ? removeShareZone(*container, entry)
                         : removePublicRecords(*container, run, entry);
        }
        // A default-constructed expected<void> means success, so only the failing branch assigns
        // it.
        std::expected<void, PublishError> answer;
        if (result) {
            log("🗑️ UNPUBLISH: galleria " + entry.id + " ritirata (" +
                std::to_string(entry.photoCount) + " foto, " + std::string(rawValue(entry.kind)) +
                ")");
        } else {
            log("⚠️ UNPUBLISH: galleria " + entry.id + " — " + describe(result.error()));
            answer = std::unexpected(mapError(result.error()));
        }
        onMain([completion, answer] { completion(answer); });
    });
}

// MARK: Account and shares

void CloudKitPublishService::checkAccount(VoidCompletion completion) {
    ports_.work.async([this, completion = std::move(completion)] {
        // Starts as success and is overwritten by each status that is not available. The statuses
        // are sorted as in checkAccountStatus, but without a run to cancel.
        std::expected<void, PublishError> answer;
        auto container = ports_.container ? ports_.container() : nullptr;
        if (!container) {
            answer = std::unexpected(PublishError::notSignedIn());
        } else if (const auto status = container->accountStatus(); !status) {
            answer = std::unexpected(mapError(status.error()));
        } else if (*status == cloud::AccountStatus::noAccount ||
                   *status == cloud::AccountStatus::restricted) {
            answer = std::unexpected(PublishError::notSignedIn());
        } else if (*status != cloud::AccountStatus::available) {
            answer = std::unexpected(PublishError::network());
        }
        onMain([completion, answer] { completion(answer); });
    });
}

// Fetches the gallery's current share record: the zone points to the share, and the share is read
// by that id. Starting from the server's copy matters, because runModify writes back the whole
// record, participants included.
CloudKitPublishService::Outcome<CloudKitPublishService::Record> CloudKitPublishService::share(
    cloud::Container& container, const PublishedGalleryEntry& entry) {
    const auto wrong = [] {
        return std::unexpected(Failure{
            serviceFailure(PublishServiceError::of(PublishServiceError::Kind::wrongGeneration))});
    };
    // Web galleries have no share, and neither does a zone that lost it. All these cases give the
    // same wrongGeneration error.
    if (entry.kind != PublishedGalleryKind::iCloudShare) return wrong();
    const cloud::RecordZoneID zoneID{
        entry.zoneName.value_or(librarykit::GalleryRecord::zoneName(entry.id)),
        std::string(cloud::currentUserDefaultName)};
    auto& database = container.privateCloudDatabase();
    auto zone = database.fetchRecordZone(zoneID);
    if (!zone) return std::unexpected(Failure{zone.error()});
    if (!zone->share) return wrong();
    auto record = database.fetchRecord(zone->share->recordID);
    if (!record) return std::unexpected(Failure{record.error()});
    if (!record->share()) return wrong();
    return *record;
}

void CloudKitPublishService::setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry,
                                           PublishCompletion completion) {
    ports_.work.async([this, access, entry = std::move(entry), completion = std::move(completion)] {
        Outcome<void> result = std::unexpected(Failure{PublishError::notSignedIn()});
        Run run;
        if (auto container = ports_.container ? ports_.container() : nullptr) {
            auto record = share(*container, entry);
            if (!record) {
                result = std::unexpected(record.error());
            } else {
                // Only the permission for people holding the link changes. Participants invited by
                // name stay in the record, so "invited only" closes the link without removing
                // them.
                record->share()->publicPermission = access == PublishLinkAccess::invitedOnly
                                                        ? cloud::ParticipantPermission::none
                                                        : cloud::ParticipantPermission::readOnly;
                auto saved = runModify(container->privateCloudDatabase(), run, {*record}, {});
                result = saved ? Outcome<void>{} : std::unexpected(saved.error());
            }
        }
        std::expected<PublishedGalleryEntry, PublishError> answer;
        if (result) {
            // A changed copy goes to the completion; the service does not store it, so saving the
            // new entry is up to the caller.
            auto changed = entry;
            changed.linkAccess = access;
            log("🔐 SHARE: “" + entry.title + "” ora " + std::string(rawValue(access)));
            answer = std::move(changed);
        } else {
            log("⚠️ SHARE: cambio accesso fallito per “" + entry.title + "” — " +
                describe(result.error()));
            answer = std::unexpected(mapError(result.error()));
        }
        onMain([completion, answer] { completion(answer); });
    });
}

// Looks the person up, adds them to the gallery's share as a reader and saves the share. The
// completion receives the name to show, or the text that was typed if no name is known.
void CloudKitPublishService::invite(
    std::string address, PublishedGalleryEntry entry,
    std::function<void(std::expected<std::string, PublishError>)> completion) {
    const std::string trimmed = platform::Text::trimWhitespace(address);
    ports_.work.async([this, address = std::move(address), trimmed, entry = std::move(entry),
                       completion = std::move(completion)] {
        // This first value is the answer for a blank address, which skips both branches below. It
        // quotes the address as typed, while lookup failures quote the trimmed one.
        Outcome<std::string> result = std::unexpected(
            Failure{serviceFailure(PublishServiceError::unknownParticipant(address))});
        Run run;
        auto container = ports_.container ? ports_.container() : nullptr;
        if (!trimmed.empty() && !container)
            result = std::unexpected(Failure{PublishError::notSignedIn()});
        if (!trimmed.empty() && container) {
            cloud::LookupInfo lookup;
            // Anything containing an @ is looked up as an email address, everything else as a
            // phone number.
            if (trimmed.contains('@'))
                lookup.emailAddress = trimmed;
            else
                lookup.phoneNumber = trimmed;
            auto participant = container->shareParticipant(lookup);
            if (!participant) {
                // Both codes mean that no account answers to this address, so the message names
                // it. Other errors, such as a network failure, keep their own meaning.
                const auto code = participant.error().code;
                result = std::unexpected(
                    code == CloudErrorCode::unknownItem ||
                            code == CloudErrorCode::participantMayNeedVerification
                        ? Failure{serviceFailure(PublishServiceError::unknownParticipant(trimmed))}
                        : Failure{participant.error()});
            } else {
                participant->permission = cloud::ParticipantPermission::readOnly;
                participant->role = cloud::ParticipantRole::privateUser;
                auto record = share(*container, entry);
                if (!record) {
                    result = std::unexpected(record.error());
                } else {
                    record->share()->addParticipant(*participant);
                    auto saved = runModify(container->privateCloudDatabase(), run, {*record}, {});
                    // Not every identity carries name components, and a formatted name may be
                    // empty; both cases fall back on the typed text.
                    const auto& names = participant->userIdentity.nameComponents;
                    const std::string name = names ? names->formatted() : std::string();
                    if (!saved)
                        result = std::unexpected(saved.error());
                    else
                        result = name.empty() ? trimmed : name;
                }
            }
        }
        std::expected<std::string, PublishError> answer;
        if (result) {
            log("👥 SHARE: “" + entry.title + "” — invitato " + *result);
            answer = *result;
        } else {
            log("⚠️ SHARE: invito a “" + entry.title + "” fallito — " +
                describe(result.error()));
            answer = std::unexpected(mapError(result.error()));
        }
        onMain([completion, answer] { completion(answer); });
    });
}

// MARK: Republishing changed photos

void CloudKitPublishService::republishPhoto(platform::URL imageURL, PhaseProgress progress,
                                            CountCompletion completion) {
    // Finds the public web galleries that contain this file and updates the photo in each. The
    // path is standardized as publishWeb did when it stored it, then both sides go through
    // Text::composed, so the comparison is made on one form.
    imageURL = imageURL.standardized();
    const std::string path = platform::Text::composed(imageURL.standardized().path());
    // The queued blocks below test this mark before they touch the service. If it has expired they
    // return without calling the completion.
    std::weak_ptr<bool> alive = alive_;
    const auto deliver = [this](CountCompletion done, std::expected<int, PublishError> answer) {
        onMain([done = std::move(done), answer] { done(answer); });
    };
    onMain([this, alive, path, imageURL = std::move(imageURL), progress = std::move(progress),
            completion = std::move(completion), deliver] {
        if (alive.expired()) return;
        std::vector<PhotoUpdateTarget> targets;
        // The gallery list is read on the main thread and turned into plain targets, so the work
        // queue does not need the list itself.
        for (const auto& entry : ports_.galleries ? ports_.galleries()
                                                  : std::vector<PublishedGalleryEntry>{}) {
            if (entry.kind != PublishedGalleryKind::publicWeb || !entry.sourcePaths) continue;
            const auto& paths = *entry.sourcePaths;
            // Bounded by both lists, which may differ in length. A file that appears twice in one
            // gallery gives two targets, and the photo at position 0 is marked as the cover.
            for (std::size_t k = 0; k < paths.size() && k < entry.photoRecordNames.size(); ++k)
                if (platform::Text::composed(paths[k]) == path)
                    targets.push_back({entry.id, entry.photoRecordNames[k], k == 0,
                                       entry.sizeOption});
        }
        // A photo that is in no public gallery is not an error: the answer is 0 and nothing is
        // exported.
        if (targets.empty()) {
            completion(0);
            return;
        }
        ports_.work.async([this, alive, imageURL, targets = std::move(targets), progress,
                           completion, deliver] {
            if (alive.expired()) return;
            const auto report = [this, progress](PublishPhase phase) {
                if (progress) onMain([progress, phase] { progress(phase); });
            };
            auto result = republishTargets(imageURL, targets, report);
            deliver(completion, result ? std::expected<int, PublishError>(*result)
                                       : std::unexpected(mapError(result.error())));
        });
    });
}

// Checks and exports the photo once, then updates each target on its own. An error before the
// updates ends everything; an error during them concerns that one gallery. The result is the
// number of records updated.
CloudKitPublishService::Outcome<int> CloudKitPublishService::republishTargets(
    const platform::URL& imageURL, const std::vector<PhotoUpdateTarget>& targets,
    const PhaseProgress& progress) {
    if (auto checked = checkAll({imageURL}, true); !checked)
        return std::unexpected(checked.error());
    auto container = ports_.container ? ports_.container() : nullptr;
    if (!container) return std::unexpected(Failure{PublishError::notSignedIn()});

    auto exporter = ports_.makeExporter();
    // Deletes the exported files on every way out. It lives to the end of the function because the
    // uploads below read those files. This exporter is not the one in exporter_, so cancel() does
    // not interrupt it.
    struct Cleanup {
        std::shared_ptr<PublishExporter> exporter;
        ~Cleanup() { exporter->cleanup(); }
    } cleanup{exporter};
    progress(PublishPhase::exporting());
    std::vector<std::pair<PublishSizeOption, PublishExporter::Output>> outputs;
    for (const auto& target : targets) {
        // Each size is exported once. Targets with the sizes web, original, web need two exports,
        // the first of which serves two galleries.
        if (std::ranges::any_of(outputs, [&](const auto& o) { return o.first == target.size; }))
            continue;
        const auto results = exportNow(*exporter, {imageURL}, target.size, {});
        if (results.empty())
            return std::unexpected(Failure{
                serviceFailure(PublishServiceError::of(PublishServiceError::Kind::nothingToPublish))});
        if (!results.front()) return std::unexpected(Failure{results.front().error()});
        outputs.emplace_back(target.size, *results.front());
    }
    progress(PublishPhase::uploading(0.0));

    Run run;
    auto& database = container->publicCloudDatabase();
    const std::string name = imageURL.lastPathComponent();
    int updated = 0;
    std::optional<Failure> firstFailure;
    for (const auto& target : targets) {
        // The search cannot come back empty, because the loop above has exported every target's
        // size or returned.
        const auto& output = std::ranges::find_if(outputs, [&](const auto& o) {
                                 return o.first == target.size;
                             })->second;
        auto done = updatePublishedPhoto(database, run, target, output);
        if (done) {
            ++updated;
            continue;
        }
        const auto* cloudError = std::get_if<CloudError>(&done.error());
        // A gallery withdrawn meanwhile is neither updated nor failed; it is just skipped.
        if (cloudError && onlyUnknownItems(*cloudError)) {
            log("🔁 REPUBLISH: " + name + " — la galleria " + target.galleryID +
                " non e' piu' online, salto");
            continue;
        }
        if (!firstFailure) firstFailure = done.error();
        log("⚠️ REPUBLISH: " + name + " in " + target.galleryID + " — " +
            mapError(done.error()).description());
    }
    // One success is enough for a success. With one gallery updated, one gone and one failed, the
    // answer is 1 and the failure is only in the log. If all are gone it is 0; only a failure
    // without any update is returned as an error.
    if (updated == 0 && firstFailure) return std::unexpected(*firstFailure);
    progress(PublishPhase::done());
    return updated;
}

namespace {

// A file that was not exported has its key removed rather than left alone, otherwise the record
// would still show the previous version of the photo at that size.
void setOrRemoveAsset(cloud::Record& record, std::string_view key,
                      const std::optional<platform::URL>& file) {
    if (file)
        record.set(std::string(key), cloud::Asset(file->path()));
    else
        record.remove(std::string(key));
}

}  // namespace

// Fetches the published record, replaces its files and saves it, then does the same for the cover
// if the photo is the gallery's first. Both steps retry network errors but do not pass through
// runOnce, whose save policy would write the whole record.
CloudKitPublishService::Outcome<void> CloudKitPublishService::updatePublishedPhoto(
    cloud::Database& database, Run& run, const PhotoUpdateTarget& target,
    const PublishExporter::Output& output) {
    using Key = librarykit::BTSchema::GalleryPhotoField;
    const auto fetch = [&](std::string_view label, const RecordID& id) {
        return withTransientRetry<Record>(label, run, [&]() -> Outcome<Record> {
            auto record = database.fetchRecord(id, std::nullopt, run.stop.get_token());
            if (!record) return std::unexpected(Failure{record.error()});
            return *record;
        });
    };
    // Only the keys set here go out; the rest keep their published values.
    const auto save = [&](std::string_view label, const Record& record) {
        return withTransientRetry<void>(label, run, [&]() -> Outcome<void> {
            cloud::ModifyRecordsRequest request;
            request.recordsToSave = {record};
            request.savePolicy = cloud::SavePolicy::changedKeys;
            request.atomic = true;
            auto saved = database.modifyRecords(request, run.stop.get_token());
            if (!saved) return std::unexpected(Failure{saved.error()});
            return {};
        });
    };

    auto photo = fetch("🔁 REPUBLISH fetch", RecordID{target.photoRecordName, {}});
    if (!photo) return std::unexpected(photo.error());
    setOrRemoveAsset(*photo, Key::thumb, output.thumbURL);
    setOrRemoveAsset(*photo, Key::thumb256, output.thumb256URL);
    setOrRemoveAsset(*photo, Key::image1024, output.image1024URL);
    setOrRemoveAsset(*photo, Key::image2048, output.image2048URL);
    if (target.size != PublishSizeOption::original) {
        // An original gallery's main file is the unchanged source file.
        setOrRemoveAsset(*photo, Key::image, output.fileURL);
        photo->set(std::string(Key::width), std::int64_t{output.width});
        photo->set(std::string(Key::height), std::int64_t{output.height});
        photo->set(std::string(Key::byteSize), output.byteSize);
    }
    if (auto saved = save("🔁 REPUBLISH", *photo); !saved) return std::unexpected(saved.error());
    // From here on the photo itself is online. A cover that cannot be fetched or saved is logged,
    // and the target still counts as updated.
    if (!target.isCover) return {};

    auto gallery = fetch("🔁 REPUBLISH fetch cover", RecordID{target.galleryID, {}});
    Outcome<void> cover = gallery ? Outcome<void>{} : std::unexpected(gallery.error());
    if (gallery) {
        setOrRemoveAsset(*gallery, librarykit::BTSchema::GalleryField::coverThumb,
                         output.thumbURL);
        cover = save("🔁 REPUBLISH cover", *gallery);
    }
    if (!cover)
        log("⚠️ REPUBLISH: cover di " + target.galleryID + " non aggiornata — " +
            mapError(cover.error()).description());
    return {};
}

// MARK: Legacy web galleries as shares

void CloudKitPublishService::republishAsShare(PublishedGalleryEntry entry, TextProgress progress,
                                              RepublishCompletion completion) {
    // Takes the same slot as publish(), under the same lock and with the same resets. A conversion
    // and a publish therefore exclude each other, and cancel() and endSlot treat both alike.
    auto job = std::make_shared<PublishJob>();
    {
        std::lock_guard guard(lock_);
        if (!publishRun_) {
            cancelRequested_ = false;
            savedZoneID_.reset();
            savedPublicRecordIDs_.clear();
            job->run = std::make_shared<Run>();
            publishRun_ = job->run;
        }
    }
    // No run means that the slot was taken. The answer is given here, outside the lock.
    if (!job->run) {
        onMain([completion] {
            completion(std::unexpected(PublishError::underlying(PublishServiceError::Kind::busy)));
        });
        return;
    }
    job->title = entry.title;
    job->destination = PublishDestination::iCloudShare;
    job->linkAccess = PublishLinkAccess::anyoneWithLink;
    job->progress = [](std::size_t, const PublishPhase&) {};
    job->logsHalving = false;
    const Say say = [this, progress](const std::string& text) {
        if (progress) onMain([progress, text] { progress(text); });
    };
    ports_.work.async([this, job, entry = std::move(entry), say, completion = std::move(completion)] {
        job->container = ports_.container ? ports_.container() : nullptr;
        Outcome<RepublishResult> result = std::unexpected(Failure{PublishError::notSignedIn()});
        // Tested before the container, so an entry of another kind is refused as such even when
        // nobody is signed in.
        if (entry.kind != PublishedGalleryKind::webLink)
            result = std::unexpected(Failure{
                serviceFailure(PublishServiceError::of(PublishServiceError::Kind::wrongGeneration))});
        else if (job->container)
            result = convert(*job, entry, say);
        endSlot(*job, std::move(result), completion);
    });
}

// Downloads a legacy gallery's photos, checks them, uploads them to a new private zone, shares
// that zone and only then deletes the public copy. Until the new link exists the old gallery is
// left untouched, so a failure or a cancel before that costs nothing but the new zone, which
// endSlot removes.
CloudKitPublishService::Outcome<RepublishResult> CloudKitPublishService::convert(
    PublishJob& job, const PublishedGalleryEntry& entry, const Say& say) {
    Run& run = *job.run;
    const auto cancelled = [&] { return run.cancelled(); };
    const auto stopped = [] { return std::unexpected(Failure{PublishError::cancelled()}); };
    auto& container = *job.container;
    if (auto account = checkAccountStatus(container, run); !account)
        return std::unexpected(account.error());
    if (cancelled()) return stopped();

    auto folder = PublishExporter::makeWorkFolder(ports_.workParent(), "BTRepublish-");
    if (!folder) return std::unexpected(Failure{PublishError::underlying(PublishError::Other{folder.error()})});
    // The work folder goes on every way out, errors ignored. It has to outlast the uploads, since
    // the new records refer to the files in it by path.
    struct RemoveFolder {
        std::filesystem::path path;
        ~RemoveFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeFolder{*folder};

    const auto& names = entry.photoRecordNames;
    log("♻️ REPUBLISH: “" + entry.title + "” (" + entry.id + ") — " +
        std::to_string(names.size()) + " foto da riprendere");
    std::vector<LegacyPhoto> photos;
    // Asks for legacyFetchBatch records at a time, and for the last batch only what is left. If
    // the batch were 20, 45 names would report progress at 20, 40 and 45.
    for (std::size_t start = 0; start < names.size(); start += legacyFetchBatch) {
        if (cancelled()) return stopped();
        const std::size_t end = std::min(start + legacyFetchBatch, names.size());
        say("Downloading " + std::to_string(end) + " of " + std::to_string(names.size()) + "…");
        cloud::FetchRecordsRequest request;
        for (std::size_t i = start; i < end; ++i) request.recordIDs.push_back(RecordID{names[i], {}});
        std::mutex collected;
        std::vector<std::pair<RecordID, Record>> found;
        request.perRecord = [&](const RecordID& id, const cloud::Result<Record>& record) {
            if (!record) return;
            // The callbacks may run on several threads, and in whatever order the records arrive.
            std::lock_guard guard(collected);
            found.emplace_back(id, *record);
        };
        auto fetched =
            container.publicCloudDatabase().fetchRecords(request, run.stop.get_token());
        // Records that failed alone are skipped; only a failed fetch ends the run.
        if (!fetched && fetched.error().code != CloudErrorCode::partialFailure)
            return std::unexpected(Failure{fetched.error()});
        // Used for stores that answer without calling back per record.
        if (found.empty() && fetched)
            for (const auto& record : *fetched) found.emplace_back(record.recordID(), record);
        // Goes through the requested ids rather than the records found, so the photos keep the
        // gallery's order. Those not found or without a usable image are left out, and the next
        // photo takes their position.
        for (const auto& id : request.recordIDs) {
            const auto hit = std::ranges::find_if(found, [&](const auto& f) { return f.first == id; });
            if (hit == found.end()) continue;
            if (auto photo = takeOver(hit->second, *folder, photos.size()))
                photos.push_back(std::move(*photo));
        }
    }
    // Without this test an empty gallery would be shared below, and photos.front() needs at least
    // one photo.
    if (photos.empty())
        return std::unexpected(Failure{
            serviceFailure(PublishServiceError::of(PublishServiceError::Kind::nothingToMigrate))});

    if (cancelled()) return stopped();
    const std::string count = std::to_string(photos.size());
    say("Checking " + count + " photos for explicit content…");
    std::vector<platform::URL> images;
    for (const auto& photo : photos) images.push_back(photo.imageURL);
    // These are temporary copies in the work folder, so the check is told not to remember their
    // results, unlike the check made for a publish.
    if (auto checked = checkAll(images, false); !checked) return std::unexpected(checked.error());

    if (cancelled()) return stopped();
    say("Uploading " + count + " photos to the cloud…");
    const std::string galleryID = librarykit::uppercaseUUIDString(platform::UUID::random());
    auto& database = container.privateCloudDatabase();
    // From here a failure has something to undo: createZone notes the zone, and endSlot deletes
    // it.
    auto zone = createZone(database, run, galleryID);
    if (!zone) return std::unexpected(zone.error());

    const std::optional<cloud::Asset> cover =
        photos.front().thumbURL ? std::optional(cloud::Asset(photos.front().thumbURL->path()))
                                : std::nullopt;
    const librarykit::GalleryRecord gallery{
        galleryID, librarykit::GalleryRecord::recordTitle(entry.title),
        static_cast<std::int64_t>(photos.size()), entry.createdAt, cover, 1};
    if (auto saved = runModify(database, run, {gallery.makeRecord(*zone)}, {}); !saved)
        return std::unexpected(saved.error());

    std::vector<Record> records;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const auto& photo = photos[i];
        librarykit::GalleryPhotoRecord record;
        record.recordName = librarykit::uppercaseUUIDString(platform::UUID::random());
        record.galleryID = galleryID;
        record.image = cloud::Asset(photo.imageURL.path());
        if (photo.thumbURL) record.thumb = cloud::Asset(photo.thumbURL->path());
        record.filename = photo.filename;
        // Numbered from the photos actually taken over, so there are no gaps: with 5 photos of
        // which one was lost, the order runs from 0 to 3.
        record.sortOrder = static_cast<std::int64_t>(i);
        record.width = photo.width;
        record.height = photo.height;
        record.byteSize = photo.byteSize;
        record.captureDate = photo.captureDate;
        records.push_back(record.makeRecord(*zone));
    }
    // Refers to say, which belongs to the caller of convert and is alive during the upload, the
    // only time this is called.
    job.chunkSaved = [&say, total = records.size()](std::size_t saved) {
        say("Uploading " + std::to_string(saved) + " of " + std::to_string(total) + "…");
    };
    // No indexes are passed, since there is no selection to report on, and the records are
    // private, so their ids are not collected for a public rollback.
    auto uploaded = uploadPhotos(database, job, records, {}, false);
    if (!uploaded) return std::unexpected(uploaded.error());

    std::optional<std::filesystem::path> thumbnail;
    if (photos.front().thumbURL) thumbnail = photos.front().thumbURL->path();
    auto link = createShare(container, job, *zone,
                            librarykit::GalleryRecord::makeShare(*zone, gallery.title, thumbnail, true));
    if (!link) return std::unexpected(link.error());

    RepublishResult result;
    result.entry.id = galleryID;
    result.entry.title = entry.title;
    result.entry.photoRecordNames = *uploaded;
    result.entry.photoCount = static_cast<int>(uploaded->size());
    // Date and size are those of the old gallery: the files were moved as they were, not exported
    // again.
    result.entry.createdAt = entry.createdAt;
    result.entry.sizeOption = entry.sizeOption;
    result.entry.link = *link;
    result.entry.kind = PublishedGalleryKind::iCloudShare;
    result.entry.zoneName = zone->zoneName;
    result.entry.linkAccess = PublishLinkAccess::anyoneWithLink;

    say("Removing the old public copy…");
    // The share is complete at this point, so a failed or cancelled removal must not fail the
    // conversion: that would roll back the new gallery. The reason goes into legacyStillOnline,
    // for the caller to show.
    if (auto removed = removePublicRecords(container, run, entry); !removed) {
        log("⚠️ REPUBLISH: la copia pubblica di “" + entry.title + "” non si e' ritirata — " +
            describe(removed.error()));
        result.legacyStillOnline = mapError(removed.error()).description();
    } else {
        log("✅ REPUBLISH: “" + entry.title + "” ora e' una share cloud (" +
            std::to_string(uploaded->size()) + " foto)");
    }
    return result;
}

// Copies the files of one fetched record into the work folder and reads its details. The answer is
// empty if the record has no image file or the image cannot be copied; missing details get default
// values instead.
std::optional<CloudKitPublishService::LegacyPhoto> CloudKitPublishService::takeOver(
    const Record& record, const std::filesystem::path& folder, std::size_t position) const {
    using Key = librarykit::BTSchema::GalleryPhotoField;
    namespace fs = std::filesystem;
    const auto* image = record.get<cloud::Asset>(Key::image);
    const auto imageFile = image ? image->fileURL() : std::nullopt;
    if (!imageFile) return std::nullopt;
    // Copies are named by their position: record names come from the list
    // and the cloud, and never become part of a path.
    const std::string name = std::to_string(position);
    const auto copy = [&](const platform::URL& source, const std::string& target)
        -> std::optional<platform::URL> {
        const fs::path destination = folder / target;
        std::error_code error;
        // copy_file refuses an existing destination. One can be there when an earlier photo's copy
        // failed halfway, because the next photo is then given the same position.
        fs::remove(destination, error);
        if (!fs::copy_file(source.path(), destination, error)) {
            log("⚠️ REPUBLISH: copia fallita (" + source.lastPathComponent() + ") — " +
                error.message());
            return std::nullopt;
        }
        return platform::URL::fileURL(destination.string());
    };
    std::string extension = fs::path(imageFile->path()).extension().string();
    // The extension is the one part of the name taken from the cloud's file, so it is limited to a
    // dot and 1 to 8 letters or digits. ".jpeg", 5 characters, is kept; an empty one or ".a-b"
    // becomes ".dat".
    const bool plain = extension.size() >= 2 && extension.size() <= 9 &&
                       std::all_of(extension.begin() + 1, extension.end(),
                                   [](unsigned char c) { return std::isalnum(c); });
    if (!plain) extension = ".dat";
    LegacyPhoto photo;
    auto copied = copy(*imageFile, name + "-image" + extension);
    if (!copied) return std::nullopt;
    photo.imageURL = *copied;
    // The thumbnail is optional: if it is absent or its copy fails, the photo is still taken over.
    if (const auto* thumb = record.get<cloud::Asset>(Key::thumb))
        if (const auto thumbFile = thumb->fileURL())
            photo.thumbURL = copy(*thumbFile, name + "-thumb.jpg");
    const auto* filename = record.get<std::string>(Key::filename);
    photo.filename = filename ? *filename : "photo.jpg";
    const auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        const auto* value = record.get<std::int64_t>(key);
        return value ? std::optional(*value) : std::nullopt;
    };
    photo.width = integer(Key::width).value_or(0);
    photo.height = integer(Key::height).value_or(0);
    std::error_code error;
    const auto size = fs::file_size(copied->path(), error);
    // The size stored in the record wins. Without one the copied file is measured, and 0 is used
    // if that fails too.
    photo.byteSize = integer(Key::byteSize).value_or(error ? 0 : static_cast<std::int64_t>(size));
    if (const auto* date = record.get<platform::Date>(Key::captureDate)) photo.captureDate = *date;
    return photo;
}

}  // namespace quillmarsh
