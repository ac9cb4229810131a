#include "app/log/BufferedLogger.hpp"

#include <cstdio>
#include <source_location>
#include <string>

#include "app/log/FileLogger.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

BufferedLogger::BufferedLogger(FileLogger* target, double flushInterval)
    : target_(target),
      queue_("com.mossgardener.bufferedlogger", platform::QoS::utility),
      state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    timer_ = std::make_unique<platform::Timer>(queue_, [this, weak] {
        if (weak.lock()) flush();
    });
    timer_->schedule(flushInterval, flushInterval, 0.0);
    timer_->resume();
}

BufferedLogger::~BufferedLogger() {
    timer_->cancel();
    // The timer's block holds the state weakly; wait for one in flight.
    queue_.sync([] {});
}

BufferedLogger& BufferedLogger::shared() {
    return platform::SharedInstance<BufferedLogger>::get();
}

void BufferedLogger::append(std::string message) {
    // No wake-up per line: the timer's flush takes whatever has gathered.
    std::lock_guard guard(state_->lock);
    state_->buffer.push_back(std::move(message));
}

void BufferedLogger::flush() {
    std::vector<std::string> pending;
    {
        std::lock_guard guard(state_->lock);
        pending.swap(state_->buffer);
    }
    if (pending.empty()) return;

    // The batch goes to standard output as one text, then each line to the
    // log, which echoes it there once more.
    std::string batch;
    for (const auto& message : pending) {
        if (!batch.empty()) batch += '\n';
        batch += message;
    }
    batch += '\n';
    std::fwrite(batch.data(), 1, batch.size(), stdout);
    std::fflush(stdout);
    FileLogger& target = target_ ? *target_ : FileLogger::shared();
    const auto here = std::source_location::current();
    for (const auto& message : pending) target.writeLine(message, here.file_name(), here.line());
}

void BufferedLogger::flushSynchronously() {
    queue_.sync([this] { flush(); });
}

}  // namespace quillmarsh
