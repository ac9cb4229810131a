/*
 * Keeps two lists of folder paths under one mutex and decides whether a file falls within either.
 * Roots are standardized when stored and the queried path when asked, so both sides compare in the
 * same form. Replacing the share list leaves the registered roots alone, and ensureWritable()
 * turns a positive isReadOnly() into an error that carries the file name.
 */
#include "app/xmp/XMPWriteGuard.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

struct Registry {
    std::mutex guardLock;
    std::vector<std::string> readOnlyRoots;
    std::vector<std::string> registeredRoots;
};

Registry& registry() {
    return platform::SharedInstance<Registry>::get();
}

// An empty path would otherwise stand for the current folder.
std::optional<std::string> standardizedRoot(std::string_view path) {
    if (path.empty()) return std::nullopt;
    std::string standard = platform::URL::fileURL(path).standardized().path();
    if (standard.empty()) return std::nullopt;
    return standard;
}

}  // namespace

std::string XMPWriteGuardError::description() const {
    // Translators: Error when the user tries to edit a photo in a read-only shared folder
    return platform::L10n::format(
        platform::L10n::text(
            "share.readOnly.cannotEdit",
            "\u201c%@\u201d is in a folder shared with you as read-only. Ask the owner for "
            "editing access."),
        fileName);
}

void XMPWriteGuard::setReadOnlyRoots(const std::vector<std::string>& paths) {
    // Built before locking, so the mutex is held only for the swap; empty paths are dropped, and
    // an empty result lifts all share roots.
    std::vector<std::string> roots;
    for (const auto& path : paths)
        if (auto root = standardizedRoot(path)) roots.push_back(std::move(*root));
    std::lock_guard lock(registry().guardLock);
    registry().readOnlyRoots = std::move(roots);
}

void XMPWriteGuard::registerReadOnlyRoot(std::string_view path) {
    auto root = standardizedRoot(path);
    if (!root) return;
    std::lock_guard lock(registry().guardLock);
    auto& registered = registry().registeredRoots;
    // Compared after standardizing, so two spellings that standardize to the same text leave one
    // entry.
    if (std::ranges::find(registered, *root) == registered.end()) registered.push_back(*root);
}

bool XMPWriteGuard::isReadOnly(const platform::URL& url) {
    std::vector<std::string> roots;
    {
        // Both lists are copied under one lock, so the comparison below works on a single
        // consistent state without holding it.
        std::lock_guard lock(registry().guardLock);
        roots = registry().readOnlyRoots;
        roots.insert(roots.end(), registry().registeredRoots.begin(),
                     registry().registeredRoots.end());
    }
    if (roots.empty()) return false;
    const std::string path = platform::URL::fileURL(url.path()).standardized().path();
    for (const auto& root : roots) {
        if (path == root) return true;
        // The closing slash stops a match on a mere name prefix: root /a/Share covers
        // /a/Share/x.jpg but not /a/Shared/x.jpg. A root of / already ends in one and gets no
        // second.
        const std::string prefix = root.ends_with('/') ? root : root + "/";
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

std::expected<void, XMPWriteGuardError> XMPWriteGuard::ensureWritable(const platform::URL& url) {
    if (isReadOnly(url))
        return std::unexpected(
            XMPWriteGuardError{XMPWriteGuardError::Kind::readOnlyShare, url.lastPathComponent()});
    return {};
}

std::vector<std::string> XMPWriteGuard::readOnlyRoots() {
    std::lock_guard lock(registry().guardLock);
    return registry().readOnlyRoots;
}

void XMPWriteGuard::resetForTesting() {
    std::lock_guard lock(registry().guardLock);
    registry().readOnlyRoots.clear();
    registry().registeredRoots.clear();
}

}  // namespace quillmarsh
