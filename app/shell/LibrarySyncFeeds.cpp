/*
 * Adapts library sync, the originals exchange and web publishing to the plain rows and values that
 * the preferences and inspector show. Reads take the current value of an observable or query the
 * sync store, then convert it; actions are passed on to the manager or the exchange. The observe
 * methods join several subscriptions into one, whose callback carries no data, so a listener reads
 * the feed again after each call. The preferences adapter alone keeps state of its own, the last
 * account reading. The activity and publishing feeds hold references, so the objects they are
 * built over must outlive them.
 */
#include "app/shell/LibrarySyncFeeds.hpp"

#include <filesystem>
#include <tuple>

#include "app/folders/FolderManager.hpp"
#include "app/originals/OriginalExchangeService.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "library-kit/BTAssetID.hpp"

namespace quillmarsh {

using platform::cloud::AccountStatus;
using Lite = librarykit::BTSyncStoreLite;

namespace {

// Subscriptions cancelled together.
platform::Subscription together(std::vector<platform::Subscription> parts) {
    // The parts sit behind a shared pointer so that the cancelling closure can be copied while all
    // copies act on one list. Running it again finds the list empty and does nothing.
    auto held = std::make_shared<std::vector<platform::Subscription>>(std::move(parts));
    return platform::Subscription([held] { held->clear(); });
}

constexpr platform::SubscribeOptions laterOnMain{.skipCurrent = true, .deliverOnMain = true};

}  // namespace

std::optional<LibrarySyncCore::FolderPreview> favoriteFolderPreview(
    const std::filesystem::path& previewFolder, const std::string& folderPath) {
    // The same canonical path serves the picture's file name and the lookup of its counts, so both
    // refer to one folder however its path was spelled.
    const auto canonical =
        FavoriteThumbnailStore::canonicalPath(platform::URL::fileURL(folderPath, true));
    auto file = FavoriteThumbnailStore::previewFileURL(previewFolder, canonical);
    // Appended rather than set as an extension, which would cut a name at its last dot.
    file += ".png";
    // The overload with an error code does not throw: a file that is missing or cannot be examined
    // simply means no preview.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) return std::nullopt;
    LibrarySyncCore::FolderPreview preview{.file = std::move(file)};
    // A picture without a counts record is still returned, with the count fields left at their
    // defaults.
    if (const auto counts = FavoriteThumbnailStore::persistedCounts(previewFolder, canonical))
        std::tie(preview.photoCount, preview.totalBytes) = *counts;
    return preview;
}

platform::Subscription observeManagerChanges(LibrarySyncManager& manager,
                                             std::function<void()> changed) {
    std::vector<platform::Subscription> parts;
    parts.push_back(manager.status.subscribe([changed](const LibrarySyncStatus&) { changed(); },
                                             laterOnMain));
    parts.push_back(manager.lastError.subscribe(
        [changed](const std::optional<std::string>&) { changed(); }, laterOnMain));
    parts.push_back(manager.accountStatus.subscribe([changed](const AccountStatus&) { changed(); },
                                                    laterOnMain));
    return together(std::move(parts));
}

// MARK: Preferences

ManagerSyncPreferences::ManagerSyncPreferences(LibrarySyncManager& manager,
                                               AccountStatusSource readAccount)
    : manager_(manager),
      readAccount_(std::move(readAccount)),
      account_(std::make_shared<std::optional<AccountReading>>()) {
    // The callback holds the reading weakly, so a status delivered after this object is gone finds
    // nothing to write to.
    std::weak_ptr<std::optional<AccountReading>> weak = account_;
    accountFollower_ = manager_.accountStatus.subscribe(
        [weak](const AccountStatus& status) {
            const auto account = weak.lock();
            // An undetermined status is passed over, so it does not wipe out a known reading or
            // the stored reason why the account could not be read.
            if (account && status != AccountStatus::couldNotDetermine)
                *account = AccountReading{status, {}};
        },
        {.skipCurrent = true, .deliverOnMain = true});
}

bool ManagerSyncPreferences::isSyncEnabled() const { return manager_.isSyncEnabled(); }
void ManagerSyncPreferences::pause() { manager_.pauseUploads(); }
void ManagerSyncPreferences::resume() { manager_.resumeUploads(); }

SyncStatusPresentation ManagerSyncPreferences::status() const {
    return SyncStatusPresentation(manager_.status.get());
}

bool ManagerSyncPreferences::isIdle() const {
    return manager_.status.get().kind == LibrarySyncStatus::Kind::idle;
}

// Two lifetimes are at work here. The fetched reading is stored as long as this object lives, even
// if the pane has closed meanwhile, while the callback runs only as long as the returned
// subscription has not been cancelled.
platform::Subscription ManagerSyncPreferences::observeChanges(std::function<void()> changed) {
    // The pane appears: it asks for the account again.
    auto alive = std::make_shared<bool>(true);
    fetchAccountStatus(
        [weak = std::weak_ptr(account_), alive = std::weak_ptr(alive),
         changed](const AccountReading& reading) {
            const auto account = weak.lock();
            if (!account) return;
            *account = reading;
            // The reading is stored before the callback runs, so a listener that asks for the
            // account text sees the new answer.
            if (!alive.expired()) changed();
        },
        readAccount_);
    auto managerChanges = std::make_shared<platform::Subscription>(
        observeManagerChanges(manager_, std::move(changed)));
    // The closure owns the only lasting reference to the flag; the local one ends with this
    // method. Cancelling drops it, which silences an account answer still on its way, and then
    // ends the manager's subscriptions.
    return platform::Subscription([alive, managerChanges]() mutable {
        alive.reset();
        managerChanges->cancel();
    });
}

// An empty message counts as no error here, whereas the inspector's feed passes on the manager's
// value unchanged.
std::optional<std::string> ManagerSyncPreferences::lastError() const {
    auto error = manager_.lastError.get();
    if (error && error->empty()) return std::nullopt;
    return error;
}

std::optional<std::string> ManagerSyncPreferences::accountText() const {
    return accountReadingText(*account_);
}

// False until the first reading arrives; the outer pointer is set in the constructor and is never
// null, only the optional inside it can be empty.
bool ManagerSyncPreferences::accountAvailable() const {
    return *account_ && (*account_)->status == AccountStatus::available;
}

// Looks only for the file and does not open the database; a failed check reads as absent.
bool ManagerSyncPreferences::hasLibraryDatabase() const {
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::path(SyncStore::syncFolderURL().path()) / "library.sqlite", ignored);
}

void ManagerSyncPreferences::estimateStorage(std::function<void(LibraryStorageEstimate)> done) {
    manager_.core().estimateStorage(std::move(done));
}

// Exclusions are read straight from the settings, but changed through the manager, in the two
// methods below.
std::vector<std::string> ManagerSyncPreferences::excludedFolders() const {
    return LibrarySyncSettings::excludedFolders();
}

bool ManagerSyncPreferences::isExcluded(const platform::URL& folder) const {
    return LibrarySyncSettings::isExcluded(folder);
}

void ManagerSyncPreferences::addExcludedFolder(const platform::URL& folder) {
    manager_.excludeFolder(folder);
}

void ManagerSyncPreferences::removeExcludedFolder(const std::string& path) {
    manager_.includeFolder(path);
}

void ManagerSyncPreferences::enrollBrowsedFolder(const platform::URL& folder,
                                                 const std::vector<ImageFile>& images) {
    manager_.enrollBrowsedFolder(folder, images);
}

// MARK: Inspector

ManagerSyncActivityFeed::ManagerSyncActivityFeed(LibrarySyncManager& manager, SyncStore& store)
    : manager_(manager), store_(store) {}

SyncActivityStatus ManagerSyncActivityFeed::status() const {
    using Kind = LibrarySyncStatus::Kind;
    using Shown = SyncActivityStatus::Kind;
    // One copy is taken, so the kind and the text come from the same status even if the manager
    // publishes another. The text is passed on for scanning and error only.
    const auto status = manager_.status.get();
    switch (status.kind) {
        case Kind::scanning:
            return {Shown::scanning, status.text};
        case Kind::uploading:
            return {Shown::uploading, {}};
        case Kind::error:
            return {Shown::error, status.text};
        case Kind::disabled:
            return {Shown::disabled, {}};
        case Kind::idle:
            return {Shown::idle, {}};
        case Kind::paused:
            return {Shown::paused, {}};
    }
    return {};
}

bool ManagerSyncActivityFeed::accountAvailable() const {
    return manager_.accountStatus.get() == AccountStatus::available;
}

std::optional<platform::Date> ManagerSyncActivityFeed::lastSyncDate() const {
    return manager_.lastSyncDate.get();
}

// Gives none for a malformed ID, a failed store read or an unknown asset. The path is built from
// the row alone, so a returned URL does not prove that the file is still there.
std::optional<platform::URL> ManagerSyncActivityFeed::assetFile(const std::string& assetID) const {
    const auto id = platform::UUID::parse(assetID);
    if (!id) return std::nullopt;
    const auto row = store_.asset(*id);
    // The outer test is for a failed read, the inner one for a read that found no row.
    if (!row || !*row) return std::nullopt;
    // Joining root "/photos" and relative path "trip/a.jpg" gives "/photos/trip/a.jpg".
    return platform::URL::fileURL(
        (std::filesystem::path((*row)->rootPath) / (*row)->relativePath).string());
}

void ManagerSyncActivityFeed::estimateStorage(std::function<void(SyncStorageEstimate)> done) {
    manager_.core().estimateStorage(
        [done = std::move(done)](LibrarySyncManager::StorageEstimate e) {
            done(SyncStorageEstimate{e.estimatedCloudBytes, e.predictedCloudBytes});
        });
}

// Returns sent first and total second. An error in any folder gives up the whole count, so a
// partial sum is never shown as the total. Two folders, one with 2 of 3 thumbnails sent and one
// with 0 of 1, give {2, 4}.
std::optional<std::pair<std::int64_t, std::int64_t>> syncThumbnailCounts(SyncStore& store) {
    // Every row of every folder, at every read.
    auto counts =
        store.perform([](Lite& lite) -> Lite::Result<std::pair<std::int64_t, std::int64_t>> {
            auto folders = lite.allFolders();
            if (!folders) return std::unexpected(folders.error());
            std::pair<std::int64_t, std::int64_t> sentAndTotal{0, 0};
            for (const auto& folder : *folders) {
                auto rows = lite.assets(folder.folderID);
                if (!rows) return std::unexpected(rows.error());
                for (const auto& row : *rows) {
                    ++sentAndTotal.second;
                    // The test adds 1 or 0: a row counts as sent once it has an upload time
                    // recorded, whatever that time is.
                    sentAndTotal.first += row.thumbUploadedForMtime.has_value();
                }
            }
            return sentAndTotal;
        });
    if (!counts) return std::nullopt;
    return *counts;
}

namespace {

std::vector<SyncPendingAsset> shownRows(const std::vector<Lite::AssetRow>& rows) {
    std::vector<SyncPendingAsset> shown;
    shown.reserve(rows.size());
    for (const auto& row : rows) shown.push_back({row.rootPath, row.relativePath, row.pendingMask});
    return shown;
}

}  // namespace

std::optional<std::vector<SyncPendingAsset>> syncPendingAssets(SyncStore& store, std::size_t limit) {
    // The store takes an int, so the limit has to fit in one.
    auto rows = store.pendingAssets(static_cast<int>(limit));
    if (!rows) return std::nullopt;
    return shownRows(*rows);
}

std::optional<std::pair<std::int64_t, std::int64_t>> ManagerSyncActivityFeed::thumbnailCounts()
    const {
    return syncThumbnailCounts(store_);
}

std::optional<std::vector<SyncPendingAsset>> ManagerSyncActivityFeed::pendingAssets(
    std::size_t limit) const {
    return syncPendingAssets(store_, limit);
}

std::optional<std::string> ManagerSyncActivityFeed::lastError() const {
    return manager_.lastError.get();
}

// None means that the store failed or has no such folder; a known folder without rows gives an
// empty list instead. The path is normalised first, so the lookup does not depend on how the
// caller spelled it.
std::optional<std::vector<SyncPendingAsset>> ManagerSyncActivityFeed::folderAssets(
    const std::string& folderPath) const {
    const auto folder =
        store_.folder(std::string_view(LibrarySyncSettings::normalPath(folderPath)));
    if (!folder || !*folder) return std::nullopt;
    auto rows = store_.assets(**folder);
    if (!rows) return std::nullopt;
    return shownRows(*rows);
}

namespace {

// IDs become uppercase text here, and heldRequest compares in the same form; changing one side
// alone would make approve and deny find no request.
SyncOriginalRequest shownRequest(const PendingOriginalRequest& pending) {
    return {librarykit::uppercaseUUIDString(pending.assetID),
            librarykit::uppercaseUUIDString(pending.requesterDeviceID),
            pending.requesterName,
            pending.fileName,
            pending.requestedAt,
            pending.folderName};
}

// The inbox's request the row shows; none once it was decided or withdrawn.
std::optional<PendingOriginalRequest> heldRequest(const SyncOriginalRequest& shown) {
    // Asset and requesting device together identify a request, since two devices may ask for the
    // same photo. The match is returned as a copy, so it stays valid when the decision changes the
    // list.
    for (const auto& pending : OriginalExchangeService::shared().inbox().pending.get())
        if (librarykit::uppercaseUUIDString(pending.assetID) == shown.assetID &&
            librarykit::uppercaseUUIDString(pending.requesterDeviceID) == shown.requesterDeviceID)
            return pending;
    return std::nullopt;
}

}  // namespace

std::vector<SyncOriginalRequest> ManagerSyncActivityFeed::pendingOriginalRequests() const {
    std::vector<SyncOriginalRequest> shown;
    for (const auto& pending : OriginalExchangeService::shared().inbox().pending.get())
        shown.push_back(shownRequest(pending));
    return shown;
}

std::set<std::string> ManagerSyncActivityFeed::busyAssetIDs() const {
    std::set<std::string> busy;
    // Written in the same uppercase form as the asset IDs of the request rows, so the two can be
    // compared as text.
    for (const auto& id : OriginalExchangeService::shared().inbox().busyAssetIDs.get())
        busy.insert(librarykit::uppercaseUUIDString(id));
    return busy;
}

void ManagerSyncActivityFeed::approveAll() {
    // What the exchange holds at the click, not the rows shown.
    auto& exchange = OriginalExchangeService::shared();
    exchange.approve(exchange.awaitingApproval());
}

// The row is only a snapshot, so the request is looked up again in the inbox; if it has gone
// meanwhile, the click does nothing. Denying works the same way.
void ManagerSyncActivityFeed::approve(const SyncOriginalRequest& request) {
    if (auto held = heldRequest(request)) OriginalExchangeService::shared().approve({*held});
}

void ManagerSyncActivityFeed::deny(const SyncOriginalRequest& request) {
    if (auto held = heldRequest(request)) OriginalExchangeService::shared().refuse(*held);
}

// Joins the manager's changes with those of the request list and the busy set. Each part keeps its
// own copy of the callback, and dropping the joined subscription's parts ends them all, the nested
// manager group included.
platform::Subscription ManagerSyncActivityFeed::observe(std::function<void()> changed) {
    auto& inbox = OriginalExchangeService::shared().inbox();
    std::vector<platform::Subscription> parts;
    parts.push_back(observeManagerChanges(manager_, changed));
    parts.push_back(inbox.pending.subscribe(
        [changed](const std::vector<PendingOriginalRequest>&) { changed(); }, laterOnMain));
    parts.push_back(inbox.busyAssetIDs.subscribe(
        [changed](const std::set<platform::UUID>&) { changed(); }, laterOnMain));
    return together(std::move(parts));
}

// MARK: Publish tab

namespace {

// The fraction is carried over only while uploading and the message only on failure; the other
// phases get 0 and no text, so leftover values do not reach the row.
PublishQueuePhase shownPhase(const PublishPhase& phase) {
    using Kind = PublishQueuePhase::Kind;
    switch (phase.kind) {
        case PublishPhase::Kind::waiting:
            return {Kind::waiting, 0, {}};
        case PublishPhase::Kind::exporting:
            return {Kind::exporting, 0, {}};
        case PublishPhase::Kind::uploading:
            return {Kind::uploading, phase.fraction, {}};
        case PublishPhase::Kind::done:
            return {Kind::done, 0, {}};
        case PublishPhase::Kind::failed:
            return {Kind::failed, 0, phase.message};
    }
    return {};
}

PublishedGalleryKindShown shownKind(PublishedGalleryKind kind) {
    switch (kind) {
        case PublishedGalleryKind::webLink:
            return PublishedGalleryKindShown::webLink;
        case PublishedGalleryKind::iCloudShare:
            return PublishedGalleryKindShown::cloudShare;
        case PublishedGalleryKind::publicWeb:
            return PublishedGalleryKindShown::publicWeb;
    }
    // Reached only by a value outside the enumeration, as the switch covers its cases by name
    // without a default.
    return PublishedGalleryKindShown::publicWeb;
}

}  // namespace

std::vector<PublishQueueRow> PublishingQueueFeed::rows() const {
    std::vector<PublishQueueRow> shown;
    for (const auto& row : activity_.rows.get())
        shown.push_back({row.path, row.url, shownPhase(row.phase)});
    return shown;
}

std::vector<PublishQueueGallery> PublishingQueueFeed::galleries() const {
    std::vector<PublishQueueGallery> shown;
    // The values are matched to the row's fields by position, so their order here must follow the
    // order in which PublishQueueGallery declares them.
    for (const auto& entry : galleries_.entries.get())
        shown.push_back({entry.id, entry.title, entry.photoCount, entry.createdAt, entry.link,
                         shownKind(entry.kind), entry.sourcePaths});
    return shown;
}

// Either list changing triggers the same callback, which does not say which one it was; the
// listener reads both again.
platform::Subscription PublishingQueueFeed::observe(std::function<void()> changed) {
    std::vector<platform::Subscription> parts;
    parts.push_back(activity_.rows.subscribe(
        [changed](const std::vector<WebPublishActivity::Row>&) { changed(); }, laterOnMain));
    parts.push_back(galleries_.entries.subscribe(
        [changed](const std::vector<PublishedGalleryEntry>&) { changed(); }, laterOnMain));
    return together(std::move(parts));
}

void installPublishQueueFeed() {
    PublishQueueFeed::install(std::make_shared<PublishingQueueFeed>(
        WebPublishActivity::shared(), PublishedGalleryStore::shared()));
}

}  // namespace quillmarsh
