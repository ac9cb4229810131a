#include "app/sync/LibrarySyncCore.hpp"

#include <vector>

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

std::set<std::string> LibrarySyncCore::favoriteRoots() const {
    std::lock_guard guard(lock_);
    return favoriteRoots_;
}

}  // namespace quillmarsh
