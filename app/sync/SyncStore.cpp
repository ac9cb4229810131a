#include "app/sync/SyncStore.hpp"

#include <fmt/format.h>

#include "app/log/BufferedLogger.hpp"
#include "library-kit/BTDevicePath.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using librarykit::BTSyncStoreLite;

std::string SyncStoreError::description() const {
    const char* what = kind == Kind::unavailable ? "the sync database cannot be opened"
                                                 : "a sync database statement failed";
    return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

SyncStore::SyncStore() : queue_("com.mossgardener.syncstore", platform::QoS::utility) {}

platform::URL SyncStore::syncFolderURL() {
    return platform::URL::fileURL((platform::Paths::applicationSupport() / "sync").string(), true);
}

SyncStore& SyncStore::shared() {
    return platform::SharedInstance<SyncStore>::get();
}

std::vector<std::string> SyncStore::openingLogLines(const BTSyncStoreLite& store) {
    std::vector<std::string> lines;
    // A fresh file also runs the migration, over no photos: nothing to say.
    if (store.didMigrateToPerEnvironment() && store.migratedAssetCount() > 0)
        lines.push_back(
            fmt::format("☁️ Sync: stato di caricamento di {} foto copiato per ambiente",
                        store.migratedAssetCount()));
    for (const auto& [environment, count] : store.requeuedProxyCounts())
        if (count > 0)
            lines.push_back(fmt::format("☁️ Sync: {} proxy di nuovo in coda ({})", count,
                                        BTSyncStoreLite::rawValue(environment)));
    if (store.foundFormatVersion() > BTSyncStoreLite::formatVersion)
        lines.push_back(
            fmt::format("☁️ Sync: archivio di sincronizzazione in formato {} (questa versione "
                        "scrive il {})",
                        store.foundFormatVersion(), BTSyncStoreLite::formatVersion));
    return lines;
}

void SyncStore::install(std::shared_ptr<BTSyncStoreLite> database) {
    if (database)
        for (const auto& line : openingLogLines(*database)) BufferedLogger::log(line);
    queue_.sync([&] { database_ = std::move(database); });
}

std::expected<std::optional<BTSyncStoreLite::AssetRow>, SyncStoreError> SyncStore::asset(
    const platform::UUID& id) {
    std::expected<std::optional<BTSyncStoreLite::AssetRow>, SyncStoreError> result =
        std::unexpected(SyncStoreError{SyncStoreError::Kind::unavailable, {}});
    queue_.sync([&] {
        if (!database_) return;
        auto row = database_->asset(id);
        if (!row) {
            result = std::unexpected(
                SyncStoreError{SyncStoreError::Kind::database, row.error().description()});
            return;
        }
        if (*row && !librarykit::BTDevicePath::safeComponents((*row)->relativePath)) row->reset();
        result = std::move(*row);
    });
    return result;
}

namespace {

// Runs one read of the installed store on the owner's queue; no store reads
// as `unavailable`, a failed statement as `database`.
template <class T, class Read>
std::expected<T, SyncStoreError> readInstalled(const platform::DispatchQueue& queue,
                                               const std::shared_ptr<BTSyncStoreLite>& database,
                                               Read&& read) {
    std::expected<T, SyncStoreError> result =
        std::unexpected(SyncStoreError{SyncStoreError::Kind::unavailable, {}});
    queue.sync([&] {
        if (!database) return;
        auto value = read(*database);
        if (!value)
            result = std::unexpected(
                SyncStoreError{SyncStoreError::Kind::database, value.error().description()});
        else
            result = std::move(*value);
    });
    return result;
}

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
    return readInstalled<std::optional<BTSyncStoreLite::FolderRow>>(
        queue_, database_, [&](BTSyncStoreLite& db) { return db.folder(macPath); });
}

std::expected<std::vector<BTSyncStoreLite::AssetRow>, SyncStoreError> SyncStore::assets(
    const BTSyncStoreLite::FolderRow& inFolder) {
    return readInstalled<std::vector<BTSyncStoreLite::AssetRow>>(
        queue_, database_, [&](BTSyncStoreLite& db) {
            return withSafePaths(db.assets(inFolder.folderID));
        });
}

std::expected<std::vector<BTSyncStoreLite::AssetRow>, SyncStoreError>
SyncStore::assetsWithFingerprint(std::string_view fingerprint) {
    return readInstalled<std::vector<BTSyncStoreLite::AssetRow>>(
        queue_, database_, [&](BTSyncStoreLite& db) {
            return withSafePaths(db.assets(fingerprint));
        });
}

}  // namespace quillmarsh
