#include "app/sync/LibrarySyncCore.hpp"

#include <utility>
#include <vector>

#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

LibrarySyncCore::LibrarySyncCore() : LibrarySyncCore(StorageEstimator::standardInputs()) {}

LibrarySyncCore::LibrarySyncCore(StorageEstimator::Inputs estimateInputs)
    : estimateInputs_(std::move(estimateInputs)),
      queue_("com.mossgardener.librarysync.core", platform::QoS::utility) {}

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
        if (!LibrarySyncSettings::isSyncEnabled()) return;
        // The upload-state store takes the photos it syncs once it exists.
    });
}

bool LibrarySyncCore::uploadsProxies() {
    static const bool uploads =
        platform::UserDefaults::standard().value(SyncDefaults::uploadsProxies);
    return uploads;
}

void LibrarySyncCore::refreshFavoriteFlags(const std::string&) {
    queue_.async([] {});
}

void LibrarySyncCore::estimateStorage(
    std::function<void(LibrarySyncManager::StorageEstimate)> completion) {
    queue_.async([weak = weak_from_this(), completion = std::move(completion)] {
        const auto core = weak.lock();
        if (!core) return;
        auto estimate = StorageEstimator::estimate(core->estimateInputs_);
        platform::DispatchQueue::main().async([completion, estimate] { completion(estimate); });
    });
}

std::set<std::string> LibrarySyncCore::favoriteRoots() const {
    std::lock_guard guard(lock_);
    return favoriteRoots_;
}

}  // namespace quillmarsh
