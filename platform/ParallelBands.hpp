// Runs a function over numbered bands on the concurrent queue of the caller's
// class (DispatchQueue::currentQoS) and waits for all of them; the caller's
// thread works too. Bands must write disjoint memory. Any thread.
#pragma once

#include <functional>

namespace platform {

// body(band) for band in [0, bands) on at most `threads` workers (0: one per
// core). An exception of a band is rethrown here after all workers stopped.
void parallelBands(int bands, unsigned threads, const std::function<void(int band)>& body);

}  // namespace platform
