#include "app/log/BufferedLogger.hpp"

#include <source_location>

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
    // Blocks already queued hold the state weakly; wait for any in flight.
    queue_.sync([] {});
}

BufferedLogger& BufferedLogger::shared() {
    return platform::SharedInstance<BufferedLogger>::get();
}

void BufferedLogger::append(std::string message) {
    std::weak_ptr<State> weak = state_;
    queue_.async([weak, message = std::move(message)]() mutable {
        if (auto state = weak.lock()) state->buffer.push_back(std::move(message));
    });
}

void BufferedLogger::flush() {
    if (state_->buffer.empty()) return;
    std::vector<std::string> pending;
    pending.swap(state_->buffer);

    // The file logger also echoes each line to standard output.
    FileLogger& target = target_ ? *target_ : FileLogger::shared();
    const auto here = std::source_location::current();
    for (const auto& message : pending) target.writeLine(message, here.file_name(), here.line());
}

void BufferedLogger::flushSynchronously() {
    queue_.sync([this] { flush(); });
}

}  // namespace quillmarsh
