// One look at each file per request: while a scope is open on a thread, the
// first stat of a path (the source, its folder) is kept and every later stat
// of that path on the thread answers with it, so that the checks of one
// request share one system call for each path, and one walk step looks at
// each file once. Scopes nest (the
// outermost one keeps); the kept answers go when it closes. Thread-confined,
// no lock. Paths are text: a stat makes no path object.
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.hpp"

namespace quillmarsh {

// What the cache's checks read of a file (links followed).
struct CacheFileLook {
    platform::FileType type = platform::FileType::other;
    std::uint64_t size = 0;
    timespec modificationTime{};
    std::uint64_t inode = 0;
};

class CacheStatScope {
public:
    CacheStatScope();
    ~CacheStatScope();
    CacheStatScope(const CacheStatScope&) = delete;
    CacheStatScope& operator=(const CacheStatScope&) = delete;

    // The path's look, kept while a scope is open; none when it cannot be read.
    static std::optional<CacheFileLook> stat(const std::string& path);
    // The path's look now, never kept.
    static std::optional<CacheFileLook> statNow(const std::string& path);
};

}  // namespace quillmarsh
