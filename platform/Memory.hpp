// The process's use of memory: how the allocator hands freed memory back to
// the system.
#pragma once

namespace platform::Memory {

// Sets the allocator up for a program that decodes many large pictures on
// many threads: blocks of 256 KiB and more are mapped on their own and given
// back when freed. Without this, freed pixel buffers stay in per-thread arenas
// and the resident size grows with every picture decoded. Call once, before
// threads start.
void configureAllocator();

// Gives free memory held by the allocator back to the system. Costs a walk of
// the arenas (milliseconds): call after a burst of work, not per item.
void releaseFree();

}  // namespace platform::Memory
