/*
 * Exchanges original photos between computers through request and payload records in the cloud.
 * Requests found by the sweep or handed over by applyFetchedRecords go to handleRequests on work_,
 * which fetches this computer's own fulfilled ones, puts those of shared folder participants
 * before the user, or serves the rest at once. Serving uploads the payload, then marks the request
 * fulfilled; the requester installs the file and deletes the request, and that deletion lets the
 * uploader remove its payload. Blocking cloud calls run on global queues, and lock_ guards the
 * bookkeeping that keeps a request from being served twice.
 */
#include "app/originals/OriginalExchangeService.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using State = librarykit::BTOriginalRequestState;
using platform::DispatchQueue;
using platform::QoS;
using platform::URL;

// stagingFolder creates its folders with this prefix and removeStagingLeftovers deletes only
// folders that carry it, so anything else lying in the staging root is left alone. Both must keep
// using the same text.
constexpr std::string_view stagingPrefix = "run-";

std::string stateText(State state) {
    return std::string(librarykit::storedText(state));
}

// An empty zone name on a folder row stands for the library zone. Comparing or addressing zones
// with the raw name would miss that case.
std::string zoneOrLibrary(const std::string& zoneName) {
    return zoneName.empty() ? std::string(BTSchema::libraryZoneName) : zoneName;
}

// The photo's file: the row's relative path below its root.
fs::path rowPath(const OriginalExchangePorts::AssetRow& row) {
    // The second part must stay relative: joining "/a" and "b/c.jpg" gives "/a/b/c.jpg", but an
    // absolute second part would replace the root altogether.
    return fs::path(row.rootPath) / row.relativePath;
}

// "a/b.jpg" gives "b.jpg", a text without a slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls a port that may not be set. An unset one answers with the empty value of its return type:
// no value for an optional, an empty list, false for a bool. Callers therefore treat "no port" and
// "nothing found" alike and need no check of their own.
template <class F, class... Args>
auto ask(const F& port, Args&&... args) -> decltype(port(std::forward<Args>(args)...)) {
    if (!port) return {};
    return port(std::forward<Args>(args)...);
}

}  // namespace

// Without an inbox the shared one is used. The sink given to records_ captures this, which holds
// because records_ is a member and goes away with the service.
OriginalExchangeService::OriginalExchangeService(OriginalExchangePorts ports,
                                                 std::shared_ptr<OriginalRequestInbox> inbox)
    : ports_(std::move(ports)),
      inbox_(inbox ? std::move(inbox) : OriginalRequestInbox::sharedPointer()),
      records_([this](const std::string& line) { log(line); }),
      work_("com.brambleton.sync.originals", QoS::utility) {}

OriginalExchangeService::~OriginalExchangeService() = default;

OriginalExchangeService& OriginalExchangeService::shared() {
    return platform::SharedInstance<OriginalExchangeService>::get();
}

// File and computer names from other computers' records and the server's
// texts: each line stays one.
void OriginalExchangeService::log(const std::string& line) const {
    if (ports_.log)
        ports_.log(logValue(line));
    else
        BufferedLogger::log(logValue(line));
}

// Writes a line once per key for the life of the service. The sweeps meet the same records again
// and again, so the keys join the record name to the reason: the same reason stays quiet, while a
// new one for the same record is still logged.
void OriginalExchangeService::logOnce(const std::string& key, const std::string& line) const {
    {
        // The lock ends before the line is written, so the sink runs without it. Callers must not
        // hold lock_ here either, as it is taken again.
        std::lock_guard guard(lock_);
        if (!loggedSkips_.insert(key).second) return;
    }
    log(line);
}

// Null when no port is set or the port has none to give; callers take that as the cloud being
// unavailable and stop early.
std::shared_ptr<cloud::Container> OriginalExchangeService::container() const {
    return ports_.container ? ports_.container() : nullptr;
}

std::optional<platform::UUID> OriginalExchangeService::deviceUUID() const {
    return ask(ports_.deviceUUID);
}

// The name that goes into this computer's requests, for the other side to show. A missing and an
// empty computer name both fall back to the generic text.
std::string OriginalExchangeService::requesterName() const {
    auto name = ask(ports_.computerName);
    return name && !name->empty() ? *name : "un computer";
}

std::vector<PendingOriginalRequest> OriginalExchangeService::awaitingApproval() const {
    std::vector<PendingOriginalRequest> values;
    std::lock_guard guard(lock_);
    for (const auto& [name, request] : awaitingApproval_) values.push_back(request);
    return values;
}

// The snapshot is taken on the calling thread, while the block is built, and only the copy travels
// to the main queue. Since awaitingApproval takes lock_, call this after releasing it.
void OriginalExchangeService::publishAwaitingApproval() {
    DispatchQueue::main().async(
        [inbox = inbox_, values = awaitingApproval()] { inbox->setPending(values); });
}

// The block holds the inbox and not the service, so a final "not busy" still arrives when the
// service is gone by then; otherwise the photo could stay marked busy.
void OriginalExchangeService::setBusy(const platform::UUID& assetID, bool busy) {
    DispatchQueue::main().async([inbox = inbox_, assetID, busy] { inbox->setBusy(assetID, busy); });
}

// --- Start and the sweep of open requests ---

void OriginalExchangeService::start() {
    auto cloudContainer = container();
    if (!cloudContainer) return;
    // The blocks hold the service weakly, and weak_from_this needs an owner: the service must live
    // in a shared_ptr, or the lock fails and the queued work does nothing. Cleaning up goes to the
    // background, apart from the sweep of requests, which should not wait for it.
    DispatchQueue::global(QoS::background).async([weak = weak_from_this(), cloudContainer] {
        auto self = weak.lock();
        if (!self) return;
        self->removeStagingLeftovers();
        // Without a device ID there is no telling which payloads are this computer's own, so
        // expired ones are left where they are.
        if (auto device = self->deviceUUID())
            self->records_.sweepExpiredPayloads(*cloudContainer, *device);
    });
    sweepOpenRequests();
}

// One sweep at a time: a call made while another runs is dropped, not queued. The number taken
// under the lock tells the sweep whether it also covers the shared folders.
void OriginalExchangeService::sweepOpenRequests() {
    if (!container()) return;
    std::uint64_t sweep = 0;
    {
        std::lock_guard guard(lock_);
        if (sweepRunning_) return;
        sweepRunning_ = true;
        sweep = ++sweepCount_;
    }
    DispatchQueue::global(QoS::userInitiated).async([weak = weak_from_this(), sweep] {
        if (auto self = weak.lock()) self->sweepOpenRequestsNow(sweep);
    });
}

// Runs on a global queue because each query blocks. sweepRunning_ must be cleared at the end
// whatever happened, so a missing container skips the reading instead of returning early; an early
// return would shut out later sweeps.
void OriginalExchangeService::sweepOpenRequestsNow(std::uint64_t sweep) {
    auto cloudContainer = container();
    std::vector<Sighting> open;
    if (cloudContainer) {
        auto& database = cloudContainer->privateCloudDatabase();
        std::vector<RecordZoneID> zones{RecordZoneID{std::string(BTSchema::libraryZoneName),
                                                     std::string(cloud::currentUserDefaultName)}};
        // The library zone is read in each sweep, the shared folder zones only in the first and
        // then in every third: sweeps 1, 3, 6 and 9 query them, while 2, 4, 5, 7 and 8 do not.
        // That saves one query per shared zone in the others.
        if (sweep == 1 || sweep % 3 == 0) {
            // Several folders can lie in one zone; the set makes sure it is queried once.
            std::set<std::string> shareZones;
            for (const auto& [folder, zone] : ask(ports_.folderZoneNames))
                if (BTSchema::isSharedFolderZoneName(zone)) shareZones.insert(zone);
            for (const auto& zone : shareZones)
                zones.push_back(RecordZoneID{zone, std::string(cloud::currentUserDefaultName)});
        }
        for (const auto& zone : zones) {
            // Reads the first page of results only, the default of query. A failure in one zone is
            // passed over and does not stop the remaining zones.
            auto records = OriginalExchangeRecords::query(
                database, std::string(BTSchema::RecordType::originalRequest), zone);
            if (!records) {
                // A zone that does not exist has no requests, so this is an empty answer and not
                // worth a line.
                if (records.error().code == cloud::CloudErrorCode::zoneNotFound) continue;
                // The key joins the zone and the error number: the same failure is logged once, a
                // different one in that zone again.
                const std::string key =
                    zone.zoneName + "|" + std::to_string(records.error().number());
                bool fresh = false;
                {
                    std::lock_guard guard(lock_);
                    fresh = loggedSweepErrors_.insert(key).second;
                }
                if (fresh)
                    log("📤 originale: non riesco a leggere le richieste aperte in " +
                        zone.zoneName + " — " + records.error().description +
                        " (indice queryable su recordName di BTOriginalRequest?) — resta solo la "
                        "strada del motore di sync");
                continue;
            }
            for (const auto& record : *records) {
                auto request = Request::read(record, platform::Date::now());
                if (!request) {
                    const auto& name = record.recordID().recordName;
                    logOnce(name + "|illeggibile",
                            "📤 originale: richiesta " + name + " in " + zone.zoneName +
                                " non leggibile (nome del record non nella forma "
                                "origreq-<foto>-<dispositivo>) — ignorata");
                    continue;
                }
                // The sweep collects what still waits for a decision or a delivery. Fulfilled and
                // refused requests reach handleRequests through applyFetchedRecords instead.
                if (request->state == State::fulfilled || request->state == State::denied) continue;
                open.push_back({std::move(*request), record.recordID()});
            }
        }
    }
    // The count is swapped under the lock and logged only when it changed and is not zero. Counts
    // of 2, 2, 0, 2 over four sweeps give a line for the first and the last.
    long before = 0;
    {
        std::lock_guard guard(lock_);
        before = lastOpenCount_;
        lastOpenCount_ = static_cast<long>(open.size());
    }
    if (static_cast<long>(open.size()) != before && !open.empty())
        log("📤 originale: " + std::to_string(open.size()) + " richieste aperte trovate lassù");
    if (!open.empty())
        work_.async([weak = weak_from_this(), open] {
            if (auto self = weak.lock()) self->handleRequests(open, privateScope);
        });
    std::lock_guard guard(lock_);
    sweepRunning_ = false;
}

// --- Records from the sync applier ---

void OriginalExchangeService::applyFetchedRecords(const std::vector<Record>& records, int scope) {
    std::vector<StagedPayload> staged;
    std::vector<Sighting> requests;
    for (const auto& record : records) {
        if (record.recordType() == BTSchema::RecordType::originalPayload) {
            if (auto payload = stagePayload(record)) staged.push_back(std::move(*payload));
            continue;
        }
        // Other record types also arrive here and read as no request; they pass silently. Only a
        // record whose type says request and that still cannot be read gets a line.
        if (auto request = Request::read(record, platform::Date::now())) {
            requests.push_back({std::move(*request), record.recordID()});
        } else if (record.recordType() == BTSchema::RecordType::originalRequest) {
            const auto& id = record.recordID();
            logOnce(id.recordName + "|illeggibile",
                    "📤 originale: richiesta " + id.recordName + " in " + id.zoneID.zoneName +
                        " non leggibile (nome del record non nella forma "
                        "origreq-<foto>-<dispositivo>) — ignorata");
        }
    }
    // Queued ahead of the requests: when a payload and its fulfilled request come in the same
    // batch, a mirrored photo is already installed by the time the request is looked at, and the
    // request then only needs deleting.
    if (!staged.empty())
        work_.async([weak = weak_from_this(), staged = std::move(staged)] {
            if (auto self = weak.lock()) self->installReceivedOriginals(staged);
        });
    if (!requests.empty())
        work_.async([weak = weak_from_this(), requests = std::move(requests), scope] {
            if (auto self = weak.lock()) self->handleRequests(requests, scope);
        });
}

// Creates this run's private folder on first use and returns the same one afterwards. A failure is
// not remembered, so the next payload tries again. The lock is held throughout, so that two
// threads cannot create two folders.
platform::FileResult<fs::path> OriginalExchangeService::stagingFolder() {
    std::lock_guard guard(lock_);
    if (stagingFolder_) return *stagingFolder_;
    const fs::path root = ports_.stagingRoot.empty() ? platform::Paths::caches() / "bt-originals"
                                                     : ports_.stagingRoot;
    if (auto made = platform::FileSystem::createDirectories(root); !made)
        return std::unexpected(made.error());
    ::chmod(root.c_str(), 0700);
    // mkdtemp replaces the six X in place with a unique ending and creates the folder with access
    // for this user alone, so `pattern` must be a writable string and holds the real path
    // afterwards.
    std::string pattern = (root / (std::string(stagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return platform::FileError::system(pattern, "mkdtemp", errno);
    stagingFolder_ = fs::path(pattern);
    return *stagingFolder_;
}

// Removes folders left by earlier runs, judged by age. The age matters beyond this run's own
// folder: another running copy of the program, or this one after `own` was read, may have just
// created a folder that is still in use.
void OriginalExchangeService::removeStagingLeftovers() const {
    const fs::path root = ports_.stagingRoot.empty() ? platform::Paths::caches() / "bt-originals"
                                                     : ports_.stagingRoot;
    std::optional<fs::path> own;
    {
        std::lock_guard guard(lock_);
        own = stagingFolder_;
    }
    auto entries = platform::FileSystem::listDirectory(root);
    if (!entries) return;
    // The file system stamps the folders with the wall clock.
    const double now = static_cast<double>(std::time(nullptr));
    for (const auto& entry : *entries) {
        const fs::path path = root / entry.name;
        // When no folder was created yet, `own` is empty and equals no path, so only the prefix
        // and the age decide.
        if (!entry.name.starts_with(stagingPrefix) || path == own) continue;
        auto info = platform::FileSystem::stat(path, false);
        if (!info || info->type != platform::FileType::directory) continue;
        if (now - info->modificationDate.unixTime() > stagingLeftoverAge)
            (void)platform::FileSystem::removeTree(path);
    }
}

// Copies the payload's file into the staging folder and returns it with the zone and the last
// writer, which installReceivedOriginals needs when the record itself is gone. None for a record
// that cannot be read or has no file; a failed copy is logged as well. The copy belongs to the
// receiver of the result, who must delete it.
std::optional<OriginalExchangeService::StagedPayload> OriginalExchangeService::stagePayload(
    const Record& record) {
    auto payload = Payload::read(record, platform::Date::now());
    if (!payload || !payload->original) return std::nullopt;
    auto file = payload->original->fileURL();
    if (!file) return std::nullopt;
    auto folder = stagingFolder();
    if (!folder) {
        log("📥 originale: byte non messi al sicuro — " + folder.error().description());
        return std::nullopt;
    }
    // A fresh name: nothing the sender wrote decides where the copy goes.
    const fs::path copy = *folder / platform::UUID::random().string();
    if (auto copied = platform::FileSystem::copyItem(file->path(), copy); !copied) {
        log("📥 originale: byte non messi al sicuro — " + copied.error().description());
        return std::nullopt;
    }
    // Stays empty when the record names no last writer. fromZoneOwner then finds no match in a
    // zone where it has to compare.
    std::optional<std::string> writer;
    if (const auto& id = record.lastModifiedUserRecordID()) writer = id->recordName;
    return StagedPayload{std::move(*payload), URL::fileURL(copy.string()), record.recordID().zoneID,
                         writer};
}

// Decides whether a payload may replace a local photo. In a zone of the current user, or one that
// is not a shared folder's, the writer is not compared. In another user's shared folder zone the
// record must have been last modified by the zone's owner, so a payload from a fellow participant
// is turned down.
bool OriginalExchangeService::fromZoneOwner(const StagedPayload& staged) {
    if (staged.zone.ownerName == cloud::currentUserDefaultName) return true;
    if (!BTSchema::isSharedFolderZoneName(staged.zone.zoneName)) return true;
    return staged.lastModifiedBy == staged.zone.ownerName;
}

// --- Serving ---

OriginalExchangeService::LocalOriginal OriginalExchangeService::localOriginal(
    const platform::UUID& assetID) const {
    // No row leaves the default result, which handleRequests treats as not in the store. With a
    // row the path is filled in even when the file is missing, for the log line, and `row` is set
    // whenever the kind is `found`; handleRequests relies on that.
    auto row = ask(ports_.asset, assetID);
    if (!row) return {};
    const auto path = rowPath(*row).string();
    const auto kind = platform::FileSystem::exists(path) ? LocalOriginal::Kind::found
                                                         : LocalOriginal::Kind::missingOnDisk;
    return {kind, path, std::move(row)};
}

// The name shown to the user for a zone, from the best source to the poorest: the last component
// of the first folder's display path, the mirrored folder's display name, then the bare zone name.
// Components "Viaggi" and "Roma" give "Roma".
std::string OriginalExchangeService::folderName(const std::string& zoneName) const {
    const auto rows = ask(ports_.foldersInZone, zoneName);
    if (!rows.empty()) {
        const auto pieces = BTSchema::pathComponents(rows.front().displayPath);
        if (!pieces.empty()) return pieces.back();
    }
    if (auto name = ask(ports_.mirroredDisplayName, zoneName)) return *name;
    return zoneName;
}

// Takes a request for serving, or refuses when it is being served or was already served with the
// same or a later request time. With 10:00 served, the same record seen again at 10:00 is refused,
// while one renewed at 10:05 is accepted. After true, the caller must remove the name from
// inFlight_ when done, or the request stays blocked.
bool OriginalExchangeService::claim(const std::string& recordName, const Request& request) {
    std::lock_guard guard(lock_);
    if (inFlight_.contains(recordName)) return false;
    if (auto it = served_.find(recordName);
        it != served_.end() && !(request.requestedAt > it->second))
        return false;
    inFlight_.insert(recordName);
    return true;
}

// Sorts sightings into those to fetch, skip, show to the user or serve. The same request may come
// from the sweep and from the sync, more than once, so each outcome has to bear repetition: skips
// go through logOnce, and served ones are recognised by their request time.
void OriginalExchangeService::handleRequests(const std::vector<Sighting>& sightings, int scope) {
    const auto device = deviceUUID();
    if (!device) {
        logOnce("*|nodevice", "📤 originale: " + std::to_string(sightings.size()) +
                                  " richiesta/e ignorate — questo computer non ha ancora un "
                                  "deviceID nello store della sync");
        return;
    }
    std::map<std::string, PendingOriginalRequest> fresh;
    for (const auto& [request, recordID] : sightings) {
        const auto& name = recordID.recordName;
        const auto& zone = recordID.zoneID;
        // A request of this computer is not served here, even if the file exists: it is either
        // ready to fetch or waits for another device.
        if (request.requesterDeviceID == *device) {
            switch (request.state) {
                case State::fulfilled:
                    // The fetch must leave work_: it blocks on the cloud, and it calls work_.sync,
                    // which would wait forever for the very queue it was running on.
                    DispatchQueue::global(QoS::userInitiated)
                        .async([weak = weak_from_this(), request, zone, scope] {
                            if (auto self = weak.lock())
                                self->fetchFulfilledOriginal(request, zone, scope);
                        });
                    break;
                case State::denied:
                    log("📥 originale: " + request.fileName + " — il proprietario ha rifiutato");
                    break;
                case State::pending:
                case State::approved:
                    logOnce(name + "|mia", "📤 originale: " + request.fileName +
                                               " — richiesta di QUESTO computer (" +
                                               stateText(request.state) + "), non la servo io");
                    break;
            }
            continue;
        }
        const std::string requester = request.requesterName.value_or("un altro dispositivo");
        if (request.state == State::fulfilled || request.state == State::denied) {
            // The state is part of the key, so a request first seen refused and later fulfilled
            // gets a line for each.
            logOnce(name + "|stato-" + stateText(request.state),
                    "📤 originale: " + request.fileName + " chiesto da " + requester + " — già " +
                        stateText(request.state) + ", niente da fare");
            continue;
        }
        const auto local = localOriginal(request.assetID);
        switch (local.kind) {
            case LocalOriginal::Kind::missingOnDisk:
                logOnce(name + "|nodisk", "📤 originale: " + request.fileName + " chiesto da " +
                                              requester +
                                              " — il file non c'è su questo computer (" +
                                              local.path + "), non la servo");
                continue;
            case LocalOriginal::Kind::notInStore:
                logOnce(
                    name + "|nostore",
                    "📤 originale: " + request.fileName + " (" +
                        librarykit::uppercaseUUIDString(request.assetID) + ") chiesto da " +
                        requester +
                        " — la foto non è nello store della sync di questo computer, non la servo");
                continue;
            case LocalOriginal::Kind::found:
                break;
        }
        {
            // The same test as in claim, made early so that a request already served is neither
            // logged as being sent nor shown for approval again. It reserves nothing; claim
            // repeats it under the lock when serving starts.
            std::lock_guard guard(lock_);
            if (inFlight_.contains(name)) continue;
            if (auto it = served_.find(name);
                it != served_.end() && !(request.requestedAt > it->second))
                continue;
        }
        if (scope == privateScope && BTSchema::isSharedFolderZoneName(zone.zoneName)) {
            // A participant's request waits for the user, whatever state the
            // participant stored, and only for photos of the shared folder.
            const auto folder = ask(ports_.folderWithID, local.row->folderID);
            // The folder's zone must be the one the request lies in. A photo whose folder has an
            // empty zone name counts as the library's and differs from any shared zone, so a
            // participant asking for it there gets no entry in the list.
            if (!folder || zoneOrLibrary(folder->zoneName) != zone.zoneName) continue;
            // The name shown is that of the local file, not the one written in the request, so the
            // user decides on the photo that would really be sent. Keying by record name also
            // folds repeated sightings in one batch into the last.
            fresh[name] = PendingOriginalRequest{request.assetID,       request.requesterDeviceID,
                                                 request.requesterName, lastComponent(local.path),
                                                 request.requestedAt,   zone.zoneName,
                                                 zone.ownerName,        folderName(zone.zoneName)};
            continue;
        }
        log("📤 originale: " + request.fileName + " chiesto da " + requester +
            " — lo mando (stesso account)");
        serve(request, recordID, URL::fileURL(local.path), scope);
    }
    if (fresh.empty()) return;
    std::vector<PendingOriginalRequest> newcomers;
    {
        std::lock_guard guard(lock_);
        for (auto& [name, request] : fresh) {
            // Known requests are refreshed with their latest values but not announced again; only
            // newcomers are logged, after the lock is released.
            if (!awaitingApproval_.contains(name)) newcomers.push_back(request);
            awaitingApproval_[name] = request;
        }
    }
    for (const auto& request : newcomers)
        log("📤 originale: " + request.requesterLabel() + " chiede " + request.fileName + " da “" +
            request.folderName + "” — in attesa di approvazione");
    publishAwaitingApproval();
}

// Uploads the file and then marks the request fulfilled, in that order, so the requester does not
// find a fulfilled request before its payload exists. Returns at once; the upload goes on through
// the main queue and a global one. Called for requests of the same account and for those the user
// approved.
void OriginalExchangeService::serve(const Request& request, const RecordID& recordID,
                                    const URL& file, int scope) {
    const auto& name = recordID.recordName;
    auto cloudContainer = container();
    const auto device = deviceUUID();
    if (!cloudContainer || !device) {
        logOnce(name + "|nocontainer", "📤 originale: " + request.fileName +
                                           " non servito — CloudKit o deviceID non disponibili");
        return;
    }
    // Claimed before anything visible changes: a second caller leaves here without touching the
    // approval list or the busy mark.
    if (!claim(name, request)) return;
    {
        std::lock_guard guard(lock_);
        awaitingApproval_.erase(name);
    }
    publishAwaitingApproval();
    // The inspector shows the photo busy before its upload starts: the upload
    // is sent on from the main queue, where no worker waits for it.
    DispatchQueue::main().async([weak = weak_from_this(), request, recordID, file, scope,
                                 cloudContainer, device = *device] {
        auto self = weak.lock();
        if (!self) return;
        self->inbox_->setBusy(request.assetID, true);
        DispatchQueue::global(QoS::userInitiated)
            .async([weak, request, recordID, file, scope, cloudContainer, device] {
                auto self = weak.lock();
                if (!self) return;
                auto& database = OriginalExchangeRecords::database(*cloudContainer, scope);
                const bool uploaded = self->records_.uploadPayload(
                    file, request.assetID, request.fileName, recordID.zoneID, database, device);
                if (uploaded) {
                    // Only this final state is written to the cloud. The approval itself exists in
                    // memory alone, in the request passed by approve.
                    Request done = request;
                    done.state = State::fulfilled;
                    done.decidedAt = platform::Date::now();
                    const bool saved =
                        self->records_.saveRecord(done.newRecord(recordID.zoneID), database,
                                                  "consegna di " + request.fileName);
                    // The name leaves inFlight_ on success and failure alike, but enters served_
                    // only once the fulfilled state is saved. After a failed save a later sighting
                    // can upload again, replacing the earlier payload. A participant's request
                    // then returns to the approval list, since serving took it off.
                    std::lock_guard guard(self->lock_);
                    self->inFlight_.erase(recordID.recordName);
                    if (saved) self->served_[recordID.recordName] = request.requestedAt;
                } else {
                    std::lock_guard guard(self->lock_);
                    self->inFlight_.erase(recordID.recordName);
                }
                self->setBusy(request.assetID, false);
            });
    });
}

// Looks each photo up again on work_, as the file may have moved or vanished while the request
// waited. A photo no longer found keeps its place in the approval list; the others continue.
void OriginalExchangeService::approve(const std::vector<PendingOriginalRequest>& requests) {
    if (requests.empty()) return;
    work_.async([weak = weak_from_this(), requests] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& pending : requests) {
            const auto local = self->localOriginal(pending.assetID);
            if (local.kind != LocalOriginal::Kind::found) {
                self->log("📤 originale: " + pending.fileName +
                          " approvata ma il file non e' su questo computer — richiesta lasciata in "
                          "attesa");
                continue;
            }
            const Request request{pending.assetID,       pending.requesterDeviceID,
                                  pending.requesterName, pending.fileName,
                                  pending.requestedAt,   State::approved,
                                  platform::Date::now(), BTSchema::currentVersion};
            // Rebuilds the record's identity from the pending entry. The name must equal the one
            // handleRequests stored it under, because claim and the approval list go by it. The
            // private scope fits, as only requests from there are put up for approval.
            const RecordID id{pending.recordName(),
                              RecordZoneID{pending.zoneName, pending.ownerName}};
            self->log("📤 originale: approvata " + pending.fileName + " per " +
                      pending.requesterLabel());
            self->serve(request, id, URL::fileURL(local.path), privateScope);
        }
    });
}

// Takes the request off the list at once and saves the refusal in the background. Without a
// container nothing changes and it stays listed. If the save fails, the record is still open in
// the cloud, and a later sighting puts it back before the user.
void OriginalExchangeService::refuse(const PendingOriginalRequest& pending) {
    auto cloudContainer = container();
    if (!cloudContainer) return;
    {
        std::lock_guard guard(lock_);
        awaitingApproval_.erase(pending.recordName());
    }
    publishAwaitingApproval();
    const Request request{pending.assetID,       pending.requesterDeviceID, pending.requesterName,
                          pending.fileName,      pending.requestedAt,       State::denied,
                          platform::Date::now(), BTSchema::currentVersion};
    DispatchQueue::global(QoS::utility)
        .async([weak = weak_from_this(), request, cloudContainer,
                zone = RecordZoneID{pending.zoneName, pending.ownerName}] {
            if (auto self = weak.lock())
                (void)self->records_.saveRecord(request.newRecord(zone),
                                                cloudContainer->privateCloudDatabase(),
                                                "rifiuto di " + request.fileName);
        });
    log("📤 originale: rifiutata " + pending.fileName);
}

// A deleted request was either delivered or withdrawn. It leaves the approval list, and this
// device's payload for the photo is removed if no other open need for it remains. Deleted records
// whose names are not those of requests are ignored.
void OriginalExchangeService::applyDeletedRecordIDs(const std::vector<RecordID>& ids) {
    std::vector<std::pair<platform::UUID, RecordID>> deleted;
    for (const auto& id : ids)
        if (auto parsed = BTAssetID::originalRequestIDs(id.recordName))
            deleted.emplace_back(parsed->first, id);
    if (deleted.empty()) return;
    {
        std::lock_guard guard(lock_);
        for (const auto& [asset, id] : deleted) awaitingApproval_.erase(id.recordName);
    }
    publishAwaitingApproval();
    // Removing payloads blocks on the cloud and so runs off the caller's thread; the list above is
    // already up to date by then.
    DispatchQueue::global(QoS::utility).async([weak = weak_from_this(), deleted] {
        auto self = weak.lock();
        if (!self) return;
        auto cloudContainer = self->container();
        const auto device = self->deviceUUID();
        if (!cloudContainer || !device) return;
        for (const auto& [asset, id] : deleted)
            self->records_.removeDeliveredPayload(*cloudContainer, *device, asset, id.zoneID);
    });
}

// --- Requesting and fetching ---

std::optional<OriginalExchangeService::Target> OriginalExchangeService::target(
    const URL& photo) const {
    if (!container()) return std::nullopt;
    const URL url = photo.standardized();
    if (auto entry = ask(ports_.mirroredEntryContaining, url)) {
        const auto assetID = ask(ports_.mirroredAssetID, url);
        const auto found = assetID ? entry->assets.find(librarykit::uppercaseUUIDString(*assetID))
                                   : entry->assets.end();
        if (found != entry->assets.end()) {
            // A device folder belongs to this account, so its request goes to the private
            // database; other mirrored folders are reached through the shared one. An empty owner
            // name means the current user.
            const bool fromDevice = entry->isDeviceFolder();
            return Target{
                *assetID,
                found->second.fileName,
                RecordZoneID{entry->zoneName, entry->ownerName.empty()
                                                  ? std::string(cloud::currentUserDefaultName)
                                                  : entry->ownerName},
                fromDevice ? privateScope : sharedScope,
                URL::fileURL((fs::path(entry->localURL.path()) / found->second.localName).string()),
                !fromDevice,
                found->second.localSource == "original"};
        }
    }
    // Only the folder's symbolic links are resolved, so that the path matches the stored folder.
    // The file keeps the name it was given: a photo that is itself a link is looked up under the
    // link's name.
    const std::string folder =
        url.deletingLastPathComponent().standardized().resolvingSymlinksInPath().path();
    const auto row = ask(ports_.folderAt, folder);
    const auto asset = ask(ports_.assetInFolder, folder, url.lastPathComponent());
    if (!row || !asset) return std::nullopt;
    const auto destination = rowPath(*asset);
    return Target{
        asset->assetID,
        lastComponent(asset->relativePath),
        RecordZoneID{zoneOrLibrary(row->zoneName), std::string(cloud::currentUserDefaultName)},
        privateScope,
        URL::fileURL(destination.string()),
        BTSchema::isSharedFolderZoneName(row->zoneName),
        platform::FileSystem::exists(destination)};
}

// Writes one pending request per photo that is known but not yet here. The record name is formed
// from photo and device, so asking again renews the same record with a newer time, and that is
// what lets claim accept it once more. The saves run side by side on a global queue.
void OriginalExchangeService::requestOriginals(const std::vector<URL>& photos) {
    if (photos.empty()) return;
    work_.async([weak = weak_from_this(), photos] {
        auto self = weak.lock();
        if (!self) return;
        const auto device = self->deviceUUID();
        if (!device) return;
        auto cloudContainer = self->container();
        int count = 0;
        for (const auto& photo : photos) {
            const auto target = self->target(photo);
            if (!target) {
                self->log("📥 originale: " + photo.lastPathComponent() +
                          " non e' nella libreria sincronizzata — niente da chiedere");
                continue;
            }
            if (target->alreadyHere) {
                self->log("📥 originale: " + target->fileName + " c'e' gia' su questo computer");
                continue;
            }
            const Request request{target->assetID,       *device,
                                  self->requesterName(), target->fileName,
                                  platform::Date::now(), State::pending,
                                  std::nullopt,          BTSchema::currentVersion};
            DispatchQueue::global(QoS::utility)
                .async(
                    [weak, request, zone = target->zoneID, scope = target->scope, cloudContainer] {
                        if (auto self = weak.lock())
                            (void)self->records_.saveRecord(
                                request.newRecord(zone),
                                OriginalExchangeRecords::database(*cloudContainer, scope),
                                "richiesta di " + request.fileName);
                    });
            // Counts the requests handed over for saving, not those saved; a failed save is logged
            // by saveRecord.
            ++count;
        }
        if (count > 0) self->log("📥 originale: chieste " + std::to_string(count) + " foto");
    });
}

// Where an original is to be written and whether it is already there. A library photo counts as
// present when its file exists; a mirrored one only when its source is "original", because a
// preview may occupy the same place. `row` is set exactly when the destination is not mirrored.
std::optional<OriginalExchangeService::OriginalDestination>
OriginalExchangeService::destinationForOriginal(const platform::UUID& assetID) const {
    if (auto row = ask(ports_.asset, assetID)) {
        const auto path = rowPath(*row);
        return OriginalDestination{URL::fileURL(path.string()), false,
                                   platform::FileSystem::exists(path), std::move(row)};
    }
    if (auto entry = ask(ports_.mirroredEntryHolding, assetID)) {
        const auto found = entry->assets.find(librarykit::uppercaseUUIDString(assetID));
        if (found != entry->assets.end())
            return OriginalDestination{
                URL::fileURL((fs::path(entry->localURL.path()) / found->second.localName).string()),
                true, found->second.localSource == "original", std::nullopt};
    }
    return std::nullopt;
}

// Downloads and installs the original of a fulfilled request of this computer. The request is
// deleted only after the file is in place, since the deletion tells the uploader that its payload
// can go; on any failure it stays. Must not run on work_.
void OriginalExchangeService::fetchFulfilledOriginal(const Request& request,
                                                     const RecordZoneID& zone, int scope) {
    auto cloudContainer = container();
    if (!cloudContainer) return;
    auto& database = OriginalExchangeRecords::database(*cloudContainer, scope);
    const RecordID payloadID{BTAssetID::originalPayloadRecordName(request.assetID),
                             OriginalExchangeRecords::payloadZone(zone)};
    const auto& fileName = request.fileName;
    const auto deleteRequest = [&] {
        records_.deleteRecords({request.recordID(zone)}, database, "richiesta di " + fileName);
    };
    std::optional<OriginalDestination> destination;
    // The lookup runs on work_, like the other uses of these ports, and takes its turn behind
    // installations already queued. Waiting for it is what makes the captures by reference valid.
    work_.sync([&] { destination = destinationForOriginal(request.assetID); });
    if (!destination) {
        log("📥 originale: " + fileName +
            " e' pronto ma non so piu' dove metterlo — lascio la richiesta");
        return;
    }
    // The photo came by another way, for instance as a payload installed by
    // installReceivedOriginals. Nothing is downloaded, but the request still has to go.
    if (destination->alreadyHere) {
        deleteRequest();
        return;
    }
    setBusy(request.assetID, true);
    // From here on the photo is marked busy, so every exit has to clear the mark; this one also
    // logs the reason and keeps the request.
    const auto giveUp = [&](const std::string& line) {
        log(line);
        setBusy(request.assetID, false);
    };
    const std::string notYet =
        "📥 originale: " + fileName + " risulta consegnato ma il file non c'e' ancora";
    auto fetched = database.fetchRecord(payloadID);
    if (!fetched)
        return giveUp("📥 originale: " + fileName + " non scaricato — " +
                      fetched.error().description);
    auto payload = Payload::read(*fetched, platform::Date::now());
    if (!payload || !payload->original) return giveUp(notYet);
    auto file = payload->original->fileURL();
    if (!file) return giveUp(notYet);
    std::optional<std::string> writer;
    if (const auto& id = fetched->lastModifiedUserRecordID()) writer = id->recordName;
    if (!fromZoneOwner(StagedPayload{*payload, *file, payloadID.zoneID, writer})) {
        setBusy(request.assetID, false);  // the request stays for the owner's own payload
        return;
    }

    if (destination->mirrored) {
        // False also when the port is not set. The request then stays, as the file was not
        // installed.
        if (!ask(ports_.installMirroredOriginal, request.assetID, *file)) {
            setBusy(request.assetID, false);
            return;
        }
    } else {
        // The row is there because destinationForOriginal sets it for each destination that is not
        // mirrored.
        const auto& row = *destination->row;
        auto installed = ports_.installFile
                             ? ports_.installFile(file->path(), row.rootPath, row.relativePath)
                             : std::unexpected(std::string("installazione non disponibile"));
        if (!installed)
            return giveUp("📥 originale: " + fileName + " non scaricato — " + installed.error());
    }
    log("📥 originale: " + fileName + " salvato in " +
        destination->url.deletingLastPathComponent().path() + " (" +
        platform::ByteCountText::file(payload->byteSize) + ")");
    deleteRequest();
    setBusy(request.assetID, false);
}

// Puts staged payloads in place of previews in mirrored folders; photos of the library's own rows
// are not handled here but by fetchFulfilledOriginal. This method owns the staged copies, so each
// way out of the loop body deletes the item's file.
void OriginalExchangeService::installReceivedOriginals(const std::vector<StagedPayload>& staged) {
    const auto device = deviceUUID();
    for (const auto& item : staged) {
        const auto& payload = item.payload;
        const auto drop = [&] {
            std::error_code ignored;
            fs::remove(item.file.path(), ignored);
        };
        // This computer's own upload comes back through the sync like any other record; there is
        // nothing to install.
        if (payload.uploaderDeviceID == device) {
            drop();
            continue;
        }
        if (!fromZoneOwner(item)) {
            drop();
            continue;
        }
        const auto entry = ask(ports_.mirroredEntryHolding, payload.assetID);
        // Points into `entry`, which must therefore outlive its last use in the log line below.
        const SharedFolderAssetEntry* photo = nullptr;
        if (entry)
            if (auto found = entry->assets.find(librarykit::uppercaseUUIDString(payload.assetID));
                found != entry->assets.end())
                photo = &found->second;
        // No mirrored folder holds the photo, or its original is already here. A payload delivered
        // twice ends at this point and is not installed again.
        if (!photo || photo->localSource == "original") {
            drop();
            continue;
        }
        // The port must be finished with the file when it returns, because the copy is deleted
        // right after, whether or not the installation succeeded.
        if (ask(ports_.installMirroredOriginal, payload.assetID, item.file))
            log("📥 originale: " + photo->fileName + " ricevuto da “" + entry->displayName + "” (" +
                platform::ByteCountText::file(payload.byteSize) + ") — al posto dell'anteprima");
        drop();
    }
}

// --- Sending into a shared folder ---

bool OriginalExchangeService::anyInSharedFolder(const std::vector<URL>& photos) const {
    if (photos.empty() || !container()) return false;
    for (const auto& photo : photos) {
        const auto folder = photo.standardized()
                                .deletingLastPathComponent()
                                .standardized()
                                .resolvingSymlinksInPath();
        const auto row = ask(ports_.folderAt, folder.path());
        if (row && BTSchema::isSharedFolderZoneName(row->zoneName)) return true;
    }
    return false;
}

// Uploads originals without a request: no request record is written, and the participants receive
// the payloads through their own sync. Photos outside the shared folders are logged and skipped,
// and files that no longer exist are skipped silently.
void OriginalExchangeService::sendOriginalsToShare(const std::vector<URL>& photos) {
    if (photos.empty()) return;
    auto cloudContainer = container();
    if (!cloudContainer) return;
    work_.async([weak = weak_from_this(), photos, cloudContainer] {
        auto self = weak.lock();
        if (!self) return;
        const auto device = self->deviceUUID();
        if (!device) return;
        int count = 0;
        for (const auto& photo : photos) {
            const URL url = photo.standardized();
            // The same form of the folder path as in target and anyInSharedFolder; a different one
            // would miss the stored folder.
            const std::string folder =
                url.deletingLastPathComponent().standardized().resolvingSymlinksInPath().path();
            const auto row = ask(self->ports_.folderAt, folder);
            const auto asset =
                row && BTSchema::isSharedFolderZoneName(row->zoneName)
                    ? ask(self->ports_.assetInFolder, folder, url.lastPathComponent())
                    : std::nullopt;
            if (!asset) {
                self->log("📤 originale: " + url.lastPathComponent() +
                          " non e' in una cartella condivisa — non lo mando");
                continue;
            }
            if (!platform::FileSystem::exists(url.path())) continue;
            // Each upload blocks, so it gets its own block on a global queue and work_ stays free
            // for requests. The zone is the folder's own; uploadPayload derives the payload zone
            // from it.
            DispatchQueue::global(QoS::utility)
                .async([weak, url, asset = *asset, zone = row->zoneName, cloudContainer,
                        device = *device] {
                    if (auto self = weak.lock())
                        (void)self->records_.uploadPayload(
                            url, asset.assetID, lastComponent(asset.relativePath),
                            RecordZoneID{zone, std::string(cloud::currentUserDefaultName)},
                            cloudContainer->privateCloudDatabase(), device);
                });
            // Counts uploads started, not finished; the log line below can appear before the first
            // of them is done.
            ++count;
        }
        if (count > 0)
            self->log("📤 originale: " + std::to_string(count) +
                      " originale/i mandati nella cartella condivisa (gesto dell'utente)");
    });
}

}  // namespace quillmarsh
