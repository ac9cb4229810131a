// The rotation gate: the images being turned and the requests parked while
// they are, which run once each when the turn ends. It owns the set of
// turning paths and the parked requests under its one lock, `lock_`; the
// parked requests never run under it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class CacheRotationGate {
public:
    // The image is being turned from now until endRotation.
    void beginRotation(const platform::URL& imageURL);
    // True when the image is being turned: `resume` is parked and runs (on a
    // global queue, in order) when the turn ends; false: nothing was kept.
    bool deferWhileRotating(const platform::URL& imageURL, std::function<void()> resume);
    // Whether any image is being turned: a request need not make its resume.
    bool anyRotating() const;
    void endRotation(const platform::URL& imageURL);

private:
    mutable std::mutex lock_;
    std::set<std::string> rotatingPaths_;                                        // lock_
    std::map<std::string, std::vector<std::function<void()>>> rotationWaiters_;  // lock_
};

}  // namespace quillmarsh
