// A signal stack of the calling thread's own, so that a handler installed
// with SA_ONSTACK still runs after the thread's stack overflowed. Every
// thread the platform starts takes one first. Any thread.
#pragma once

namespace platform {

// Gives the calling thread a signal stack of 64 KiB below a guard page, freed
// when the thread ends; a thread that already has one keeps it. Any number of
// times.
void useOwnSignalStack() noexcept;

}  // namespace platform
