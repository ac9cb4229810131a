// The single background slot that the program's background jobs share, with
// the user-idle and foreground-work tests that pace them. One shared instance;
// any thread. Times are absolute seconds (Date seconds since 2001) read from
// platform::Clock; durations are seconds. The governor never blocks: callers
// poll backgroundDelay(), sleep the answered wait, take the slot, run one unit
// on the same thread and give it back. While the user is idle every caller is
// granted the slot, so no component may rely on it for mutual exclusion.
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
    // (no input source: only the input noted through noteInput counts).
    struct Probes {
        std::function<bool()> isOpeningFolder;         // the thumbnail scheduler opens a folder
        std::function<bool()> hasPendingPriorityWork;  // the image cache's priority image is queued
        std::function<bool()> hasQueuedCacheWork;      // the cache's queues hold items or work runs
        std::function<std::optional<double>()> systemSecondsSinceInput;
    };
    using LogSink = std::function<void(std::string)>;

    enum class Mode { active, idle };
    static constexpr std::string_view modeText(Mode mode) {
        return mode == Mode::active ? "ATTIVO" : "INATTIVO";
    }

    // Who holds the slot, read together under the lock.
    struct Job {
        std::optional<std::thread::id> owner;
        double started = 0;
        double lastEnded = 0;
    };

    static constexpr double idleAfter = 60;     // seconds without input
    static constexpr double jobWindow = 180;    // a holder counts as busy this long
    static constexpr double jobSpacing = 1.5;   // kept after the last job's end
    static constexpr double refusalWait = 1.0;  // answered while foreground work or another holder
    static constexpr double laneFairness = 15;  // another lane's ask counts this long
    static constexpr double inputRefresh = 0.25;

    // `log` defaults to BufferedLogger::log.
    explicit BTBackgroundGovernor(Probes probes = {}, LogSink log = {});

    // SharedInstance<BTBackgroundGovernor>, probing the shared cache and scheduler.
    static BTBackgroundGovernor& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<BTBackgroundGovernor> makeSharedInstance();

    Job job() const;

    // min(system idle, time since noteInput()), the system idle 0 (the user
    // present) without a reading; measured at most every 0.25 s and afresh
    // right after an input.
    double secondsSinceInput();
    void noteInput();
    // Logs a change between active and idle; the first observation is silent.
    void announceMode(bool idle);
    bool hasForegroundWork() const;
    // Seconds to wait before background work; none means go now. Announces the mode.
    std::optional<double> backgroundDelay();
    // Why background work waits now; none when it may go. Announces nothing.
    std::optional<std::string> holdReason();

    // Whether the calling thread now holds the slot; lanes are keyed by
    // laneName ("a/FolderManager.cpp" -> "FolderManager").
    bool tryAcquireSlot(std::string_view lane);
    // Registers the lane as waiting, so it gets the next turn.
    void noteWaiting(std::string_view lane);
    // Frees the slot when the calling thread holds it; always notes the job end.
    void releaseSlot();

    // The last non-empty piece between "/" (the whole tag when there is none),
    // without a trailing file extension.
    static std::string laneName(std::string_view tag);

private:
    static bool ask(const std::function<bool()>& probe) { return probe && probe(); }

    Probes probes_;
    LogSink log_;
    mutable std::mutex lock_;
    Job job_;
    std::optional<std::string> ownerLane_;
    std::optional<std::string> lastOwnerLane_;
    std::map<std::string, double> waiters_;  // lane -> when it was last refused or waiting
    double lastInput_ = 0;
    double sampledAt_ = 0;  // 0: no valid sample
    double sampledIdle_ = 0;
    std::optional<Mode> announcedMode_;
};

}  // namespace quillmarsh
