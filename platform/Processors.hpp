// How many processors the process may run on.
#pragma once

namespace platform {

// The processors in the calling thread's affinity mask (what `taskset` or a
// container leaves the process), at least 1. The standard library's
// hardware_concurrency counts every online processor instead, so pools sized
// by it oversubscribe a process held to fewer. Any thread.
unsigned usableProcessors();

}  // namespace platform
