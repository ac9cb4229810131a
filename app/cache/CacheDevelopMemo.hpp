// The RAW develops of the cache by image path, develop state and source
// version: the one in flight, which later requests join, and the last few
// made, from which a burst of requests for one file reduces its levels. It
// owns both under its one lock, `lock_`; nothing is developed or drawn under
// it and joined requests wait outside it.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheDevelopMemo {
public:
    // Develops remembered after they are made.
    static constexpr std::size_t recentLimit = 4;

    // "<standardized path>|<fingerprint>|<date>|<bytes>" ("?" without an identity).
    static std::string key(const platform::URL& imageURL, const XMPTransformState& state,
                           const std::optional<CacheSourceIdentity>& identity);
    // The largest picture of a recent develop of the key, or of the one in
    // flight once it ends (null when it made none; the caller waits for it);
    // none: the caller develops the key itself and must call finish().
    std::optional<LevelImage> joinOrStart(const std::string& key);
    // Ends the caller's develop of the key: remembered when it made a
    // picture, and handed to the requests that joined it.
    void finish(const std::string& key, LevelImage largest);

private:
    struct Pending {
        LevelImage largest;
        std::vector<platform::Semaphore> waiters;
    };

    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<Pending>> inFlight_;  // lock_
    std::list<std::pair<std::string, LevelImage>> recent_;      // lock_: newest first
};

}  // namespace quillmarsh
