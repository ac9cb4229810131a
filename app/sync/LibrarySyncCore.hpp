// The library sync core: the favourite roots it syncs, kept on its own serial
// queue, and the storage estimate worked out there. One shared instance
// (replaceable in tests), always owned by a shared_ptr; any thread may call,
// and every call returns at once. Paths are standardised, without a trailing "/".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/StorageEstimator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class LibrarySyncCore : public std::enable_shared_from_this<LibrarySyncCore> {
public:
    LibrarySyncCore();
    explicit LibrarySyncCore(StorageEstimator::Inputs estimateInputs);
    virtual ~LibrarySyncCore() = default;
    LibrarySyncCore(const LibrarySyncCore&) = delete;
    LibrarySyncCore& operator=(const LibrarySyncCore&) = delete;

    static LibrarySyncCore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Queued on the core's queue with their reason.
    virtual void favoriteAdded(const std::string& path, const std::string& reason);
    virtual void favoriteRemoved(const std::string& path);
    // Hands favourite roots to the favourite enrolment (which uploads nothing yet).
    virtual void enrollFavorites(const std::set<std::string>& paths, const std::string& reason);

    // Queues the search fields of the synced photos among `paths` for upload
    // again, on the core's queue and only while sync is on; nothing for an
    // empty list. No photo is synced yet, so none is queued.
    virtual void enqueueSearchFields(const std::vector<std::string>& paths);

    // Whether neutral proxies are uploaded ("BTUploadsProxies", absent: yes),
    // read once per process.
    static bool uploadsProxies();

    // Refreshes the favourite flags of the folder records after an exclusion
    // or favourite change; no folder record exists yet, so nothing changes.
    virtual void refreshFavoriteFlags(const std::string& reason);

    // Works out the estimate on the core's queue and hands it to `completion`
    // on the main queue; nothing happens once the core is gone.
    void estimateStorage(std::function<void(LibrarySyncManager::StorageEstimate)> completion);

    // A copy of the favourite roots the core knows, under its lock.
    std::set<std::string> favoriteRoots() const;

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    mutable std::mutex lock_;
    std::set<std::string> favoriteRoots_;
    const StorageEstimator::Inputs estimateInputs_;
    platform::DispatchQueue queue_;
};

}  // namespace quillmarsh
