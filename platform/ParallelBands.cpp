#include "platform/ParallelBands.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/DispatchQueue.hpp"
#include "platform/Processors.hpp"

namespace platform {

namespace {

// What the caller and its helpers share. A helper that starts after every
// band was claimed finds nothing to do and never touches `body`, so the caller
// waits only for helpers that entered before it finished: on a busy machine a
// helper not yet scheduled costs the caller nothing.
struct Bands {
    int count = 0;
    const std::function<void(int)>* body = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> busy{0};
    std::mutex mutex;
    std::condition_variable idle;
    std::exception_ptr error;

    // A band that throws stops the others; the first exception is kept.
    void work() {
        try {
            for (int band = next.fetch_add(1); band < count; band = next.fetch_add(1))
                (*body)(band);
        } catch (...) {
            next.store(count);
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
        }
    }
};

}  // namespace

void parallelBands(int bands, unsigned threads, const std::function<void(int band)>& body) {
    if (bands <= 0) return;
    if (threads == 0) threads = usableProcessors();
    const unsigned workers = std::min<unsigned>(threads, static_cast<unsigned>(bands));
    auto shared = std::make_shared<Bands>();
    shared->count = bands;
    shared->body = &body;
    if (workers > 1) {
        auto queue = DispatchQueue::global(DispatchQueue::currentQoS());
        for (unsigned i = 1; i < workers; ++i) {
            queue.async([shared] {
                shared->busy.fetch_add(1);
                shared->work();
                if (shared->busy.fetch_sub(1) == 1) {
                    std::lock_guard lock(shared->mutex);
                    shared->idle.notify_all();
                }
            });
        }
    }
    shared->work();
    std::unique_lock lock(shared->mutex);
    shared->idle.wait(lock, [&] { return shared->busy.load() == 0; });
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace platform
