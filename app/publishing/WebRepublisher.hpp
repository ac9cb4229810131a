// Resends a photo whose development changed to the public web galleries that
// hold it, once it has stopped changing for a few seconds. Callers (the image
// cache after a refresh or a turn, the browser undo) report each changed
// photo; the call returns at once. Main thread. No gallery can be online on
// this system yet, so a quiet photo is simply let go.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/URL.hpp"

namespace quillmarsh {

class WebRepublisher {
public:
    static constexpr double quietSeconds = 5.0;

    static WebRepublisher& shared();

    // Restarts the photo's quiet time.
    void scheduleRepublish(const platform::URL& imageURL);
    // Standardized paths still within their quiet time.
    std::set<std::string> pendingPaths() const;

private:
    void quietEnded(const std::string& path, std::uint64_t generation);

    std::map<std::string, std::uint64_t> pending_;  // path -> generation of its last report
    std::uint64_t generation_ = 0;
};

}  // namespace quillmarsh
