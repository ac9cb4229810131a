// One look at each file per request: while a scope is open on a thread, the
// first stat of a path (the source, its folder) is kept and every later stat
// of that path on the thread answers with it, so that the transform memo and
// the source identity of one request share one system call. Scopes nest (the
// outermost one keeps); the kept answers go when it closes. Thread-confined,
// no lock.
#pragma once

#include <filesystem>
#include <string>

#include "platform/FileSystem.hpp"

namespace quillmarsh {

class CacheStatScope {
public:
    CacheStatScope();
    ~CacheStatScope();
    CacheStatScope(const CacheStatScope&) = delete;
    CacheStatScope& operator=(const CacheStatScope&) = delete;

    // The path's stat (links followed), kept while a scope is open.
    static platform::FileResult<platform::FileInfo> stat(const std::filesystem::path& path);
    // The same for a path as text: a kept answer needs no path object.
    static platform::FileResult<platform::FileInfo> stat(const std::string& path);
};

}  // namespace quillmarsh
