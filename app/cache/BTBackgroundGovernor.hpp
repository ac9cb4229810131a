// The single background slot that the program's background jobs share, with
// the user-idle and foreground-work tests that pace them. One shared instance;
// any thread. Times are absolute seconds (Date seconds since 2001) read from
// platform::Clock; durations are seconds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class BTBackgroundGovernor {
public:
    // What the governor asks of its neighbours; an absent probe answers false
    // (no input source: only the governor's own recorded input counts).
    struct Probes {
        std::function<bool()> isOpeningFolder;         // the thumbnail scheduler opens a folder
        std::function<bool()> hasPendingPriorityWork;  // the image cache's priority image is queued
        std::function<bool()> hasQueuedCacheWork;      // the cache's queues hold items or work runs
        std::function<std::optional<double>()> systemSecondsSinceInput;
    };
    using LogSink = std::function<void(std::string)>;

    // Who holds the slot, read together under the lock.
    struct Job {
        std::optional<std::thread::id> owner;
        double started = 0;
        double lastEnded = 0;
    };

    static constexpr double idleAfter = 60;     // seconds without input
    static constexpr double jobWindow = 180;    // a holder counts as busy this long
    static constexpr double jobSpacing = 1.5;   // kept after the last job's end
    static constexpr double laneFairness = 15;  // another lane's ask counts this long
    static constexpr double inputRefresh = 0.25;

    // `log` defaults to BufferedLogger::log.
    explicit BTBackgroundGovernor(Probes probes = {}, LogSink log = {});

    // SharedInstance<BTBackgroundGovernor>, probing the shared cache and scheduler.
    static BTBackgroundGovernor& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<BTBackgroundGovernor> makeSharedInstance();

    Job job() const;

    // min(system idle, time since recordInput()); recomputed at most every 0.25 s.
    double secondsSinceInput();
    void recordInput();
    // Logs when the mode changes between active and idle.
    void announceMode(bool idle);
    bool hasForegroundWork() const;
    // Seconds to wait before background work; none means go now.
    std::optional<double> backgroundDelay();

    // Whether the calling thread now holds the slot; lanes are keyed by base
    // name ("a/FolderManager.swift" -> "FolderManager").
    bool tryAcquireSlot(std::string_view lane);
    // Frees the slot when the calling thread holds it; always notes the job end.
    void releaseSlot();

    static std::string laneBaseName(std::string_view lane);

private:
    static bool ask(const std::function<bool()>& probe) { return probe && probe(); }
    double secondsSinceInputLocked(double now);

    Probes probes_;
    LogSink log_;
    mutable std::mutex lock_;
    Job job_;
    std::optional<std::string> ownerLane_;
    std::optional<std::string> lastOwnerLane_;
    std::map<std::string, double> waitingLanes_;  // lane -> when it was last refused
    double lastInput_ = 0;
    double inputComputedAt_ = 0;
    std::optional<double> cachedIdle_;
    bool idleMode_ = false;
};

}  // namespace quillmarsh
