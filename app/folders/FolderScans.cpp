/*
 * Lets one scan per folder run at a time and folds the requests that arrive meanwhile into a
 * single rerun. A caller given a ticket by begin must end it with finish, or with drop when its
 * result is stale; otherwise the folder stays in flight and later requests are only marked
 * pending.
 */
#include "app/folders/FolderScans.hpp"

namespace quillmarsh {

std::optional<FolderScans::Ticket> FolderScans::begin(const platform::URL& folder) {
    std::lock_guard guard(lock_);
    if (inFlight_.contains(folder)) {
        pending_.insert(folder);
        return std::nullopt;
    }
    inFlight_.insert(folder);
    return Ticket{.scanNumber = ++count_, .generation = generation_};
}

bool FolderScans::finish(const platform::URL& folder) {
    std::lock_guard guard(lock_);
    inFlight_.erase(folder);
    return pending_.erase(folder) > 0;
}

bool FolderScans::drop(const platform::URL& folder, const std::optional<platform::URL>& current) {
    std::lock_guard guard(lock_);
    inFlight_.erase(folder);
    pending_.erase(folder);
    // Looked up after the erase, so the answer is false when `current` is the dropped folder
    // itself.
    return current && inFlight_.contains(*current);
}

bool FolderScans::isScanning(const platform::URL& folder) const {
    std::lock_guard guard(lock_);
    return inFlight_.contains(folder);
}

std::int64_t FolderScans::currentGeneration() const {
    std::lock_guard guard(lock_);
    return generation_;
}

std::int64_t FolderScans::beginGeneration() {
    std::lock_guard guard(lock_);
    return ++generation_;
}

}  // namespace quillmarsh
