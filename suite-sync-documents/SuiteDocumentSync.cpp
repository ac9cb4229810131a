/*
 * Builds one application's document sync and keeps its settings. The factory checks the key,
 * prepares the support folders, opens the store and settles the device identifier, then makes the
 * parts in the order they need one another and connects them to the engine. Parts reach back into
 * the sync through one set of callbacks, so nothing may call these before the factory has
 * finished. The file filter lives in memory behind a lock, while the sync-all choice and the
 * string lists live in the store and outlast the process.
 */
#include "suite-sync-documents/SuiteDocumentSync.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/HostName.hpp"
#include "suite-sync-documents/SuiteDocumentMetaLists.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using platform::FileResult;

namespace {

// Names in the store's meta table. Installations already hold values under them, so a changed name
// would give the device a new identity or lose the sync-all choice.
constexpr std::string_view deviceIDKey = "deviceID";
constexpr std::string_view syncAllKey = "syncAll";

std::string logPrefix(const std::string& appKey) {
    return "☁️ SuiteSync[" + appKey + "]";
}

// Absolute, "." and ".." folded, no trailing "/".
fs::path standardized(const fs::path& path) {
    // Purely textual apart from the current directory: symbolic links are not resolved, and the
    // path need not exist.
    fs::path standard = fs::absolute(path).lexically_normal();
    // Normalizing keeps a trailing slash, which shows as an empty file name: "/home/docs/" becomes
    // "/home/docs". The root has no file name either and must stay as it is.
    if (!standard.has_filename() && standard.has_parent_path() && standard != standard.root_path())
        standard = standard.parent_path();
    return standard;
}

// Made with its parents; the folder is kept from other users where the
// system lets us (a refused chmod leaves the mode it has).
FileResult<void> makePrivateFolder(const fs::path& folder) {
    // Only a folder that cannot be made is an error. The mode is set on the last folder alone, not
    // on parents made along the way.
    if (auto made = platform::FileSystem::createDirectories(folder); !made) return made;
    (void)::chmod(folder.c_str(), 0700);
    return {};
}

}  // namespace

// CloudError holds its description as a data member, while the other alternatives have a method
// for it, hence the choice at compile time.
std::string SuiteDocumentSync::description(const Failure& failure) {
    return std::visit(
        [](const auto& error) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, CloudError>)
                return error.description;
            else
                return error.description();
        },
        failure);
}

// Checked before the sync is constructed, because the constructor already derives folder paths,
// zone names and queue labels from the key.
bool SuiteDocumentSync::isValidAppKey(std::string_view key) {
    // "/" and a NUL byte would break the key's folder name out of its place,
    // "." and ".." name a folder of their own, and a key ending in "-bytes"
    // names another key's content zone.
    return SuiteDocsSchema::isUsableAppKey(key) && key != "." && key != ".." &&
           key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

std::string SuiteDocumentSync::defaultContentType(const fs::path& file) {
    // The extension comes with its dot: "Plan.PDF" gives ".PDF", then "pdf". A name such as ".pdf"
    // counts as having no extension, and "plan." leaves an empty one that matches nothing below;
    // both answer "".
    std::string extension = file.extension().string();
    if (extension.empty()) return "";
    extension.erase(0, 1);
    // Taken as unsigned char because std::tolower is undefined for negative values, which bytes
    // outside ASCII can be where char is signed.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "svg" || extension == "svgz") return "public.svg-image";
    if (extension == "idml") return "com.adobe.indesign-idml-package";
    if (extension == "pdf") return "com.adobe.pdf";
    if (extension == "tif" || extension == "tiff") return "public.tiff";
    if (extension == "png") return "public.png";
    if (extension == "jpg" || extension == "jpeg") return "public.jpeg";
    if (extension == "heic") return "public.heic";
    if (extension == "psd") return "com.adobe.photoshop-image";
    if (extension == "ai") return "com.adobe.illustrator.ai-image";
    return "";
}

std::string SuiteDocumentSync::hostDeviceName(const std::optional<std::string>& prettyHostName,
                                              const std::optional<std::string>& hostName) {
    // An empty name counts as absent, so the answer is never empty.
    if (prettyHostName && !prettyHostName->empty()) return *prettyHostName;
    if (hostName && !hostName->empty()) return *hostName;
    return "Linux";
}

std::string SuiteDocumentSync::systemDeviceName() {
    return hostDeviceName(platform::prettyHostName(), platform::hostName());
}

// Any failure returns before the engine is made, and the partly built sync goes with its last
// pointer. What is already on disk, such as the folders, stays.
std::expected<std::shared_ptr<SuiteDocumentSync>, SuiteDocumentSync::CreationError>
SuiteDocumentSync::make(Options options) {
    if (!isValidAppKey(options.appKey))
        return std::unexpected(CreationError{
            CreationError::Kind::invalidAppKey,
            "the application key \"" + options.appKey +
                "\" must not be empty, \".\" or \"..\", hold \"/\" or a NUL byte, or end in "
                "\"-bytes\""});
    // The constructor is private, which rules out std::make_shared. It takes the options by
    // reference and moves the key out of them, so from here on the key must be read from appKey_,
    // not from options.
    std::shared_ptr<SuiteDocumentSync> sync(new SuiteDocumentSync(options));

    // Must match the parent folder the constructor gives to outbox, thumbs and incoming.
    const fs::path support = options.storeFile.parent_path() / ("SuiteSync-" + sync->appKey_);
    for (const fs::path& folder :
         {sync->outbox_.folder(), sync->thumbsDirectory_, sync->incomingDirectory_}) {
        // Making the first folder also makes the support folder above it, which the helper does
        // not restrict; the chmod after this check does that.
        if (auto made = makePrivateFolder(folder); !made)
            return std::unexpected(
                CreationError{CreationError::Kind::folder, made.error().description()});
        (void)::chmod(support.c_str(), 0700);
    }
    // Clears what an earlier run left half done. No engine or download exists yet in this sync, so
    // nothing of its own is in use. A failed listing or removal does not stop the start.
    if (auto entries = platform::FileSystem::listDirectory(sync->incomingDirectory_))
        for (const auto& entry : *entries) (void)platform::FileSystem::removeTree(entry.path);

    auto store = SuiteDocumentStore::open(sync->storeFile_, "suitesync.store." + sync->appKey_);
    if (!store)
        return std::unexpected(CreationError{CreationError::Kind::store,
                                             SuiteDocumentStore::description(store.error())});
    sync->store_ = std::move(*store);

    // Made once and read back on later starts, so other devices keep seeing the same one. It has
    // to be known before the file facts, installs and outgoing records are built, since they are
    // handed it.
    auto deviceID = sync->store_->metaString(deviceIDKey);
    if (!deviceID || deviceID->empty()) {
        deviceID = SuiteDocsSchema::idText(platform::UUID::random());
        sync->store_->setMetaString(deviceID, deviceIDKey);
    }
    sync->deviceID_ = *deviceID;
    sync->versionFetch_ = std::make_unique<SuiteDocumentVersionFetch>(
        *sync->store_, sync->metadataZoneID_, sync->bytesZoneID_, sync->incomingDirectory_);
    sync->fileFacts_ = std::make_unique<SuiteDocumentFileFacts>(
        sync->folder_,
        options.contentTypeProvider ? options.contentTypeProvider
                                    : ContentTypeProvider(&defaultContentType),
        sync->thumbsDirectory_, sync->deviceID_);
    // The callbacks hold a plain reference: a shared pointer kept by a part the sync owns would
    // keep the sync alive for good. They look up members when called, so they can be made now
    // although the engine and uploads are still null.
    SuiteDocumentSync& self = *sync;
    const SuiteDocumentSyncHost host{
        .send = [&self](const DocumentRow& row) { self.sendPendingParts(row); },
        .stopUploads = [&self](
                           const platform::UUID& docID,
                           bool withdrawingSaves) { self.stopUploads(docID, withdrawingSaves); },
        .startDownload =
            [&self](const platform::UUID& docID) { self.startBackgroundDownload(docID); },
        .hasPendingSave =
            [&self](const platform::UUID& docID) {
                return self.engine_->hasPendingSave(self.documentRecordID(docID));
            },
        .resendOrForget = [&self](const platform::UUID& docID) { self.resendOrForget(docID); },
        .takeOutOfSync = [&self](const DocumentRow& row) { self.takeOutOfSync(row); },
        .emitChange = [&self](const SuiteDocumentChange& change) { self.emitChange(change); },
        .emitEvent = [&self](const SuiteDocumentEvent& event) { self.emitEvent(event); },
        .log = [&self](const std::string& message) { self.log(message); },
    };
    // Comes before the remote records and the scan, which are both handed a reference to it.
    sync->enrolment_ = std::make_unique<SuiteDocumentEnrolment>(*sync->store_, sync->folder_,
                                                                *sync->fileFacts_, host);
    sync->remoteDeletions_ = std::make_unique<SuiteDocumentRemoteDeletions>(
        sync->store_, sync->folder_, *sync->fileFacts_, sync->unsavedChanges_,
        sync->thumbsDirectory_, host);
    sync->remoteRecords_ = std::make_unique<SuiteDocumentRemoteRecords>(
        *sync->store_, sync->folder_, *sync->fileFacts_, *sync->enrolment_, host);
    sync->installs_ = std::make_unique<SuiteDocumentInstalls>(
        *sync->store_, sync->folder_, *sync->fileFacts_, sync->unsavedChanges_, sync->deviceID_,
        sync->deviceName_, host);
    sync->reconciliation_ = std::make_unique<SuiteDocumentReconciliation>(
        *sync->store_, sync->folder_, sync->thumbsDirectory_, host);
    sync->outgoingRecords_ =
        std::make_unique<SuiteDocumentOutgoingRecords>(SuiteDocumentOutgoingRecords::Sender{
            sync->appKey_, sync->deviceID_, sync->deviceName_, sync->appBuild_, sync->platform_,
            sync->thumbsDirectory_});

    const std::string appKey = sync->appKey_;
    // The fetch scope names the metadata zone only; content records are fetched when a download
    // asks for them.
    suitesynccore::SuiteSyncConfiguration configuration(
        options.containerIdentifier, suitesynccore::SyncFetchScope::only({sync->metadataZoneID_}),
        {sync->bytesZoneID_},
        [bytesZone = sync->bytesZoneID_.zoneName](const std::string& name) {
            // Accepts this sync's content zone and any other name the schema recognizes as a
            // content zone.
            return name == bytesZone || SuiteDocsSchema::isBytesZoneName(name);
        },
        false, "engineState", "sharedEngineState", true, options.entitlementCheck,
        {.strippableRecordTypes = SuiteDocsSchema::RecordType::all(), .fieldGroups = {}},
        logPrefix(appKey), options.log);
    // A factory given in the options replaces the suite's engine. The default one captures its own
    // copy of the services and gets the store as a weak pointer, so store_ remains the owner.
    const auto makeEngine = options.makeEngine
                                ? options.makeEngine
                                : SuiteDocumentSyncEngine::Factory(
                                      [services = options.services](
                                          suitesynccore::SuiteSyncConfiguration configuration,
                                          std::weak_ptr<suitesynccore::SyncStateStore> state) {
                                          return SuiteDocumentSyncEngine::make(
                                              std::move(configuration), std::move(state), services);
                                      });
    sync->engine_ = makeEngine(std::move(configuration), sync->store_);
    // Needs the engine, so it cannot be made earlier; the send reports and the scan in turn take a
    // reference to it.
    sync->uploads_ = std::make_unique<SuiteDocumentUploads>(
        *sync->store_, *sync->engine_, sync->staging_, sync->outbox_, *sync->outgoingRecords_,
        sync->folder_, sync->metadataZoneID_, sync->bytesZoneID_, host);
    sync->sendReports_ = std::make_unique<SuiteDocumentSendReports>(
        *sync->store_, sync->staging_, sync->outbox_, *sync->outgoingRecords_, *sync->fileFacts_,
        *sync->uploads_, sync->thumbsDirectory_, host);
    // The filter and the sync-all choice are passed as functions, not values, so a setting changed
    // later is seen without rebuilding the scan.
    sync->scan_ = std::make_unique<SuiteDocumentScan>(
        *sync->store_, sync->folder_, *sync->fileFacts_, *sync->enrolment_, *sync->uploads_,
        sync->thumbsDirectory_,
        SuiteDocumentScan::Settings{[&self] { return self.fileFilter(); },
                                    [&self] { return self.syncAll(); }},
        host);
    sync->port_ = makePort(*sync);
    // The aliasing constructor makes a pointer to the port that counts as a reference to the sync.
    // The port belongs to the sync, so it cannot vanish while such a pointer is held.
    sync->remoteChanges_ = std::make_unique<SuiteDocumentRemoteChanges>(
        std::shared_ptr<SuiteDocumentSyncing>(sync, sync->port_.get()));
    // The same object serves the engine as the source of outgoing records and as the receiver of
    // fetched ones.
    sync->engine_->setSource(sync);
    sync->engine_->setDownstream(sync);
    sync->engine_->setPeriodicFetchInterval(defaultPeriodicFetchInterval);
    // Done last, when the parts made above are all in place.
    sync->installEngineCallbacks();
    return sync;
}

// Members are initialized in the order the class declares them. appKey_ and storeFile_ must stay
// ahead of the members built from them: key "draw" with store "/data/sync.db" gives
// "/data/SuiteSync-draw/outbox".
SuiteDocumentSync::SuiteDocumentSync(Options& options)
    : appKey_(std::move(options.appKey)),
      platform_(options.platform),
      folder_(standardized(options.documentsDirectory)),
      storeFile_(options.storeFile),
      deviceName_(options.deviceName ? *options.deviceName : systemDeviceName()),
      appBuild_(QM_VERSION),
      metadataZoneID_(SuiteDocsSchema::zoneID(appKey_)),
      bytesZoneID_(SuiteDocsSchema::bytesZoneID(appKey_)),
      work_("suitesync.documents." + appKey_, platform::QoS::utility),
      log_([sink = options.log, prefix = logPrefix(appKey_) + ": "](const std::string& message) {
          // Without a sink the line is dropped, so callers may log unconditionally.
          if (sink) sink(prefix + message);
      }),
      delivery_(
          std::make_shared<SuiteDocumentDelivery>("suitesync.documents." + appKey_ + ".callbacks")),
      outbox_(storeFile_.parent_path() / ("SuiteSync-" + appKey_) / "outbox"),
      thumbsDirectory_(storeFile_.parent_path() / ("SuiteSync-" + appKey_) / "thumbs"),
      incomingDirectory_(storeFile_.parent_path() / ("SuiteSync-" + appKey_) / "incoming") {}

// Members go in reverse order of declaration, so the uploads, scan and other parts are destroyed
// before the engine and the store they refer to.
SuiteDocumentSync::~SuiteDocumentSync() = default;

// --- settings

SuiteDocumentSync::FileFilter SuiteDocumentSync::fileFilter() const {
    // Answers a copy, so the application's filter runs without the lock and may itself call
    // setFileFilter.
    std::scoped_lock lock(fileFilterLock_);
    return fileFilter_;
}

void SuiteDocumentSync::setFileFilter(FileFilter filter) {
    std::scoped_lock lock(fileFilterLock_);
    fileFilter_ = std::move(filter);
}

bool SuiteDocumentSync::syncAll() {
    // An absent value or a failed read compares unequal to "1" and therefore counts as off.
    return store_->metaString(syncAllKey) == "1";
}

void SuiteDocumentSync::setSyncAll(bool syncAll) {
    // Stored before the scan is posted, so the scan finds the new choice. Switching it off writes
    // "0" and leaves enrolled documents enrolled.
    store_->setMetaString(syncAll ? "1" : "0", syncAllKey);
    if (!syncAll) return;
    // A weak pointer, so a waiting scan does not prolong the sync's life; if the sync is gone by
    // then, nothing runs.
    work_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->rescanDocuments();
    });
}

// --- shared routines

void SuiteDocumentSync::log(const std::string& message) const {
    log_(message);
}

std::vector<std::string> SuiteDocumentSync::stringList(const std::string& key) {
    return SuiteDocumentMetaLists::read(*store_, key);
}

// Replaces the whole list. To add or remove one entry, do the read and the write in the same step
// on the work queue, or an entry written in between is lost.
void SuiteDocumentSync::setStringList(const std::vector<std::string>& list,
                                      const std::string& key) {
    SuiteDocumentMetaLists::write(*store_, list, key);
}

std::vector<platform::UUID> SuiteDocumentSync::heldRemoteDeletions() {
    return remoteDeletions_->inbox().held();
}

// The queue is serial, so a step waiting there for another step would never end. onWork calls this
// before queueing its body, which turns a silent hang into an exception at the caller.
void SuiteDocumentSync::requireOffWork() const {
    if (work_.isCurrent())
        throw std::logic_error("a step waited for the work queue from the work queue itself");
}

}  // namespace suitesyncdocuments
