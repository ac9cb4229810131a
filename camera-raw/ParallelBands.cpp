/*
 * Spreads numbered bands over the calling thread and a global queue; workers draw the next number
 * from a shared counter, so a slow band does not hold up the rest.
 */
#include "camera-raw/ParallelBands.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/DispatchQueue.hpp"

namespace cameraraw {

void parallelBands(int bands, unsigned threads, const std::function<void(int band)>& body) {
    if (bands <= 0) return;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min<unsigned>(threads, static_cast<unsigned>(bands));
    std::atomic<int> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    // A band that throws stops the others; the first exception is rethrown on
    // the calling thread once every worker has returned.
    auto work = [&] {
        try {
            for (int band = next.fetch_add(1); band < bands; band = next.fetch_add(1)) body(band);
        } catch (...) {
            // Later draws get a number of at least bands and stop; bands already running finish.
            next.store(bands);
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
        }
    };
    if (workers <= 1) {
        work();
        if (error) std::rethrow_exception(error);
        return;
    }
    platform::Semaphore done;
    auto queue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    for (unsigned i = 1; i < workers; ++i) {
        queue.async([&work, done]() mutable {
            work();
            done.signal();
        });
    }
    work();
    // Waits for each queued block even when no band is left, because a block that starts late
    // still uses work and the counter on this stack.
    for (unsigned i = 1; i < workers; ++i) done.wait();
    if (error) std::rethrow_exception(error);
}

}  // namespace cameraraw
