// A pull stream of the values a document sync delivers: unbounded, filled on
// the sync's `callbacks` queue, read from any thread with a blocking, timed
// or non-blocking next(). Only values delivered after it was opened arrive.
// Destroying the stream removes its registration; a stream outliving its
// sync simply receives nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace suitesyncdocuments {

template <class T>
class SuiteDocumentStream {
public:
    // What the sync keeps of an open stream: where values go.
    struct Buffer {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<T> values;
        // Answers the number of values now waiting.
        std::size_t push(const T& value) {
            std::size_t waiting;
            {
                std::scoped_lock lock(mutex);
                values.push_back(value);
                waiting = values.size();
            }
            arrived.notify_all();
            return waiting;
        }
    };

    SuiteDocumentStream(std::shared_ptr<Buffer> buffer, std::function<void()> unregister)
        : buffer_(std::move(buffer)), unregister_(std::move(unregister)) {}
    ~SuiteDocumentStream() {
        if (unregister_) unregister_();
    }
    SuiteDocumentStream(SuiteDocumentStream&& other) noexcept
        : buffer_(std::move(other.buffer_)), unregister_(std::exchange(other.unregister_, {})) {}
    SuiteDocumentStream(const SuiteDocumentStream&) = delete;
    SuiteDocumentStream& operator=(const SuiteDocumentStream&) = delete;
    SuiteDocumentStream& operator=(SuiteDocumentStream&&) = delete;

    // Waits for the next value.
    T next() {
        std::unique_lock lock(buffer_->mutex);
        buffer_->arrived.wait(lock, [&] { return !buffer_->values.empty(); });
        return take();
    }
    // Waits at most `timeout`; none when nothing arrived.
    std::optional<T> next(std::chrono::milliseconds timeout) {
        std::unique_lock lock(buffer_->mutex);
        if (!buffer_->arrived.wait_for(lock, timeout, [&] { return !buffer_->values.empty(); }))
            return std::nullopt;
        return take();
    }
    std::optional<T> tryNext() {
        std::unique_lock lock(buffer_->mutex);
        if (buffer_->values.empty()) return std::nullopt;
        return take();
    }

private:
    // Caller holds the buffer's mutex.
    T take() {
        T value = std::move(buffer_->values.front());
        buffer_->values.pop_front();
        return value;
    }

    std::shared_ptr<Buffer> buffer_;
    std::function<void()> unregister_;
};

}  // namespace suitesyncdocuments
