/*
 * Swaps a leading container folder for a short token in stored text and swaps it back. The
 * overloads that take roots do the text work; the other two copy a mutex-guarded list and pass the
 * copy on, so no lock is held during comparison. A round trip gives the same path only when
 * expansion picks the root that matched.
 */
#include "platform/CacheFolderKeyPath.hpp"

#include <mutex>

#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

constexpr std::string_view kAppToken = "$APP";

struct Roots {
    std::mutex lock;
    std::vector<std::string> paths;
};

Roots& containerRoots() {
    return platform::SharedInstance<Roots>::get();
}

std::vector<std::string> currentRoots() {
    auto& roots = containerRoots();
    std::lock_guard guard(roots.lock);
    return roots.paths;
}

}  // namespace

std::string cacheFolderKeyPath(std::string_view path, std::span<const std::string> roots) {
    for (const auto& root : roots) {
        // An empty root would be a prefix of every absolute path and turn "/x" into "$APP/x".
        if (root.empty()) continue;
        if (path == root) return std::string(kAppToken);
        // The slash test keeps siblings out: with root "/a/b", "/a/b/x" becomes "$APP/x" but
        // "/a/bc" stays whole. Roots therefore need to come without a trailing slash.
        if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')
            return std::string(kAppToken) + std::string(path.substr(root.size()));
    }
    return std::string(path);
}

std::string expandCacheFolderKeyPath(std::string_view stored, std::span<const std::string> roots) {
    const bool tokenized =
        stored == kAppToken || (stored.starts_with(kAppToken) && stored.size() > kAppToken.size() &&
                                stored[kAppToken.size()] == '/');
    if (!tokenized) return std::string(stored);
    std::string root;
    if (!roots.empty()) {
        root = roots.front();
        for (const auto& candidate : roots) {
            if (!candidate.starts_with("/private/")) {
                root = candidate;
                break;
            }
        }
    }
    return root + std::string(stored.substr(kAppToken.size()));
}

std::string cacheFolderKeyPath(std::string_view path) {
    const auto roots = currentRoots();
    return cacheFolderKeyPath(path, roots);
}

std::string expandCacheFolderKeyPath(std::string_view stored) {
    const auto roots = currentRoots();
    return expandCacheFolderKeyPath(stored, roots);
}

void setCacheContainerRootsForTesting(std::vector<std::string> roots) {
    auto& current = containerRoots();
    std::lock_guard guard(current.lock);
    current.paths = std::move(roots);
}

}  // namespace platform
