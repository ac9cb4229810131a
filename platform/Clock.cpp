// The system clock, the test clock and the process-wide clock slot.
#include "platform/Clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

namespace platform {

namespace detail {
// Defined with the scheduler in DispatchQueue.cpp: runs `commit` (which makes
// `next` current) under the scheduler's lock, so no deadline is ever judged
// against a clock it was not set on; drops the deadlines set on `previous`
// when `dropPrevious`.
void replaceSharedClock(Clock& previous, Clock& next, bool dropPrevious,
                        const std::function<void()>& commit);
}  // namespace detail

namespace {

struct SharedSlot {
    std::mutex mutex;  // serialises replacements
    std::atomic<Clock*> current{nullptr};
    std::shared_ptr<Clock> owner;
    std::shared_ptr<Clock> system = std::make_shared<SystemClock>();
    // Replaced clocks stay alive: a reference returned by shared() may still
    // be in use on another thread.
    std::vector<std::shared_ptr<Clock>> retired;
    // The clock each installed clock replaced.
    std::map<const Clock*, const Clock*> replaced;
};

SharedSlot& slot() {
    static SharedSlot* const s = [] {
        auto* created = new SharedSlot;
        created->owner = created->system;
        created->current.store(created->system.get());
        return created;
    }();
    return *s;
}

double toSeconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

Clock& Clock::shared() {
    return *slot().current.load(std::memory_order_acquire);
}

std::shared_ptr<Clock> Clock::sharedPointer() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.owner;
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!clock) clock = s.system;
    Clock* previous = s.current.load();
    if (previous == clock.get()) return;
    // A TestClock giving way to the clock it replaced is done with: its
    // pending deadlines go with it.
    auto replacedByPrevious = s.replaced.find(previous);
    const bool dropPrevious = dynamic_cast<TestClock*>(previous) &&
                              replacedByPrevious != s.replaced.end() &&
                              replacedByPrevious->second == clock.get();
    s.replaced[clock.get()] = previous;
    detail::replaceSharedClock(*previous, *clock, dropPrevious,
                               [&] { s.current.store(clock.get(), std::memory_order_release); });
    if (s.owner != s.system &&
        std::find(s.retired.begin(), s.retired.end(), s.owner) == s.retired.end()) {
        s.retired.push_back(s.owner);
    }
    s.owner = std::move(clock);
}

// MARK: SystemClock

double SystemClock::uptime() const {
    return toSeconds(std::chrono::steady_clock::now().time_since_epoch());
}

Date SystemClock::now() const {
    return Date::fromUnixTime(toSeconds(std::chrono::system_clock::now().time_since_epoch()));
}

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            double deadline, const std::function<bool()>& ready) {
    // Beyond this a timed wait could overflow the clock's representation.
    constexpr double longestTimedWait = 1e7;
    while (!ready()) {
        const double remaining = deadline - uptime();
        if (!(remaining > 0)) return false;
        if (remaining > longestTimedWait) {
            cv.wait(lock);
        } else {
            cv.wait_for(lock, std::chrono::duration<double>(remaining));
        }
    }
    return true;
}

// The system clock never jumps, so its listeners are never called.
int SystemClock::addTimeListener(TimeListener) {
    static std::atomic<int> next{1};
    return next++;
}

void SystemClock::removeTimeListener(int) {}

// MARK: TestClock

struct TestClock::State {
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        double deadline;
    };

    mutable std::mutex mutex;  // time, listeners, waiters
    // Held by advance() while it wakes waiters and by a waiter while it
    // unregisters, so advance never touches a waiter that has left.
    std::mutex wakeMutex;
    double uptime = 0.0;
    Date wall;
    int nextToken = 1;
    std::map<int, TimeListener> listeners;
    std::vector<Waiter*> waiters;
};

TestClock::TestClock(Date start) : state_(std::make_shared<State>()) {
    state_->wall = start;
}

double TestClock::uptime() const {
    std::lock_guard lock(state_->mutex);
    return state_->uptime;
}

Date TestClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->wall;
}

void TestClock::setNow(Date wall) {
    std::lock_guard lock(state_->mutex);
    state_->wall = wall;
}

bool TestClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          double deadline, const std::function<bool()>& ready) {
    State::Waiter waiter{lock.mutex(), &cv, deadline};
    for (;;) {
        if (ready()) return true;
        if (uptime() >= deadline) return false;
        {
            std::lock_guard stateLock(state_->mutex);
            state_->waiters.push_back(&waiter);
        }
        // advance() takes our mutex before notifying, so a jump between the
        // check and the wait is not lost.
        while (!ready() && uptime() < deadline) cv.wait(lock);
        // Unregistering takes wakeMutex, which advance() holds while it takes
        // our mutex: release ours first to keep the lock order.
        lock.unlock();
        {
            std::lock_guard wakeLock(state_->wakeMutex);
            std::lock_guard stateLock(state_->mutex);
            std::erase(state_->waiters, &waiter);
        }
        lock.lock();
    }
}

std::size_t TestClock::waitersNotYetDue() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(state_->waiters, [&](const State::Waiter* w) {
            return w->deadline > state_->uptime && std::isfinite(w->deadline);
        }));
}

int TestClock::addTimeListener(TimeListener listener) {
    std::lock_guard lock(state_->mutex);
    const int token = state_->nextToken++;
    state_->listeners.emplace(token, std::move(listener));
    return token;
}

void TestClock::removeTimeListener(int token) {
    TimeListener removed;
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->listeners.find(token); it != state_->listeners.end()) {
        removed = std::move(it->second);
        state_->listeners.erase(it);
    }
}

void TestClock::advance(double seconds) {
    if (!(seconds >= 0)) return;
    std::vector<TimeListener> listeners;
    {
        std::lock_guard wakeLock(state_->wakeMutex);
        std::vector<State::Waiter*> waiters;
        {
            std::lock_guard lock(state_->mutex);
            state_->uptime += seconds;
            state_->wall = state_->wall.addingSeconds(seconds);
            waiters = state_->waiters;
            for (auto& [token, listener] : state_->listeners) listeners.push_back(listener);
        }
        for (auto* waiter : waiters) {
            { std::lock_guard waiterLock(*waiter->mutex); }
            waiter->cv->notify_all();
        }
    }
    for (auto& listener : listeners) listener();
}

}  // namespace platform
