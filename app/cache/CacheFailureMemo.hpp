// The cache's failure and arrival memos: the failed attempts of each version
// of a source (its path, modification date and size) and whether it was
// announced undecodable, and the arrival retries by path. A changed file is a
// new version and starts clean.
// It owns all of them under its one lock, `lock_`; the source identity comes
// from the owner's hook, never called under it.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/cache/CacheTypes.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheFailureMemo {
public:
    // Failed attempts that make a version undecodable.
    static constexpr int undecodableWeight = 3;
    // Retries of a source still arriving before it is given up.
    static constexpr int arrivalRetryLimit = 40;

    using SourceIdentity =
        std::function<std::optional<CacheSourceIdentity>(const platform::URL& imageURL)>;

    explicit CacheFailureMemo(SourceIdentity sourceIdentity);
    CacheFailureMemo(const CacheFailureMemo&) = delete;
    CacheFailureMemo& operator=(const CacheFailureMemo&) = delete;

    // Counts a retry of the path: true while within arrivalRetryLimit.
    bool shouldRetryArrival(const platform::URL& imageURL);
    // Drops the path's count: a later arrival is retried arrivalRetryLimit times again.
    void forgetArrivalCount(const platform::URL& imageURL);

    // Failed attempts recorded for this version of the file (0 when none).
    int failedAttempts(const platform::URL& imageURL) const;
    bool isKnownUndecodable(const platform::URL& imageURL) const;
    // Adds `weight` attempts to this version: true the first time they
    // reach undecodableWeight; false without an identity. A `reason` (the
    // user's words for why it gives no picture) replaces the one kept.
    bool addFailure(const platform::URL& imageURL, int weight, std::string reason = {});
    // Why this version gives no picture, once it is known undecodable; empty
    // when it is not, or no failure said why.
    std::string undecodableReason(const platform::URL& imageURL) const;

    // The failures of every version of the path.
    void forget(const platform::URL& imageURL);
    void clear();

private:
    struct Identity {
        std::string path;
        double mtime = 0;
        std::int64_t size = 0;
        auto operator<=>(const Identity&) const = default;
    };
    std::optional<Identity> identity(const platform::URL& imageURL) const;

    const SourceIdentity sourceIdentity_;
    mutable std::mutex lock_;
    std::map<Identity, int> attempts_;           // lock_
    std::set<Identity> announced_;               // lock_
    std::map<Identity, std::string> reasons_;    // lock_
    std::map<std::string, int> arrivalRetries_;  // lock_: by path
};

}  // namespace quillmarsh
