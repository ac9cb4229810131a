#include "app/sync/LibrarySyncCore.hpp"

#include <vector>

#include "app/sync/LibrarySyncManager.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

LibrarySyncCore::LibrarySyncCore()
    : queue_("com.mossgardener.librarysync.core", platform::QoS::utility) {}

LibrarySyncCore& LibrarySyncCore::shared() {
    return platform::SharedInstance<LibrarySyncCore>::get();
}

void LibrarySyncCore::favoriteAdded(const std::string& path, const std::string&) {
    queue_.async([this, path] {
        std::lock_guard guard(lock_);
        favoriteRoots_.insert(path);
    });
}

void LibrarySyncCore::favoriteRemoved(const std::string& path) {
    queue_.async([this, path] {
        std::lock_guard guard(lock_);
        favoriteRoots_.erase(path);
    });
}

void LibrarySyncCore::enrollFavorites(const std::set<std::string>& paths, const std::string&) {
    // The upload pipeline takes them in once it exists.
    queue_.async([paths] {});
}

void LibrarySyncCore::enqueueSearchFields(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    queue_.async([paths] {
        if (!LibrarySyncManager::isSyncEnabled()) return;
        // The upload-state store takes the photos it syncs once it exists.
    });
}

std::set<std::string> LibrarySyncCore::favoriteRoots() const {
    std::lock_guard guard(lock_);
    return favoriteRoots_;
}

}  // namespace quillmarsh
