// The shared owner of the local sync database in the data folder's "sync"
// folder. Every store call runs on its serial queue (directly when already
// on it, else the caller waits). Any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "app/sync/BTSyncStoreLite.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncStore {
public:
    SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // The folder "sync" inside the program's data folder; touches no file.
    static platform::URL syncFolderURL();

    // Made on first use, never destroyed.
    static SyncStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Puts the database in place (the upload pipeline at launch; tests).
    // Until one is installed, opening fails with `unavailable`.
    void install(std::shared_ptr<BTSyncStoreLite> database);

    // The asset's row; callers treat an error as no row.
    std::expected<std::optional<BTSyncStoreLite::AssetRow>, SyncStoreError> asset(
        const platform::UUID& id);

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    platform::DispatchQueue queue_;
    std::shared_ptr<BTSyncStoreLite> database_;  // queue_
};

}  // namespace quillmarsh
