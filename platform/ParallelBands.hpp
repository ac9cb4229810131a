// Runs work in bands on the concurrent queue of the caller's class
// (DispatchQueue::currentQoS); the caller's thread works too. Bands must
// write disjoint memory. Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

// Bands run as the caller hands them in: each add() may start a helper, up to
// `threads` - 1 of them, and finish() runs on the caller's thread the bands
// no helper took, then waits for the helpers at work. So a caller that reads
// its input band by band has the first bands worked on while it reads the
// rest. One caller; a band that throws stops the bands not yet started and
// finish() rethrows its exception.
class BandQueue {
public:
    explicit BandQueue(unsigned threads);
    // Finishes, dropping a band's exception: the bands may use what the
    // caller declared before the queue.
    ~BandQueue();
    BandQueue(const BandQueue&) = delete;
    BandQueue& operator=(const BandQueue&) = delete;

    void add(std::function<void()> band);
    void finish();

private:
    struct State;
    std::shared_ptr<State> state_;
    bool finished_ = false;
};

// body(band) for band in [0, bands) on at most `threads` workers (0: one per
// core). An exception of a band is rethrown here after all workers stopped.
void parallelBands(int bands, unsigned threads, const std::function<void(int band)>& body);

// body(first, end) over [0, count) in ranges of `band` items, through
// parallelBands; on the caller's thread alone when one range holds them all.
void parallelRanges(std::size_t count, std::size_t band, unsigned threads,
                    const std::function<void(std::size_t first, std::size_t end)>& body);

}  // namespace platform
