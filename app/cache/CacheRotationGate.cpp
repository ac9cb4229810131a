/*
 * Keeps requests for an image waiting while it is being turned and releases them together
 * afterwards, using the standardized path as key so that different spellings of one path meet.
 */
#include "app/cache/CacheRotationGate.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

void CacheRotationGate::beginRotation(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    rotatingPaths_.insert(imageURL.standardized().path());
}

bool CacheRotationGate::deferWhileRotating(const platform::URL& imageURL,
                                           std::function<void()> resume) {
    const std::string path = imageURL.standardized().path();
    // The test and the parking share one lock; if endRotation could slip between them, `resume`
    // would be parked with nobody left to run it.
    std::lock_guard guard(lock_);
    if (!rotatingPaths_.contains(path)) return false;
    rotationWaiters_[path].push_back(std::move(resume));
    return true;
}

bool CacheRotationGate::anyRotating() const {
    std::lock_guard guard(lock_);
    return !rotatingPaths_.empty();
}

void CacheRotationGate::endRotation(const platform::URL& imageURL) {
    const std::string path = imageURL.standardized().path();
    std::vector<std::function<void()>> parked;
    {
        std::lock_guard guard(lock_);
        rotatingPaths_.erase(path);
        if (auto it = rotationWaiters_.find(path); it != rotationWaiters_.end()) {
            parked = std::move(it->second);
            rotationWaiters_.erase(it);
        }
    }
    if (parked.empty()) return;
    // Run outside the lock, one after another in a single block, because a resumed request may
    // call the gate again and `lock_` is not recursive.
    platform::DispatchQueue::global(platform::QoS::utility).async([parked = std::move(parked)] {
        for (const auto& resume : parked) resume();
    });
}

}  // namespace quillmarsh
