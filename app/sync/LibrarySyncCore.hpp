// The library sync core: the favourite roots it syncs, kept on its own serial
// queue. One shared instance (replaceable in tests); any thread may call, and
// every call returns at once. Paths are standardised, without a trailing "/".
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class LibrarySyncCore {
public:
    LibrarySyncCore();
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

    // A copy of the favourite roots the core knows, under its lock.
    std::set<std::string> favoriteRoots() const;

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    mutable std::mutex lock_;
    std::set<std::string> favoriteRoots_;
    platform::DispatchQueue queue_;
};

}  // namespace quillmarsh
