// The one log call of every subsystem: log() only appends the line to a
// buffer under a short lock; a timer on the logger's own serial queue writes
// the pending lines to the session log once a second. Lines carry the
// flush's time and position.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class FileLogger;

class BufferedLogger {
public:
    // `target` defaults to FileLogger::shared() (resolved at the first flush).
    explicit BufferedLogger(FileLogger* target = nullptr, double flushInterval = 1.0);
    ~BufferedLogger();
    BufferedLogger(const BufferedLogger&) = delete;
    BufferedLogger& operator=(const BufferedLogger&) = delete;

    static BufferedLogger& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Any thread; returns at once.
    static void log(std::string message) { shared().append(std::move(message)); }
    void append(std::string message);

    // Runs on the logger's queue only (the timer, or flushSynchronously()).
    void flush();
    // Termination: runs flush() on the queue and waits for it.
    void flushSynchronously();

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    struct State {
        std::mutex lock;
        std::vector<std::string> buffer;  // lock
    };

    FileLogger* target_;
    platform::DispatchQueue queue_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace quillmarsh
