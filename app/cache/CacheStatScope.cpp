#include "app/cache/CacheStatScope.hpp"

#include <array>
#include <optional>
#include <string>

namespace quillmarsh {

namespace {

struct Kept {
    std::string path;
    platform::FileResult<platform::FileInfo> info;
};

// A request looks at the source and its folder; four places are plenty.
struct Scope {
    int depth = 0;
    std::array<std::optional<Kept>, 4> kept;
    std::size_t next = 0;
};

thread_local Scope scope;

}  // namespace

CacheStatScope::CacheStatScope() {
    ++scope.depth;
}

CacheStatScope::~CacheStatScope() {
    if (--scope.depth > 0) return;
    for (auto& kept : scope.kept) kept.reset();
    scope.next = 0;
}

namespace {

const platform::FileResult<platform::FileInfo>* keptAnswer(const std::string& path) {
    for (const auto& kept : scope.kept)
        if (kept && kept->path == path) return &kept->info;
    return nullptr;
}

platform::FileResult<platform::FileInfo> lookAndKeep(const std::filesystem::path& path) {
    auto info = platform::FileSystem::stat(path);
    scope.kept[scope.next++ % scope.kept.size()] = Kept{path.native(), info};
    return info;
}

}  // namespace

platform::FileResult<platform::FileInfo> CacheStatScope::stat(const std::filesystem::path& path) {
    if (scope.depth == 0) return platform::FileSystem::stat(path);
    if (const auto* kept = keptAnswer(path.native())) return *kept;
    return lookAndKeep(path);
}

platform::FileResult<platform::FileInfo> CacheStatScope::stat(const std::string& path) {
    if (scope.depth == 0) return platform::FileSystem::stat(path);
    if (const auto* kept = keptAnswer(path)) return *kept;
    return lookAndKeep(path);
}

}  // namespace quillmarsh
