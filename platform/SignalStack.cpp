/*
 * Gives the calling thread an alternate signal stack, so that a handler installed with SA_ONSTACK
 * can run even when the normal stack has overflowed.
 */
#include "platform/SignalStack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

namespace {

// One thread's signal stack, below a guard page, given back at the thread's end.
class ThreadSignalStack {
public:
    static constexpr std::size_t size = 64 * 1024;

    ThreadSignalStack() {
        stack_t current{};
        // A thread that already has an alternate stack keeps it.
        if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* mapped = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapped == MAP_FAILED) return;
        ::mprotect(mapped, page, PROT_NONE);
        stack_t own{};
        // The stack grows down towards the guard page at the mapping's low end, so an overflow
        // faults there.
        own.ss_sp = static_cast<char*>(mapped) + page;
        own.ss_size = size;
        if (::sigaltstack(&own, nullptr) != 0) {
            ::munmap(mapped, size + page);
            return;
        }
        mapped_ = mapped;
        mappedSize_ = size + page;
    }
    ~ThreadSignalStack() {
        if (!mapped_) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Unmapped only once the kernel has let go of it; otherwise a later signal could land on
        // unmapped memory.
        if (::sigaltstack(&off, nullptr) == 0) ::munmap(mapped_, mappedSize_);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
};

}  // namespace

void useOwnSignalStack() noexcept {
    // Built on each thread's first call; later calls there do nothing.
    thread_local const ThreadSignalStack stack;
}

}  // namespace platform
