// The background slot and its pacing rules.
#include "app/cache/BTBackgroundGovernor.hpp"

#include <algorithm>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

double absoluteNow() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

}  // namespace

BTBackgroundGovernor::BTBackgroundGovernor(Probes probes, LogSink log)
    : probes_(std::move(probes)), log_(std::move(log)), lastInput_(absoluteNow()) {
    if (!log_) log_ = [](std::string line) { BufferedLogger::log(std::move(line)); };
}

BTBackgroundGovernor& BTBackgroundGovernor::shared() {
    return platform::SharedInstance<BTBackgroundGovernor>::get();
}

std::shared_ptr<BTBackgroundGovernor> BTBackgroundGovernor::makeSharedInstance() {
    return std::make_shared<BTBackgroundGovernor>(Probes{
        .isOpeningFolder = [] { return ThumbnailScheduler::shared().isOpeningFolder(); },
        .hasPendingPriorityWork =
            [] { return MultiResolutionCache::shared().hasPendingPriorityWork(); },
        .hasQueuedCacheWork =
            [] {
                auto& cache = MultiResolutionCache::shared();
                std::lock_guard guard(cache.workQueueLock);
                return cache.workQueueCount > 0 || cache.batchWorkQueueCount > 0 ||
                       cache.inFlight > 0;
            },
        .systemSecondsSinceInput = {},
    });
}

BTBackgroundGovernor::Job BTBackgroundGovernor::job() const {
    std::lock_guard guard(lock_);
    return job_;
}

double BTBackgroundGovernor::secondsSinceInputLocked(double now) {
    if (cachedIdle_ && now - inputComputedAt_ < inputRefresh && now >= inputComputedAt_) {
        return *cachedIdle_;
    }
    double idle = std::max(0.0, now - lastInput_);
    if (probes_.systemSecondsSinceInput) {
        if (auto system = probes_.systemSecondsSinceInput()) idle = std::min(idle, *system);
    }
    cachedIdle_ = idle;
    inputComputedAt_ = now;
    return idle;
}

double BTBackgroundGovernor::secondsSinceInput() {
    std::lock_guard guard(lock_);
    return secondsSinceInputLocked(absoluteNow());
}

void BTBackgroundGovernor::recordInput() {
    std::lock_guard guard(lock_);
    lastInput_ = absoluteNow();
}

void BTBackgroundGovernor::announceMode(bool idle) {
    {
        std::lock_guard guard(lock_);
        if (idle == idleMode_) return;
        idleMode_ = idle;
    }
    log_(idle ? "🌙 Governor: utente inattivo — lo sfondo lavora a pieno ritmo"
              : "🖐️ Governor: utente attivo — lo sfondo cede il passo");
}

bool BTBackgroundGovernor::hasForegroundWork() const {
    return ask(probes_.isOpeningFolder) || ask(probes_.hasPendingPriorityWork) ||
           ask(probes_.hasQueuedCacheWork);
}

std::optional<double> BTBackgroundGovernor::backgroundDelay() {
    if (ask(probes_.isOpeningFolder) || ask(probes_.hasPendingPriorityWork)) return 1.0;
    if (secondsSinceInput() >= idleAfter) return std::nullopt;
    if (hasForegroundWork()) return 1.0;
    const double now = absoluteNow();
    std::lock_guard guard(lock_);
    if (job_.owner && now - job_.started <= jobWindow) {
        if (*job_.owner == std::this_thread::get_id()) return std::nullopt;
        return 1.0;
    }
    const double rest = jobSpacing - (now - job_.lastEnded);
    if (rest > 0) return rest;
    return std::nullopt;
}

std::string BTBackgroundGovernor::laneBaseName(std::string_view lane) {
    if (const auto slash = lane.rfind('/'); slash != std::string_view::npos) {
        lane.remove_prefix(slash + 1);
    }
    if (const auto dot = lane.rfind('.'); dot != std::string_view::npos && dot > 0) {
        lane = lane.substr(0, dot);
    }
    return std::string(lane);
}

bool BTBackgroundGovernor::tryAcquireSlot(std::string_view laneLabel) {
    const std::string lane = laneBaseName(laneLabel);
    const auto self = std::this_thread::get_id();
    const double now = absoluteNow();
    std::lock_guard guard(lock_);
    const bool userActive = secondsSinceInputLocked(now) < idleAfter;
    if (job_.owner && *job_.owner != self && userActive && now - job_.started <= jobWindow) {
        waitingLanes_[lane] = now;
        return false;
    }
    if (!job_.owner && userActive && lastOwnerLane_ == lane) {
        const bool otherAsked =
            std::any_of(waitingLanes_.begin(), waitingLanes_.end(), [&](const auto& waiting) {
                return waiting.first != lane && now - waiting.second <= laneFairness;
            });
        if (otherAsked) {
            waitingLanes_[lane] = now;
            return false;
        }
    }
    job_.owner = self;
    job_.started = now;
    ownerLane_ = lane;
    lastOwnerLane_ = lane;
    waitingLanes_.erase(lane);
    return true;
}

void BTBackgroundGovernor::releaseSlot() {
    const double now = absoluteNow();
    std::lock_guard guard(lock_);
    if (job_.owner && *job_.owner == std::this_thread::get_id()) {
        job_.owner.reset();
        ownerLane_.reset();
    }
    job_.lastEnded = now;
}

}  // namespace quillmarsh
