// One application's documents folder kept in two-way sync with the user's
// private cloud database. The facade an application uses: the sync's frame
// (its key, store, device identity, queues, engine and support folders), its
// settings and stored lists, and the steps that tie its parts together (the
// engine's callbacks, local change notes, remote records and save
// conflicts, the downloads' steps, start, stop and the launch pass). The
// parts keep their own state, each behind its own lock where threads share
// it: the delivery of changes and events, the staging for the engine, the
// shared downloads, the remote deletions with their inbox, the
// reconciliation, the unsaved changes. Enrolment, uploads, the scan, the
// answers to the engine's reports of sends, remote records, the documents
// folder, the file facts, the outbox, the outgoing records, the version
// fetch and the installs work over what the sync hands them.
//
// Queues: `work` (serial) runs everything that changes rows, files or meta
// lists; `callbacks` (serial) runs every call into the application, in the
// order the values were emitted. No lock is held across a store, engine or
// file call.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentDelivery.hpp"
#include "suite-sync-documents/SuiteDocumentDownloads.hpp"
#include "suite-sync-documents/SuiteDocumentEnrolment.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentInstalls.hpp"
#include "suite-sync-documents/SuiteDocumentOutbox.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"
#include "suite-sync-documents/SuiteDocumentOutgoingRecords.hpp"
#include "suite-sync-documents/SuiteDocumentReconciliation.hpp"
#include "suite-sync-documents/SuiteDocumentRemoteChanges.hpp"
#include "suite-sync-documents/SuiteDocumentRemoteDeletions.hpp"
#include "suite-sync-documents/SuiteDocumentRemoteRecords.hpp"
#include "suite-sync-documents/SuiteDocumentScan.hpp"
#include "suite-sync-documents/SuiteDocumentSendReports.hpp"
#include "suite-sync-documents/SuiteDocumentStaging.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncEngine.hpp"
#include "suite-sync-documents/SuiteDocumentSyncing.hpp"
#include "suite-sync-documents/SuiteDocumentUnsavedChanges.hpp"
#include "suite-sync-documents/SuiteDocumentUploads.hpp"
#include "suite-sync-documents/SuiteDocumentVersionFetch.hpp"

namespace suitesyncdocuments {

class SuiteDocumentSync : public suitesynccore::SyncRecordSource,
                          public suitesynccore::SyncDownstreamApplying,
                          public std::enable_shared_from_this<SuiteDocumentSync> {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    using ContentTypeProvider = std::function<std::string(const std::filesystem::path& file)>;
    using FileFilter = SuiteDocumentFolder::FileFilter;
    using LogSink = std::function<void(const std::string& line)>;

    static constexpr double defaultPeriodicFetchInterval = 60;
    static constexpr std::int64_t defaultAutoDownloadThreshold = 20'000'000;

    using StagedDocument = SuiteDocumentStaging::StagedDocument;

    using ScannedFile = SuiteDocumentFolder::ScannedFile;

    using FetchedVersion = SuiteDocumentVersionFetch::FetchedVersion;

    struct Options {
        std::string appKey;
        SuitePlatform platform = SuitePlatform::Linux;
        std::filesystem::path storeFile;
        std::filesystem::path documentsDirectory;
        // None: the host's name.
        std::optional<std::string> deviceName;
        std::string containerIdentifier{SuiteDocsSchema::containerIdentifier};
        suitesynccore::SyncEntitlementCheck entitlementCheck =
            suitesynccore::SyncEntitlementCheck::automatic;
        // None: defaultContentType.
        ContentTypeProvider contentTypeProvider;
        LogSink log;
        // None: the suite sync engine, over these services.
        SuiteDocumentSyncEngine::Factory makeEngine;
        suitesynccore::SuiteSyncServices services;
    };

    using Failure = SuiteDocumentFailure;
    template <class T>
    using Outcome = SuiteDocumentOutcome<T>;
    static std::string description(const Failure& failure);
    using Companion = SuiteDocumentEnrolment::Companion;

    struct CreationError {
        enum class Kind { invalidAppKey, folder, store };
        Kind kind = Kind::store;
        std::string message;
        std::string description() const { return message; }
    };

    // Not empty, "." or "..", without "/" and NUL, and not ending in "-bytes"
    // (the key names the sync's folder and its two zones).
    static bool isValidAppKey(std::string_view key);
    // Lower-cased extension looked up in the suite's table; "" for others.
    static std::string defaultContentType(const std::filesystem::path& file);
    // The name shown to other devices when the application gives none: the
    // pretty host name, else the host name, else "Linux".
    static std::string hostDeviceName(const std::optional<std::string>& prettyHostName,
                                      const std::optional<std::string>& hostName);
    // The host's pretty name from /etc/machine-info and its host name.
    static std::string systemDeviceName();

    // Makes the support folders (0700), empties "incoming", opens the store
    // and keeps the installation's device identifier in it. Idle until
    // started.
    static std::expected<std::shared_ptr<SuiteDocumentSync>, CreationError> make(Options options);
    ~SuiteDocumentSync();
    SuiteDocumentSync(const SuiteDocumentSync&) = delete;
    SuiteDocumentSync& operator=(const SuiteDocumentSync&) = delete;

    // --- identity and folders
    const std::string& appKey() const { return appKey_; }
    SuitePlatform platform() const { return platform_; }
    const std::filesystem::path& documentsDirectory() const { return folder_.directory(); }
    const std::filesystem::path& storeFile() const { return storeFile_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::string& deviceName() const { return deviceName_; }
    const std::string& appBuild() const { return appBuild_; }
    const RecordZoneID& metadataZoneID() const { return metadataZoneID_; }
    const RecordZoneID& bytesZoneID() const { return bytesZoneID_; }
    const std::filesystem::path& outboxDirectory() const { return outbox_.folder(); }
    const std::filesystem::path& thumbsDirectory() const { return thumbsDirectory_; }
    const std::filesystem::path& incomingDirectory() const { return incomingDirectory_; }
    const std::filesystem::path& fallbackTrashDirectory() const { return folder_.fallbackTrash(); }
    SuiteDocumentStore& store() { return *store_; }
    SuiteDocumentSyncEngine& engine() { return *engine_; }
    const platform::DispatchQueue& work() const { return work_; }
    const platform::DispatchQueue& callbacks() const { return delivery_->queue(); }
    std::string contentType(const std::filesystem::path& file) const {
        return fileFacts_->contentType(file);
    }

    // --- settings
    std::int64_t autoDownloadThreshold() const { return autoDownloadThreshold_.load(); }
    void setAutoDownloadThreshold(std::int64_t bytes) { autoDownloadThreshold_.store(bytes); }
    FileFilter fileFilter() const;
    void setFileFilter(FileFilter filter);
    bool syncAll();
    // True also puts a scan of the documents folder on `work`.
    void setSyncAll(bool syncAll);
    double periodicFetchInterval() const { return engine_->periodicFetchInterval(); }
    void setPeriodicFetchInterval(double seconds) { engine_->setPeriodicFetchInterval(seconds); }
    // Read on `callbacks`; may be set from any thread.
    void setOnChange(std::function<void(const SuiteDocumentChange&)> onChange) {
        delivery_->setOnChange(std::move(onChange));
    }
    void setOnEvent(std::function<void(const SuiteDocumentEvent&)> onEvent) {
        delivery_->setOnEvent(std::move(onEvent));
    }

    // --- streams
    using ChangeStream = SuiteDocumentDelivery::ChangeStream;
    using EventStream = SuiteDocumentDelivery::EventStream;
    // Any thread; each call opens an independent stream.
    ChangeStream changes() { return delivery_->changes(); }
    EventStream events() { return delivery_->events(); }

    // --- shared routines
    // Any thread; never blocks and never calls the application on the
    // caller's thread.
    void emitChange(const SuiteDocumentChange& change) { delivery_->emitChange(change); }
    void emitEvent(const SuiteDocumentEvent& event) { delivery_->emitEvent(event); }
    // The documents folder's paths (SuiteDocumentFolder); the files' checks on `work`.
    std::optional<std::string> relativePath(const std::filesystem::path& file) const {
        return folder_.relativePath(file);
    }
    std::filesystem::path location(const DocumentRow& row) const { return folder_.location(row); }
    bool localFileExists(const DocumentRow& row) const { return folder_.localFileExists(row); }
    bool referencedFileExists(const DocumentRow& row) const {
        return folder_.referencedFileExists(row);
    }
    platform::FileResult<std::filesystem::path> trashLocalFile(const DocumentRow& row) {
        return folder_.trash(row);
    }
    // Free names (SuiteDocumentEnrolment).
    std::string uniqueRelativePath(const std::string& relativePath, const platform::UUID& docID) {
        return enrolment_->uniqueRelativePath(relativePath, docID);
    }
    static std::string safeRelativePath(std::string_view relativePath,
                                        std::string_view fallbackName) {
        return SuiteDocumentFolder::safeRelativePath(relativePath, fallbackName);
    }
    bool isPathFree(const std::string& relativePath, const platform::UUID& docID) {
        return enrolment_->isPathFree(relativePath, docID);
    }
    // Meta lists: a JSON array of strings; a damaged or absent one reads as
    // empty, and the empty list removes the key.
    std::vector<std::string> stringList(const std::string& key);
    void setStringList(const std::vector<std::string>& list, const std::string& key);
    // The held list as identifiers; strings that are no UUID are skipped.
    std::vector<platform::UUID> heldRemoteDeletions();

    // --- referenced files
    // Calls the body with a readable place of the row's file: its location
    // when something is there, else where the bookmark finds it.
    template <class F>
    auto withReachableFile(const DocumentRow& row, F&& body) const
        -> std::invoke_result_t<F, const std::filesystem::path&> {
        return body(reachablePath(row));
    }

    // A row's facts read from its file (SuiteDocumentFileFacts).
    Outcome<bool> refreshFileFacts(DocumentRow& row, const std::filesystem::path& file,
                                   bool force) const {
        return fileFacts_->read(row, file, force);
    }
    Outcome<bool> refreshRow(DocumentRow& row, const std::filesystem::path& file,
                             bool force) const {
        return fileFacts_->refresh(row, file, force);
    }
    std::int64_t fullPendingMask(const platform::UUID& docID) const {
        return fileFacts_->fullPendingMask(docID);
    }
    static void noteRelocation(DocumentRow& row, const std::string& previousPath) {
        SuiteDocumentFileFacts::noteRelocation(row, previousPath);
    }

    // --- enrolment, on `work` (SuiteDocumentEnrolment)
    Outcome<platform::UUID> enrolFile(const std::filesystem::path& file,
                                      const Companion& companion = std::nullopt) {
        return enrolment_->enrolFile(file, companion);
    }
    Outcome<platform::UUID> enrolReferencedFile(const std::filesystem::path& file,
                                                std::string_view wantedRelativePath,
                                                const std::optional<platform::Data>& bookmark,
                                                const std::optional<platform::UUID>& companion) {
        return enrolment_->enrolReferencedFile(file, wantedRelativePath, bookmark, companion);
    }

    // --- uploads, on `work` (SuiteDocumentUploads)
    void sendPendingParts(const DocumentRow& row) { uploads_->send(row); }
    SDDocumentRecord makeRecord(const DocumentRow& row, bool includeThumbnail) const {
        return outgoingRecords_->record(row, includeThumbnail);
    }
    std::set<std::string> serverKeptFields(const DocumentRow& row) const {
        return outgoingRecords_->serverKeptFields(row);
    }
    std::optional<std::filesystem::path> prepareOutboxCopy(DocumentRow& row) {
        return uploads_->prepareOutboxCopy(row);
    }
    void retractDocument(const platform::UUID& docID) { uploads_->retract(docID); }
    void reportUploadProgress(double fraction, const platform::UUID& docID) {
        uploads_->reportProgress(fraction, docID);
    }
    // What is staged for the engine now.
    const SuiteDocumentStaging& staging() const { return staging_; }

    // --- what the engine reports, on `work`
    // Ends a quota pause, on `work` behind what is queued there: the engine
    // retries and every pending row is staged again.
    void retrySending();
    bool isQuotaExceeded() const { return engine_->isQuotaPaused(); }

    // The record source: engine threads, concurrently with `work`.
    std::optional<std::string> recordType(const RecordID& recordID) override;
    suitesynccore::SyncRecordPopulation populate(Record& record) override;

    // --- the folder scan, on `work` (SuiteDocumentScan, SuiteDocumentFolder)
    bool checkReferencedDocuments(const std::vector<DocumentRow>& rows) {
        return scan_->checkReferenced(rows);
    }
    std::vector<ScannedFile> scanDocumentsDirectory() const { return folder_.walk(fileFilter()); }
    void rescanDocuments() { scan_->rescan(); }

    // --- local change notes, on `work`
    // The application wrote this file: the row it belongs to (by path, by
    // referenced path, or followed by its tag after a move) is read again and
    // sent; a new file of the folder is enrolled when every file is synced.
    std::optional<platform::UUID> processLocalChange(const std::filesystem::path& file);
    std::optional<platform::UUID> processLocalChange(DocumentRow row,
                                                     const std::filesystem::path& file);

    // --- running
    // Starts the engine; when it runs, the launch pass runs on `work` before
    // this returns, and a fetch is asked for. Answers the activity the
    // engine's start reported. Never on `work`.
    suitesynccore::SyncActivity start();
    // Stops the engine; rows, staging and lists stay for the next start.
    void stop();
    // Rescans and fetches now, starting the engine first when it is stopped.
    void refresh();
    bool reconciliationDue() const { return reconciliation_->isDue(); }
    void setReconciliationDue(bool due) { reconciliation_->setDue(due); }

    // --- what the engine fetched (engine threads; the work goes to `work`)
    void applyFetchedRecords(const std::vector<Record>& records,
                             platform::cloud::DatabaseScope scope) override;
    void applyFetchedDeletions(const std::vector<RecordID>& recordIDs,
                               platform::cloud::DatabaseScope scope) override;
    void zoneRemoved(const RecordZoneID& zoneID, platform::cloud::ZoneDeletionReason reason,
                     platform::cloud::DatabaseScope scope) override;
    void fetchFinished(platform::cloud::DatabaseScope scope) override;
    // Always drop: the failed save is settled on `work` from what the server holds.
    suitesynccore::SyncConflictResolution resolveConflict(
        const suitesynccore::SyncSaveConflict& conflict,
        platform::cloud::DatabaseScope scope) override;
    SuiteDocumentRemoteChanges& remoteChanges() { return *remoteChanges_; }

    // --- remote records, on `work`
    void applyFetchedDocument(const SDDocumentRecord& record,
                              const std::optional<std::filesystem::path>& thumbnail = std::nullopt);

    // --- save conflicts, on `work`
    void resolveBytesConflict(const platform::UUID& docID, const std::string& serverHash);
    void resolveDeletedOnServer(const platform::UUID& docID);

    // --- remote deletions
    // On `work`: kept and resent when changed here, out of the sync when
    // referenced or the trash refuses, else trashed and forgotten.
    void applyRemoteDeletion(const platform::UUID& docID) { remoteDeletions_->apply(docID); }
    // Posted to `work`: the held deletions applied, or refused (resent or
    // forgotten); either empties the held list and announces the list.
    void applyHeldRemoteDeletions();
    void discardHeldRemoteDeletions();

    // --- reconciliation
    // Off `work`: asks the server which of the documents it no longer has,
    // and takes those out of the sync on `work`.
    void checkServerForDocuments(const std::vector<platform::UUID>& docIDs,
                                 const RecordZoneID& zoneID, platform::cloud::Database& database);

    // --- downloads
    // Blocks until the document's shared download ends; never on `work`.
    // A local document without a waiting remote version answers its file.
    Outcome<std::filesystem::path> download(const platform::UUID& docID);
    // downloadInBackground on a global queue.
    void startBackgroundDownload(const platform::UUID& docID);
    void cancelDownload(const platform::UUID& docID);
    // Blocks until no download runs or waits; for tests and shutdown.
    void waitForDownloads();
    std::optional<double> downloadFraction(const platform::UUID& docID) const;
    // On `work`: the fetched version installed in the row's place (SuiteDocumentInstalls).
    Outcome<std::filesystem::path> installFetchedVersion(const FetchedVersion& fetched,
                                                         DocumentRow& row,
                                                         const std::filesystem::path& url) {
        return installs_->install(fetched, row, url);
    }

    // --- the application's operations
    // Those that answer wait on `work` (never call them there); the notes and
    // retries are posted to it; the listings run on the caller's thread.
    Outcome<platform::UUID> enrol(const std::filesystem::path& file,
                                  const Companion& companion = std::nullopt);
    // In place when the file is inside the documents folder, else referenced.
    Outcome<platform::UUID> enrolReferenced(const std::filesystem::path& file,
                                            std::string_view relativePath,
                                            const std::optional<platform::Data>& bookmark,
                                            const std::optional<platform::UUID>& companion);
    // Into the documents folder under a free name, then enrolled; the
    // document and where its file now is.
    Outcome<std::pair<platform::UUID, std::filesystem::path>> moveIntoCloud(
        const std::filesystem::path& file);
    Outcome<std::pair<platform::UUID, std::filesystem::path>> copyIntoCloud(
        const std::filesystem::path& file);
    bool isEnrolled(const platform::UUID& docID);
    // Out of the cloud; the local file stays as an unsynced document, or
    // goes to the trash with its row (deleteDocument).
    Outcome<void> unenrol(const platform::UUID& docID, bool keepLocalFile);
    Outcome<void> deleteDocument(const platform::UUID& docID) { return unenrol(docID, false); }
    // The application wrote the file; the completion gets the document on `callbacks`.
    void noteLocalChange(const std::filesystem::path& file,
                         std::function<void(std::optional<platform::UUID>)> completion = {});
    // As noteLocalChange, answering the document once its completion has run
    // on `callbacks`; never call it on `work` or `callbacks` (std::logic_error).
    std::optional<platform::UUID> noteLocalChangeReturningDocID(const std::filesystem::path& file);
    // Everything about the document sent again.
    Outcome<void> retryUpload(const platform::UUID& docID);
    // The PNG becomes the document's thumbnail, sent with its description.
    Outcome<void> setThumbnail(const platform::UUID& docID, const std::filesystem::path& png);
    std::vector<SuiteDocument> documents();
    std::optional<SuiteDocument> document(const platform::UUID& docID);
    // The file when it is on this device.
    std::optional<std::filesystem::path> localURL(const platform::UUID& docID);
    // By path inside the folder, by referenced path, else by the file's tag.
    std::optional<platform::UUID> docID(const std::filesystem::path& file);

    // --- unsaved changes
    // Any thread: the application holds unsaved edits of the document; when
    // they end, a waiting remote version is fetched.
    void setHasUnsavedChanges(const platform::UUID& docID, bool unsaved);

    // --- the work queue
    // Runs the body on `work` and answers its result; never call it on
    // `work` itself (std::logic_error), where it would wait on itself.
    template <class F>
    auto onWork(F&& body) const -> decltype(body()) {
        requireOffWork();
        return work_.syncResult(std::forward<F>(body));
    }

private:
    // --- shared routines
    // Any thread: "☁️ SuiteSync[<key>]: " + message to the log sink.
    void log(const std::string& message) const;
    platform::FileResult<std::filesystem::path> placeInDocuments(
        std::string_view relativePath) const {
        return folder_.place(relativePath);
    }

    // --- local change notes, on `work`
    // No hidden piece in the path, and the application's filter agrees.
    bool acceptsForAutomaticEnrolment(const std::filesystem::path& file,
                                      const std::string& relativePath) const;

    // --- running
    // The engine started and, when it runs, the launch pass waited for.
    suitesynccore::SyncActivity startEngineAndReconcile();
    // On `work`, after every start: deferred fields, unconfirmed deletions,
    // the scan, pending rows, small downloads, held and received deletions,
    // and the reconciliation armed for the next fetch.
    void launchReconciliation();
    // On `work`: the engine retries, the notice is reset and pending rows are staged again.
    void resumeAfterQuota();

    // --- remote records (SuiteDocumentRemoteRecords) and save conflicts, on `work`
    void autoDownloadIfWanted(const DocumentRow& row);
    // The server lost the document: a local file is sent again as new, a
    // referenced one leaves the sync, anything else is forgotten.
    void resendOrForget(const platform::UUID& docID);
    // Stored out of the sync; the file is not touched.
    void takeOutOfSync(const DocumentRow& row);
    void adoptServerDocument(const SDDocumentRecord& record);

    // --- downloads
    // As download(), reporting a failure other than cancellation.
    void downloadInBackground(const platform::UUID& docID);
    // On `work`: starts the download of a waiting remote version.
    void fetchWaitingVersion(const platform::UUID& docID);
    // Both records in one request; the content copied into "incoming" and
    // checked against the hash its record announced. No copy stays behind
    // on any error.
    Outcome<FetchedVersion> fetchRemoteVersion(const platform::UUID& docID, std::stop_token stop);

    explicit SuiteDocumentSync(Options& options);

    void requireOffWork() const;
    std::filesystem::path reachablePath(const DocumentRow& row) const {
        return folder_.reachablePath(row);
    }
    void installEngineCallbacks();
    RecordID documentRecordID(const platform::UUID& docID) const;
    RecordID bytesRecordID(const platform::UUID& docID) const;

    // The document's download, keeping the sync alive while it runs.
    SuiteDocumentDownloads::Perform downloadStep(const platform::UUID& docID);
    Outcome<std::filesystem::path> performDownload(const platform::UUID& docID,
                                                   std::stop_token stop);
    void noteDownloadCancelled(const platform::UUID& docID);
    // Staging and outbox copies dropped, and the queued saves when withdrawing.
    void stopUploads(const platform::UUID& docID, bool withdrawingSaves);
    class SyncingPort;
    friend class SyncingPort;
    static std::unique_ptr<SuiteDocumentSyncing> makePort(SuiteDocumentSync& sync);
    Outcome<std::pair<platform::UUID, std::filesystem::path>> bringIntoCloud(
        const std::filesystem::path& file, bool move);
    SuiteDocumentContext documentContext(const DocumentRow& row,
                                         const std::map<platform::UUID, double>& uploads,
                                         const std::map<platform::UUID, double>& downloads) const;

    std::string appKey_;
    SuitePlatform platform_;
    SuiteDocumentFolder folder_;
    std::filesystem::path storeFile_;
    std::string deviceID_;
    std::string deviceName_;
    std::string appBuild_;
    RecordZoneID metadataZoneID_;
    RecordZoneID bytesZoneID_;
    std::shared_ptr<SuiteDocumentStore> store_;
    std::shared_ptr<SuiteDocumentSyncEngine> engine_;
    platform::DispatchQueue work_;
    // Each line prefixed with the sync's name, to the application's sink.
    LogSink log_;
    std::shared_ptr<SuiteDocumentDelivery> delivery_;
    SuiteDocumentOutbox outbox_;
    // Made once the device identifier is known.
    std::unique_ptr<SuiteDocumentFileFacts> fileFacts_;
    std::unique_ptr<SuiteDocumentOutgoingRecords> outgoingRecords_;
    std::unique_ptr<SuiteDocumentEnrolment> enrolment_;
    std::unique_ptr<SuiteDocumentRemoteDeletions> remoteDeletions_;
    std::unique_ptr<SuiteDocumentVersionFetch> versionFetch_;
    std::unique_ptr<SuiteDocumentInstalls> installs_;
    std::unique_ptr<SuiteDocumentReconciliation> reconciliation_;
    // Made once the engine is.
    std::unique_ptr<SuiteDocumentUploads> uploads_;
    std::unique_ptr<SuiteDocumentSendReports> sendReports_;
    std::unique_ptr<SuiteDocumentScan> scan_;
    std::unique_ptr<SuiteDocumentRemoteRecords> remoteRecords_;
    std::filesystem::path thumbsDirectory_;
    std::filesystem::path incomingDirectory_;

    std::atomic<std::int64_t> autoDownloadThreshold_ = defaultAutoDownloadThreshold;
    mutable std::mutex fileFilterLock_;
    // Guarded by fileFilterLock_.
    FileFilter fileFilter_;

    SuiteDocumentStaging staging_;
    SuiteDocumentUnsavedChanges unsavedChanges_;
    const std::shared_ptr<SuiteDocumentDownloads> downloads_ =
        std::make_shared<SuiteDocumentDownloads>();
    // The sync as its remote-change handling sees it.
    std::unique_ptr<SuiteDocumentSyncing> port_;
    std::unique_ptr<SuiteDocumentRemoteChanges> remoteChanges_;
};

}  // namespace suitesyncdocuments
