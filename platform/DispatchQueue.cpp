// Queues on std::thread. Serial and concurrent queues drain on one pool per
// class whose threads grow whenever all are busy, so chains of queues waiting on
// each other never starve; sync() on a serial queue takes the queue over and
// runs the block on the caller's thread. A class's threads run at its nice value
// (qosNiceOffset above the base); they are all started by one thread kept at the
// base, since a thread inherits its creator's nice and without privilege can
// never lower its own. The main queue runs through the MainExecutor, and one
// scheduler thread turns deadlines into async calls.
#include "platform/DispatchQueue.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Processors.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/SignalStack.hpp"

namespace platform {

struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    enum class Kind { serial, concurrent, main };

    // A waiting sync() call's place in a serial queue: reaching it hands the
    // queue over to the caller.
    struct SyncTicket {
        std::condition_variable cv;
        bool granted = false;
    };
    struct Item {
        Block block;
        SyncTicket* ticket = nullptr;
        bool isSync = false;  // main queue: a sync() caller waits for this block
        std::optional<QoS> runAt =
            std::nullopt;  // concurrent queue: the class it runs at, else the queue's
    };

    Impl(std::string l, QoS q, Kind k, int w, bool newest = false)
        : label(std::move(l)), qos(q), kind(k), width(w), newestFirst(newest) {}

    const std::string label;
    const QoS qos;
    const Kind kind;
    const int width;
    const bool newestFirst;  // concurrent: the last queued block starts first

    std::mutex mutex;
    std::deque<Item> items;
    // Serial: 1 while a drain or a sync() caller owns the queue. Concurrent:
    // drains running and not waiting.
    int active = 0;
    // Serial: the sync() callers waiting for the queue, by their class.
    std::array<int, qosCount> waitingSync{};

    // Serial: the class its drain runs at: its own, or a waiting caller's
    // when higher. Concurrent: the class of the block at its front. Under `mutex`.
    QoS drainQoSLocked() const {
        if (kind == Kind::concurrent)
            return items.empty() ? qos : nextConcurrentLocked().runAt.value_or(qos);
        for (std::size_t level = qosCount; level-- > static_cast<std::size_t>(qos);) {
            if (waitingSync[level] > 0) return static_cast<QoS>(level);
        }
        return qos;
    }
    // Concurrent: the block to start next. Under `mutex`, `items` not empty.
    const Item& nextConcurrentLocked() const { return newestFirst ? items.back() : items.front(); }
    Item takeConcurrentLocked() {
        Item item = std::move(newestFirst ? items.back() : items.front());
        if (newestFirst) {
            items.pop_back();
        } else {
            items.pop_front();
        }
        return item;
    }
};

namespace detail {
void replaceSharedClock(Clock& previous, Clock& next, bool dropPrevious,
                        const std::function<void()>& commit);
}  // namespace detail

namespace {

using Impl = DispatchQueue::Impl;
using Kind = Impl::Kind;

constexpr double infinity = std::numeric_limits<double>::infinity();

// MARK: Threads

// The class of the pool thread running here; none on any other thread.
thread_local std::optional<QoS> tThreadQoS;

int callingThreadNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);  // Linux: the calling thread's
    return errno == 0 ? nice : 0;
}

// Asks the scheduler for a 1 ms slice for the calling thread at `nice`, in
// place of the default (about 3 ms on a machine of eight cores or more): a
// pool thread below the main thread's class that holds a core when the main
// thread becomes runnable gives it back sooner. Its share of the processor is
// still its nice's; threads it starts (the image library's workers) inherit
// the slice. Kernels that take no slice for normal threads ignore it, and a
// refusal leaves the default.
void askForShortSlice(int nice) {
    struct {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime;  // the slice, in nanoseconds
        std::uint64_t deadline;
        std::uint64_t period;
    } attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = nice;
    attributes.runtime = 1'000'000;
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

// Takes one off `count` unless it is zero; false when it was.
bool takeOne(std::atomic<int>& count) {
    int value = count.load(std::memory_order_acquire);
    while (value > 0)
        if (count.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel)) return true;
    return false;
}

// Values pushed by any thread without a lock, taken all at once, oldest
// first, by whoever holds the taker's own lock.
template <typename T>
class Inbox {
public:
    Inbox() = default;
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    void push(T value) {
        auto* node = new Node{std::move(value), head_.load(std::memory_order_relaxed)};
        while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
        }
    }

    // Appends to `into` what was pushed since the last take.
    void takeAll(std::deque<T>& into) {
        Node* node = head_.exchange(nullptr, std::memory_order_acquire);
        const std::size_t oldest = into.size();
        while (node) {
            into.push_back(std::move(node->value));
            delete std::exchange(node, node->next);
        }
        std::reverse(into.begin() + static_cast<std::ptrdiff_t>(oldest), into.end());
    }

private:
    struct Node {
        T value;
        Node* next;
    };
    std::atomic<Node*> head_{nullptr};
};

// A count of permits on a futex: release never waits, acquire waits for one.
class Permits {
public:
    void release() {
        count_.fetch_add(1, std::memory_order_release);
        futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }

    // False when `limit` passed first (none: no limit).
    bool acquire(std::optional<std::chrono::nanoseconds> limit = std::nullopt) {
        const auto until =
            std::chrono::steady_clock::now() + limit.value_or(std::chrono::nanoseconds{0});
        for (;;) {
            if (takeOne(count_)) return true;
            timespec left{};
            if (limit) {
                const auto rest = until - std::chrono::steady_clock::now();
                if (rest <= std::chrono::nanoseconds{0}) return false;
                const auto whole = std::chrono::duration_cast<std::chrono::seconds>(rest);
                left.tv_sec = static_cast<time_t>(whole.count());
                left.tv_nsec = static_cast<long>((rest - whole).count());
            }
            futex(FUTEX_WAIT_PRIVATE, 0, limit ? &left : nullptr);
        }
    }

private:
    void futex(int op, int value, const timespec* timeout) {
        static_assert(sizeof(std::atomic<int>) == sizeof(int));
        ::syscall(SYS_futex, reinterpret_cast<int*>(&count_), op, value, timeout, nullptr, 0);
    }
    std::atomic<int> count_{0};
};

// Runs tasks on detached threads, one set of threads per class, starting one
// whenever none of the class is idle; threads idle for a while end. New threads
// come from the spawner, a thread at the base nice, and raise their own nice to
// their class's. A task is handed over without a lock: a caller never waits
// behind a thread of a lower class that holds one and waits for a core. Never
// destroyed.
class ThreadPool {
public:
    static ThreadPool& shared() { return SharedInstance<ThreadPool>::get(); }

    ThreadPool() : base_(callingThreadNice()) {
        std::thread([this] { spawnThreads(); }).detach();
    }

    int niceOf(QoS qos) const { return std::min(base_ + qosNiceOffset(qos), 19); }

    void submit(QoS qos, std::function<void()> task) {
        Lane& lane = lanes_[static_cast<std::size_t>(qos)];
        lane.inbox.push(std::move(task));
        // An idle thread is claimed and woken; with none, one is started.
        if (takeOne(lane.idle)) {
            lane.wake.release();
            return;
        }
        lane.threads.fetch_add(1, std::memory_order_relaxed);
        spawn(qos, [this, qos] { run(qos); });
    }

    // Starts a detached thread at the base nice, whichever thread asks.
    void startAtBase(std::function<void()> body) { spawn(std::nullopt, std::move(body)); }

private:
    struct Lane {
        Inbox<std::function<void()>> inbox;       // submitted, not yet taken
        std::mutex mutex;                         // the lane's own threads only
        std::deque<std::function<void()>> tasks;  // taken from the inbox, under `mutex`
        Permits wake;                             // one per idle thread claimed
        std::atomic<int> idle{0};                 // waiting and not yet claimed
        std::atomic<int> threads{0};
    };

    // Real time, not Clock time: this only decides when to give a thread back.
    static constexpr std::chrono::seconds idleLifetime{10};

    struct SpawnRequest {
        std::optional<QoS> lane;  // a pool thread's class; none for startAtBase
        std::function<void()> body;
    };

    void spawn(std::optional<QoS> lane, std::function<void()> body) {
        spawnRequests_.push({lane, std::move(body)});
        spawnWake_.release();
    }

    void spawnThreads() {
        useOwnSignalStack();
        std::deque<SpawnRequest> requests;
        for (;;) {
            spawnWake_.acquire();
            spawnRequests_.takeAll(requests);
            for (; !requests.empty(); requests.pop_front()) {
                SpawnRequest& request = requests.front();
                try {
                    std::thread(std::move(request.body)).detach();
                } catch (const std::system_error&) {
                    // Out of threads: a running thread takes the task when it is free.
                    if (!request.lane) std::abort();
                    Lane& lane = lanes_[static_cast<std::size_t>(*request.lane)];
                    if (lane.threads.fetch_sub(1, std::memory_order_relaxed) == 1) std::abort();
                }
            }
        }
    }

    static std::function<void()> take(Lane& lane) {
        std::lock_guard lock(lane.mutex);
        if (lane.tasks.empty()) lane.inbox.takeAll(lane.tasks);
        if (lane.tasks.empty()) return nullptr;
        auto task = std::move(lane.tasks.front());
        lane.tasks.pop_front();
        return task;
    }

    void run(QoS qos) {
        useOwnSignalStack();
        ::setpriority(PRIO_PROCESS, 0, niceOf(qos));
        if (qos != QoS::userInteractive) askForShortSlice(niceOf(qos));
        tThreadQoS = qos;
        Lane& lane = lanes_[static_cast<std::size_t>(qos)];
        for (;;) {
            if (auto task = take(lane)) {
                task();
                continue;
            }
            // A task pushed before this claims another thread or starts one;
            // one pushed after it may claim this one.
            lane.idle.fetch_add(1, std::memory_order_acq_rel);
            while (!lane.wake.acquire(idleLifetime)) {
                // Off the idle count, unless a submitter claimed it meanwhile.
                if (takeOne(lane.idle)) {
                    lane.threads.fetch_sub(1, std::memory_order_relaxed);
                    return;
                }
                // Claimed as the time ran out: its permit is on the way.
            }
        }
    }

    // The nice of the thread that first used the queues: the process's own.
    const int base_;
    std::array<Lane, qosCount> lanes_;
    Inbox<SpawnRequest> spawnRequests_;
    Permits spawnWake_;
};

// The queues whose blocks the calling thread is running, innermost first.
struct CurrentLink {
    const Impl* queue;
    const CurrentLink* outer;
};
thread_local const CurrentLink* tCurrent = nullptr;

class CurrentScope {
public:
    explicit CurrentScope(const Impl* queue) : link_{queue, tCurrent} { tCurrent = &link_; }
    ~CurrentScope() { tCurrent = link_.outer; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    CurrentLink link_;
};

bool runsOn(const Impl* queue) {
    for (auto* link = tCurrent; link; link = link->outer) {
        if (link->queue == queue) return true;
    }
    return false;
}

// The concurrent queue whose drain loop runs on this thread.
thread_local Impl* tConcurrentDrain = nullptr;

void submitDrain(Impl& queue, QoS qos);

// While a concurrent queue's block waits, the queue may start another drain
// so that its width of running blocks is kept.
class BlockingScope {
public:
    BlockingScope() : queue_(tConcurrentDrain) {
        if (!queue_) return;
        std::optional<QoS> start;
        {
            std::lock_guard lock(queue_->mutex);
            --queue_->active;
            if (!queue_->items.empty() && queue_->active < queue_->width) {
                ++queue_->active;
                start = queue_->drainQoSLocked();
            }
        }
        if (start) submitDrain(*queue_, *start);
    }
    ~BlockingScope() {
        if (!queue_) return;
        std::lock_guard lock(queue_->mutex);
        ++queue_->active;  // the drain loop ends early if this overshoots the width
    }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    Impl* queue_;
};

// MARK: Activity (for waitUntilIdleOrMainWork)

struct Activity {
    std::atomic<long> busy{0};  // queued or running serial/concurrent blocks
    std::atomic<int> waiters{0};
    std::mutex mutex;
    std::condition_variable cv;
};

Activity& activity() {
    return SharedInstance<Activity>::get();
}

void notifyActivity() {
    auto& a = activity();
    if (a.waiters.load() == 0) return;
    std::lock_guard lock(a.mutex);
    a.cv.notify_all();
}

void workBegan() {
    activity().busy.fetch_add(1);
}

void workEnded() {
    if (activity().busy.fetch_sub(1) == 1) notifyActivity();
}

// MARK: Main queue

struct MainQueue {
    std::shared_ptr<Impl> impl =
        std::make_shared<Impl>("main", QoS::userInteractive, Kind::main, 1);
};

const std::shared_ptr<Impl>& mainImpl() {
    return SharedInstance<MainQueue>::get().impl;
}

struct MainExecutorSlot {
    std::mutex mutex;
    std::shared_ptr<MainExecutor> executor;
};

MainExecutorSlot& executorSlot() {
    return SharedInstance<MainExecutorSlot>::get();
}

std::atomic<std::thread::id> gMainThread{};

void wakeMainExecutor() {
    std::shared_ptr<MainExecutor> executor;
    {
        std::lock_guard lock(executorSlot().mutex);
        executor = executorSlot().executor;
    }
    if (executor) executor->wake();
}

void enqueueMain(Impl::Item item) {
    auto& queue = *mainImpl();
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back(std::move(item));
    }
    notifyActivity();
    wakeMainExecutor();
}

bool mainHasPending() {
    auto& queue = *mainImpl();
    std::lock_guard lock(queue.mutex);
    return !queue.items.empty();
}

// MARK: Serial and concurrent queues

// Runs on a thread of class `qos`; when a waiting sync() caller changes the
// class the queue needs, hands the rest of the drain to a thread of that class.
void drainSerial(Impl& queue, QoS qos) {
    CurrentScope current(&queue);
    std::unique_lock lock(queue.mutex);
    for (;;) {
        if (queue.items.empty()) {
            queue.active = 0;
            return;
        }
        if (auto* ticket = queue.items.front().ticket) {
            // The sync() caller now owns the queue and restarts the drain.
            queue.items.pop_front();
            ticket->granted = true;
            ticket->cv.notify_one();
            return;
        }
        if (const QoS needed = queue.drainQoSLocked(); needed != qos) {
            lock.unlock();
            submitDrain(queue, needed);
            return;
        }
        Impl::Item item = std::move(queue.items.front());
        queue.items.pop_front();
        lock.unlock();
        item.block();
        item.block = nullptr;
        workEnded();
        lock.lock();
    }
}

// Runs on a thread of class `qos`; a block of another class at the front
// hands the drain to a thread of that class.
void drainConcurrent(Impl& queue, QoS qos) {
    CurrentScope current(&queue);
    Impl* const outer = std::exchange(tConcurrentDrain, &queue);
    std::unique_lock lock(queue.mutex);
    for (;;) {
        if (queue.items.empty() || queue.active > queue.width) {
            --queue.active;
            break;
        }
        if (const QoS needed = queue.drainQoSLocked(); needed != qos) {
            lock.unlock();
            submitDrain(queue, needed);  // keeps this drain's place in `active`
            break;
        }
        Impl::Item item = queue.takeConcurrentLocked();
        lock.unlock();
        item.block();
        item.block = nullptr;
        workEnded();
        lock.lock();
    }
    tConcurrentDrain = outer;
}

void submitDrain(Impl& queue, QoS qos) {
    ThreadPool::shared().submit(qos, [self = queue.shared_from_this(), qos] {
        if (self->kind == Kind::serial) {
            drainSerial(*self, qos);
        } else {
            drainConcurrent(*self, qos);
        }
    });
}

void enqueue(Impl& queue, DispatchQueue::Block block, std::optional<QoS> runAt = std::nullopt) {
    if (queue.kind == Kind::main) {
        enqueueMain(Impl::Item{std::move(block)});
        return;
    }
    if (queue.kind != Kind::concurrent) runAt.reset();
    workBegan();
    std::optional<QoS> start;
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back(Impl::Item{std::move(block), nullptr, false, runAt});
        if (queue.active < queue.width) {
            ++queue.active;
            start = queue.drainQoSLocked();
        }
    }
    if (start) submitDrain(queue, *start);
}

void syncSerial(Impl& queue, const DispatchQueue::Block& block) {
    workBegan();
    {
        std::unique_lock lock(queue.mutex);
        if (queue.active == 0) {
            queue.active = 1;  // idle: nothing is queued either
        } else {
            // The blocks ahead of the caller run at its class when higher.
            int& waiting = queue.waitingSync[static_cast<std::size_t>(DispatchQueue::currentQoS())];
            Impl::SyncTicket ticket;
            queue.items.push_back(Impl::Item{nullptr, &ticket});
            ++waiting;
            BlockingScope blocking;
            ticket.cv.wait(lock, [&] { return ticket.granted; });
            --waiting;
        }
    }
    {
        CurrentScope current(&queue);
        block();
    }
    std::optional<QoS> restart;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.items.empty()) {
            queue.active = 0;
        } else {
            restart = queue.drainQoSLocked();
        }
    }
    if (restart) submitDrain(queue, *restart);
    workEnded();
}

void syncMain(const DispatchQueue::Block& block) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    enqueueMain(Impl::Item{[&] {
                               block();
                               std::lock_guard lock(mutex);
                               done = true;
                               cv.notify_one();
                           },
                           nullptr, true});
    BlockingScope blocking;
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
}

// MARK: Scheduler

// Deadlines per clock, and the thread that sleeps until the next one. Entries
// fire (enqueue their blocks) when the current clock reaches them: from the
// thread for the system clock, synchronously inside TestClock::advance through
// a time listener.
class Scheduler {
public:
    struct Key {
        Clock* clock;
        double deadline;
        std::uint64_t sequence;
    };

    static Scheduler& shared() { return SharedInstance<Scheduler>::get(); }
    static std::shared_ptr<Scheduler> makeSharedInstance() {
        return std::shared_ptr<Scheduler>(new Scheduler);
    }

    Key insert(Clock& clock, double deadline, double tolerance, std::function<void()> fire) {
        std::lock_guard lock(mutex_);
        const Key key{&clock, deadline, nextSequence_++};
        entries_[&clock].emplace(std::pair{deadline, key.sequence},
                                 Entry{tolerance, std::move(fire)});
        wake_ = true;
        cv_.notify_all();
        return key;
    }

    void remove(const Key& key) {
        std::function<void()> removed;
        std::lock_guard lock(mutex_);
        auto clockEntries = entries_.find(key.clock);
        if (clockEntries == entries_.end()) return;
        auto it = clockEntries->second.find(std::pair{key.deadline, key.sequence});
        if (it == clockEntries->second.end()) return;
        removed = std::move(it->second.fire);  // destroyed after the lock is released
        clockEntries->second.erase(it);
    }

    // Fires every entry of the current clock whose deadline has passed.
    // Serialised, so when one call returns everything due has been enqueued.
    void fireDue() {
        std::lock_guard fireLock(fireMutex_);
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            Clock& clock = Clock::shared();
            auto clockEntries = entries_.find(&clock);
            if (clockEntries != entries_.end()) {
                const double now = clock.uptime();
                auto& map = clockEntries->second;
                while (!map.empty() && map.begin()->first.first <= now) {
                    due.push_back(std::move(map.begin()->second.fire));
                    map.erase(map.begin());
                }
            }
        }
        for (auto& fire : due) {
            fire();
            fire = nullptr;
        }
    }

    void replaceClock(Clock& previous, Clock& next, bool dropPrevious,
                      const std::function<void()>& commit) {
        std::map<std::pair<double, std::uint64_t>, Entry> dropped;
        std::lock_guard lock(mutex_);
        commit();
        listenTo(next);
        if (dropPrevious) {
            if (auto it = entries_.find(&previous); it != entries_.end()) {
                dropped = std::move(it->second);
                entries_.erase(it);
            }
        }
        wake_ = true;
        cv_.notify_all();
        // `dropped` goes after the lock (declared before it).
    }

private:
    struct Entry {
        double tolerance;
        std::function<void()> fire;
    };

    Scheduler() {
        std::lock_guard lock(mutex_);
        listenTo(Clock::shared());
        // At the base: it hands every class its deadlines, the main queue's too.
        ThreadPool::shared().startAtBase([this] { run(); });
    }

    void listenTo(Clock& clock) {
        if (listened_ == &clock) return;
        if (listened_) listened_->removeTimeListener(listenerToken_);
        listened_ = &clock;
        listenerToken_ = clock.addTimeListener([this] { fireDue(); });
    }

    void run() {
        useOwnSignalStack();
        pthread_setname_np(pthread_self(), "qm.deadlines");
        std::unique_lock lock(mutex_);
        for (;;) {
            Clock& clock = Clock::shared();
            double wakeAt = infinity;
            if (auto it = entries_.find(&clock); it != entries_.end()) {
                for (const auto& [key, entry] : it->second) {
                    if (key.first >= wakeAt) break;
                    wakeAt = std::min(wakeAt, key.first + entry.tolerance);
                }
            }
            if (wakeAt <= clock.uptime()) {
                lock.unlock();
                fireDue();
                lock.lock();
                continue;
            }
            wake_ = false;
            clock.waitUntil(lock, cv_, wakeAt, [this] { return wake_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::recursive_mutex fireMutex_;
    std::unordered_map<Clock*, std::map<std::pair<double, std::uint64_t>, Entry>> entries_;
    std::uint64_t nextSequence_ = 0;
    bool wake_ = false;
    Clock* listened_ = nullptr;
    int listenerToken_ = 0;
};

double sanitized(double seconds) {
    return seconds > 0 ? seconds : 0.0;
}

}  // namespace

void detail::replaceSharedClock(Clock& previous, Clock& next, bool dropPrevious,
                                const std::function<void()>& commit) {
    Scheduler::shared().replaceClock(previous, next, dropPrevious, commit);
}

// MARK: DispatchQueue

DispatchQueue::DispatchQueue(std::string label, QoS qos)
    : impl_(std::make_shared<Impl>(std::move(label), qos, Kind::serial, 1)) {}

DispatchQueue::DispatchQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DispatchQueue DispatchQueue::concurrent(std::string label, QoS qos) {
    return concurrent(std::move(label), qos, ConcurrentOptions{});
}

DispatchQueue DispatchQueue::concurrent(std::string label, QoS qos, ConcurrentOptions options) {
    const int width = options.width > 0 ? options.width : globalWidth();
    return DispatchQueue(std::make_shared<Impl>(std::move(label), qos, Kind::concurrent, width,
                                                options.newestFirst));
}

DispatchQueue DispatchQueue::main() {
    return DispatchQueue(mainImpl());
}

int DispatchQueue::globalWidth() {
    // Every online processor, not only those the process may use: blocks
    // that wait on files or locks hold their thread.
    return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

DispatchQueue DispatchQueue::global(QoS qos) {
    static const auto* const queues = [] {
        const int width = globalWidth();
        auto* made = new std::vector<std::shared_ptr<Impl>>;
        constexpr std::pair<QoS, const char*> names[] = {
            {QoS::background, "global.background"},
            {QoS::utility, "global.utility"},
            {QoS::defaultQoS, "global.default"},
            {QoS::userInitiated, "global.userInitiated"},
            {QoS::userInteractive, "global.userInteractive"},
        };
        for (const auto& [level, name] : names) {
            made->push_back(std::make_shared<Impl>(name, level, Kind::concurrent, width));
        }
        return made;
    }();
    return DispatchQueue((*queues)[static_cast<std::size_t>(qos)]);
}

int qosNiceOffset(QoS qos) {
    switch (qos) {
        case QoS::background:
            return 12;
        case QoS::utility:
            return 8;
        case QoS::defaultQoS:
            return 4;
        case QoS::userInitiated:
            return 2;
        case QoS::userInteractive:
            return 0;
    }
    return 0;
}

int DispatchQueue::niceValue(QoS qos) {
    return ThreadPool::shared().niceOf(qos);
}

QoS DispatchQueue::currentQoS() {
    return tThreadQoS.value_or(QoS::userInteractive);
}

const char* DispatchQueue::currentLabel() noexcept {
    return tCurrent ? tCurrent->queue->label.c_str() : nullptr;
}

const std::string& DispatchQueue::label() const {
    return impl_->label;
}
QoS DispatchQueue::qos() const {
    return impl_->qos;
}
bool DispatchQueue::isSerial() const {
    return impl_->kind != Kind::concurrent;
}

void DispatchQueue::async(Block block) const {
    if (block) enqueue(*impl_, std::move(block));
}

void DispatchQueue::async(const WorkItem& item) const {
    enqueue(*impl_, [item] { item.perform(); });
}

void DispatchQueue::async(QoS qos, Block block) const {
    if (block) enqueue(*impl_, std::move(block), qos);
}

void DispatchQueue::sync(const Block& block) const {
    if (!block) return;
    switch (impl_->kind) {
        case Kind::main:
            if (isCurrent()) {
                CurrentScope current(impl_.get());
                block();
            } else {
                syncMain(block);
            }
            return;
        case Kind::concurrent: {
            CurrentScope current(impl_.get());
            block();
            return;
        }
        case Kind::serial:
            if (runsOn(impl_.get())) {
                block();
            } else {
                syncSerial(*impl_, block);
            }
            return;
    }
}

void DispatchQueue::asyncAfter(double delay, Block block) const {
    if (!block) return;
    if (!(delay > 0)) {
        async(std::move(block));
        return;
    }
    Clock& clock = Clock::shared();
    Scheduler::shared().insert(
        clock, clock.uptime() + delay, 0.0,
        [queue = *this, block = std::move(block)]() mutable { queue.async(std::move(block)); });
}

void DispatchQueue::asyncAfter(double delay, const WorkItem& item) const {
    asyncAfter(delay, [item] { item.perform(); });
}

bool DispatchQueue::isCurrent() const {
    if (impl_->kind == Kind::main && isMainThread()) return true;
    return runsOn(impl_.get());
}

std::size_t DispatchQueue::runPending() const {
    if (impl_->kind != Kind::main) return 0;
    std::size_t queued = 0;
    {
        std::lock_guard lock(impl_->mutex);
        queued = impl_->items.size();
    }
    std::size_t ran = 0;
    {
        CurrentScope current(impl_.get());
        while (ran < queued) {
            Block block;
            {
                std::lock_guard lock(impl_->mutex);
                if (impl_->items.empty()) break;
                block = std::move(impl_->items.front().block);
                impl_->items.pop_front();
            }
            block();
            ++ran;
        }
    }
    if (ran > 0) notifyActivity();
    return ran;
}

std::size_t DispatchQueue::discardPending() const {
    if (impl_->kind != Kind::main) return 0;
    std::deque<Impl::Item> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        auto keep = std::stable_partition(impl_->items.begin(), impl_->items.end(),
                                          [](const Impl::Item& item) { return item.isSync; });
        std::move(keep, impl_->items.end(), std::back_inserter(dropped));
        impl_->items.erase(keep, impl_->items.end());
    }
    if (!dropped.empty()) notifyActivity();
    return dropped.size();
}

bool DispatchQueue::waitUntilIdleOrMainWork() {
    auto& a = activity();
    std::unique_lock lock(a.mutex);
    ++a.waiters;
    a.cv.wait(lock, [&] { return a.busy.load() == 0 || mainHasPending(); });
    --a.waiters;
    return a.busy.load() == 0 && !mainHasPending();
}

void DispatchQueue::setMainExecutor(std::shared_ptr<MainExecutor> executor) {
    setMainThreadToCurrent();
    std::shared_ptr<MainExecutor> previous;
    {
        std::lock_guard lock(executorSlot().mutex);
        previous = std::exchange(executorSlot().executor, executor);
    }
    if (executor && mainHasPending()) executor->wake();
}

std::shared_ptr<MainExecutor> DispatchQueue::mainExecutor() {
    std::lock_guard lock(executorSlot().mutex);
    return executorSlot().executor;
}

bool DispatchQueue::isMainThread() {
    std::thread::id main = gMainThread.load();
    if (main == std::thread::id{}) {
        gMainThread.compare_exchange_strong(main, std::this_thread::get_id());
        main = gMainThread.load();
    }
    return main == std::this_thread::get_id();
}

void DispatchQueue::setMainThreadToCurrent() {
    gMainThread.store(std::this_thread::get_id());
}

void DispatchQueue::failMainThreadCheck(const std::source_location& caller) {
    std::fprintf(stderr, "%s:%u: %s called off the main thread\n", caller.file_name(),
                 static_cast<unsigned>(caller.line()), caller.function_name());
    std::fflush(stderr);
    std::abort();
}

// MARK: WorkItem

struct WorkItem::State {
    std::function<void()> block;
    std::atomic<bool> cancelled{false};
};

WorkItem::WorkItem(std::function<void()> block) : state_(std::make_shared<State>()) {
    state_->block = std::move(block);
}

void WorkItem::perform() const {
    if (!state_->cancelled.load() && state_->block) state_->block();
}

void WorkItem::cancel() const {
    state_->cancelled.store(true);
}
bool WorkItem::isCancelled() const {
    return state_->cancelled.load();
}

// MARK: Timer

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    State(DispatchQueue q, std::function<void()> h) : queue(std::move(q)), handler(std::move(h)) {}

    // Sets the deadline from the current schedule; true when already due.
    bool armLocked() {
        if (entry) Scheduler::shared().remove(*std::exchange(entry, std::nullopt));
        ++generation;
        Clock& clock = Clock::shared();
        const double now = clock.uptime();
        const double deadline = now + delay;
        entry = Scheduler::shared().insert(
            clock, deadline, tolerance,
            [self = shared_from_this(), g = generation, deadline] { self->onDue(g, deadline); });
        return deadline <= now;
    }

    void onDue(std::uint64_t firedGeneration, double deadline) {
        bool enqueue = false;
        {
            std::lock_guard lock(mutex);
            if (cancelled || firedGeneration != generation) return;
            entry.reset();
            if (!firePending) firePending = enqueue = true;
            if (interval > 0 && std::isfinite(interval)) {
                Clock& clock = Clock::shared();
                const double now = clock.uptime();
                double next = deadline + interval * (std::floor((now - deadline) / interval) + 1);
                if (next <= now) next = std::nextafter(now, infinity);
                entry = Scheduler::shared().insert(
                    clock, next, tolerance,
                    [self = shared_from_this(), g = generation, next] { self->onDue(g, next); });
            }
        }
        if (enqueue) queue.async([self = shared_from_this()] { self->fire(); });
    }

    void fire() {
        {
            std::lock_guard lock(mutex);
            firePending = false;
            if (cancelled) return;
        }
        handler();
    }

    std::mutex mutex;
    const DispatchQueue queue;
    // Kept until the state goes: the handler may be running when it cancels.
    const std::function<void()> handler;
    bool resumed = false;
    bool cancelled = false;
    bool hasSchedule = false;
    bool firePending = false;
    double delay = 0.0;
    double interval = 0.0;
    double tolerance = 0.0;
    std::uint64_t generation = 0;
    std::optional<Scheduler::Key> entry;
};

Timer::Timer(DispatchQueue queue, std::function<void()> handler)
    : state_(std::make_shared<State>(std::move(queue), std::move(handler))) {}

Timer::~Timer() {
    cancel();
}

void Timer::schedule(double delay, double interval, double tolerance) {
    bool due = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->delay = sanitized(delay);
        state_->interval = interval > 0 ? interval : 0.0;
        state_->tolerance = sanitized(tolerance);
        state_->hasSchedule = true;
        if (state_->resumed) due = state_->armLocked();
    }
    if (due) Scheduler::shared().fireDue();
}

void Timer::resume() {
    bool due = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled || state_->resumed) return;
        state_->resumed = true;
        if (state_->hasSchedule) due = state_->armLocked();
    }
    if (due) Scheduler::shared().fireDue();
}

void Timer::cancel() {
    std::optional<Scheduler::Key> entry;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        entry = std::exchange(state_->entry, std::nullopt);
    }
    if (entry) Scheduler::shared().remove(*entry);
}

bool Timer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

// MARK: Semaphore

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
};

Semaphore::Semaphore(long value) : state_(std::make_shared<State>()) {
    state_->value = value;
}

void Semaphore::signal() {
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    state_->cv.notify_one();
}

bool Semaphore::wait(double timeout) {
    std::unique_lock lock(state_->mutex);
    auto available = [this] { return state_->value > 0; };
    if (!available()) {
        BlockingScope blocking;
        if (timeout < 0) {
            state_->cv.wait(lock, available);
        } else {
            Clock& clock = Clock::shared();
            if (!clock.waitUntil(lock, state_->cv, clock.uptime() + sanitized(timeout),
                                 available)) {
                return false;
            }
        }
    }
    --state_->value;
    return true;
}

}  // namespace platform
