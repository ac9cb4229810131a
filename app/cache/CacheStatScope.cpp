#include "app/cache/CacheStatScope.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

namespace quillmarsh {

namespace {

struct Kept {
    std::string path;
    std::optional<CacheFileLook> look;
    std::uint64_t lastUse = 0;
};

// A request looks at the source and its folder; four places are plenty. The
// least recently used goes first, so that over a walk step the folder every
// file asks for stays while the files come and go.
struct Scope {
    int depth = 0;
    std::array<std::optional<Kept>, 4> kept;
    std::uint64_t uses = 0;
};

thread_local Scope scope;

platform::FileType typeOf(unsigned mode) {
    if (S_ISREG(mode)) return platform::FileType::file;
    if (S_ISDIR(mode)) return platform::FileType::directory;
    return platform::FileType::other;
}

}  // namespace

CacheStatScope::CacheStatScope() {
    ++scope.depth;
}

CacheStatScope::~CacheStatScope() {
    if (--scope.depth > 0) return;
    for (auto& kept : scope.kept) kept.reset();
    scope.uses = 0;
}

std::optional<CacheFileLook> CacheStatScope::statNow(const std::string& path) {
    struct statx sx {};
    constexpr unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO;
    if (::statx(AT_FDCWD, path.c_str(), 0, mask, &sx) == 0)
        return CacheFileLook{typeOf(sx.stx_mode), sx.stx_size,
                             timespec{static_cast<time_t>(sx.stx_mtime.tv_sec),
                                      static_cast<long>(sx.stx_mtime.tv_nsec)},
                             sx.stx_ino};
    if (errno != ENOSYS) return std::nullopt;
    auto info = platform::FileSystem::stat(path);
    if (!info) return std::nullopt;
    return CacheFileLook{info->type, info->size, info->modificationTime, info->inode};
}

std::optional<CacheFileLook> CacheStatScope::stat(const std::string& path) {
    if (scope.depth == 0) return statNow(path);
    std::optional<Kept>* oldest = &scope.kept[0];
    for (auto& kept : scope.kept) {
        if (kept && kept->path == path) {
            kept->lastUse = ++scope.uses;
            return kept->look;
        }
        if (!kept || (*oldest && kept->lastUse < (*oldest)->lastUse)) oldest = &kept;
    }
    auto look = statNow(path);
    *oldest = Kept{path, look, ++scope.uses};
    return look;
}

}  // namespace quillmarsh
