// The hand-over table between the upload pipeline and the sync engines: the
// newest folder, photo, large-preview and edit-history record values to send,
// by folder or asset ID. One lock guards the four tables and is held for one
// read or write. Each value is kept with the byte size of its files, read
// once when it is staged, and handed out as a shared immutable entry, never
// copied. A staged folder always carries a definite favourite flag. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncStagingTable {
public:
    // A staged value, shared with the batch that sends it.
    template <class Record>
    using Entry = std::shared_ptr<const Record>;

    SyncStagingTable() = default;
    SyncStagingTable(const SyncStagingTable&) = delete;
    SyncStagingTable& operator=(const SyncStagingTable&) = delete;

    // Sets `isFavorite` from the favourite roots (read before the lock).
    void stageFolder(librarykit::BTFolderRecord record);
    void stageHistory(librarykit::BTAssetHistoryRecord record);
    void stageAsset(librarykit::BTAssetRecord record);
    void stageProxy(librarykit::BTAssetProxyRecord record);

    // Null when nothing is staged under the ID.
    Entry<librarykit::BTAssetRecord> asset(const platform::UUID& assetID) const;
    Entry<librarykit::BTAssetProxyRecord> proxy(const platform::UUID& assetID) const;
    Entry<librarykit::BTFolderRecord> folder(const platform::UUID& folderID) const;
    Entry<librarykit::BTAssetHistoryRecord> history(const platform::UUID& assetID) const;

    std::size_t assetCount() const;

    void removeAsset(const platform::UUID& assetID);
    // Removes the photo's value only while it is still `sent`: a value staged
    // after `sent` was handed out stays for its own save.
    void removeAsset(const platform::UUID& assetID, const Entry<librarykit::BTAssetRecord>& sent);
    void removeProxy(const platform::UUID& assetID);
    void removeFolder(const platform::UUID& folderID);
    void removeHistory(const platform::UUID& assetID);
    // Empties the four tables at once.
    void removeAll();

private:
    template <class T>
    using Table = std::map<platform::UUID, Entry<T>>;
    template <class T>
    Entry<T> find(const Table<T>& table, const platform::UUID& id) const;
    template <class T>
    void put(Table<T>& table, const platform::UUID& id, T record);

    mutable std::mutex lock_;
    Table<librarykit::BTAssetRecord> assets_;            // lock_
    Table<librarykit::BTFolderRecord> folders_;          // lock_
    Table<librarykit::BTAssetProxyRecord> proxies_;      // lock_
    Table<librarykit::BTAssetHistoryRecord> histories_;  // lock_
};

}  // namespace quillmarsh
