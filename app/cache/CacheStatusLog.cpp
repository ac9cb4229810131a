/*
 * Appended entries gather in pending_ until one delayed block on the main queue moves them all
 * into the published history. The same flush rebuilds the status and schedules another while a
 * level is in progress or items are queued, so the queued count stays fresh without new entries.
 * append and scheduleFlush take lock_ themselves, so neither may be called with it held.
 */
#include "app/cache/CacheStatusLog.hpp"

#include <fmt/format.h>

#include <iterator>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

CacheStatusLog::CacheStatusLog(std::function<std::size_t()> queuedCount)
    : queuedCount_(std::move(queuedCount)) {}

void CacheStatusLog::append(Entry entry) {
    {
        std::lock_guard guard(lock_);
        if (const auto* started = std::get_if<Generating>(&entry)) {
            current_ = fmt::format("{} → {}px", started->name, pixelSize(started->level));
        } else if (std::holds_alternative<Completed>(entry)) {
            ++sessionCompleted_;
            current_.reset();
        } else if (std::holds_alternative<Failed>(entry)) {
            ++sessionFailed_;
            current_.reset();
        }
        pending_.push_back(std::move(entry));
    }
    scheduleFlush();
}

void CacheStatusLog::scheduleFlush() {
    {
        std::lock_guard guard(lock_);
        // An entry arriving while a flush is pending goes out with it; the flag drops in the same
        // hold that empties pending_, so a later entry gets a flush of its own.
        if (flushScheduled_) return;
        flushScheduled_ = true;
    }
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main().asyncAfter(flushDelay, [this, alive] {
        if (!alive.expired()) flush();
    });
}

void CacheStatusLog::flush() {
    std::vector<Entry> flushed;
    Status next;
    {
        std::lock_guard guard(lock_);
        flushed.swap(pending_);
        flushScheduled_ = false;
        next.current = current_;
        next.completed = sessionCompleted_;
        next.failed = sessionFailed_;
    }
    next.queued = queuedCount_();
    const bool idle = !next.current && next.queued == 0;
    if (idle) {
        std::lock_guard guard(lock_);
        // next still carries the old totals: after 5 completed levels this flush shows 5, and
        // counting restarts from 0.
        sessionCompleted_ = sessionFailed_ = 0;
    }
    if (status.get() != next) status.set(next);
    if (!flushed.empty()) {
        auto history = entries.get();
        history.insert(history.end(), std::make_move_iterator(flushed.begin()),
                       std::make_move_iterator(flushed.end()));
        // With 990 entries kept and 25 flushed, the oldest 15 go.
        if (history.size() > limit)
            history.erase(history.begin(),
                          history.begin() + static_cast<std::ptrdiff_t>(history.size() - limit));
        entries.set(std::move(history));
    }
    if (!idle) scheduleFlush();
}

}  // namespace quillmarsh
