#include "app/sync/LibrarySyncCore.hpp"

#include <vector>

namespace quillmarsh {
namespace {

std::mutex sharedLock;
std::shared_ptr<LibrarySyncCore>& sharedSlot() {
    static auto* slot = new std::shared_ptr<LibrarySyncCore>();
    return *slot;
}
// Replaced instances stay alive: callers may still hold a reference.
std::vector<std::shared_ptr<LibrarySyncCore>>& retired() {
    static auto* list = new std::vector<std::shared_ptr<LibrarySyncCore>>();
    return *list;
}

}  // namespace

LibrarySyncCore::LibrarySyncCore()
    : queue_("com.mossgardener.librarysync.core", platform::QoS::utility) {}

LibrarySyncCore& LibrarySyncCore::shared() {
    std::lock_guard guard(sharedLock);
    if (!sharedSlot()) sharedSlot() = std::make_shared<LibrarySyncCore>();
    return *sharedSlot();
}

void LibrarySyncCore::setSharedForTesting(std::shared_ptr<LibrarySyncCore> core) {
    std::lock_guard guard(sharedLock);
    if (sharedSlot()) retired().push_back(sharedSlot());
    sharedSlot() = core ? std::move(core) : std::make_shared<LibrarySyncCore>();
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
