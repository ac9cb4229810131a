/*
 * Lets one generation per key serve every request for it: the first caller starts the key and
 * later ones leave their completion. The starter ends with finish and answers the completions it
 * gets back, or calls pause and then rejoin to retry, perhaps under a new key. Completions are
 * moved out under the lock and left for the caller to run.
 */
#include "app/cache/CacheGenerationJoins.hpp"

#include <iterator>

#include "app/cache/CacheLevelStore.hpp"

namespace quillmarsh {

std::string CacheGenerationJoins::key(const platform::URL& imageURL, CacheLevel level,
                                      const XMPTransformState& state) {
    // Another develop state gives another fingerprint, so its requests do not join this
    // generation.
    return CacheLevelStore::folderName(imageURL) + "-" + std::to_string(pixelSize(level)) + "-" +
           state.cacheFingerprint();
}

bool CacheGenerationJoins::start(const std::string& key) {
    std::lock_guard guard(lock_);
    return running_.insert(key).second;
}

bool CacheGenerationJoins::joinOrStart(const std::string& key,
                                       CacheLevelFileCompletion& completion) {
    std::lock_guard guard(lock_);
    if (running_.contains(key)) {
        // The completion is moved from only when the result is true; on false the caller still
        // holds it.
        joined_[key].push_back(std::move(completion));
        return true;
    }
    running_.insert(key);
    return false;
}

// The old key must be paused first: a retry under the same key would otherwise find it running and
// join itself, with nobody generating.
bool CacheGenerationJoins::rejoin(const std::string& oldKey, const std::string& key,
                                  CacheLevelFileCompletion& completion) {
    std::lock_guard guard(lock_);
    std::vector<CacheLevelFileCompletion> moved;
    // With an unchanged key the waiting requests are already in the right list.
    if (key != oldKey) moved = takeJoinedLocked(oldKey);
    auto& list = joined_[key];
    list.insert(list.end(), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    // The lookup above creates a list even when nothing moved; an empty one is removed again. That
    // ends the reference, so the list is looked up anew below.
    if (list.empty()) joined_.erase(key);
    if (running_.contains(key)) {
        joined_[key].push_back(std::move(completion));
        return true;
    }
    running_.insert(key);
    return false;
}

std::size_t CacheGenerationJoins::runningCount() const {
    std::lock_guard guard(lock_);
    return running_.size();
}

bool CacheGenerationJoins::isRunning(const std::string& key) const {
    std::lock_guard guard(lock_);
    return running_.contains(key);
}

std::vector<CacheLevelFileCompletion> CacheGenerationJoins::finish(const std::string& key) {
    std::lock_guard guard(lock_);
    running_.erase(key);
    return takeJoinedLocked(key);
}

// Until the retry another request may start this key; rejoin then joins that generation.
void CacheGenerationJoins::pause(const std::string& key) {
    std::lock_guard guard(lock_);
    running_.erase(key);
}

std::vector<CacheLevelFileCompletion> CacheGenerationJoins::takeJoined(const std::string& key) {
    std::lock_guard guard(lock_);
    return takeJoinedLocked(key);
}

std::vector<CacheLevelFileCompletion> CacheGenerationJoins::finishAllWithPrefix(
    const std::string& prefix) {
    std::vector<CacheLevelFileCompletion> waiters;
    std::lock_guard guard(lock_);
    for (auto it = running_.begin(); it != running_.end();) {
        if (!it->starts_with(prefix)) {
            ++it;
            continue;
        }
        // Uses the locked helper because the mutex is not recursive and takeJoined would lock it
        // again. The key is read before its entry is erased.
        for (auto& waiter : takeJoinedLocked(*it)) waiters.push_back(std::move(waiter));
        it = running_.erase(it);
    }
    return waiters;
}

// The caller holds the lock. A key nobody joined gives an empty list.
std::vector<CacheLevelFileCompletion> CacheGenerationJoins::takeJoinedLocked(
    const std::string& key) {
    std::vector<CacheLevelFileCompletion> waiters;
    if (auto it = joined_.find(key); it != joined_.end()) {
        waiters = std::move(it->second);
        joined_.erase(it);
    }
    return waiters;
}

}  // namespace quillmarsh
