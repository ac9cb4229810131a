#include "app/publishing/WebRepublisher.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

WebRepublisher& WebRepublisher::shared() {
    static WebRepublisher* republisher = new WebRepublisher;
    return *republisher;
}

void WebRepublisher::scheduleRepublish(const platform::URL& imageURL) {
    const std::string path = imageURL.standardized().path();
    const std::uint64_t generation = ++generation_;
    pending_[path] = generation;
    platform::DispatchQueue::main().asyncAfter(
        quietSeconds, [this, path, generation] { quietEnded(path, generation); });
}

std::set<std::string> WebRepublisher::pendingPaths() const {
    std::set<std::string> paths;
    for (const auto& [path, generation] : pending_) paths.insert(path);
    return paths;
}

void WebRepublisher::quietEnded(const std::string& path, std::uint64_t generation) {
    auto it = pending_.find(path);
    // A later report restarted the quiet time.
    if (it == pending_.end() || it->second != generation) return;
    pending_.erase(it);
}

}  // namespace quillmarsh
