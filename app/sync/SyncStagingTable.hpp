// The hand-over table between the upload pipeline and the sync engines: the
// newest folder, photo, large-preview and edit-history record values to send,
// by folder or asset ID. One lock guards the four tables and is held for one
// read or write; values are copied in and out. A staged folder always carries
// a definite favourite flag. Any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncStagingTable {
public:
    SyncStagingTable() = default;
    SyncStagingTable(const SyncStagingTable&) = delete;
    SyncStagingTable& operator=(const SyncStagingTable&) = delete;

    // Sets `isFavorite` from the favourite roots (read before the lock).
    void stageFolder(librarykit::BTFolderRecord record);
    void stageHistory(librarykit::BTAssetHistoryRecord record);
    void stageAsset(librarykit::BTAssetRecord record);
    void stageProxy(librarykit::BTAssetProxyRecord record);

    std::optional<librarykit::BTAssetRecord> asset(const platform::UUID& assetID) const;
    std::optional<librarykit::BTAssetProxyRecord> proxy(const platform::UUID& assetID) const;
    std::optional<librarykit::BTFolderRecord> folder(const platform::UUID& folderID) const;
    std::optional<librarykit::BTAssetHistoryRecord> history(const platform::UUID& assetID) const;

    std::size_t assetCount() const;

    void removeAsset(const platform::UUID& assetID);
    void removeProxy(const platform::UUID& assetID);
    void removeFolder(const platform::UUID& folderID);
    void removeHistory(const platform::UUID& assetID);
    // Empties the four tables at once.
    void removeAll();

private:
    template <class T>
    static std::optional<T> find(const std::map<platform::UUID, T>& table,
                                 const platform::UUID& id);
    template <class T>
    void put(std::map<platform::UUID, T>& table, const platform::UUID& id, T record);

    mutable std::mutex lock_;
    std::map<platform::UUID, librarykit::BTAssetRecord> assets_;            // lock_
    std::map<platform::UUID, librarykit::BTFolderRecord> folders_;          // lock_
    std::map<platform::UUID, librarykit::BTAssetProxyRecord> proxies_;      // lock_
    std::map<platform::UUID, librarykit::BTAssetHistoryRecord> histories_;  // lock_
};

}  // namespace quillmarsh
