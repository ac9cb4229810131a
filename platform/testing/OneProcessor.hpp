// Test support for counts that must not follow the processors a process may
// run on.
#pragma once

#include <functional>

namespace platform::testing {

// Runs `work` on a thread of its own held to one processor (the first the
// process may use) and waits for it; false, without running it, when the
// system refuses the affinity.
bool onOneProcessor(const std::function<void()>& work);

}  // namespace platform::testing
