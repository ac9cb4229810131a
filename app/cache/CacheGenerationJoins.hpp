// The single-level generations in progress, by key (image folder, level and
// develop state), and the requests that joined one instead of starting their
// own. It owns the running keys and the joined requests under its one lock,
// `lock_`; the joined requests are handed out and never run under it.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheGenerationJoins {
public:
    // "<image folder>-<size>-<fingerprint>": every key of an image starts
    // with its folder's name.
    static std::string key(const platform::URL& imageURL, CacheLevel level,
                           const XMPTransformState& state);
    // True: the key was free and its generation is now the caller's.
    bool start(const std::string& key);
    // True: a generation of the key runs and `completion` joined it; false:
    // the generation is now the caller's.
    bool joinOrStart(const std::string& key, CacheLevelFileCompletion& completion);
    // A retry under `key` of the generation that ran under `oldKey`: the
    // requests that joined the old key move to the new one, then as joinOrStart.
    bool rejoin(const std::string& oldKey, const std::string& key,
                CacheLevelFileCompletion& completion);
    bool isRunning(const std::string& key) const;
    // The keys of the generations queued or running.
    std::size_t runningCount() const;
    // The generation ends: the requests that joined it, to answer.
    std::vector<CacheLevelFileCompletion> finish(const std::string& key);
    // The generation ends; its joined requests wait for its retry.
    void pause(const std::string& key);
    // The requests that joined the key, leaving it running.
    std::vector<CacheLevelFileCompletion> takeJoined(const std::string& key);
    // Every generation whose key starts with `prefix` ends: their joined requests.
    std::vector<CacheLevelFileCompletion> finishAllWithPrefix(const std::string& prefix);

private:
    std::vector<CacheLevelFileCompletion> takeJoinedLocked(const std::string& key);

    mutable std::mutex lock_;
    std::set<std::string> running_;                                        // lock_
    std::map<std::string, std::vector<CacheLevelFileCompletion>> joined_;  // lock_
};

}  // namespace quillmarsh
