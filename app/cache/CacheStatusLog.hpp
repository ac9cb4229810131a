// The cache's status log: the generation entries and session counts buffered
// since the last flush, and the published log and status they flush into on
// the main thread. It owns the buffer, the counts, the level in progress and
// the flush flag under its one lock, `lock_`; publishing never happens under
// it. The queued count comes from the owner's hook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "platform/Published.hpp"

namespace quillmarsh {

class CacheStatusLog {
public:
    struct Status {
        std::size_t queued = 0;
        std::optional<std::string> current;  // "name → 512px"
        std::size_t completed = 0;           // levels of this session
        std::size_t failed = 0;
        bool operator==(const Status&) const = default;
    };
    struct Generating {
        std::string name;
        CacheLevel level;
        bool operator==(const Generating&) const = default;
    };
    struct Completed {
        std::string name;
        CacheLevel level;
        double seconds = 0;
        // As its writer gives it: a batch's, made now (not found valid); a
        // single run's, ensureLevel's (found valid, or drawn from a thumbnail,
        // a larger level, a developed source or the engine).
        bool flag = true;
        bool operator==(const Completed&) const = default;
    };
    struct Failed {
        std::string name;
        CacheLevel level;
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Info {
        std::string text;
        bool operator==(const Info&) const = default;
    };
    using Entry = std::variant<Generating, Completed, Failed, Info>;
    static constexpr std::size_t limit = 1000;
    static constexpr double flushDelay = 0.3;

    // The items queued now, read at each flush.
    explicit CacheStatusLog(std::function<std::size_t()> queuedCount);
    CacheStatusLog(const CacheStatusLog&) = delete;
    CacheStatusLog& operator=(const CacheStatusLog&) = delete;

    platform::Published<std::vector<Entry>> entries;  // the last `limit`
    platform::Published<Status> status;

    // Buffers the entry and updates the session counts; published within flushDelay.
    void append(Entry entry);
    void scheduleFlush();
    // Main thread.
    void flush();

private:
    const std::function<std::size_t()> queuedCount_;
    mutable std::mutex lock_;
    std::vector<Entry> pending_;                // lock_
    std::size_t sessionCompleted_ = 0;          // lock_
    std::size_t sessionFailed_ = 0;             // lock_
    std::optional<std::string> current_;        // lock_
    bool flushScheduled_ = false;               // lock_
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
