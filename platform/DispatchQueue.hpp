// Serial and concurrent work queues, the main queue, work items, timers and
// semaphores in place of the system's dispatch library. Queues are cheap
// handles sharing one implementation; copies name the same queue.
// Deadlines are Clock::shared() uptime seconds. Any thread may use them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

namespace platform {

// Classes of work, lowest first. Each runs on threads of its own at a nice
// value qosNiceOffset above the process's (never above 19), so the main thread
// and then the work a user waits for win the processor over work they do not
// see. Nice only matters while threads contend for the processor.
enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };
inline constexpr std::size_t qosCount = 5;

// userInteractive 0 (the main thread's: every frame), userInitiated +2 (what
// the user just asked for and waits on: a little below the frames, so that a
// dozen such threads leave the main thread its turn), defaultQoS +4, utility
// +8 (long work whose progress is shown), background +12 (upkeep no one waits
// for). Against a thread at the base, +2 weighs 0.64, +4 0.41, +8 0.17, +12 0.07.
int qosNiceOffset(QoS qos);

class WorkItem;

// Runs the main queue's blocks on the main thread. The program plugs in the Qt
// event loop; tests plug in TestMainLoop and drain it.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    // Called from any thread when the main queue gained work; the executor must
    // arrange for DispatchQueue::main().runPending() to run on the main thread.
    virtual void wake() = 0;
};

class DispatchQueue {
public:
    using Block = std::function<void()>;

    // A new serial queue.
    DispatchQueue(std::string label, QoS qos = QoS::defaultQoS);
    // How a concurrent queue of its own is sized and served.
    struct ConcurrentOptions {
        // Blocks run at once; 0: as many as a global queue.
        int width = 0;
        // The block queued last starts first: for requests of which the
        // newest matter most (what is on the screen now), all still served.
        bool newestFirst = false;
    };
    // A new concurrent queue of its own name, as wide as a global queue; its
    // blocks run at `qos`, or at the class async(qos, block) names.
    static DispatchQueue concurrent(std::string label, QoS qos = QoS::defaultQoS);
    static DispatchQueue concurrent(std::string label, QoS qos, ConcurrentOptions options);

    static DispatchQueue main();
    // Concurrent; runs up to max(cores, 4) blocks at once, starting another
    // thread while one of them waits in sync() or Semaphore::wait().
    static DispatchQueue global(QoS qos = QoS::defaultQoS);
    // How many blocks each global queue runs at once: the online
    // processors, at least 4.
    static int globalWidth();

    const std::string& label() const;
    // The label of the queue whose block the calling thread runs, or null.
    // Reads only this thread's own state: safe inside a signal handler.
    static const char* currentLabel() noexcept;
    QoS qos() const;
    bool isSerial() const;
    // The class of the calling thread: on the queues' threads the class they
    // serve (a block run by sync() keeps its caller's), userInteractive on any
    // other thread (they run at the process's nice).
    static QoS currentQoS();
    // The nice value the threads of `qos` run at.
    static int niceValue(QoS qos);

    void async(Block block) const;
    void async(const WorkItem& item) const;
    // On a concurrent queue the block runs at `qos` (neither raised nor lowered
    // to the queue's class); other queues run it as async(block).
    void async(QoS qos, Block block) const;
    // Runs the block and waits for it. Inline when the caller already runs on
    // this queue (or, for the main queue, on the main thread). On a serial
    // queue the block runs on the calling thread once the earlier blocks are
    // done, those still queued then running at the caller's class when higher
    // than the queue's; on a concurrent queue it runs on the calling thread at
    // once.
    void sync(const Block& block) const;
    // As sync(), answering what the body returns.
    template <class F>
    auto syncResult(F&& body) const -> decltype(body()) {
        using R = decltype(body());
        if constexpr (std::is_void_v<R>) {
            sync([&] { body(); });
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(body()); });
            return std::move(*result);
        }
    }
    // After `delay` seconds of Clock::shared() time.
    void asyncAfter(double delay, Block block) const;
    void asyncAfter(double delay, const WorkItem& item) const;

    // True when the calling thread is running a block of this queue (also
    // inside a sync to another queue made from such a block). For the main
    // queue: true on the main thread.
    bool isCurrent() const;

    // Main queue only: runs every block queued so far on the calling thread;
    // returns how many ran. Called by the MainExecutor.
    std::size_t runPending() const;
    // Main queue only: drops the queued async blocks unrun (blocks of waiting
    // sync calls stay); returns how many were dropped. For test isolation.
    std::size_t discardPending() const;

    // Test support: blocks until no serial or concurrent queue has a queued or
    // running block, or until the main queue has pending blocks. Returns true
    // when every queue, the main queue included, is empty.
    static bool waitUntilIdleOrMainWork();

    static void setMainExecutor(std::shared_ptr<MainExecutor> executor);
    static std::shared_ptr<MainExecutor> mainExecutor();
    // The thread that set the executor (or that first called this) is main.
    static bool isMainThread();
    static void setMainThreadToCurrent();
    // For code that only the main thread may run: off the main thread, prints
    // the caller's name and place and aborts. Does nothing under NDEBUG.
    static void assertMainThread(std::source_location caller = std::source_location::current());

    bool operator==(const DispatchQueue& other) const { return impl_ == other.impl_; }

    struct Impl;

private:
    explicit DispatchQueue(std::shared_ptr<Impl> impl);
    [[noreturn]] static void failMainThreadCheck(const std::source_location& caller);
    std::shared_ptr<Impl> impl_;
};

inline void DispatchQueue::assertMainThread([[maybe_unused]] std::source_location caller) {
#ifndef NDEBUG
    if (!isMainThread()) failMainThreadCheck(caller);
#endif
}

// A block that can be cancelled before it starts. Copies share one state.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block);
    void perform() const;  // runs the block unless cancelled
    void cancel() const;
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A repeating (or one-shot) timer whose handler runs on a queue. Starts
// suspended; destroying the Timer cancels it. Fires missed while the clock
// jumped, or while a fire is still queued, merge into one; the next fire stays
// on the delay + n * interval grid. Once cancel() returns on the timer's
// (serial) queue, the handler does not run again.
class Timer {
public:
    Timer(DispatchQueue queue, std::function<void()> handler);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // First fire after `delay` seconds, then every `interval` seconds
    // (interval <= 0: fire once). `tolerance` is the allowed lateness, used to
    // wake the scheduler less often; a TestClock fires at the deadline.
    // Calling it again replaces the schedule.
    void schedule(double delay, double interval, double tolerance = 0.0);
    void resume();
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class Semaphore {
public:
    explicit Semaphore(long value = 0);
    void signal();
    // Waits until signalled or `timeout` seconds of Clock::shared() time pass
    // (negative: forever; with a TestClock only advance() ends the wait).
    // Returns false on time-out.
    bool wait(double timeout = -1.0);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
