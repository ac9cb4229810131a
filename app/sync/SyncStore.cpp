/*
 * Gives the program's threads one ordered way to a single SQLite store. Public calls wrap a body
 * in perform() or performAsync(); both go to the serial queue, where openState() opens the
 * database on first need and then hands out the same one. The opened store, the opening's failure
 * and the attempt flag live in a shared State touched on that queue alone, while job numbers have
 * their own mutex. Store errors are turned into SyncStoreError on the way out, and photo rows read
 * by ID, folder or fingerprint are checked for paths that could lead outside their root.
 */
#include "app/sync/SyncStore.hpp"

#include <fmt/format.h>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/ScanDelta.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTDevicePath.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using librarykit::BTSyncStoreLite;

namespace {

// Anything other than production maps to development.
BTSyncStoreLite::Environment storeEnvironment(CloudKitEnvironment::Environment environment) {
    return environment == CloudKitEnvironment::Environment::production
               ? BTSyncStoreLite::Environment::production
               : BTSyncStoreLite::Environment::development;
}

}  // namespace

std::string SyncStoreError::description() const {
    if (!detail.empty()) return detail;
    return kind == Kind::unavailable ? "the sync database cannot be opened"
                                     : "a sync database statement failed";
}

// The environment is read here, once, and kept in the State; a later change of
// CloudKitEnvironment::current() does not move this store to another upload state.
SyncStore::SyncStore()
    : SyncStore(std::filesystem::path(syncFolderURL().path()),
                storeEnvironment(CloudKitEnvironment::current())) {}

// Touches no file: folder and database are made by the first job. The State is filled by position,
// so its members must keep the order folder, environment, lite, failure, didAttemptOpen.
SyncStore::SyncStore(std::filesystem::path folder, Lite::Environment environment)
    : queue_("com.brambleton.sync.store", platform::QoS::utility),
      state_(std::make_shared<State>(State{std::move(folder), environment, nullptr, {}, false})) {}

platform::URL SyncStore::syncFolderURL() {
    return platform::URL::fileURL((platform::Paths::applicationSupport() / "sync").string(), true);
}

SyncStore& SyncStore::shared() {
    return platform::SharedInstance<SyncStore>::get();
}

std::vector<std::string> SyncStore::openingLogLines(const BTSyncStoreLite& store) {
    std::vector<std::string> lines;
    if (store.didMigrateToPerEnvironment())
        lines.push_back(fmt::format(
            "🗄️ SyncStore: formato per ambiente — lo stato di salita di {} foto copiato in "
            "Production e in Development come «da riverificare»; i campi di sistema (misti) "
            "buttati; lo stato del motore attribuito a Production",
            store.migratedAssetCount()));
    // Goes through the environments in their own fixed order, and one without a count gives no
    // line.
    for (const auto environment : BTSyncStoreLite::allEnvironments)
        if (const auto found = store.requeuedProxyCounts().find(environment);
            found != store.requeuedProxyCounts().end())
            lines.push_back(
                fmt::format("☁️ Sync: {} proxy a 4096 rimessi in coda per rifarli a 2048 "
                            "(ambiente {})",
                            found->second, BTSyncStoreLite::rawValue(environment)));
    return lines;
}

// The lines are made before the store is moved into the State. Installing null drops the present
// store and clears any failure, so the next call opens the database from the folder again.
void SyncStore::install(std::shared_ptr<BTSyncStoreLite> database) {
    if (database)
        for (const auto& line : openingLogLines(*database)) BufferedLogger::log(line);
    onQueue([&] {
        state_->lite = std::move(database);
        state_->didAttemptOpen = true;
        state_->failure.reset();
        // onQueue() keeps the body's result in a std::optional, which cannot hold void, hence the
        // unused value.
        return 0;
    });
}

SyncStore::Result<std::optional<BTSyncStoreLite::AssetRow>> SyncStore::asset(
    const platform::UUID& id) {
    // The result type is spelled out so that perform() unwraps the store's own error type. An
    // error passes through unchanged; a row with an unfit path becomes an empty optional, the same
    // as no row.
    return perform([&](BTSyncStoreLite& lite)
                       -> BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::AssetRow>> {
        auto row = lite.asset(id);
        if (row && *row && !librarykit::BTDevicePath::safeComponents((*row)->relativePath))
            row->reset();
        return row;
    });
}

// --- the store's door -------------------------------------------------------------

std::string SyncStore::DeltaTally::text() const {
    // `superseded` and `folderIsNew` do not show in this line.
    return fmt::format("+{} ~{} →{} xmp{} -{}", added, contentChanged, moved, sidecarChanged,
                       deleted);
}

// Must run on the queue, which is the only guard of the State's fields. An open store is returned
// at once; otherwise the folder is made, the file opened, and the outcome kept for later calls.
SyncStore::Result<BTSyncStoreLite*> SyncStore::openState(State& state) {
    if (state.lite) return state.lite.get();
    // A failed opening is answered from memory, so later calls neither touch the disk nor log the
    // opening failure again.
    if (state.didAttemptOpen && state.failure) return std::unexpected(*state.failure);
    state.didAttemptOpen = true;
    // Stores the failure before returning it; that stored value is what makes the failure final
    // for later calls.
    auto fail = [&](std::string detail) -> Result<BTSyncStoreLite*> {
        state.failure = SyncStoreError{SyncStoreError::Kind::unavailable, std::move(detail)};
        BufferedLogger::log(
            fmt::format("🗄️ SyncStore: apertura FALLITA — {}. La sync resta spenta.",
                        state.failure->description()));
        return std::unexpected(*state.failure);
    };
    if (auto made = platform::FileSystem::createDirectories(state.folder); !made)
        return fail(made.error().description());
    const auto file = state.folder / "library.sqlite";
    auto opened = BTSyncStoreLite::open(file, "com.brambleton.sync.sqlite", state.environment);
    if (!opened) return fail(opened.error().description());
    state.lite = std::shared_ptr<BTSyncStoreLite>(std::move(*opened));
    state.failure.reset();
    BufferedLogger::log(
        fmt::format("🗄️ SyncStore: aperto {} — stato di salita dell'ambiente {}",
                    logValue(file.string()), BTSyncStoreLite::rawValue(state.environment)));
    for (const auto& line : openingLogLines(*state.lite)) BufferedLogger::log(line);
    return state.lite.get();
}

SyncStore::Result<BTSyncStoreLite*> SyncStore::open() {
    return onQueue([&] { return openState(*state_); });
}

// The mutex covers both the queueing and the number. Without it two threads could queue in one
// order and be numbered in the other, and a caller comparing numbers would misjudge which job runs
// first.
std::uint64_t SyncStore::performAsync(std::function<Result<void>(BTSyncStoreLite&)> body) {
    std::weak_ptr<State> weak = state_;
    std::lock_guard numbering(queueing_);
    // Captures the State weakly, not `this`: a job still queued when the store goes away finds no
    // State and does nothing.
    queue_.async([weak, body = std::move(body)] {
        auto state = weak.lock();
        if (!state) return;
        auto lite = openState(*state);
        // A store that cannot be opened takes the same path as a failed body, so after a failed
        // opening each queued job logs a line of its own.
        Result<void> done = lite ? body(**lite) : Result<void>(std::unexpected(lite.error()));
        if (!done) logFailedJob(done.error().description());
    });
    return ++lastJob_;
}

void SyncStore::logFailedJob(std::string_view description) {
    BufferedLogger::log("🗄️ SyncStore: operazione fallita — " + std::string(description));
}

// Work done directly on the queue gets no number: after a performAsync() (1) and a perform() from
// another thread (2), a perform() nested in a body leaves this at 2.
std::uint64_t SyncStore::lastQueuedJob() const {
    std::lock_guard numbering(queueing_);
    return lastJob_;
}

SyncStore::Result<std::optional<BTSyncStoreLite::FolderRow>> SyncStore::folder(
    const platform::UUID& id) {
    // Here and in the calls below, capturing arguments by reference works because perform()
    // returns after the body has run. A body for performAsync() needs copies instead.
    return perform([&](BTSyncStoreLite& lite) { return lite.folder(id); });
}

SyncStore::Result<std::vector<BTSyncStoreLite::FolderRow>> SyncStore::allFolders() {
    return perform([](BTSyncStoreLite& lite) { return lite.allFolders(); });
}

SyncStore::Result<std::vector<BTSyncStoreLite::FolderRow>> SyncStore::folders(
    std::string_view inZone) {
    return perform([&](BTSyncStoreLite& lite) { return lite.folders(inZone); });
}

SyncStore::Result<std::vector<BTSyncStoreLite::FolderRow>> SyncStore::folders(
    const BTSyncStoreLite::FolderRow& under, bool includingSelf) {
    return perform([&](BTSyncStoreLite& lite) { return lite.folders(under, includingSelf); });
}

SyncStore::Result<std::optional<BTSyncStoreLite::FolderRow>> SyncStore::sharedAncestor(
    const BTSyncStoreLite::FolderRow& of) {
    return perform([&](BTSyncStoreLite& lite) { return lite.sharedAncestor(of); });
}

SyncStore::Result<void> SyncStore::setZoneName(std::string_view zoneName,
                                               const platform::UUID& folderID) {
    return perform([&](BTSyncStoreLite& lite) { return lite.setZone(zoneName, folderID); });
}

SyncStore::Result<std::vector<BTSyncStoreLite::AssetRow>> SyncStore::pendingAssets(int limit) {
    return perform([&](BTSyncStoreLite& lite) { return lite.pendingAssets(limit); });
}

SyncStore::Result<void> SyncStore::upsertAsset(const BTSyncStoreLite::AssetRow& row) {
    return perform([&](BTSyncStoreLite& lite) { return lite.upsertAsset(row); });
}

SyncStore::Result<SyncStore::DeltaTally> SyncStore::apply(const ScanDelta& delta) {
    // The whole scan is one queue job, so no other call on this store comes between the check for
    // an existing row and the write after it.
    return perform([&](BTSyncStoreLite& lite) -> Result<DeltaTally> {
        DeltaTally tally;
        tally.folderIsNew = delta.folderIsNew;
        auto written = lite.inTransaction([&]() -> BTSyncStoreLite::Result<void> {
            if (auto done = lite.upsertFolder(delta.folder); !done) return done;
            for (const auto& entry : delta.entries) {
                if (entry.changes.contains(ScanChange::newFile)) {
                    // A photo that is new to the scan may have been recorded meanwhile. If a row
                    // at the same root and relative path has another ID, the new one is left out
                    // and noted; with the same ID the row is simply written again.
                    auto there = lite.asset(entry.row.rootPath, entry.row.relativePath);
                    if (!there) return std::unexpected(std::move(there.error()));
                    if (*there && (*there)->assetID != entry.row.assetID) {
                        tally.superseded.insert(entry.row.assetID);
                        continue;
                    }
                }
                // Returning an error from here ends the transaction as failed, and the tally
                // counted so far is dropped with it.
                if (auto done = lite.upsertAsset(entry.row); !done) return done;
                // The counts are independent, so a photo that was moved and has a new sidecar adds
                // one to each: "→1 xmp1".
                tally.added += entry.changes.contains(ScanChange::newFile);
                tally.contentChanged += entry.changes.contains(ScanChange::content);
                tally.moved += entry.changes.contains(ScanChange::moved);
                tally.sidecarChanged += entry.changes.contains(ScanChange::sidecar);
            }
            for (const auto& deletion : delta.deleted) {
                if (auto done = lite.deleteAsset(deletion.assetID); !done) return done;
                ++tally.deleted;
            }
            return {};
        });
        // This body returns the wrapper's Result, so perform() passes it on as it is and the
        // store's error has to be converted here.
        if (!written)
            return std::unexpected(syncstore_detail::fromLite(std::move(written)).error());
        return tally;
    });
}

SyncStore::Result<void> SyncStore::removeAll() {
    return perform([](BTSyncStoreLite& lite) { return lite.deleteAll(); });
}

SyncStore::Result<std::map<platform::UUID, std::string>> SyncStore::zoneNamesByFolderID() {
    return perform([](BTSyncStoreLite& lite) -> Result<std::map<platform::UUID, std::string>> {
        auto rows = lite.allFolders();
        if (!rows) return std::unexpected(syncstore_detail::fromLite(std::move(rows)).error());
        std::map<platform::UUID, std::string> zones;
        // A folder in the library zone, or with an empty zone name, gets no entry; readers of the
        // map should take a missing ID that way. The names are moved out, since `rows` is a local
        // copy.
        for (auto& row : *rows)
            if (!row.zoneName.empty() && row.zoneName != librarykit::BTSchema::libraryZoneName)
                zones[row.folderID] = std::move(row.zoneName);
        return zones;
    });
}

std::optional<BTSyncStoreLite::Bytes> SyncStore::savedEngineState() {
    auto state = perform([](BTSyncStoreLite& lite) { return lite.metaValue("engineState"); });
    // A failed read and a state never saved look the same to the caller.
    return state ? std::move(*state) : std::nullopt;
}

// Reading and making the ID happen in one job, so two threads asking at once on this store get the
// same ID.
SyncStore::Result<platform::UUID> SyncStore::deviceUUID() {
    static constexpr std::string_view key = "deviceUUID";
    return perform([](BTSyncStoreLite& lite) -> Result<platform::UUID> {
        auto stored = lite.metaData(key);
        // A read error is returned, not answered with a new ID, which would overwrite the stored
        // identity after a passing failure. Stored text that does not parse falls through and is
        // replaced.
        if (!stored) return std::unexpected(syncstore_detail::fromLite(std::move(stored)).error());
        if (*stored) {
            const std::string text((*stored)->begin(), (*stored)->end());
            if (auto id = platform::UUID::parse(text)) return *id;
        }
        const auto id = platform::UUID::random();
        const std::string text = librarykit::uppercaseUUIDString(id);
        auto written = lite.setMetaData(BTSyncStoreLite::Bytes(text.begin(), text.end()), key);
        // An ID that could not be stored is not handed out, as the next call would make a
        // different one.
        if (!written)
            return std::unexpected(syncstore_detail::fromLite(std::move(written)).error());
        return id;
    });
}

namespace {

// Rows are dropped in place, so the rest keep their order; an error goes through untouched. The
// list can therefore be shorter than what the database holds.
BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> withSafePaths(
    BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> rows) {
    if (rows)
        std::erase_if(*rows, [](const BTSyncStoreLite::AssetRow& row) {
            return !librarykit::BTDevicePath::safeComponents(row.relativePath);
        });
    return rows;
}

}  // namespace

std::expected<std::optional<BTSyncStoreLite::FolderRow>, SyncStoreError> SyncStore::folder(
    std::string_view macPath) {
    return perform([&](BTSyncStoreLite& db) { return db.folder(macPath); });
}

std::expected<std::vector<BTSyncStoreLite::AssetRow>, SyncStoreError> SyncStore::assets(
    const BTSyncStoreLite::FolderRow& inFolder) {
    // The store's assets() is overloaded: a folder ID selects by folder here, a fingerprint by
    // content below. The path check runs inside the body, still on the queue.
    return perform([&](BTSyncStoreLite& db) { return withSafePaths(db.assets(inFolder.folderID)); });
}

std::expected<std::vector<BTSyncStoreLite::AssetRow>, SyncStoreError>
SyncStore::assetsWithFingerprint(std::string_view fingerprint) {
    return perform([&](BTSyncStoreLite& db) { return withSafePaths(db.assets(fingerprint)); });
}

}  // namespace quillmarsh
