/*
 * Lets requests for the same develop share one result. joinOrStart() answers from the recent list,
 * waits for a develop in flight, or registers the caller as the one who develops. That caller must
 * reach finish() even after a failure, because joined threads wait without a timeout until it
 * signals them.
 */
#include "app/cache/CacheDevelopMemo.hpp"

namespace quillmarsh {

std::string CacheDevelopMemo::key(const platform::URL& imageURL, const XMPTransformState& state,
                                  const std::optional<CacheSourceIdentity>& identity) {
    return imageURL.standardized().path() + "|" + state.cacheFingerprint() + "|" +
           (identity ? std::to_string(identity->modificationDate) + "|" +
                           std::to_string(identity->byteSize)
                     : std::string("?"));
}

std::optional<LevelImage> CacheDevelopMemo::joinOrStart(const std::string& key) {
    std::shared_ptr<Pending> pending;
    platform::Semaphore joined;
    {
        // Lookup and registration share one lock, so two callers cannot both become the developer
        // of a key.
        std::lock_guard guard(lock_);
        for (const auto& [recentKey, largest] : recent_)
            if (recentKey == key) return largest;
        if (auto it = inFlight_.find(key); it != inFlight_.end()) {
            pending = it->second;
            pending->waiters.push_back(joined);
        } else {
            inFlight_[key] = std::make_shared<Pending>();
            return std::nullopt;
        }
    }
    joined.wait();
    // finish() has erased the map entry by now; the shared Pending keeps the result alive for this
    // thread.
    std::lock_guard guard(lock_);
    return pending->largest;
}

void CacheDevelopMemo::finish(const std::string& key, LevelImage largest) {
    std::vector<platform::Semaphore> waiters;
    {
        std::lock_guard guard(lock_);
        if (auto it = inFlight_.find(key); it != inFlight_.end()) {
            it->second->largest = largest;
            waiters = std::move(it->second->waiters);
            inFlight_.erase(it);
        }
        // A failed develop is not remembered, so the next request for the key tries again.
        if (largest) {
            recent_.emplace_front(key, std::move(largest));
            if (recent_.size() > recentLimit) recent_.pop_back();
        }
    }
    for (auto& waiter : waiters) waiter.signal();
}

}  // namespace quillmarsh
