#include "app/sharedfolders/SharedFolderMirroredRoots.hpp"

#include <unistd.h>

#include <string_view>

#include "app/sharedfolders/SharedFolderPaths.hpp"

namespace quillmarsh {

bool SharedFolderMirroredRoots::Roots::stillCurrent() const {
    char** now = environ;
    if (now != environment || now[count] != nullptr || (count > 0 && now[count - 1] == nullptr))
        return false;
    return (dataIndex == std::string::npos || now[dataIndex] == dataEntry) &&
           (homeIndex == std::string::npos || now[homeIndex] == homeEntry);
}

const SharedFolderMirroredRoots::Roots& SharedFolderMirroredRoots::current() const {
    if (const auto* roots = roots_.load(std::memory_order_acquire); roots && roots->stillCurrent())
        return *roots;
    std::lock_guard guard(lock_);
    auto next = std::make_unique<Roots>();
    next->environment = environ;
    next->dataIndex = next->homeIndex = std::string::npos;
    for (; environ[next->count]; ++next->count) {
        const std::string_view entry(environ[next->count]);
        if (entry.starts_with("XDG_DATA_HOME=")) {
            next->dataIndex = next->count;
            next->dataEntry = environ[next->count];
        } else if (entry.starts_with("HOME=")) {
            next->homeIndex = next->count;
            next->homeEntry = environ[next->count];
        }
    }
    const platform::URL base = SharedFolderPaths::baseFolderURL();
    const auto at = [&](std::string_view name) {
        return SharedFolderPaths::standardizedPath(base.appendingPathComponent(name, true));
    };
    next->shared = at(SharedFolderPaths::sharedRootName);
    next->devices = at(SharedFolderPaths::devicesRootName);
    next->legacyShared = at(SharedFolderPaths::legacySharedRootName);
    next->legacyDevices = at(SharedFolderPaths::legacyDevicesRootName);
    next->nonASCII = SharedFolderPaths::hasNonASCII(next->shared) ||
                     SharedFolderPaths::hasNonASCII(next->devices) ||
                     SharedFolderPaths::hasNonASCII(next->legacyShared) ||
                     SharedFolderPaths::hasNonASCII(next->legacyDevices);
    const Roots* roots = next.get();
    all_.push_back(std::move(next));
    roots_.store(roots, std::memory_order_release);
    return *roots;
}

// The trees' places follow the data folder, which only the two variables
// move: per URL four prefix checks, the places worked out again when they change.
bool SharedFolderMirroredRoots::contains(const platform::URL& url) const {
    const auto& roots = current();
    const std::string_view raw = url.filePath();
    bool below = false;
    for (const std::string* root :
         {&roots.shared, &roots.devices, &roots.legacyShared, &roots.legacyDevices}) {
        if (!SharedFolderPaths::isByteWisePath(raw, *root)) continue;
        // A root is standardised: only what follows it can hold components
        // that standardising would remove.
        if (raw.size() == root->size() ||
            SharedFolderPaths::scan(raw.substr(root->size())).standardized)
            return true;
        below = true;
        break;
    }
    if (!below) {
        const auto scanned = SharedFolderPaths::scan(raw);
        if (scanned.standardized && !scanned.nonASCII && !roots.nonASCII) return false;
    }
    const std::string path = SharedFolderPaths::standardizedPath(url);
    return SharedFolderPaths::isPath(path, roots.shared) ||
           SharedFolderPaths::isPath(path, roots.devices) ||
           SharedFolderPaths::isPath(path, roots.legacyShared) ||
           SharedFolderPaths::isPath(path, roots.legacyDevices);
}

}  // namespace quillmarsh
