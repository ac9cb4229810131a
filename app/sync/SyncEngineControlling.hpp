// What the sync core asks of the sync engines' controller: whether the private
// engine runs, its start, the folder-to-zone table and the queued record
// saves and deletions. Implementations guard their state with their own lock;
// any thread may call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncEngineControlling {
public:
    virtual ~SyncEngineControlling() = default;

    virtual bool hasPrivateEngine() const = 0;
    // Starts the engines; `finished` runs once, on any thread, when it is over.
    virtual void start(std::function<void()> finished) = 0;

    // The record zone the folder's records go to.
    virtual std::string zoneName(const platform::UUID& folderID) const = 0;
    virtual void noteFolderZone(std::string_view zoneName, const platform::UUID& folderID) = 0;

    virtual void queueFolderSave(const platform::UUID& folderID) = 0;
    virtual void queueAssetSave(const platform::UUID& assetID, const platform::UUID& folderID) = 0;
    virtual void queueHistorySave(const platform::UUID& assetID,
                                  const platform::UUID& folderID) = 0;
    // The photo's asset, proxy and history records.
    virtual void queueDelete(const platform::UUID& assetID, const platform::UUID& folderID) = 0;
};

}  // namespace quillmarsh
