/*
 * Shares one of the user's own folders by moving its records from the library zone into a zone
 * with its own zone-wide share, and moves them back when sharing ends. The zone name stored with
 * each folder row records where that folder's records are, and lets an interrupted move be taken
 * up again. Sharing and stopping claim the zone name, open a maintenance bracket and use the same
 * move routine. Reading the state and changing participants first fetch the share, which may
 * repair it. These calls block on the cloud, and sharing and stopping also wait for the main
 * queue, so they must not run on it.
 */
#include "app/sharing/FolderShareService.hpp"

#include <algorithm>
#include <map>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharing/BTFolderTree.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/SensitiveContentGate.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/VipsSupport.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
namespace core = BTFolderShareCore;
using librarykit::BTSchema;

namespace {

// True for the shared folder and for its subfolders alike, since their rows carry the same zone
// name.
bool inShareZone(const FolderShareService::FolderRow& row) {
    return BTSchema::isSharedFolderZoneName(row.zoneName);
}

// The zone name contains the ID of the folder it was made for. If folder A was shared and B lies
// inside it, both rows name A's zone, but only A's ID matches.
bool isShareRoot(const FolderShareService::FolderRow& row) {
    return inShareZone(row) && BTSchema::sharedFolderID(row.zoneName) == row.folderID;
}

std::string lastComponent(const std::string& path) {
    return platform::URL::fileURL(path, true).lastPathComponent();
}

cloud::RecordZoneID libraryZone() { return core::zoneID(BTSchema::libraryZoneName); }

// Opens the maintenance bracket on the main queue before anything moves, and
// ends it on every path out of the scope.
class MaintenanceBracket {
public:
    // The sync call returns only after maintenance has begun, so no record moves earlier and
    // `zones` may be captured by reference. On the main queue it would wait for itself.
    MaintenanceBracket(const FolderShareServicePorts& ports,
                       const std::vector<cloud::RecordZoneID>& zones)
        : ports_(ports) {
        if (ports_.beginZoneMaintenance)
            platform::DispatchQueue::main().sync([this, &zones] { ports_.beginZoneMaintenance(zones); });
    }
    ~MaintenanceBracket() {
        // Queued and not awaited. The main queue keeps its order, so a refresh that moveRecords()
        // queued earlier runs before maintenance ends.
        if (ports_.endZoneMaintenance) platform::DispatchQueue::main().async(ports_.endZoneMaintenance);
    }
    MaintenanceBracket(const MaintenanceBracket&) = delete;
    MaintenanceBracket& operator=(const MaintenanceBracket&) = delete;

private:
    // Borrowed from the service, whose ports must outlive the bracket.
    const FolderShareServicePorts& ports_;
};

// Gives a claimed zone name back on every return. Its users declare it before the bracket, so it
// is destroyed after it: the end of maintenance is already queued when the next share or stop can
// claim the zone.
class ZoneClaim {
public:
    ZoneClaim(std::function<void()> release) : release_(std::move(release)) {}
    ~ZoneClaim() { release_(); }
    ZoneClaim(const ZoneClaim&) = delete;
    ZoneClaim& operator=(const ZoneClaim&) = delete;

private:
    std::function<void()> release_;
};

}  // namespace

// A cloud error takes precedence over the sharing error, and one without a text of its own gets
// the default text for its code.
std::string FolderShareFailure::description() const {
    if (cloud) return cloud->description.empty() ? std::string(cloud::defaultDescription(cloud->code))
                                                 : cloud->description;
    return error.description();
}


bool isFromMyDevicesFolder(const platform::URL& folder) {
    const std::string path = FolderShareBadges::standardizedPath(folder);
    const std::string devices =
        FolderShareBadges::standardizedPath(SharedFolderParticipantService::devicesFolderURL());
    // The added slash keeps siblings out: with "/x/Devices" as the base, "/x/Devices/a" matches
    // and "/x/Devices2" doesn't.
    return path == devices || path.starts_with(devices + "/");
}

FolderShareServicePorts FolderShareServicePorts::standard() {
    FolderShareServicePorts p;
    p.store = &SyncStore::shared();
    p.privateDatabase = cloud::programPrivateDatabase;
    p.isMirrored = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().isMirroredURL(url);
    };
    p.isFromMyDevices = isFromMyDevicesFolder;
    // The gate asks on the main thread; the share waits here for its answer.
    p.checkContent = [](const platform::URL& folder, const std::string& name)
        -> std::expected<void, FolderShareError> {
        auto outcome = std::make_shared<std::expected<void, FolderShareError>>();
        platform::Semaphore answered;
        platform::DispatchQueue::main().async([folder, name, outcome, answered]() mutable {
            checkFolderBeforeSharing(SensitiveContentGatePorts::standard(), folder, name,
                                     [outcome, answered](std::expected<void, FolderShareError> result) mutable {
                                         *outcome = std::move(result);
                                         answered.signal();
                                     });
        });
        // Blocks until the gate has called back. On the main thread this would never return,
        // because the block that asks could not run.
        answered.wait();
        return *outcome;
    };
    p.beginZoneMaintenance = [](const std::vector<cloud::RecordZoneID>& zones) {
        std::vector<std::string> names;
        for (const auto& zone : zones) names.push_back(zone.zoneName);
        LibrarySyncManager::shared().beginMaintenance(names);
    };
    p.endZoneMaintenance = [] { LibrarySyncManager::shared().endMaintenance(); };
    p.refreshSharedZoneFolders = [] { LibrarySyncManager::shared().refreshSharedZoneFolders(); };
    p.thumbnail = [](const platform::URL& folder) {
        return FolderShareService::shareThumbnail(folder, FavoriteThumbnailStore::defaultFolder());
    };
    p.refreshBadges = [] { FolderShareBadges::shared().refresh(); };
    p.rememberNames = [](const cloud::ShareData& share, const std::string& zoneName) {
        SharedFolderParticipantService::shared().people().learnNames(share, zoneName);
    };
    p.markedLink = [](const std::string& link) { return CloudKitEnvironment::markedName(link); };
    p.environment = [] {
        return std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current())) + ": " +
               CloudKitEnvironment::detectionReason();
    };
    p.log = [](const std::string& line) { BufferedLogger::log(line); };
    return p;
}

// Every failure gives nothing instead of an error, so a folder without a usable preview is still
// shared, only without a picture.
std::optional<cloud::Bytes> FolderShareService::shareThumbnail(const platform::URL& folder,
                                                             const std::filesystem::path& previews) {
    constexpr int side = 256;
    const auto canonical = FavoriteThumbnailStore::canonicalPath(platform::URL::fileURL(folder.path(), true));
    auto file = FavoriteThumbnailStore::previewFileURL(previews, canonical);
    file += ".png";
    if (!platform::FileSystem::exists(file)) return std::nullopt;
    // Stretched to the square, shrunk while it loads.
    VipsImage* out = nullptr;
    if (vips_thumbnail(file.c_str(), &out, side, "height", side, "size", VIPS_SIZE_FORCE, nullptr) != 0) {
        (void)platform::takeVipsError();
        return std::nullopt;
    }
    // Takes ownership at once, so the image is also released when saving fails.
    platform::VipsImagePtr image(out);
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_pngsave_buffer(image.get(), &buffer, &length, nullptr) != 0) {
        (void)platform::takeVipsError();
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Copied first, because libvips allocates the buffer and leaves it to the caller to release
    // with g_free.
    cloud::Bytes png(bytes, bytes + length);
    g_free(buffer);
    return png;
}

FolderShareService& FolderShareService::shared() {
    return platform::SharedInstance<FolderShareService>::get();
}

FolderShareService::FolderShareService(FolderShareServicePorts ports) : ports_(std::move(ports)) {
    // Participants' names, zone names and the server's texts: each line stays one.
    if (ports_.log)
        ports_.log = [log = std::move(ports_.log)](const std::string& line) {
            log(logValue(line));
        };
}

// Returns false when the name is already in the set. A share derives the name from the folder's ID
// and a stop takes it from the row, so the two exclude each other for the same folder.
bool FolderShareService::claim(const std::string& zone) {
    std::lock_guard lock(mutex_);
    return zonesUnderWay_.insert(zone).second;
}

void FolderShareService::release(const std::string& zone) {
    std::lock_guard lock(mutex_);
    zonesUnderWay_.erase(zone);
}

void FolderShareService::onMain(std::function<void()> block) const {
    if (block) platform::DispatchQueue::main().async(std::move(block));
}

void FolderShareService::log(const std::string& line) const {
    if (ports_.log) ports_.log(line);
}

std::string FolderShareService::folderName(const FolderRow& row) const {
    return lastComponent(row.macPath);
}

std::string FolderShareService::linkText(const Record& share) const {
    const auto* data = share.share();
    if (!data || !data->url) return "senza URL";
    return ports_.markedLink ? ports_.markedLink(*data->url) : *data->url;
}

// Gives nothing both without a store and for a folder the store doesn't know. A returned row
// therefore proves that ports_.store is set, which the callers rely on when they use it unchecked.
std::optional<FolderShareService::FolderRow> FolderShareService::folderRow(
    const platform::URL& folder) const {
    if (!ports_.store) return std::nullopt;
    auto row = ports_.store->folder(FolderShareBadges::standardizedPath(folder));
    if (!row) return std::nullopt;
    return *row;
}

// A change tag belongs to one record in one zone, so after a move the stored tag no longer fits
// the asset's record. The updates are only queued here, one per asset, and their results are not
// awaited.
void FolderShareService::clearChangeTags(const std::vector<platform::UUID>& assetIDs) {
    if (!ports_.store) return;
    for (const auto& id : assetIDs) {
        ports_.store->performAsync([id](librarykit::BTSyncStoreLite& lite) -> SyncStore::Result<void> {
            auto cleared = lite.setRecordChangeTag(std::nullopt, id);
            if (!cleared)
                return std::unexpected(SyncStoreError{SyncStoreError::Kind::database, cleared.error().message});
            return {};
        });
    }
}

// Moves the given folders and their assets between two zones, in either direction, and fails
// unless everything that could be copied was saved. With a total of 10, 7 migrated and 1 missing,
// 2 are unsaved and the call fails; with 3 missing it succeeds. The callers depend on this, as
// success lets stopSharing() delete the source zone.
core::Result<void> FolderShareService::moveRecords(const std::vector<FolderRow>& rows,
                                                   const cloud::RecordZoneID& from,
                                                   const cloud::RecordZoneID& to,
                                                   cloud::Database& database,
                                                   const Progress& progress) {
    std::vector<BTFolderShareUnit> units;
    std::vector<platform::UUID> allAssets;
    for (const auto& row : rows) {
        BTFolderShareUnit unit{row.folderID, {}};
        if (ports_.store) {
            if (auto assets = ports_.store->assets(row))
                for (const auto& asset : *assets) unit.assetIDs.push_back(asset.assetID);
        }
        allAssets.insert(allAssets.end(), unit.assetIDs.begin(), unit.assetIDs.end());
        units.push_back(std::move(unit));
    }
    core::MigrationCallbacks callbacks;
    callbacks.log = ports_.log;
    callbacks.progress = progress;
    // Writes the new zone into the row as each folder is done. After an interruption, share()
    // recognises finished subfolders by it and doesn't move them again.
    callbacks.unitDone = [this, &to](const BTFolderShareUnit& unit) {
        if (ports_.store) (void)ports_.store->setZoneName(to.zoneName, unit.folderID);
    };
    // True only on the way back to the library, false on the way into a share zone.
    const bool includeProxies = !BTSchema::isSharedFolderZoneName(to.zoneName);
    auto moved = core::migrate(units, from, to, database, includeProxies, false, callbacks);
    // Also done when some records were left unsaved, since others may have moved.
    if (moved) clearChangeTags(allAssets);
    // Queued after a failure as well, because folders finished before it already carry the new
    // zone name.
    onMain(ports_.refreshSharedZoneFolders);
    if (!moved) return std::unexpected(moved.error());
    // Copies that were made but not saved: their records stay where they were.
    if (const int unsaved = moved->total - moved->migrated - moved->missing; unsaved > 0)
        return std::unexpected(cloud::CloudError::make(
            cloud::CloudErrorCode::partialFailure,
            platform::L10n::format(platform::L10n::text("share.error.unsavedRecords",
                                                        "%lld of %lld records could not be copied"),
                                   std::int64_t{unsaved}, std::int64_t{moved->total})));
    return {};
}

// Answers whether deleting the zone would lose nothing: true when each record name collected from
// it is also found in the library. False means keep the zone, and an error means the question
// couldn't be answered. An empty zone collects no names and gives true.
core::Result<bool> FolderShareService::leftoverZoneIsCopy(const cloud::RecordZoneID& zone,
                                                          cloud::Database& database) {
    std::vector<cloud::RecordID> inLibrary;
    cloud::ZoneChangesRequest request;
    request.zoneID = zone;
    // No fields are asked for, because only the record names are compared.
    request.desiredKeys = std::vector<std::string>{};
    for (;;) {
        auto page = database.recordZoneChanges(request);
        if (!page) {
            // A zone that no longer exists has nothing to lose.
            if (page.error().code == cloud::CloudErrorCode::zoneNotFound) return true;
            return std::unexpected(page.error());
        }
        for (const auto& [id, record] : page->modifications) {
            if (!record) continue;
            // Proxy records have their own zone beside the library's, so their counterparts must
            // be looked up there.
            const bool proxy = id.recordName.starts_with(librarykit::BTAssetID::proxyPrefix);
            inLibrary.push_back({id.recordName, proxy ? core::proxiesZoneID(libraryZone()) : libraryZone()});
        }
        if (!page->moreComing) break;
        request.since = page->token;
    }
    // CloudKit limits how many items one request may carry, so the names go in groups of 400: 850
    // names are asked for as 0 to 399, 400 to 799 and 800 to 849.
    for (std::size_t start = 0; start < inLibrary.size(); start += 400) {
        cloud::FetchRecordsRequest fetch;
        fetch.recordIDs.assign(inLibrary.begin() + static_cast<std::ptrdiff_t>(start),
                               inLibrary.begin() + static_cast<std::ptrdiff_t>(std::min(inLibrary.size(), start + 400)));
        fetch.desiredKeys = std::vector<std::string>{};
        auto found = database.fetchRecords(fetch);
        if (!found) {
            // A partial failure means that at least one counterpart couldn't be fetched. That
            // counts as "not a copy", so the zone is kept.
            if (found.error().code == cloud::CloudErrorCode::partialFailure) return false;
            return std::unexpected(found.error());
        }
    }
    return true;
}

// Refuses what it can from local data, claims the zone, has the content checked, and only then
// touches the cloud: zone first, then share, then records. A failure in the cloud part undoes
// nothing; the zone, the share and the rows already moved stay, and a later call continues from
// them.
std::expected<cloud::Record, FolderShareError> FolderShareService::share(const platform::URL& folder,
                                                                        const Progress& progress) {
    using Kind = FolderShareError::Kind;
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!database) return std::unexpected(FolderShareError::of(Kind::syncUnavailable));
    if (ports_.isMirrored && ports_.isMirrored(folder)) {
        return std::unexpected(FolderShareError::notOurs(
            folder.lastPathComponent(), ports_.isFromMyDevices && ports_.isFromMyDevices(folder)));
    }
    auto row = folderRow(folder);
    if (!row) return std::unexpected(FolderShareError::notEnrolled(folder.lastPathComponent()));
    // An interrupted share doesn't end up here on the next try, because the folder's own row is
    // the last unit handed to the move.
    if (inShareZone(*row)) return std::unexpected(FolderShareError::of(Kind::alreadyShared));
    const std::string name = folderName(*row);
    const std::string zoneName = BTSchema::sharedFolderZoneName(row->folderID);
    if (!claim(zoneName)) {
        log("⚠️ 🤝 SHARE: “" + name + "” — una condivisione della stessa cartella e' gia' in corso");
        return std::unexpected(FolderShareError::of(Kind::busy));
    }
    ZoneClaim claimed([this, zoneName] { release(zoneName); });

    // Asked under the claim, so a second attempt gets busy while the first still waits for an
    // answer. It comes before the bracket, so maintenance isn't held open during that wait.
    if (ports_.checkContent) {
        if (auto checked = ports_.checkContent(folder, name); !checked)
            return std::unexpected(checked.error());
    }
    const cloud::RecordZoneID zone = core::zoneID(zoneName);
    std::vector<FolderRow> subfolders;
    if (auto found = ports_.store->folders(*row, false)) subfolders = std::move(*found);
    if (auto ancestor = ports_.store->sharedAncestor(*row); ancestor && *ancestor)
        return std::unexpected(FolderShareError::insideExistingShare(lastComponent((*ancestor)->macPath)));

    // Subfolders in another share, and everything inside them, stay there.
    std::vector<FolderRow> otherShares;
    // Rows already in this folder's own zone are not another share; they come from an earlier
    // attempt and must stay in the list to be recognised below.
    for (const auto& sub : subfolders)
        if (inShareZone(sub) && sub.zoneName != zoneName) otherShares.push_back(sub);
    std::vector<FolderRow> toMove;
    for (const auto& sub : subfolders) {
        const bool setAside = std::ranges::any_of(otherShares, [&sub](const FolderRow& other) {
            return BTFolderTree::isRow(sub, other, true);
        });
        if (!setAside) toMove.push_back(sub);
    }
    if (toMove.size() < subfolders.size()) {
        // The set drops duplicate names and sorts them. Only the roots of the other shares are
        // named, although the number in the line counts every folder left out.
        std::set<std::string> names;
        for (const auto& other : otherShares)
            if (isShareRoot(other)) names.insert(lastComponent(other.macPath));
        std::string joined;
        for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
        log("🤝 SHARE: " + std::to_string(subfolders.size() - toMove.size()) +
            " cartelle restano nella loro condivisione (" + joined + ") — non entrano in " + zoneName);
    }
    // What still has to move. If 2 of 6 subfolders already carry the zone name, 4 are pending and
    // the line below reports 2 as done.
    std::vector<FolderRow> pending;
    for (const auto& sub : toMove)
        if (sub.zoneName != zoneName) pending.push_back(sub);
    if (pending.size() < toMove.size()) {
        log("🤝 SHARE: riprendo una migrazione interrotta — " +
            std::to_string(toMove.size() - pending.size()) + " sottocartelle erano gia' passate");
    }
    log("🤝 SHARE: condivido “" + name + "” e " + std::to_string(toMove.size()) +
        " sottocartelle → zona " + zoneName);

    MaintenanceBracket bracket(ports_, {libraryZone(), core::proxiesZoneID(libraryZone()), zone});
    // A core error other than shareMissing is reported as a share without a link; everything else
    // becomes migrationFailed with its text. cloudFail passes no core error, so it always takes
    // the second way.
    auto fail = [&](const core::Failure& failure) -> std::unexpected<FolderShareError> {
        if (failure.core && *failure.core != BTFolderShareCoreError::shareMissing)
            return std::unexpected(FolderShareError::of(Kind::shareWithoutURL));
        log("⚠️ SHARE: “" + name + "” non condivisa — " + failure.description());
        return std::unexpected(FolderShareError::migrationFailed(failure.description()));
    };
    auto cloudFail = [&](const cloud::CloudError& error) { return fail(core::Failure{std::nullopt, error}); };

    // Equal sizes mean that no subfolder has moved yet, which includes a folder without subfolders
    // (0 and 0). Once one has moved, the zone holds its records and must not be considered for
    // deletion.
    if (pending.size() == toMove.size()) {
        // A zone left by an abandoned attempt may hold the only copy of records
        // whose sources were already deleted: it goes only when nothing is lost.
        auto exists = core::zoneExists(zone, *database);
        if (!exists) return cloudFail(exists.error());
        if (*exists) {
            auto copy = leftoverZoneIsCopy(zone, *database);
            if (!copy) return cloudFail(copy.error());
            if (*copy) {
                if (auto deleted = core::deleteZone(zone, *database); !deleted)
                    return cloudFail(deleted.error());
                log("🤝 SHARE: zona " + zoneName + " rimasta da un tentativo precedente — la butto");
            } else {
                log("🤝 SHARE: zona " + zoneName +
                    " rimasta da un tentativo precedente con record che la libreria non ha piu' — "
                    "la tengo e riprendo");
            }
        }
    }
    // Reached as well when a leftover zone was kept, so this must also work for a zone that
    // already exists.
    if (auto created = core::createZone(zone, *database); !created) return cloudFail(created.error());
    auto existing = core::fetchZone(zone, *database);
    if (!existing) return cloudFail(existing.error());
    // The new record only fills the variable when there is no share yet; createShare's result
    // replaces it below. An existing share is reused, which keeps its link.
    Record share = existing->value_or(Record::makeZoneWideShare(zone));
    if (*existing) {
        log("🤝 SHARE: riuso la CKShare gia' creata per " + zoneName);
    } else {
        auto made = core::createShare(zone, name, ports_.thumbnail ? ports_.thumbnail(folder) : std::nullopt,
                                      core::shareType, *database);
        if (!made) return fail(made.error());
        share = std::move(*made);
    }
    std::vector<FolderRow> units = pending;
    // The folder itself goes last. Until its turn its row still names the library zone, so a call
    // after an interruption passes the alreadyShared check and resumes.
    units.push_back(*row);
    if (auto moved = moveRecords(units, libraryZone(), zone, *database, progress); !moved)
        return cloudFail(moved.error());
    log("🤝 SHARE: “" + name + "” condivisa — " + linkText(share) +
        (ports_.environment ? " [" + ports_.environment() + "]" : std::string()));
    return share;
}

// Corrects only the local store, for a share whose zone is gone from the cloud: every row listed
// under that zone is set back to the library zone and its assets lose their change tags. No record
// is moved, so the caller must first have made sure that the zone doesn't exist.
void FolderShareService::clearShareMark(const FolderRow& row) {
    const std::string library(BTSchema::libraryZoneName);
    std::vector<FolderRow> rows;
    if (auto found = ports_.store->folders(row.zoneName)) rows = std::move(*found);
    for (const auto& member : rows) {
        (void)ports_.store->setZoneName(library, member.folderID);
        std::vector<platform::UUID> ids;
        if (auto assets = ports_.store->assets(member))
            for (const auto& asset : *assets) ids.push_back(asset.assetID);
        clearChangeTags(ids);
    }
    onMain(ports_.refreshSharedZoneFolders);
    onMain(ports_.refreshBadges);
}

// Has three outcomes: the share's record, an empty value when the folder has no share, or a
// failure. Besides reading, it may create a missing share or clear the local marks, so even a
// state query can change the cloud and the store.
std::expected<std::optional<cloud::Record>, FolderShareFailure>
FolderShareService::repairedShare(const FolderRow& row, cloud::Database& database) {
    const auto zone = core::zoneID(row.zoneName);
    auto share = core::fetchZone(zone, database);
    if (!share) return std::unexpected(FolderShareFailure{share.error(), {}});
    if (*share) return std::move(*share);
    // Only the root may be repaired. For a subfolder, creating a share or clearing marks would act
    // on a zone made for another folder.
    if (!isShareRoot(row)) return std::optional<Record>{};
    // Separates two cases that both yield no share: a zone that is gone, where the local mark is
    // wrong, and a zone that has merely lost its share, which is made again.
    auto exists = core::zoneExists(zone, database);
    if (!exists) return std::unexpected(FolderShareFailure{exists.error(), {}});
    const std::string name = folderName(row);
    if (!*exists) {
        log("⚠️ 🤝 SHARE: “" + name + "” risulta condivisa ma la zona " + row.zoneName +
            " non esiste nel cloud — tolgo il contrassegno");
        clearShareMark(row);
        return std::optional<Record>{};
    }
    log("🤝 SHARE: la zona " + row.zoneName + " di “" + name +
        "” esiste ma non ha nessuna CKShare — la creo adesso");
    const auto url = platform::URL::fileURL(row.macPath, true);
    auto made = core::createShare(zone, name, ports_.thumbnail ? ports_.thumbnail(url) : std::nullopt,
                                  core::shareType, database);
    if (!made) {
        // The same division as in share(): only shareMissing and cloud errors keep their own text.
        if (made.error().core && *made.error().core != BTFolderShareCoreError::shareMissing)
            return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(FolderShareError::Kind::shareWithoutURL)});
        log("⚠️ 🤝 SHARE: “" + name + "” non riparata — " + made.error().description());
        return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::repairFailed(made.error().description())});
    }
    log("🤝 SHARE: condivisione di “" + name + "” riparata — " + linkText(*made));
    onMain(ports_.refreshBadges);
    return std::optional<Record>{std::move(*made)};
}

// Only a folder the store doesn't know is an error. Without a database, after a failed read or
// without a share, the caller gets the local fields with isShared left as it was built; link and
// participants are filled in only from a share that was read.
std::expected<BTFolderShareState, FolderShareError> FolderShareService::state(const platform::URL& folder) {
    auto row = folderRow(folder);
    if (!row) return std::unexpected(FolderShareError::notEnrolled(folder.lastPathComponent()));
    BTFolderShareState state;
    state.folderID = row->folderID;
    state.displayName = folderName(*row);
    state.zoneName = row->zoneName;
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!inShareZone(*row) || !database) return state;
    auto share = repairedShare(*row, *database);
    if (!share) {
        log("⚠️ 🤝 SHARE: stato di “" + state.displayName + "” non leggibile — " + share.error().description());
        return state;
    }
    if (!*share) return state;
    state.isShared = true;
    if (const auto* data = (*share)->share()) {
        if (ports_.rememberNames) ports_.rememberNames(*data, row->zoneName);
        state.url = data->url;
        for (const auto& participant : data->participants) state.participants.emplace_back(participant);
    }
    return state;
}

// Works on the whole zone, not on a subtree: asked for a subfolder of a share, it brings back
// every folder in that zone. The order matters: the share is deleted first, which ends the others'
// access, then the records move, and the zone goes last.
std::expected<void, FolderShareError> FolderShareService::stopSharing(const platform::URL& folder,
                                                                      const Progress& progress) {
    using Kind = FolderShareError::Kind;
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!database) return std::unexpected(FolderShareError::of(Kind::syncUnavailable));
    auto row = folderRow(folder);
    if (!row) return std::unexpected(FolderShareError::notEnrolled(folder.lastPathComponent()));
    if (!inShareZone(*row)) return std::unexpected(FolderShareError::of(Kind::notShared));
    const std::string name = folderName(*row);
    if (!claim(row->zoneName)) {
        log("⚠️ 🤝 SHARE: “" + name + "” — una condivisione della stessa cartella e' gia' in corso");
        return std::unexpected(FolderShareError::of(Kind::busy));
    }
    ZoneClaim claimed([this, zone = row->zoneName] { release(zone); });
    const auto zone = core::zoneID(row->zoneName);
    std::vector<FolderRow> others;
    if (auto found = ports_.store->folders(row->zoneName)) {
        for (auto& member : *found)
            if (member.folderID != row->folderID) others.push_back(std::move(member));
    }
    std::vector<FolderRow> rows = BTFolderTree::sortedByDepth(std::move(others));
    // The requested folder comes last, so after a failed move its row normally still names the
    // share zone and a second call passes the notShared check.
    rows.push_back(*row);
    log("🤝 SHARE: ritiro la condivisione di “" + name + "” (" + std::to_string(rows.size()) + " cartelle)");

    MaintenanceBracket bracket(ports_, {zone, libraryZone(), core::proxiesZoneID(libraryZone())});
    auto fail = [&](const cloud::CloudError& error) -> std::unexpected<FolderShareError> {
        const core::Failure failure{std::nullopt, error};
        log("⚠️ SHARE: “" + name + "” non riportata indietro — " + failure.description());
        return std::unexpected(FolderShareError::unshareFailed(failure.description()));
    };
    auto share = core::fetchZone(zone, *database);
    if (!share) return fail(share.error());
    // Absent when an earlier attempt already deleted it; the call then goes straight on to the
    // remaining records.
    if (*share) {
        if (auto deleted = core::deleteShare(**share, *database); !deleted) return fail(deleted.error());
    }
    if (auto moved = moveRecords(rows, zone, libraryZone(), *database, progress); !moved)
        return fail(moved.error());
    // Deleting a zone deletes every record in it. That is why a move with even one unsaved record
    // returns above and leaves the zone standing.
    if (auto deleted = core::deleteZone(zone, *database); !deleted) return fail(deleted.error());
    log("🤝 SHARE: “" + name + "” di nuovo solo nella libreria personale");
    return {};
}

// Turns repairedShare()'s empty value into notShared, so success always carries a record. A folder
// unknown to the store is reported as notShared here too, not as notEnrolled.
std::expected<cloud::Record, FolderShareFailure> FolderShareService::folderShare(
    const platform::URL& folder) {
    using Kind = FolderShareError::Kind;
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!database) return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(Kind::syncUnavailable)});
    auto row = folderRow(folder);
    if (!row || !inShareZone(*row))
        return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(Kind::notShared)});
    auto share = repairedShare(*row, *database);
    if (!share) return std::unexpected(share.error());
    if (!*share) return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(Kind::notShared)});
    return std::move(**share);
}

namespace {

// The window reloads the server's state after a failure.
std::expected<void, FolderShareFailure> participantChanged(
    const core::Result<std::optional<std::string>>& changed) {
    // Only the failure is converted; the optional text inside a success is left to the callers,
    // who log it.
    if (!changed) {
        return std::unexpected(FolderShareFailure{changed.error(), {}});
    }
    return {};
}

}  // namespace

std::expected<void, FolderShareFailure> FolderShareService::setPermission(
    cloud::ParticipantPermission permission, const std::string& personID,
    const platform::URL& folder) {
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!database)
        return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(FolderShareError::Kind::syncUnavailable)});
    // Fetched anew for each change, so the edit starts from the server's present record and not
    // from what a window last showed. A missing share may be created on the way.
    auto share = folderShare(folder);
    if (!share) return std::unexpected(share.error());
    auto changed = core::setPermission(permission, personID, *share, *database);
    if (auto ok = participantChanged(changed); !ok) return ok;
    // An empty value is still a success; there is just no name to log.
    if (*changed) {
        log("🤝 SHARE: " + **changed + " ora " +
            (permission == cloud::ParticipantPermission::readWrite ? "puo' modificare" : "puo' solo vedere"));
    }
    return {};
}

std::expected<void, FolderShareFailure> FolderShareService::removeParticipant(
    const std::string& personID, const platform::URL& folder) {
    cloud::Database* database = ports_.privateDatabase ? ports_.privateDatabase() : nullptr;
    if (!database)
        return std::unexpected(FolderShareFailure{std::nullopt, FolderShareError::of(FolderShareError::Kind::syncUnavailable)});
    // As in setPermission(), the person is looked up in a newly fetched share, and a failure to
    // get it ends the call before anything is removed.
    auto share = folderShare(folder);
    if (!share) return std::unexpected(share.error());
    auto removed = core::removeParticipant(personID, *share, *database);
    if (auto ok = participantChanged(removed); !ok) return ok;
    if (*removed) log("🤝 SHARE: " + **removed + " non ha piu' accesso");
    return {};
}

}  // namespace quillmarsh
