#include "app/sync/SyncStagingTable.hpp"

#include "app/sync/FavoriteSyncEnrollment.hpp"

namespace quillmarsh {

template <class T>
std::optional<T> SyncStagingTable::find(const std::map<platform::UUID, T>& table,
                                        const platform::UUID& id) {
    auto found = table.find(id);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

template <class T>
void SyncStagingTable::put(std::map<platform::UUID, T>& table, const platform::UUID& id, T record) {
    std::lock_guard guard(lock_);
    table.insert_or_assign(id, std::move(record));
}

void SyncStagingTable::stageFolder(librarykit::BTFolderRecord record) {
    record.isFavorite = FavoriteSyncEnrollment::isFavoriteRoot(
        record.macPath, FavoriteSyncEnrollment::favoriteRootPaths(false));
    const auto id = record.id;
    put(folders_, id, std::move(record));
}

void SyncStagingTable::stageHistory(librarykit::BTAssetHistoryRecord record) {
    const auto id = record.assetID;
    put(histories_, id, std::move(record));
}

void SyncStagingTable::stageAsset(librarykit::BTAssetRecord record) {
    const auto id = record.id;
    put(assets_, id, std::move(record));
}

void SyncStagingTable::stageProxy(librarykit::BTAssetProxyRecord record) {
    const auto id = record.assetID;
    put(proxies_, id, std::move(record));
}

std::optional<librarykit::BTAssetRecord> SyncStagingTable::asset(const platform::UUID& id) const {
    std::lock_guard guard(lock_);
    return find(assets_, id);
}

std::optional<librarykit::BTAssetProxyRecord> SyncStagingTable::proxy(
    const platform::UUID& id) const {
    std::lock_guard guard(lock_);
    return find(proxies_, id);
}

std::optional<librarykit::BTFolderRecord> SyncStagingTable::folder(const platform::UUID& id) const {
    std::lock_guard guard(lock_);
    return find(folders_, id);
}

std::optional<librarykit::BTAssetHistoryRecord> SyncStagingTable::history(
    const platform::UUID& id) const {
    std::lock_guard guard(lock_);
    return find(histories_, id);
}

void SyncStagingTable::removeAsset(const platform::UUID& id) {
    std::lock_guard guard(lock_);
    assets_.erase(id);
}

void SyncStagingTable::removeProxy(const platform::UUID& id) {
    std::lock_guard guard(lock_);
    proxies_.erase(id);
}

void SyncStagingTable::removeFolder(const platform::UUID& id) {
    std::lock_guard guard(lock_);
    folders_.erase(id);
}

void SyncStagingTable::removeHistory(const platform::UUID& id) {
    std::lock_guard guard(lock_);
    histories_.erase(id);
}

void SyncStagingTable::removeAll() {
    std::lock_guard guard(lock_);
    assets_.clear();
    folders_.clear();
    proxies_.clear();
    histories_.clear();
}

std::size_t SyncStagingTable::assetCount() const {
    std::lock_guard guard(lock_);
    return assets_.size();
}

}  // namespace quillmarsh
