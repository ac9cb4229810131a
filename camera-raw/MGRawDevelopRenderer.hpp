// The off-screen develop renderer's process-wide state: the terminating flag
// and the serial queue its develops run on. quiesceForTermination() runs once,
// on the main thread, while the application terminates; the rest any thread.
#pragma once

#include <optional>

#include "platform/DispatchQueue.hpp"

namespace cameraraw {

class MGRawDevelopRenderer {
public:
    MGRawDevelopRenderer() = delete;

    // Longest wait for the develop queue to drain at termination, in seconds.
    static constexpr double quiesceTimeout = 2.0;

    // Marks the renderer as terminating (once; later calls return at once).
    // When a develop queue is set up, waits at most quiesceTimeout of
    // platform::Clock time for the blocks queued before this call to finish.
    static void quiesceForTermination();

    // True once quiesceForTermination() has run: render requests are refused.
    static bool isTerminating();

    // The serial queue develops run on; none until set up.
    static std::optional<platform::DispatchQueue> developQueue();
    static void setUpForTesting(platform::DispatchQueue queue);
    // No queue, not terminating.
    static void resetForTesting();
};

}  // namespace cameraraw
