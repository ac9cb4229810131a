#include "platform/ParallelBands.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/DispatchQueue.hpp"
#include "platform/Processors.hpp"

namespace platform {

// What the caller and its helpers share. A helper that starts after the
// caller finished finds the queue closed and never touches a band, so the
// caller waits only for helpers that entered before it finished: on a busy
// machine a helper not yet scheduled costs the caller nothing.
struct BandQueue::State {
    explicit State(unsigned threads) : helperLimit(threads > 1 ? threads - 1 : 0) {}

    const unsigned helperLimit;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> waiting;
    unsigned helpers = 0;  // asked for and not yet returned
    unsigned working = 0;  // helpers inside work()
    bool closed = false;
    std::exception_ptr error;

    // Runs waiting bands until none is left; the first exception is kept and
    // stops the bands after it.
    void work(std::unique_lock<std::mutex>& lock) {
        while (!waiting.empty() && !error) {
            std::function<void()> band = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            try {
                band();
            } catch (...) {
                lock.lock();
                if (!error) error = std::current_exception();
                continue;
            }
            lock.lock();
        }
    }

    static void help(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        if (!state->closed) {
            ++state->working;
            state->work(lock);
            if (--state->working == 0) state->idle.notify_all();
        }
        --state->helpers;
    }
};

BandQueue::BandQueue(unsigned threads) : state_(std::make_shared<State>(threads)) {}

BandQueue::~BandQueue() {
    if (finished_) return;
    try {
        finish();
    } catch (...) {
    }
}

void BandQueue::add(std::function<void()> band) {
    bool startsHelper = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.push_back(std::move(band));
        // A helper for each waiting band none is there to take.
        if (state_->helpers < state_->helperLimit &&
            state_->waiting.size() > state_->helpers - state_->working) {
            ++state_->helpers;
            startsHelper = true;
        }
    }
    if (startsHelper)
        DispatchQueue::global(DispatchQueue::currentQoS()).async([state = state_] {
            State::help(state);
        });
}

void BandQueue::finish() {
    finished_ = true;
    std::unique_lock lock(state_->mutex);
    state_->work(lock);
    state_->closed = true;
    state_->idle.wait(lock, [&] { return state_->working == 0; });
    if (state_->error) std::rethrow_exception(state_->error);
}

void parallelBands(int bands, unsigned threads, const std::function<void(int band)>& body) {
    if (bands <= 0) return;
    if (threads == 0) threads = usableProcessors();
    if (bands == 1 || threads == 1) {
        for (int band = 0; band < bands; ++band) body(band);
        return;
    }
    BandQueue queue(threads);
    for (int band = 0; band < bands; ++band) queue.add([&body, band] { body(band); });
    queue.finish();
}

void parallelRanges(std::size_t count, std::size_t band, unsigned threads,
                    const std::function<void(std::size_t first, std::size_t end)>& body) {
    if (band == 0) band = 1;
    const std::size_t bands = (count + band - 1) / band;
    if (bands <= 1) return body(0, count);
    parallelBands(int(bands), threads, [&](int b) {
        const std::size_t first = std::size_t(b) * band;
        body(first, std::min(count, first + band));
    });
}

}  // namespace platform
