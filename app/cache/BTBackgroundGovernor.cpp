// The background slot and its pacing rules.
#include "app/cache/BTBackgroundGovernor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "app/cache/ImageCacheBusy.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/IdleSource.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

double absoluteNow() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

}  // namespace

// lastInput_ starts at the present time, so a new governor treats the user as active for its first
// 60 seconds, whatever the system reading says.
BTBackgroundGovernor::BTBackgroundGovernor(Probes probes, LogSink log)
    : probes_(std::move(probes)), log_(std::move(log)), lastInput_(absoluteNow()) {
    if (!log_) log_ = [](std::string line) { BufferedLogger::log(std::move(line)); };
}

BTBackgroundGovernor& BTBackgroundGovernor::shared() {
    return platform::SharedInstance<BTBackgroundGovernor>::get();
}

std::shared_ptr<BTBackgroundGovernor> BTBackgroundGovernor::makeSharedInstance() {
    // The scheduler and the cache are looked up at each ask, while the idle source is fetched once
    // here and held by the lambda.
    return std::make_shared<BTBackgroundGovernor>(Probes{
        .isOpeningFolder = [] { return ThumbnailScheduler::shared().isOpeningFolder(); },
        .hasPendingPriorityWork =
            [] { return MultiResolutionCache::shared().hasPendingPriorityWork(); },
        .hasQueuedCacheWork = imageCacheIsBusy,
        .systemSecondsSinceInput =
            [source = platform::IdleSource::session()] { return source->secondsSinceLastInput(); },
    });
}

BTBackgroundGovernor::Job BTBackgroundGovernor::job() const {
    std::lock_guard guard(lock_);
    return job_;
}

double BTBackgroundGovernor::secondsSinceInput() {
    const double now = absoluteNow();
    double lastInput = 0;
    {
        std::lock_guard guard(lock_);
        // A sample is reused for less than 0.25 s. One dated in the future, after the clock was
        // set back, is rejected instead of being kept until the clock catches up.
        if (sampledAt_ != 0 && now - sampledAt_ < inputRefresh && now >= sampledAt_) {
            return sampledIdle_;
        }
        lastInput = lastInput_;
    }
    // The system's reading runs without the lock; without one the user
    // counts as present.
    double system = 0;
    if (probes_.systemSecondsSinceInput)
        if (const auto reading = probes_.systemSecondsSinceInput();
            reading && *reading >= 0 && *reading < std::numeric_limits<double>::infinity())
            system = *reading;
    // The more recent of the two inputs wins: a system idle of 300 s with input noted 10 s ago
    // gives 10. The inner max keeps a clock set back from producing a negative idle time.
    const double idle = std::min(system, std::max(0.0, now - lastInput));
    std::lock_guard guard(lock_);
    sampledAt_ = now;
    sampledIdle_ = idle;
    return idle;
}

void BTBackgroundGovernor::noteInput() {
    std::lock_guard guard(lock_);
    lastInput_ = absoluteNow();
    // Drops the cached sample, so the next secondsSinceInput() measures again and sees this input
    // at once.
    sampledAt_ = 0;
}

void BTBackgroundGovernor::announceMode(bool idle) {
    const Mode mode = idle ? Mode::idle : Mode::active;
    std::optional<Mode> previous;
    {
        std::lock_guard guard(lock_);
        // Reading and replacing the mode under one lock lets a single thread log a given change
        // when several notice it together. The sink is called after the lock is released, so it
        // may call back into the governor.
        previous = announcedMode_;
        announcedMode_ = mode;
    }
    if (!previous || *previous == mode) return;
    log_(idle ? fmt::format("🕰️ GOVERNATORE: INATTIVO da {}s — lo sfondo va a piena potenza",
                            static_cast<int>(idleAfter))
              : std::string(
                    "🕰️ GOVERNATORE: ATTIVO — lo sfondo torna al minimo, la griglia ha "
                    "la precedenza"));
}

bool BTBackgroundGovernor::hasForegroundWork() const {
    return ask(probes_.isOpeningFolder) || ask(probes_.hasPendingPriorityWork) ||
           ask(probes_.hasQueuedCacheWork);
}

std::optional<double> BTBackgroundGovernor::backgroundDelay() {
    const double now = absoluteNow();
    const double idle = secondsSinceInput();
    announceMode(idle >= idleAfter);
    // These two probes are asked before the idle test, so an opening folder or a pending priority
    // image holds background work back even while the user is away.
    if (ask(probes_.isOpeningFolder) || ask(probes_.hasPendingPriorityWork)) return refusalWait;
    if (idle >= idleAfter) return std::nullopt;
    // Reached only while the user is active; what it adds to the test above is the cache's queued
    // work, which an idle user does not have to wait for.
    if (hasForegroundWork()) return refusalWait;
    const Job job = this->job();
    // A holder older than 180 s no longer blocks others, so a job that never released cannot stall
    // them for good. The holding thread itself is let through.
    if (job.owner && now - job.started <= jobWindow) {
        if (*job.owner == std::this_thread::get_id()) return std::nullopt;
        return refusalWait;
    }
    // A job that ended 0.5 s ago leaves 1.0 s to wait.
    if (const double since = now - job.lastEnded; since < jobSpacing) return jobSpacing - since;
    return std::nullopt;
}

// Applies the tests of backgroundDelay() in the same order and turns the first one that refuses
// into text.
std::optional<std::string> BTBackgroundGovernor::holdReason() {
    if (ask(probes_.isOpeningFolder) || ask(probes_.hasPendingPriorityWork)) {
        return "governatore: la cartella aperta o il visore hanno lavoro";
    }
    if (secondsSinceInput() >= idleAfter) return std::nullopt;
    if (hasForegroundWork())
        return "governatore ATTIVO: la cartella aperta o il visore hanno lavoro";
    const double now = absoluteNow();
    Job job;
    std::optional<std::string> holder;
    {
        // Slot and lane are copied under one lock, so the text names the lane that belongs to the
        // holder being tested.
        std::lock_guard guard(lock_);
        job = job_;
        holder = ownerLane_;
    }
    if (job.owner && now - job.started <= jobWindow && *job.owner != std::this_thread::get_id()) {
        return "governatore ATTIVO: slot occupato da " + holder.value_or("un altro lavoro");
    }
    if (now - job.lastEnded < jobSpacing) return "governatore ATTIVO: respiro fra due lavori";
    return std::nullopt;
}

std::string BTBackgroundGovernor::laneName(std::string_view tag) {
    std::string_view name = tag;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= tag.size();) {
        // find() answers npos after the last slash; min() turns that into the tag's end, which
        // also ends the loop. Empty pieces are skipped, so "a/b/" gives "b".
        const std::size_t slash = std::min(tag.find('/', start), tag.size());
        if (slash > start) pieces.push_back(tag.substr(start, slash - start));
        start = slash + 1;
    }
    if (!pieces.empty()) name = pieces.back();
    // A dot in first place is kept, so ".hidden" stays whole, and only the last extension goes:
    // "x.tar.gz" becomes "x.tar".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

bool BTBackgroundGovernor::tryAcquireSlot(std::string_view tag) {
    const auto self = std::this_thread::get_id();
    const double now = absoluteNow();
    // Must run before the guard below, because secondsSinceInput() takes lock_ itself and a
    // std::mutex cannot be locked twice by one thread.
    const bool userIdle = secondsSinceInput() >= idleAfter;
    const std::string lane = laneName(tag);
    std::lock_guard guard(lock_);
    const bool heldElsewhere = job_.owner && *job_.owner != self;
    if (heldElsewhere) {
        // A slot held by another thread is taken over once its window has passed or the user is
        // idle; otherwise the lane is noted as waiting.
        if (now - job_.started <= jobWindow && !userIdle) {
            waiters_[lane] = now;
            return false;
        }
    } else if (!userIdle && !job_.owner && lastOwnerLane_ == lane) {
        // The lane that ran last yields a free slot if another lane asked within 15 s. If A ran
        // last and B was refused 5 s ago, A is refused and B's next try succeeds, since the last
        // lane is not B.
        const bool anotherWaits =
            std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& waiting) {
                return waiting.first != lane && now - waiting.second <= laneFairness;
            });
        if (anotherWaits) {
            waiters_[lane] = now;
            return false;
        }
    }
    waiters_.erase(lane);
    job_.owner = self;
    // A thread that already holds the slot gets here too, which restarts its 180 s window.
    job_.started = now;
    ownerLane_ = lane;
    lastOwnerLane_ = lane;
    return true;
}

void BTBackgroundGovernor::noteWaiting(std::string_view tag) {
    const std::string lane = laneName(tag);
    const double now = absoluteNow();
    std::lock_guard guard(lock_);
    waiters_[lane] = now;
}

void BTBackgroundGovernor::releaseSlot() {
    const double now = absoluteNow();
    std::lock_guard guard(lock_);
    // After a takeover the former holder's release leaves the new owner in place, yet the end time
    // below still moves and restarts the spacing.
    if (job_.owner && *job_.owner == std::this_thread::get_id()) {
        job_.owner.reset();
        ownerLane_.reset();
    }
    job_.lastEnded = now;
}

}  // namespace quillmarsh
