// A shared library opened on first use instead of at the program's start, for
// engines the first window never needs: the dynamic loader then neither maps
// nor relocates them (and what they pull in) before main(). Opened once, never
// closed; its functions looked up by name.
#pragma once

#include <dlfcn.h>

#include "platform/LibraryDependencies.hpp"

namespace platform {

class LoadedLibrary {
public:
    // `soname` as the dynamic loader finds it ("libfoo.so.5").
    // Its dependencies are opened first, one at a time (LibraryDependencies).
    explicit LoadedLibrary(const char* soname)
        : handle_((openDependenciesFirst(soname), ::dlopen(soname, RTLD_NOW | RTLD_LOCAL))) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }

    // The function `name` of the type `F` (declared by the library's header:
    // `symbol<decltype(foo)>("foo")`); null when missing or not loaded.
    template <class F>
    F* symbol(const char* name) const {
        return handle_ ? reinterpret_cast<F*>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

// A member `member` pointing at the function `name` of `library`.
#define QM_LIBRARY_FUNCTION(library, member, name) \
    decltype(&name) member = (library).symbol<decltype(name)>(#name)

}  // namespace platform
