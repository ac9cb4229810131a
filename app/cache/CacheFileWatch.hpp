// The cache's watch on its sources: the images registered with the file
// monitor (with their sidecars), the monitor itself, and the program's own
// recent invalidations, whose file events within 3 s are echoes to skip. It
// owns the registered paths and the invalidation times under its one lock,
// `lock_`; the monitor is never called under it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class FileMonitor;

class CacheFileWatch {
public:
    // None: nothing is watched, the paths are still kept.
    explicit CacheFileWatch(std::shared_ptr<FileMonitor> monitor);
    CacheFileWatch(const CacheFileWatch&) = delete;
    CacheFileWatch& operator=(const CacheFileWatch&) = delete;

    bool hasMonitor() const { return monitor_ != nullptr; }
    // Reports every change the monitor sees (main thread).
    void onChange(std::function<void(const platform::URL& fileURL)> handler);

    // True when the image was not registered yet; the set starts afresh past its limit.
    bool noteMonitored(const platform::URL& imageURL);
    // Registers the image and watches it and its sidecars: the sidecars newly watched.
    std::vector<platform::URL> watch(const platform::URL& imageURL);
    void forget(const platform::URL& imageURL);
    // Forgets the images at or below `root` and stops watching there.
    void forgetUnder(const std::string& root);
    void stopAll();

    // Marks the image's next file events as the program's own writes (3 s).
    void noteInternalInvalidation(const platform::URL& imageURL);
    bool isInternalInvalidation(const platform::URL& imageURL) const;
    std::size_t internalInvalidationCount() const;

private:
    const std::shared_ptr<FileMonitor> monitor_;
    mutable std::mutex lock_;
    std::set<std::string> monitored_;                                // lock_: image paths
    std::unordered_map<std::string, double> internalInvalidations_;  // lock_: path -> uptime
};

}  // namespace quillmarsh
