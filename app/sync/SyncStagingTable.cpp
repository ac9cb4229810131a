/*
 * Keeps the latest record for each ID in four maps, one per kind of record, until it is removed.
 * The stage methods take the key from the record and store through `put`, and the getters read
 * through `find`. A stored entry is never edited: staging the same ID again swaps in a new object,
 * so a batch holding the earlier pointer still reads the earlier value.
 */
#include "app/sync/SyncStagingTable.hpp"

#include "app/sync/FavoriteSyncEnrollment.hpp"

namespace quillmarsh {

template <class T>
SyncStagingTable::Entry<T> SyncStagingTable::find(const Table<T>& table,
                                                  const platform::UUID& id) const {
    // The shared pointer is copied under the lock, so the caller's entry outlives a later removal
    // or replacement.
    std::lock_guard guard(lock_);
    auto found = table.find(id);
    if (found == table.end()) return nullptr;
    return found->second;
}

template <class T>
void SyncStagingTable::put(Table<T>& table, const platform::UUID& id, T record) {
    // Allocated before locking, which keeps the critical section down to the map update.
    auto entry = std::make_shared<const T>(std::move(record));
    std::lock_guard guard(lock_);
    table.insert_or_assign(id, std::move(entry));
}

void SyncStagingTable::stageFolder(librarykit::BTFolderRecord record) {
    // Overwrites whatever flag the caller had set.
    record.isFavorite = FavoriteSyncEnrollment::isFavoriteRoot(
        record.macPath, FavoriteSyncEnrollment::favoriteRootPaths(false));
    // The key is copied first because the record is moved from in the same call that needs it.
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

SyncStagingTable::Entry<librarykit::BTAssetRecord> SyncStagingTable::asset(
    const platform::UUID& id) const {
    return find(assets_, id);
}

SyncStagingTable::Entry<librarykit::BTAssetProxyRecord> SyncStagingTable::proxy(
    const platform::UUID& id) const {
    return find(proxies_, id);
}

SyncStagingTable::Entry<librarykit::BTFolderRecord> SyncStagingTable::folder(
    const platform::UUID& id) const {
    return find(folders_, id);
}

SyncStagingTable::Entry<librarykit::BTAssetHistoryRecord> SyncStagingTable::history(
    const platform::UUID& id) const {
    return find(histories_, id);
}

void SyncStagingTable::removeAsset(const platform::UUID& id) {
    std::lock_guard guard(lock_);
    assets_.erase(id);
}

void SyncStagingTable::removeAsset(const platform::UUID& id,
                                   const Entry<librarykit::BTAssetRecord>& sent) {
    std::lock_guard guard(lock_);
    // Compares pointers, not contents: if A was sent and an equal B staged since, B stays. The
    // caller's hold on A also keeps its address from being reused for B.
    if (const auto found = assets_.find(id); found != assets_.end() && found->second == sent)
        assets_.erase(found);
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
    // Counts distinct photo IDs, so a photo staged twice counts once.
    std::lock_guard guard(lock_);
    return assets_.size();
}

}  // namespace quillmarsh
