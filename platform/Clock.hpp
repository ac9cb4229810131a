// The injectable time source. Every timing in the program (queues' deadlines,
// timers, semaphore time-outs, log dates) reads Clock::shared(); tests install
// a TestClock and step it. Monotonic times are seconds since an arbitrary
// origin; wall times are platform::Date. Safe to call from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Date.hpp"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic seconds; never goes backwards.
    virtual double uptime() const = 0;
    // Wall-clock time.
    virtual Date now() const = 0;

    // Blocks on `cv` (with `lock` held by the caller) until `ready()` holds or
    // uptime() reaches `deadline`. Returns ready(). A TestClock wakes such
    // waiters when it is advanced, so no test waits on real time.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           double deadline, const std::function<bool()>& ready) = 0;

    // Observers told when the clock's notion of time jumps (TestClock::advance),
    // so schedulers can recheck their deadlines. Returns a token to remove it.
    using TimeListener = std::function<void()>;
    virtual int addTimeListener(TimeListener listener) = 0;
    virtual void removeTimeListener(int token) = 0;

    static Clock& shared();
    static std::shared_ptr<Clock> sharedPointer();
    // Replaces the process clock (tests). Passing nullptr restores the system clock.
    // asyncAfter blocks and timers wait on the clock that was current when they
    // were scheduled: they stay pending while another clock is installed, and
    // those of a TestClock are dropped when the clock it replaced comes back.
    static void setShared(std::shared_ptr<Clock> clock);
};

// Reads the system's steady and real-time clocks.
class SystemClock final : public Clock {
public:
    double uptime() const override;
    Date now() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                   const std::function<bool()>& ready) override;
    int addTimeListener(TimeListener listener) override;
    void removeTimeListener(int token) override;
};

// A clock that only moves when a test moves it.
class TestClock final : public Clock {
public:
    explicit TestClock(Date start = Date::fromUnixTime(1'767'225'600.0));  // 2026-01-01 UTC

    double uptime() const override;
    Date now() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                   const std::function<bool()>& ready) override;
    int addTimeListener(TimeListener listener) override;
    void removeTimeListener(int token) override;

    // Moves both monotonic and wall time forward by `seconds` (negative or NaN:
    // ignored) and fires everything that became due: when advance returns,
    // timers and asyncAfter blocks are enqueued on their queues, and draining
    // the queues runs them. Waiters in waitUntil recheck their deadlines.
    void advance(double seconds);
    // Sets the wall time only; monotonic time and deadlines are unaffected.
    void setNow(Date wall);
    // Threads in waitUntil until a finite deadline still ahead: a test can
    // step the clock only while the thread it drives sleeps on it.
    std::size_t waitersNotYetDue() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
