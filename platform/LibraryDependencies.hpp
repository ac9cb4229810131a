// Opening a shared library's dependencies one object at a time, each after
// those it needs itself, before the library: the dynamic loader holds its lock
// through the mapping and relocation of everything one dlopen brings in, and
// every thread start (and every first thread_local with a destructor) in the
// process waits for that lock. A large tree opened in one call stalls the
// main thread for the whole load; opened object by object, a waiting thread
// gets in between. What is not found or cannot be opened here is left to the
// library's own dlopen, which then loads it as before. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What the dynamic section of an ELF shared object names.
struct ELFDependencies {
    std::vector<std::string> needed;       // DT_NEEDED, in order
    std::vector<std::string> searchPaths;  // DT_RUNPATH (else DT_RPATH), $ORIGIN expanded
};

// The dependencies of the ELF object at `path`; nothing when it is not a
// readable 64-bit ELF object of this machine (a malformed one included).
ELFDependencies elfDependencies(const std::string& path);

// Opens, and keeps open for the process's life, every library `library` (a
// soname as the loader finds it, or a path) needs, directly or not, deepest
// first; `library` itself is not opened. Libraries already loaded are passed
// over with what they need.
void openDependenciesFirst(const std::string& library);

}  // namespace platform
